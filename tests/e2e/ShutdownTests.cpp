#include "app/MistFoldManagerApplication.h"
#include "installer/TransactionJournal.h"
#include "platform/InstallScope.h"
#include "tests/TimingMargin.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/ui/WindowOnDisplay.h"

#include <csignal>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
constexpr int vplr = 0;

struct ShutdownCase
{
    const char* name;
    PackageFault fault;
    bool mayStayInstalled; // a sound install may be kept or, asked to stop, rolled back
};

void PrintTo (const ShutdownCase& c, std::ostream* os)
{
    *os << c.name;
}

const ShutdownCase shutdownCases[] = {
    { "SoundPackage", PackageFault::none, true },
    { "BrokenPackage", PackageFault::wrongDigest, false },
};
} // namespace

//==============================================================================
/** The application object with its real window; the quit stops this process's message loop
    for good, so every case runs in a test of its own. */
class ShutdownTest : public EndToEndTest, public ::testing::WithParamInterface<ShutdownCase>
{
};

TEST_P (ShutdownTest, ClosingTheWindowDuringAnInstallEndsOnlyOnceTheInstallHasEnded)
{
    const auto served = publish (vplr, 57, false, GetParam().fault);

    // The download is held so that the install is surely running when the window closes.
    service->setStallSeconds (1.5);
    service->setFault (StandInService::Fault::stall, "/files/");

    MistFoldManagerApplication app;
    app.initialise ({});
    auto* window = app.getMainWindow();
    ASSERT_NE (window, nullptr);
    startWith (*window->getMainComponent());

    clickRow (vplr, "installButton");
    ASSERT_TRUE (runUntil ([this] { return progress().isVisible(); }));

    const auto windowId = (unsigned long) (juce::pointer_sized_int) window->getWindowHandle();
    ASSERT_TRUE (WindowOnDisplay::isShown (windowId));

    window->closeButtonPressed();
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_TRUE (main->getEngine()->isThreadRunning()) << "the install ended before the window closed";

    // The package appears in its folder only once it has arrived, which the held download
    // delays: the window must be off the display before that, not left frozen until the end.
    const auto downloaded =
        juce::File (getSetting (Settings::Keys::packagesFolder)).getChildFile (served.getFileName());
    std::atomic<bool> goneWhileDownloading { false };
    std::thread watcher (
        [&]
        {
            for (int look = 0; look < 1000; ++look)
            {
                if (! WindowOnDisplay::isShown (windowId))
                {
                    goneWhileDownloading = ! downloaded.exists();
                    return;
                }

                juce::Thread::sleep (5);
            }
        });

    // What the framework does once the message loop has stopped.
    app.shutdown();
    watcher.join();
    main = nullptr;
    EXPECT_EQ (app.getMainWindow(), nullptr);
    EXPECT_TRUE (goneWhileDownloading) << "the window stayed on the display while the install ran";

    // The download was still held when the window closed; closing asked the job to stop, which
    // ends a running download at once, so no package took its name.
    EXPECT_FALSE (downloaded.exists());

    // The install ran to its end before the window went: recorded in full, or rolled back
    // without a trace; never half of it.
    if (readInstalledRevision (vplr) > 0)
    {
        EXPECT_TRUE (GetParam().mayStayInstalled);
        EXPECT_EQ (readInstalledRevision (vplr), 57);
        EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 57));
        EXPECT_TRUE (defaultFolderOf ("OSXAU").getChildFile ("VPLR.component/Contents/Info.plist").existsAsFile());
    }
    else
    {
        EXPECT_EQ (installedTree(), juce::StringArray());
        EXPECT_FALSE (machineInstallRecord (vplr).exists());
    }
}

INSTANTIATE_TEST_SUITE_P (Installs, ShutdownTest, ::testing::ValuesIn (shutdownCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
struct ClosingCase
{
    const char* phase;
    const char* pauseAt;      // the step the program is held at (its test build), or none
    bool tricklingDownload;   // the package arrives at 100 bytes a second
    bool slowUnpacker;        // 7-Zip takes minutes to unpack the package
    bool endsWithNewRevision; // the swap, once begun, completes; before it the update is dropped
};

void PrintTo (const ClosingCase& c, std::ostream* os)
{
    *os << c.phase;
}

const ClosingCase closingCases[] = {
    { "Download", nullptr, true, false, false },
    { "Unpack", nullptr, false, true, false },
    { "Staging", "install.item-staged#1", false, false, false },
    { "Swap", "install.swap-step#1", false, false, true },
};
} // namespace

/** The real program in a process of its own, run by a user without rights for that user only,
    with a scratch home below the test's root, closed as a person closes it: the window
    manager's close message to its window. */
class ClosingTheProgramTest : public EndToEndTest, public ::testing::WithParamInterface<ClosingCase>
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        user = getpwnam ("nobody");
        ASSERT_NE (user, nullptr);
        ASSERT_EQ (geteuid(), 0u) << "the test hands its folder to another user";

        // The home and the display's cookie are that user's.
        home().createDirectory();
        juce::File (juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {})).copyFileTo (cookie());
        ASSERT_EQ (::chown (home().getFullPathName().toRawUTF8(), user->pw_uid, user->pw_gid), 0);
        ASSERT_EQ (::chown (cookie().getFullPathName().toRawUTF8(), user->pw_uid, user->pw_gid), 0);
        ASSERT_EQ (::chmod (root.getFolder().getFullPathName().toRawUTF8(), 0755), 0);
    }

    juce::File cookie() const { return root.getFolder().getChildFile ("display-cookie"); }
    juce::File home() const { return root.getFolder().getChildFile ("home"); }
    juce::File userData() const { return home().getChildFile (".local/share/MistFold"); }
    juce::File record() const { return userData().getChildFile ("VPLR.inst"); }
    juce::File binary() const { return pluginBinary (vplr, home().getChildFile (".vst3")); }

    /** Starts the program's test build with these words and environment entries added. */
    pid_t startProgram (const juce::StringArray& words, const juce::StringArray& environment = {})
    {
        juce::StringArray arguments { "/usr/bin/setpriv",
                                      "--reuid=" + juce::String ((int) user->pw_uid),
                                      "--regid=" + juce::String ((int) user->pw_gid),
                                      "--clear-groups",
                                      MFM_FAULT_PROGRAM_EXECUTABLE,
                                      InstallScope::userOption,
                                      MistFoldManagerApplication::systemRootOption + root.getFolder().getFullPathName(),
                                      ServiceAddresses::serviceOption + service->getBaseUrl(),
                                      ServiceAddresses::siteOption + service->getBaseUrl() };
        arguments.addArray (words);

        juce::StringArray variables { "HOME=" + home().getFullPathName(), "XAUTHORITY=" + cookie().getFullPathName(),
                                      "XDG_CONFIG_HOME=" + home().getChildFile (".config").getFullPathName(),
                                      "XDG_DATA_HOME=" + home().getChildFile (".local/share").getFullPathName(),
                                      "XDG_CACHE_HOME=" + home().getChildFile (".cache").getFullPathName() };
        variables.addArray (environment);

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const juce::String text (*entry);
            const auto name = text.upToFirstOccurrenceOf ("=", true, false);

            if (! text.startsWith ("XDG_") && ! text.startsWith ("MFM_KILL_AT=")
                && ! std::any_of (variables.begin(), variables.end(),
                                  [&] (const juce::String& given) { return given.startsWith (name); }))
                variables.add (text);
        }

        std::vector<std::string> texts;
        std::vector<char*> argv, envp;

        for (auto& argument : arguments)
            texts.push_back (argument.toStdString());

        const auto firstVariable = texts.size();

        for (auto& variable : variables)
            texts.push_back (variable.toStdString());

        for (size_t i = 0; i < texts.size(); ++i)
            (i < firstVariable ? argv : envp).push_back (texts[i].data());

        argv.push_back (nullptr);
        envp.push_back (nullptr);
        pid_t child = -1;
        return ::posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? child : -1;
    }

    /** Waits for the process to end; its exit status, or -1 when it ended otherwise or was
        still running when the time ran out (it is then killed). */
    static int waitForExit (pid_t child, int timeoutMs)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;;)
        {
            int status = 0;

            if (::waitpid (child, &status, WNOHANG) == child)
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;

            if (juce::Time::getMillisecondCounter() > end)
            {
                ::kill (child, SIGKILL);
                ::waitpid (child, &status, 0);
                return -1;
            }

            juce::Thread::sleep (5);
        }
    }

    /** The revision the record names, and the one the installed binary is, "r57/r57". */
    juce::String installedState() const
    {
        juce::String error;
        const auto parsed = parseInstallRecord (record(), error);
        const auto recorded = parsed != nullptr ? recordedRevision (*parsed) : 0;
        return "r" + juce::String (recorded) + "/"
               + binary().loadFileAsString().fromLastOccurrenceOf (" ", false, false);
    }

    passwd* user = nullptr;
    WindowOnDisplay::WindowManagerAtoms windowManager;
};

TEST_P (ClosingTheProgramTest, ClosingTheWindowTakesItOffAtOnceAndLeavesTheOldOrTheNewRevision)
{
    const auto& c = GetParam();
    publish (vplr, 57);
    const auto installOld = startProgram ({ "install", "VPLR", "quit" });
    ASSERT_GT (installOld, 0);
    ASSERT_EQ (waitForExit (installOld, 60000), 0);
    ASSERT_EQ (installedState(), "r57/r57") << userData().getChildFile ("MFM-LOG.txt").loadFileAsString();

    publish (vplr, 58);
    const auto paused = home().getChildFile ("paused");
    juce::StringArray environment;

    if (c.pauseAt != nullptr)
        environment.addArray ({ juce::String ("MFM_PAUSE_AT=") + c.pauseAt, "MFM_PAUSE_MS=4000",
                                "MFM_PAUSED_MARK=" + paused.getFullPathName() });

    if (c.tricklingDownload)
        service->setFault (StandInService::Fault::trickle, "/files/");

    // A 7-Zip found first in the path that lists as the real one does and takes minutes to
    // unpack; it marks in its folder that it has begun.
    const auto unpacking = userData().getChildFile ("Volumes/.unpacking/.held");

    if (c.slowUnpacker)
    {
        const auto tools = root.getFolder().getChildFile ("tools");
        tools.createDirectory();
        const auto standIn = tools.getChildFile ("7zz");
        standIn.replaceWithText ("#!/bin/sh\n"
                                 "if [ \"$1\" = x ]; then touch .held; exec sleep 120; fi\n"
                                 "exec /usr/bin/7zz \"$@\"\n",
                                 false, false, "\n");
        for (auto& item : { tools, standIn })
            ASSERT_EQ (::chmod (item.getFullPathName().toRawUTF8(), 0755), 0);
        environment.add ("PATH=" + tools.getFullPathName() + ":"
                         + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));
    }

    const auto child = startProgram ({ "install", "VPLR" }, environment);
    ASSERT_GT (child, 0);

    struct EndedWithTheTest
    {
        pid_t process;
        ~EndedWithTheTest() { waitForExit (process, 0); }
    } ended { child };

    // The install is under way in the phase: its download trickles, or it is held at its step.
    ASSERT_TRUE (runUntil (
        [&]
        {
            if (c.tricklingDownload)
                return service->getRequestCount ("/files/VPLR-package-r58.dmg") > 0;

            return (c.slowUnpacker ? unpacking : paused).existsAsFile();
        }))
        << c.phase << " was never reached";

    std::vector<unsigned long> windows;
    ASSERT_TRUE (runUntil ([&] { return ! (windows = WindowOnDisplay::windowsOfProcess (child)).empty(); }, 10000));
    ASSERT_EQ (windows.size(), 1u);
    const auto window = windows.front();
    ASSERT_TRUE (WindowOnDisplay::isShown (window));

    const auto closedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (WindowOnDisplay::askToClose (window));

    double goneAfterMs = -1;

    for (int look = 0; look < 1000 && goneAfterMs < 0; ++look)
    {
        if (! WindowOnDisplay::isShown (window))
            goneAfterMs = juce::Time::getMillisecondCounterHiRes() - closedAt;
        else
            juce::Thread::sleep (5);
    }

    const auto status = waitForExit (child, 60000);
    const auto endedAfterMs = juce::Time::getMillisecondCounterHiRes() - closedAt;
    std::cout << "closed during the " << c.phase << ": window off the display after " << juce::roundToInt (goneAfterMs)
              << " ms, process ended after " << juce::roundToInt (endedAfterMs) << " ms" << std::endl;

    EXPECT_GE (goneAfterMs, 0.0) << "the window stayed on the display";
    EXPECT_LT (goneAfterMs, 1000.0 * testSlowness);
    EXPECT_EQ (status, 0) << "the program did not end by itself";
    service->setFault (StandInService::Fault::none, "/files/");

    // Whatever the closed run left, the next start finishes or undoes; exactly one revision
    // with its record remains, and no staging or set-aside item.
    const auto next = startProgram ({ "quit" });
    ASSERT_GT (next, 0);
    ASSERT_EQ (waitForExit (next, 60000), 0);
    EXPECT_FALSE (userData().getChildFile (TransactionJournal::fileNameFor ("VPLR")).exists());
    EXPECT_EQ (installedState(), c.endsWithNewRevision ? "r58/r58" : "r57/r57");

    for (auto& path : listTree (home().getChildFile (".vst3")))
        EXPECT_FALSE (path.contains (".MFM")) << path;
}

INSTANTIATE_TEST_SUITE_P (Phases, ClosingTheProgramTest, ::testing::ValuesIn (closingCases),
                          [] (const auto& info) { return std::string (info.param.phase); });
