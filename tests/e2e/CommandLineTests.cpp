#include "app/MistFoldManagerApplication.h"
#include "installer/PackageDownload.h"
#include "installer/TransactionJournal.h"
#include "platform/InstallScope.h"
#include "tests/e2e/EndToEndFixture.h"

#include <csignal>
#include <pwd.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int vplr = 0; // "VPLR"
constexpr int dwpc = 1; // "DWPC"
} // namespace

//==============================================================================
/** The real program in its own process, pointed at the test's folders and the stand-in. */
class CommandLineTest : public EndToEndTest
{
protected:
    /** Runs the program with the words after its options; the exit code, or -1 when it did not
        start and -2 when it was still running after a minute. */
    int runProgram (const juce::StringArray& words) { return run (programArguments (words)); }

    /** The program's privileged start with the test's folders and service, then the words. */
    juce::StringArray programArguments (const juce::StringArray& words) const
    {
        juce::StringArray arguments { MFM_APP_EXECUTABLE, PrivilegedLauncher::marker };
        arguments.addArray (optionsForTheTestsFolders());
        arguments.addArray (words);
        return arguments;
    }

    /** The options that point the program at the test's root and the stand-in. */
    juce::StringArray optionsForTheTestsFolders() const
    {
        return { MistFoldManagerApplication::systemRootOption + root.getFolder().getFullPathName(),
                 ServiceAddresses::serviceOption + service->getBaseUrl(),
                 ServiceAddresses::siteOption + service->getBaseUrl() };
    }

    /** Runs a command line to its end, like runProgram. */
    static int run (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;

        if (! process.start (arguments, 0))
            return -1;

        if (! process.waitForProcessToFinish (60000))
        {
            process.kill();
            return -2;
        }

        return (int) process.getExitCode();
    }

    /** What the program printed on each stream and its exit status. */
    struct Answer
    {
        juce::String out, err;
        int status = -1;
    };

    /** Runs the program without a display (or with DISPLAY naming one that is not there) and
        without the marker, with its streams kept apart. */
    Answer runWithoutDisplay (const juce::StringArray& words, const juce::String& absentDisplay = {})
    {
        const auto streams = root.getFolder().getChildFile (streamsName);
        streams.createDirectory();
        const auto out = streams.getChildFile ("stdout.txt");
        const auto err = streams.getChildFile ("stderr.txt");
        juce::StringArray arguments { "/bin/sh",
                                      "-c",
                                      "out=$1 err=$2; shift 2; exec \"$@\" > \"$out\" 2> \"$err\"",
                                      "sh",
                                      out.getFullPathName(),
                                      err.getFullPathName(),
                                      "env",
                                      "-u",
                                      "DISPLAY",
                                      "-u",
                                      "XAUTHORITY" };
        if (absentDisplay.isNotEmpty())
            arguments.add ("DISPLAY=" + absentDisplay);
        arguments.add (MFM_APP_EXECUTABLE);
        arguments.addArray (words);

        Answer answer;
        answer.status = run (arguments);
        answer.out = out.loadFileAsString();
        answer.err = err.loadFileAsString();

        // A debug build of the framework announces its version on standard error first.
        if (answer.err.startsWith ("JUCE v"))
            answer.err = answer.err.fromFirstOccurrenceOf ("\n", false, false);
        return answer;
    }

    /** The test's root as the program sees it, without the folder of the program's output. */
    juce::StringArray listRoot() const
    {
        juce::StringArray paths;
        for (auto& path : listTree (root.getFolder()))
            if (path != streamsName && ! path.startsWith (streamsName + "/"))
                paths.add (path);
        return paths;
    }

    const juce::String streamsName = "program-output";
};

TEST_F (CommandLineTest, HelpVersionAndUnknownOptionsAnswerAtOnceWithoutADisplayOrAnyFile)
{
    const auto systemRoot = MistFoldManagerApplication::systemRootOption + root.getFolder().getFullPathName();
    const auto before = listRoot();

    auto version = runWithoutDisplay ({ systemRoot, "install", "VPLR", "--version" });
    EXPECT_EQ (version.status, 0);
    EXPECT_EQ (version.out, "MistFold License Manager 2.0.0\n");
    EXPECT_EQ (version.err, "");

    auto help = runWithoutDisplay ({ "--help", InstallScope::userOption });
    EXPECT_EQ (help.status, 0);
    EXPECT_TRUE (help.out.startsWith ("Usage: MistFoldLicenseManager [OPTION]...")) << help.out;
    for (auto* option : { "--user", "--system-root=FOLDER", "--service-url=URL", "--site-url=URL", "--version" })
        EXPECT_TRUE (help.out.contains (option)) << option;
    EXPECT_EQ (help.err, "");
    auto shortHelp = runWithoutDisplay ({ "install", "-h" });
    EXPECT_EQ (shortHelp.status, 0);
    EXPECT_EQ (shortHelp.out, help.out);

    auto unknown = runWithoutDisplay ({ "install", "--bogus", "--help" });
    EXPECT_EQ (unknown.status, 2);
    EXPECT_EQ (unknown.out, "");
    EXPECT_TRUE (unknown.err.startsWith ("MistFoldLicenseManager: unknown option --bogus\nUsage: ")) << unknown.err;

    // None of them started the manager: it would have opened its log below the root.
    EXPECT_EQ (listRoot(), before);
}

TEST_F (CommandLineTest, WithoutADisplayItSaysSoAndTouchesNothing)
{
    const auto systemRoot = MistFoldManagerApplication::systemRootOption + root.getFolder().getFullPathName();
    const auto packageToCopy = root.getFolder().getChildFile ("VPLR-package-r57.dmg");
    packageToCopy.replaceWithText ("an image");
    const auto before = listRoot();

    // With DISPLAY unset the framework tries ":0", which a desktop session may have.
    juce::StringArray absentDisplays { "unix:65000" };
    if (! juce::File ("/tmp/.X11-unix/X0").exists())
        absentDisplays.add ({});

    for (auto& display : absentDisplays)
    {
        const auto answer = runWithoutDisplay (
            { systemRoot, InstallScope::userOption, packageToCopy.getFullPathName(), "install", "VPLR", "quit" },
            display);
        EXPECT_EQ (answer.status, MistFoldManagerApplication::noDisplayStatus) << display;
        EXPECT_EQ (answer.out, "") << display;
        EXPECT_TRUE (answer.err.startsWith (
            "MistFoldLicenseManager: the manager shows a window and needs a display: "
            + juce::String (display.isEmpty() ? "DISPLAY is not set" : "the display \"" + display + "\"")))
            << answer.err;
    }

    // No log, no folders, no copied package.
    EXPECT_EQ (listRoot(), before);
}

TEST_F (CommandLineTest, ForOneUserItInstallsIntoTheirOwnFoldersWithoutAdministratorRights)
{
    // Someone without rights: a relaunch would ask pkexec and fail, the system folders would refuse.
    auto* nobody = getpwnam ("nobody");
    ASSERT_NE (nobody, nullptr);
    ASSERT_EQ (geteuid(), 0u) << "the test hands its folder to another user";

    publish (vplr, 57);
    const auto machineFolders = { "var", "usr", "opt" };
    juce::StringArray before;
    for (auto* folder : machineFolders)
        before.addArray (listTree (root.getFolder().getChildFile (folder)));

    const auto home = root.getFolder().getChildFile ("home");
    home.getChildFile (".vst3").createDirectory();
    home.getChildFile (".local/lib/components").createDirectory();

    // The display's cookie, readable by that user.
    const auto cookie = root.getFolder().getChildFile ("display-cookie");
    juce::File (juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {})).copyFileTo (cookie);

    const auto owner = juce::String ((int) nobody->pw_uid) + ":" + juce::String ((int) nobody->pw_gid);
    ASSERT_EQ (run ({ "chown", "-R", owner, home.getFullPathName(), cookie.getFullPathName() }), 0);
    ASSERT_EQ (run ({ "chmod", "o+x", root.getFolder().getFullPathName() }), 0);

    juce::StringArray arguments { "setpriv",
                                  "--reuid=" + juce::String ((int) nobody->pw_uid),
                                  "--regid=" + juce::String ((int) nobody->pw_gid),
                                  "--clear-groups",
                                  "env",
                                  "XAUTHORITY=" + cookie.getFullPathName(),
                                  MFM_APP_EXECUTABLE,
                                  InstallScope::userOption };
    arguments.addArray (optionsForTheTestsFolders());
    arguments.addArray ({ "install", "VPLR", "quit" });
    ASSERT_EQ (run (arguments), 0);

    EXPECT_EQ (pluginBinary (vplr, home.getChildFile (".vst3")).loadFileAsString(), binaryContent (vplr, 57));
    EXPECT_TRUE (home.getChildFile (".local/share/MistFold/VPLR.inst").existsAsFile());
    EXPECT_TRUE (home.getChildFile (".local/share/MistFold/MFM-LOG.txt").existsAsFile());
    EXPECT_TRUE (home.getChildFile (".config/MistFold/user/MFM.settings").existsAsFile());

    // Nothing reached the machine-wide folders.
    juce::StringArray after;
    for (auto* folder : machineFolders)
        after.addArray (listTree (root.getFolder().getChildFile (folder)));
    EXPECT_EQ (after, before);
}

TEST_F (CommandLineTest, InstallAndQuitInstallsAndEndsWithoutWaitingForAnyone)
{
    publish (vplr, 57);

    ASSERT_EQ (runProgram ({ "install", "VPLR", "quit" }), 0);

    EXPECT_EQ (readInstalledRevision (vplr), 57);
    EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 57));
    // It quit before its message loop: the start-up refresh that a result dialog would follow never ran.
    EXPECT_EQ (service->getRequestCount ("/"), 0) << service->getRequestLog().joinIntoString (" ");
}

TEST_F (CommandLineTest, TwoCodesAndBetaInstallBothBetasInTableOrder)
{
    for (auto [productId, released] : { std::pair { vplr, 57 }, std::pair { dwpc, 12 } })
    {
        publish (productId, released);
        publish (productId, released + 1, true);
    }

    // The words name the later product first, in other letter cases.
    ASSERT_EQ (runProgram ({ "Install", "dwpc", "VPLR", "beta", "QUIT" }), 0);

    EXPECT_EQ (readInstalledRevision (vplr), 58);
    EXPECT_EQ (readInstalledRevision (dwpc), 13);
    EXPECT_EQ (pluginBinary (dwpc).loadFileAsString(), binaryContent (dwpc, 13));

    // Each package is fetched once, the first row's first.
    juce::StringArray downloads;

    for (auto& request : service->getRequestLog())
        if (request.startsWith ("/files/"))
            downloads.add (request);

    EXPECT_EQ (downloads,
               juce::StringArray ({ "/files/beta/VPLR-package-r58.dmg", "/files/beta/DWPC-package-r13.dmg" }));
}

TEST_F (CommandLineTest, ASecondStartHandsItsWordsToTheWorkingInstanceAndLeavesItsFilesAlone)
{
    publish (vplr, 57);
    publish (dwpc, 12);

    // The first instance's download is held, so that it surely works when the second starts.
    service->setStallSeconds (2.0);
    service->setFault (StandInService::Fault::stall, "/files/");

    juce::ChildProcess first;
    ASSERT_TRUE (first.start (programArguments ({ "install", "VPLR" }), 0));

    struct EndedWithTheTest
    {
        juce::ChildProcess& process;
        ~EndedWithTheTest()
        {
            if (process.isRunning())
                process.kill();
        }
    } ended { first };

    ASSERT_TRUE (runUntil ([this] { return service->getRequestCount ("/files/VPLR-package-r57.dmg") > 0; }));

    // Left by an interrupted run, as far as a start-up clean-up can tell: only the instance that
    // holds the lock may remove it, and that one started before it was there.
    const auto leftover = SystemFolders::get().volumesFolder.getChildFile ("Other/file");
    leftover.create();

    ASSERT_EQ (runProgram ({ "install", "DWPC", "quit" }), 0);
    EXPECT_TRUE (first.isRunning()) << "the second start did not hand over; the first has already ended";

    // The first carries out the second's words too, quit included.
    ASSERT_TRUE (first.waitForProcessToFinish (60000)) << "the first instance never heard the second's quit";
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (readInstalledRevision (vplr), 57);
    EXPECT_EQ (readInstalledRevision (dwpc), 12);
    EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 57));
    EXPECT_EQ (pluginBinary (dwpc).loadFileAsString(), binaryContent (dwpc, 12));
    EXPECT_TRUE (leftover.existsAsFile());
    EXPECT_EQ (service->getRequestCount ("/files/DWPC-package-r12.dmg"), 1);
}

TEST_F (CommandLineTest, KilledDuringAnUpdateTheProgramFinishesOrUndoesItAtItsNextStart)
{
    // Killed before anything was swapped the update is undone; killed after the new record
    // was written it is finished. Every step in turn is the crash suite's work; this is the
    // same with the real program, killed by its test build's fault point and started again.
    // Killed in the middle of the swap, the starts after it may be killed too while they undo
    // it: the start that finally runs to its end still restores every item of the old revision.
    struct Case
    {
        const char* killAt;
        std::vector<const char*> startsKilledAt;
        int revisionAfter;
        const char* logged;
    };

    const Case cases[] = {
        { "install.item-staged#1", {}, 57, "Recovery: the interrupted install of VPLR r58 was undone" },
        { "install.swap-step#3",
          { "recovery.item-restored#2", "recovery.item-restored#1" },
          57,
          "Recovery: the interrupted install of VPLR r58 was undone" },
        { "install.record-written#1", {}, 58, "Recovery: the interrupted install of VPLR r58 was completed" },
    };

    publish (vplr, 57);
    ASSERT_EQ (runProgram ({ "install", "VPLR", "quit" }), 0);
    publish (vplr, 58);

    const auto& folders = SystemFolders::get();
    const auto journal = folders.machineDataFolder.getChildFile (TransactionJournal::fileNameFor ("VPLR"));
    const juce::File pluginFolders[] = { defaultFolderOf ("OSXVST3"), defaultFolderOf ("OSXAU") };

    auto installedTree = [&]
    {
        juce::StringArray tree;

        for (auto& folder : pluginFolders)
            tree.addArray (listTree (folder));

        return tree;
    };

    const auto treeOfTheOldRevision = installedTree();

    // The program's test build, killed at the point: whether the point was reached.
    auto killedAt = [&] (const juce::StringArray& words, const char* killAt)
    {
        auto arguments = programArguments (words);
        arguments.set (0, MFM_FAULT_PROGRAM_EXECUTABLE);
        std::vector<std::string> texts;
        std::vector<char*> argv;

        for (auto& argument : arguments)
            texts.push_back (argument.toStdString());

        for (auto& text : texts)
            argv.push_back (text.data());

        argv.push_back (nullptr);
        ::setenv ("MFM_KILL_AT", killAt, 1);
        pid_t child = -1;
        int status = 0;
        const auto spawned = ::posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ);
        ::unsetenv ("MFM_KILL_AT");
        return spawned == 0 && ::waitpid (child, &status, 0) == child && WIFSIGNALED (status)
               && WTERMSIG (status) == SIGKILL;
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (killedAt ({ "install", "VPLR", "quit" }, c.killAt)) << c.killAt << " was never reached";
        ASSERT_TRUE (journal.existsAsFile()) << c.killAt;

        for (auto* startKilledAt : c.startsKilledAt)
        {
            ASSERT_TRUE (killedAt ({ "quit" }, startKilledAt)) << c.killAt << ", then " << startKilledAt;
            ASSERT_TRUE (journal.existsAsFile()) << c.killAt << ", then " << startKilledAt;
        }

        // The next start recovers before it does anything else.
        ASSERT_EQ (runProgram ({ "quit" }), 0) << c.killAt;
        EXPECT_FALSE (journal.exists()) << c.killAt;
        EXPECT_EQ (readInstalledRevision (vplr), c.revisionAfter) << c.killAt;
        EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, c.revisionAfter)) << c.killAt;
        EXPECT_TRUE (folders.getLogFile().loadFileAsString().contains (c.logged)) << c.killAt;

        if (c.revisionAfter == 57)
        {
            EXPECT_EQ (installedTree().joinIntoString ("\n"), treeOfTheOldRevision.joinIntoString ("\n")) << c.killAt;
        }

        for (auto& folder : pluginFolders)
            for (auto& path : listTree (folder))
                EXPECT_FALSE (path.contains (".MFM")) << c.killAt << " left " << path;
    }
}

//==============================================================================
TEST_F (EndToEndTest, ADroppedDiskImageIsCopiedAndTheDocumentBesideItIsNot)
{
    start();

    const auto dropFolder = root.getFolder().getChildFile ("Downloads");
    const auto image = dropFolder.getChildFile ("VPLR-package-r57.DMG");
    const auto document = dropFolder.getChildFile ("read me.txt");
    image.create();
    image.replaceWithText ("an image");
    document.replaceWithText ("a document");

    const juce::StringArray dropped { document.getFullPathName(), image.getFullPathName() };
    ASSERT_TRUE (main->isInterestedInFileDrag (dropped));
    EXPECT_FALSE (main->isInterestedInFileDrag ({ document.getFullPathName() }));
    main->filesDropped (dropped, 100, 100);

    const juce::File packages (getSetting (Settings::Keys::packagesFolder));
    EXPECT_EQ (listTree (packages), juce::StringArray ("VPLR-package-r57.DMG"));
    EXPECT_EQ (packages.getChildFile (image.getFileName()).loadFileAsString(), "an image");
    EXPECT_TRUE (document.existsAsFile());
}

TEST_F (CommandLineTest, TheTwoModesDownloadingOneProductAtOnceKeepTheirPartialFilesApart)
{
    // The administrator's instance and an instance for one user only, started within a tenth of
    // a second, both fetch the same package; its download is held so that they overlap. The user
    // is another account, or root itself, which shares its identity with the administrator's.
    auto* nobody = getpwnam ("nobody");
    ASSERT_NE (nobody, nullptr);
    ASSERT_EQ (geteuid(), 0u) << "the test hands its folder to another user";

    struct Case
    {
        const char* user;
        uid_t uid;
        gid_t gid;
        int revision;
    };

    const Case cases[] = { { "nobody", nobody->pw_uid, nobody->pw_gid, 57 }, { "root", 0, 0, 58 } };

    service->setStallSeconds (2.0);
    service->setFault (StandInService::Fault::stall, "/files/");
    ASSERT_EQ (run ({ "chmod", "755", root.getFolder().getFullPathName() }), 0);

    const auto home = root.getFolder().getChildFile ("home");
    const auto cookie = root.getFolder().getChildFile ("display-cookie");

    for (auto& c : cases)
    {
        publish (vplr, c.revision);

        // A home of the user's own, fresh for each.
        home.deleteRecursively();
        home.createDirectory();
        juce::File (juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {})).copyFileTo (cookie);
        const auto owner = juce::String ((int) c.uid) + ":" + juce::String ((int) c.gid);
        ASSERT_EQ (run ({ "chown", "-R", owner, home.getFullPathName(), cookie.getFullPathName() }), 0);

        juce::StringArray forMeOnly { "setpriv",
                                      "--reuid=" + juce::String ((int) c.uid),
                                      "--regid=" + juce::String ((int) c.gid),
                                      "--clear-groups",
                                      "env",
                                      "HOME=" + home.getFullPathName(),
                                      "XAUTHORITY=" + cookie.getFullPathName(),
                                      MFM_APP_EXECUTABLE,
                                      InstallScope::userOption };
        forMeOnly.addArray (optionsForTheTestsFolders());
        forMeOnly.addArray ({ "install", "VPLR", "quit" });

        juce::ChildProcess administrator, user;
        const auto firstStart = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (administrator.start (programArguments ({ "install", "VPLR", "quit" }), 0));
        ASSERT_TRUE (user.start (forMeOnly, 0));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - firstStart, 100.0) << c.user;

        // Every folder that held a partial file of the package while the two ran, and whether
        // two partial files lay there at one moment.
        const auto partialName = partialFileName (vplr, c.revision);
        std::set<juce::String> partialFolders;
        bool overlapped = false;

        const auto deadline = firstStart + 60000.0;

        while ((administrator.isRunning() || user.isRunning()) && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            juce::StringArray present;

            for (auto& path : listTree (root.getFolder()))
                if (path.endsWith ("/" + partialName))
                    present.add (path.upToLastOccurrenceOf ("/", false, false));

            partialFolders.insert (present.begin(), present.end());
            overlapped = overlapped || present.size() == 2;
            juce::Thread::sleep (5);
        }

        for (auto* process : { &administrator, &user })
        {
            const bool ended = ! process->isRunning();
            EXPECT_TRUE (ended) << c.user << ": an instance was still running after a minute";

            if (! ended)
                process->kill();
        }

        EXPECT_EQ (administrator.getExitCode(), 0u) << c.user;
        EXPECT_EQ (user.getExitCode(), 0u) << c.user;
        EXPECT_TRUE (overlapped) << c.user << ": the two downloads never ran at the same time";
        EXPECT_EQ (partialFolders,
                   (std::set<juce::String> { "home/.local/share/MistFold/packages", "var/cache/MistFold/packages" }))
            << c.user;

        // Both installed, each into its own mode's folders with its own record.
        EXPECT_EQ (readInstalledRevision (vplr), c.revision) << c.user;
        EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, c.revision)) << c.user;
        EXPECT_TRUE (home.getChildFile (".local/share/MistFold/VPLR.inst").existsAsFile()) << c.user;
        EXPECT_EQ (pluginBinary (vplr, home.getChildFile (".vst3")).loadFileAsString(),
                   binaryContent (vplr, c.revision))
            << c.user;
        EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r" + juce::String (c.revision) + ".dmg"), 2)
            << c.user;
    }
}
