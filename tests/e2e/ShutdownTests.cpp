#include "app/MistFoldManagerApplication.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/ui/WindowOnDisplay.h"

#include <thread>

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
