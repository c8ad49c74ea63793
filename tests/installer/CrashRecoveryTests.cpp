// The crash suite: the install, update and uninstall transactions are killed with SIGKILL at
// each of their steps in a child process, the next start's recovery runs, and the plug-in
// folders and records must then hold exactly the old or exactly the new revision.

#include "core/AppLogger.h"
#include "core/FaultPoints.h"
#include "installer/InstallTransaction.h"
#include "installer/TransactionRecovery.h"
#include "settings/PluginFormats.h"
#include "tests/OutsideSnapshot.h"
#include "tests/PackageFixture.h"
#include "tests/installer/CrashChild.h"
#include "tests/installer/InstallerFixture.h"

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
constexpr auto rootVariable = "MFM_CRASH_ROOT";

/** Everything an install may change: the plug-in folders (hidden items included), the records
    and the journals of the data folder. */
juce::String installedState (const juce::File& runRoot)
{
    const auto folders = SystemFolders::under (runRoot);
    juce::StringArray lines;

    for (auto& format : pluginFormats)
    {
        const auto folder = defaultFolderOf (format, folders);

        for (auto& path : listTree (folder))
        {
            const auto item = folder.getChildFile (path);
            lines.add (item.getFullPathName().substring (runRoot.getFullPathName().length())
                       + (item.isSymbolicLink() ? " link"
                          : item.isDirectory()  ? " folder"
                                                : " = " + item.loadFileAsString()));
        }
    }

    for (auto& item : folders.machineDataFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (item.getFileName().endsWith (".inst") || item.getFileName().startsWith (".MFM"))
            lines.add (item.getFileName() + " = " + item.loadFileAsString());

    // Each run has its own folder; the records name it.
    return lines.joinIntoString ("\n").replace (runRoot.getFullPathName(), "");
}
} // namespace

//==============================================================================
int runCrashChild()
{
    const auto* rootText = std::getenv (rootVariable);

    if (rootText == nullptr)
    {
        std::cerr << crashChildOption << " runs only as the crash suite's child\n";
        return 2;
    }

    SystemFolders::ScopedRoot scopedRoot { juce::File (rootText) };
    const juce::String action (std::getenv ("MFM_CRASH_ACTION"));
    const juce::String killAt (std::getenv ("MFM_CRASH_AT"));
    const juce::File listFile (juce::String (std::getenv ("MFM_CRASH_LIST")));
    std::map<juce::String, int> counts;
    int reached = 0;

    // A point is named with its count ("install.swap-step#3"), or only by its place among
    // all points reached ("#3").
    FaultPoints::arm (
        [&] (const char* name)
        {
            const auto point = juce::String (name) + "#" + juce::String (++counts[name]);
            listFile.appendText (point + "\n");

            if (point == killAt || "#" + juce::String (++reached) == killAt)
                ::kill (::getpid(), SIGKILL);

            return false;
        });

    int status = 0;

    if (action == "recover")
    {
        AppLogger log (SystemFolders::get().getLogFile());
        log.makeCurrent();
        recoverInterruptedInstalls (trustedRecordRoots());
    }
    else
    {
        EngineHarness harness;

        if (action == "install")
        {
            const auto message = harness.install (InstallerFolders::vplr);

            if (message.isNotEmpty())
            {
                std::cerr << "The install failed: " << message << "\n";
                status = 1;
            }
        }
        else
        {
            harness.uninstall (InstallerFolders::vplr);
        }
    }

    FaultPoints::arm ({});
    return status;
}

//==============================================================================
class CrashRecoveryTest : public ::testing::Test, protected InstallerFolders
{
protected:
    /** Runs the child in the run folder; its wait status. */
    int runChild (const juce::File& run, const juce::String& action, const juce::String& killAt = {},
                  const juce::File& listFile = {})
    {
        ::setenv (rootVariable, run.getFullPathName().toRawUTF8(), 1);
        ::setenv ("MFM_CRASH_ACTION", action.toRawUTF8(), 1);
        ::setenv ("MFM_CRASH_AT", killAt.toRawUTF8(), 1);
        ::setenv ("MFM_CRASH_LIST", listFile.getFullPathName().toRawUTF8(), 1);

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        std::string program = self.toStdString(), option = crashChildOption;
        char* argv[] = { program.data(), option.data(), nullptr };
        pid_t child = -1;
        int status = -1;

        if (::posix_spawn (&child, program.c_str(), nullptr, nullptr, argv, environ) == 0)
            ::waitpid (child, &status, 0);

        for (auto* variable : { rootVariable, "MFM_CRASH_ACTION", "MFM_CRASH_AT", "MFM_CRASH_LIST" })
            ::unsetenv (variable);

        return status;
    }

    static bool exitedCleanly (int status) { return WIFEXITED (status) && WEXITSTATUS (status) == 0; }

    /** Builds VPLR at the revision once, into the suite's own folder. */
    juce::File package (int revision)
    {
        const auto built = root.getFolder().getChildFile ("packages").getChildFile (packageFileName (vplr, revision));

        if (built.existsAsFile())
            return built;

        const auto work = root.getFolder().getChildFile ("work");
        const auto content = "r" + juce::String (revision);
        auto made = PackageFixture::build (work, "VPLR", revision,
                                           { { "Plug.vst3/Contents/Plug.so", content, true },
                                             { "Plug.vst3/Contents/Resources/a.txt", "a" },
                                             { "Plug.so", content },
                                             { "Preset.xml", content } },
                                           { { true, "Plug.vst3", "OSXVST3" },
                                             { false, "Plug.so", "OSXVST" },
                                             { false, "Preset.xml", "OSXVST", "MistFold/Presets" } });
        EXPECT_NE (made, juce::File());
        built.getParentDirectory().createDirectory();
        made.moveFileTo (built);
        work.deleteRecursively();
        return built;
    }

    void addPackage (const juce::File& run, int revision)
    {
        const auto packages = SystemFolders::under (run).getDefaultPackagesFolder();
        packages.createDirectory();
        package (revision).copyFileTo (packages.getChildFile (packageFileName (vplr, revision)));
    }

    /** A fresh run folder: formats configured, r57 installed when asked, and the package the
        transaction will install. */
    juce::File freshRun (const juce::String& name)
    {
        auto run = root.getFolder().getChildFile (name);

        {
            SystemFolders::ScopedRoot scopedRoot { run };
            configureFormats();
        }

        if (installEarlierRevision)
        {
            addPackage (run, 57);
            EXPECT_TRUE (exitedCleanly (runChild (run, "install")));
        }

        if (revisionToInstall > 0)
            addPackage (run, revisionToInstall);

        return run;
    }

    /** Kills the transaction at every step it reaches, recovers, and checks the outcome. With
        sequences of recovery kills, each kill of the transaction that left a journal is
        followed by recoveries killed at the given steps of their own (counted over all their
        fault points) before the full recovery: two sequences for each step, in turn, so that
        every sequence meets early and late steps and the suite keeps within its time. */
    void crashAtEveryStep (const juce::String& action, const std::vector<std::vector<int>>& recoveryKills = {})
    {
        auto run = freshRun ("run-end");
        const auto oldState = installedState (run);

        // A run to its end names the steps and shows the new state.
        const auto listFile = root.getFolder().getChildFile ("points.txt");
        ASSERT_TRUE (exitedCleanly (runChild (run, action, {}, listFile)));
        const auto newState = installedState (run);
        ASSERT_NE (newState, oldState);
        run.deleteRecursively();

        juce::StringArray points;
        points.addLines (listFile.loadFileAsString());
        points.removeEmptyStrings();
        ASSERT_GE (points.size(), 4) << points.joinIntoString (" ");

        int endedOld = 0, endedNew = 0;
        int recoveriesKilled = 0, mostKillsOfOneRecovery = 0, sequencesRun = 0;

        const auto sequences = recoveryKills.size();

        for (int i = 0; i < points.size(); ++i)
        {
            std::vector<std::vector<int>> chains { {} };

            if (sequences > 0)
                chains = { recoveryKills[(size_t) i % sequences], recoveryKills[(size_t) (i + 1) % sequences] };

            for (auto& kills : chains)
            {
                run = freshRun (juce::String::formatted ("run-%03d", i));
                const auto killed = runChild (run, action, points[i]);
                ASSERT_TRUE (WIFSIGNALED (killed) && WTERMSIG (killed) == SIGKILL) << points[i];

                const bool journalled = SystemFolders::under (run)
                                            .machineDataFolder.getChildFile (TransactionJournal::fileNameFor ("VPLR"))
                                            .exists();

                // Without a journal recovery has nothing to do: the cases without recovery kills cover it.
                if (! kills.empty() && ! journalled)
                {
                    run.deleteRecursively();
                    break;
                }

                juce::String sequence = points[i];
                int killsOfThisRecovery = 0;

                for (auto step : kills)
                {
                    const auto status = runChild (run, "recover", "#" + juce::String (step));
                    const bool wasKilled = WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL;
                    ASSERT_TRUE (wasKilled || exitedCleanly (status)) << sequence;
                    sequence << (wasKilled ? ", recovery killed at its step " + juce::String (step)
                                           : juce::String (", recovery ran to its end"));
                    killsOfThisRecovery += wasKilled ? 1 : 0;
                }

                recoveriesKilled += killsOfThisRecovery;
                sequencesRun += kills.empty() ? 0 : 1;
                mostKillsOfOneRecovery = std::max (mostKillsOfOneRecovery, killsOfThisRecovery);
                ASSERT_TRUE (exitedCleanly (runChild (run, "recover"))) << sequence;
                const auto state = installedState (run);

                if (state == oldState)
                    ++endedOld;
                else if (state == newState)
                    ++endedNew;
                else
                    ADD_FAILURE() << action << " killed at " << sequence << " left a mix:\n"
                                  << state << "\n--- old:\n"
                                  << oldState << "\n--- new:\n"
                                  << newState;

                // The log says which way recovery went, and for which revision: the one installed,
                // or the one the uninstall removed.
                if (journalled)
                {
                    const auto revision = action == "uninstall" ? 57 : revisionToInstall;
                    EXPECT_TRUE (SystemFolders::under (run).getLogFile().loadFileAsString().contains (
                        "Recovery: the interrupted " + action + " of VPLR r" + juce::String (revision) + " was "))
                        << sequence;
                }

                run.deleteRecursively();
            }
        }

        // Early steps end in the old revision, late ones in the new.
        EXPECT_GT (endedOld, 0);
        EXPECT_GT (endedNew, 0);

        // The kills asked for met recoveries that had that many steps.
        size_t longest = 0;

        for (auto& kills : recoveryKills)
            longest = std::max (longest, kills.size());

        EXPECT_EQ (mostKillsOfOneRecovery, (int) longest);
        EXPECT_EQ (recoveriesKilled > 0, longest > 0);

        if (longest > 0)
            std::cout << "[ NOTE ] " << action << " killed at " << points.size() << " steps; " << sequencesRun
                      << " sequences of recoveries killed " << recoveriesKilled << " times in all\n";
    }

    TemporaryRoot root;
    bool installEarlierRevision = false;
    int revisionToInstall = 0;
};

TEST_F (CrashRecoveryTest, AFirstInstallKilledAtAnyStepEndsWithNothingOrEverything)
{
    revisionToInstall = 57;
    crashAtEveryStep ("install");
}

TEST_F (CrashRecoveryTest, AnUpdateKilledAtAnyStepEndsWithTheOldOrTheNewRevision)
{
    installEarlierRevision = true;
    revisionToInstall = 58;
    crashAtEveryStep ("install");
}

TEST_F (CrashRecoveryTest, AnUninstallKilledAtAnyStepEndsWithTheOldRevisionOrNothing)
{
    installEarlierRevision = true;
    crashAtEveryStep ("uninstall");
}

//==============================================================================
/** Recovery killed at one of its steps, then again at another, and so on, before a recovery
    that runs to its end: after each kill of the transaction, each row is one such sequence
    (recovery steps counted over all its fault points; a step past the last lets that
    recovery finish). */
const std::vector<std::vector<int>> recoveryKillSequences = {
    { 1 },          // after its first move
    { 2 },          // an update's undo: after the new item went back, before the old one returned
    { 3 },          // one move later
    { 1, 1, 1, 1 }, // after the first move of every rerun
    { 2, 1, 3 },    // at different steps in turn
    { 4, 4, 2 },    // late, then early
};

TEST_F (CrashRecoveryTest, AFirstInstallWhoseRecoveryIsKilledAgainAndAgainEndsWithNothingOrEverything)
{
    revisionToInstall = 57;
    crashAtEveryStep ("install", recoveryKillSequences);
}

TEST_F (CrashRecoveryTest, AnUpdateWhoseRecoveryIsKilledAgainAndAgainEndsWithTheOldOrTheNewRevision)
{
    installEarlierRevision = true;
    revisionToInstall = 58;
    crashAtEveryStep ("install", recoveryKillSequences);
}

TEST_F (CrashRecoveryTest, AnUninstallWhoseRecoveryIsKilledAgainAndAgainEndsWithTheOldRevisionOrNothing)
{
    installEarlierRevision = true;
    crashAtEveryStep ("uninstall", recoveryKillSequences);
}

//==============================================================================
/** A full file system when the record is written, at the end of the swap: the update is undone
    and the previous revision stays with its record. The data folder becomes a small tmpfs in
    the test's private mount namespace; where mounting is not allowed, the write fails with an
    injected ENOSPC instead. */
class FullFileSystemTest : public EngineTest, protected InstallerFolders
{
protected:
    void TearDown() override
    {
        FaultPoints::arm ({});

        if (mounted)
            ::umount2 (root.folders().machineDataFolder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool mounted = false;
};

TEST_F (FullFileSystemTest, AFullFileSystemAtTheSwapLeavesThePreviousRevision)
{
    const auto data = root.folders().machineDataFolder;
    data.createDirectory();
    // Only inside the private mount namespace the test wrapper makes (it says so in MFM_TEST_TRUST).
    mounted =
        std::getenv ("MFM_TEST_TRUST") != nullptr
        && ::mount ("tmpfs", data.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755")
               == 0;

    // The settings lie in the data folder too: written once it is in place.
    configureFormats();
    const auto packages = packagesFolder();
    packages.createDirectory();

    for (auto revision : { 57, 58 })
    {
        auto work = root.getFolder().getChildFile ("work");
        auto package = PackageFixture::build (work, "VPLR", revision, { { "Plug.so", "r" + juce::String (revision) } },
                                              { { false, "Plug.so", "OSXVST" } });
        ASSERT_NE (package, juce::File());
        ASSERT_TRUE (package.moveFileTo (packages.getChildFile (package.getFileName() + ".later")));
        work.deleteRecursively();
    }

    auto use = [&] (int revision)
    {
        const auto name = packageFileName (vplr, revision);
        packages.getChildFile (name + ".later").moveFileTo (packages.getChildFile (name));
    };

    use (57);
    ASSERT_EQ (install (vplr), "");
    const auto recordBefore = machineInstallRecord (vplr).loadFileAsString();
    const auto plug = defaultFolderOf ("OSXVST").getChildFile ("Plug.so");
    ASSERT_EQ (plug.loadFileAsString(), "r57");

    use (58);
    FaultPoints::arm (
        [&] (const char* name)
        {
            if (juce::String (name) != "install.record-write")
                return false;

            if (! mounted)
                return true; // the injected ENOSPC

            // Fill the file system to its last block.
            const int fd =
                ::open (data.getChildFile ("filler").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const std::vector<char> block (4096, 'x');

            for (int i = 0; i < 1024 && ::write (fd, block.data(), block.size()) > 0; ++i)
            {
            }

            ::close (fd);
            return false;
        });

    const auto message = install (vplr);
    FaultPoints::arm ({});
    data.getChildFile ("filler").deleteFile();

    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_TRUE (message.startsWith (juce::String (InstallTransaction::rolledBackPrefix)
                                     + "Could not write the installation record\n"))
        << message;
    EXPECT_EQ (plug.loadFileAsString(), "r57");
    EXPECT_EQ (machineInstallRecord (vplr).loadFileAsString(), recordBefore);
    EXPECT_EQ (readInstalledRevision (vplr), 57);
    EXPECT_EQ (listTree (defaultFolderOf ("OSXVST")), juce::StringArray ({ "Plug.so" }));
    EXPECT_FALSE (data.getChildFile (TransactionJournal::fileNameFor ("VPLR")).exists());

    if (! mounted)
        std::cout << "[ NOTE ] tmpfs could not be mounted here; the full file system was an injected ENOSPC\n";
}

//==============================================================================
/** Journals are read as root at every start. One that another user could have written, one
    that is no regular file, one the parser would misread, and one that names folders the
    manager may not change or names that leave their folder, are not followed: nothing outside
    the plug-in and data folders changes. */
class HostileJournalTest : public EngineTest, protected InstallerFolders
{
};

TEST_F (HostileJournalTest, OnlyTheManagersOwnJournalsAboutItsOwnFoldersAreFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's journal";

    configureFormats();
    const auto& folders = root.folders();
    const auto data = folders.machineDataFolder;
    const auto journal = data.getChildFile (TransactionJournal::fileNameFor ("VPLR"));
    const auto outside = root.getFolder().getChildFile ("outside");
    const auto vst = defaultFolderOf ("OSXVST").getFullPathName();
    data.createDirectory();

    // What undoing the journals below would remove: the placed item and the staging folder.
    outside.getChildFile ("Plug.so").replaceWithText ("precious");
    outside.getChildFile (".MFM-staging-VPLR/Plug.so").create();
    outside.getChildFile (".MFM-staging-VPLR/Plug.so").replaceWithText ("staged elsewhere");

    auto journalText = [] (const juce::String& base, const juce::String& parentPath, const juce::String& name)
    {
        return "<Journal kind=\"install\" product=\"VPLR\" revision=\"58\" record=\"\" recordDigest=\"\" "
               "recordDigestBefore=\"\"><Base folder=\""
               + base + "\"/><Item base=\"" + base + "\" parentPath=\"" + parentPath + "\" name=\"" + name
               + "\" isFolder=\"0\" hasNewItem=\"1\" stagedName=\"Plug.so\" asideName=\"\" movedAside=\"0\" "
                 "placed=\"1\" madeFolder=\"\"/></Journal>";
    };
    const auto elsewhere = journalText (outside.getFullPathName(), "", "Plug.so");

    // As the manager writes journals now, line by line; the one above is an earlier release's.
    auto journalLines = [] (const juce::String& base, const juce::String& parentPath, const juce::String& name)
    {
        return "MFM-journal\t2\nT\tinstall\tVPLR\t58\nB\t" + base + "\nI\t0\t" + base + "\t" + parentPath + "\t" + name
               + "\t0\t1\tPlug.so\t\nS\t0\t0\t1\t\n";
    };

    auto plant = [&] (const juce::String& text, mode_t mode, uid_t owner)
    {
        journal.replaceWithText (text);
        ::chmod (journal.getFullPathName().toRawUTF8(), mode);
        ASSERT_EQ (::chown (journal.getFullPathName().toRawUTF8(), owner, owner), 0);
    };

    struct Case
    {
        const char* name;
        std::function<void()> plantJournal;
    };

    const Case cases[] = {
        { "the manager's own journal naming a folder outside", [&] { plant (elsewhere, 0600, 0); } },
        { "names leading out of a plug-in folder",
          [&] { plant (journalText (vst, "../../outside", "Plug.so") + "", 0600, 0); } },
        { "a name with a slash", [&] { plant (journalText (vst, "", "../../outside/Plug.so"), 0600, 0); } },
        { "a journal of lines naming a folder outside",
          [&] { plant (journalLines (outside.getFullPathName(), "", "Plug.so"), 0600, 0); } },
        { "a journal of lines whose names lead out",
          [&] { plant (journalLines (vst, "../../outside", "Plug.so"), 0600, 0); } },
        { "another user's journal", [&] { plant (elsewhere, 0600, 65534); } },
        { "a journal others may write", [&] { plant (elsewhere, 0666, 0); } },
        { "a link to a journal of the manager's elsewhere",
          [&]
          {
              outside.getChildFile ("journal").replaceWithText (elsewhere);
              journal.deleteFile();
              ASSERT_EQ (::symlink (outside.getChildFile ("journal").getFullPathName().toRawUTF8(),
                                    journal.getFullPathName().toRawUTF8()),
                         0);
          } },
        { "a pipe", [&] { journal.deleteFile(), ::mkfifo (journal.getFullPathName().toRawUTF8(), 0600); } },
        { "text the parser would read past", [&] { plant (elsewhere.replace ("</Journal>", "&#x"), 0600, 0); } },
    };

    juce::Array<juce::File> changeable { data };

    for (auto& format : pluginFormats)
        changeable.add (defaultFolderOf (format));

    for (auto& c : cases)
    {
        c.plantJournal();
        const OutsideSnapshot before (root.getFolder(), changeable);

        recoverInterruptedInstalls (trustedRecordRoots());

        EXPECT_EQ (OutsideSnapshot (root.getFolder(), changeable).differencesFrom (before), "") << c.name;
        EXPECT_FALSE (journal.exists() || journal.isSymbolicLink()) << c.name << ": the journal was not cleared away";
        journal.deleteFile();
    }
}
