#include "tests/e2e/EndToEndFixture.h"

#include <algorithm>

namespace
{
constexpr int vplr = 0; // "VPLR", Vapourline Reverb
} // namespace

//==============================================================================
/** What the progress overlay showed while a job ran, sampled as the message loop turned. */
struct OverlayTrace
{
    juce::StringArray titles;
    std::vector<float> fractions;

    void sample (juce::Component& overlay, const juce::String& title)
    {
        if (! overlay.isVisible())
            return;

        titles.addIfNotAlreadyThere (title);

        // One value per frame: the message loop turns more often than the timer.
        if (auto* progress = dynamic_cast<ProgressComponent*> (&overlay))
            if (fractions.empty() || progress->getShownFraction() != fractions.back())
                fractions.push_back (progress->getShownFraction());
    }
};

class InstallRoadTest : public EndToEndTest
{
protected:
    /** Clicks a row's button and waits for the result dialog, sampling the overlay meanwhile. */
    juce::String clickAndWaitForResult (int productId, const char* buttonName, OverlayTrace* trace = nullptr)
    {
        clickRow (productId, buttonName);

        if (! runUntil (
                [&]
                {
                    if (trace != nullptr)
                        trace->sample (progress(), progressTitle());

                    return dialog().isVisible() && isSettled();
                }))
            return "(no dialog) " + stateForDiagnosis();

        return dialogHeader() + " | " + dialogText();
    }

    /** "Okay" on a result starts a refresh; waits until its records are on the rows. */
    void okayAndRefresh()
    {
        clickDialog ("yesButton");
        ASSERT_TRUE (settle());
        EXPECT_FALSE (dialog().isVisible());
    }

    /** Goes offline and online again with the badge, which refreshes the list each time. */
    void switchOfflineAndBack()
    {
        auto& badge = child<juce::Button> ("onlineButton");
        click (badge);
        ASSERT_TRUE (settle());
        ASSERT_FALSE (main->isOnline());
        click (badge);
        ASSERT_TRUE (settle());
        ASSERT_TRUE (main->isOnline());
    }
};

TEST_F (InstallRoadTest, OneInstallFromTheRowToTheInstalledState)
{
    publish (vplr, 57);

    // The download is held a moment, as a slow line would, so the overlay has time to animate.
    service->setStallSeconds (1.0);
    service->setFault (StandInService::Fault::stall, "/files/");

    start();
    ASSERT_TRUE (rowState (vplr).contains ("installButton")) << rowState (vplr);

    OverlayTrace trace;
    EXPECT_EQ (clickAndWaitForResult (vplr, "installButton", &trace),
               "Installation | Finished installing Vapourline Reverb");

    EXPECT_EQ (trace.titles, juce::StringArray ("Installing..."));
    ASSERT_GE (trace.fractions.size(), 3u);
    // The first frame of a job still carries the creep of the job before it; from the second
    // frame on the pie only grows.
    EXPECT_TRUE (std::is_sorted (trace.fractions.begin() + 1, trace.fractions.end())) << "the pie shrank";
    EXPECT_LT (trace.fractions[1], trace.fractions.back()) << "the pie never grew";
    EXPECT_FALSE (progress().isVisible());

    okayAndRefresh();
    EXPECT_EQ (rowState (vplr), "manualButton uninstallButton | installed r57");

    EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 57));
    EXPECT_TRUE (defaultFolderOf ("OSXAU").getChildFile ("VPLR.component/Contents/Info.plist").existsAsFile());
    EXPECT_TRUE (machineInstallRecord (vplr).existsAsFile());
    EXPECT_EQ (readInstalledRevision (vplr), 57);
}

TEST_F (InstallRoadTest, UpdateReplacesAnOlderInstalledRevision)
{
    publish (vplr, 56);
    start();
    ASSERT_EQ (clickAndWaitForResult (vplr, "installButton"), "Installation | Finished installing Vapourline Reverb");
    okayAndRefresh();
    ASSERT_EQ (readInstalledRevision (vplr), 56);

    // The company releases r57; once the kept answers are old, a refresh offers the update.
    publish (vplr, 57);
    ageServiceAnswers();
    switchOfflineAndBack();
    ASSERT_EQ (rowState (vplr), "manualButton uninstallButton updateButton | installed r56");
    EXPECT_EQ (RowInspection::label (*row (vplr), "revisionLabel", 1).getText(), "new version available r57");

    EXPECT_EQ (clickAndWaitForResult (vplr, "updateButton"), "Installation | Finished installing Vapourline Reverb");
    okayAndRefresh();
    EXPECT_EQ (rowState (vplr), "manualButton uninstallButton | installed r57");
    EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 57));
    EXPECT_EQ (readInstalledRevision (vplr), 57);
}

TEST_F (InstallRoadTest, BetaInstallWithTheOptInOn)
{
    publish (vplr, 57);
    publish (vplr, 58, true);
    setSetting (Settings::Keys::betaToggle, "1");

    start();
    ASSERT_TRUE (rowState (vplr).contains ("betaButton")) << rowState (vplr);

    EXPECT_EQ (clickAndWaitForResult (vplr, "betaButton"), "Installation | Finished installing Vapourline Reverb");
    okayAndRefresh();
    EXPECT_EQ (rowState (vplr), "manualButton uninstallButton | installed BETA r58");
    EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 58));
    EXPECT_EQ (readInstalledRevision (vplr), 58);
}

TEST_F (InstallRoadTest, UninstallAsksFirstAndRemovesExactlyWhatTheRecordLists)
{
    publish (vplr, 57);
    start();
    ASSERT_EQ (clickAndWaitForResult (vplr, "installButton"), "Installation | Finished installing Vapourline Reverb");
    okayAndRefresh();

    // Another maker's plug-in beside ours, which no record names.
    const auto other = defaultFolderOf ("OSXVST3").getChildFile ("Other.vst3/Contents/other.so");
    other.create();
    const auto installed = installedTree();
    ASSERT_TRUE (installed.contains ("vst3/VPLR.vst3/Contents/x86_64-linux/VPLR.so")) << installed.joinIntoString (" ");

    // "Cancel" refreshes (with old answers, the refresh asks the service again) and removes nothing.
    EXPECT_EQ (clickAndWaitForResult (vplr, "uninstallButton"), "Uninstall | Uninstall Vapourline Reverb ?");
    ageServiceAnswers();
    service->resetRequestLog();
    clickDialog ("noButton");
    ASSERT_TRUE (settle());
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_TRUE (service->getRequestLog().contains ("/getRevision.php?req=LINUX-VPLR"))
        << service->getRequestLog().joinIntoString (" ");
    EXPECT_EQ (installedTree(), installed);
    EXPECT_EQ (readInstalledRevision (vplr), 57);

    // "Okay" removes the product's items and its record, and nothing else.
    EXPECT_EQ (clickAndWaitForResult (vplr, "uninstallButton"), "Uninstall | Uninstall Vapourline Reverb ?");
    clickDialog ("yesButton");
    EXPECT_EQ (waitForDialog(), "Installation | Removed Vapourline Reverb");
    okayAndRefresh();

    EXPECT_EQ (installedTree(), juce::StringArray ({ "vst3/Other.vst3", "vst3/Other.vst3/Contents",
                                                     "vst3/Other.vst3/Contents/other.so" }));
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
    EXPECT_EQ (readInstalledRevision (vplr), 0);
    EXPECT_TRUE (rowState (vplr).contains ("installButton")) << rowState (vplr);
}

TEST_F (InstallRoadTest, AFailedInstallShowsTheEnginesTextAndLeavesNothing)
{
    publish (vplr, 57, false, PackageFault::wrongDigest);
    start();

    const auto result = clickAndWaitForResult (vplr, "installButton");
    EXPECT_TRUE (result.startsWith ("Installation failed ! | Installation failed!")) << result;
    EXPECT_EQ (dialogText(), main->getEngine()->getLastError());

    okayAndRefresh();
    EXPECT_TRUE (rowState (vplr).contains ("installButton")) << rowState (vplr);
    EXPECT_EQ (installedTree(), juce::StringArray());
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
}

TEST_F (InstallRoadTest, EachFailedInstallSaysWhyBelowItsFirstLine)
{
    const auto noTools = root.getFolder().getChildFile ("no-tools");
    ASSERT_TRUE (noTools.createDirectory());
    const juce::String path (std::getenv ("PATH"));

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::String text; // the dialog's text
    };

    const auto url = service->getBaseUrl() + "/files/VPLR-package-r57.dmg";
    const Case cases[] = {
        { "an error page", [this] { service->setFault (StandInService::Fault::htmlErrorPage, "/files/"); },
          "Installation failed! No newer version package found.\nDownload failed: " + url
              + "\nThe server answered with HTTP status 500 Internal Server Error." },
        { "no 7-Zip", [&] { ::setenv ("PATH", noTools.getFullPathName().toRawUTF8(), 1); },
          "Installation failed! (4) rolling it back. Could not load package file\n7-Zip (7zz) is not installed; "
          "the Debian package \"7zip\" provides it." },
    };

    // One package for every case: the service's answer and its file stay as they are.
    publish (vplr, 57);
    start();

    for (auto& c : cases)
    {
        c.arrange();

        EXPECT_EQ (clickAndWaitForResult (vplr, "installButton"), "Installation failed ! | " + c.text) << c.name;
        EXPECT_EQ (dialogText(), main->getEngine()->getLastError()) << c.name;

        ::setenv ("PATH", path.toRawUTF8(), 1);
        service->setFault (StandInService::Fault::none, "/files/");
        okayAndRefresh();
        EXPECT_EQ (installedTree(), juce::StringArray()) << c.name;
        EXPECT_FALSE (machineInstallRecord (vplr).exists()) << c.name;
    }
}

TEST_F (InstallRoadTest, CancelDuringAnInstallLeavesNothingInstalled)
{
    publish (vplr, 57);
    service->setStallSeconds (2.0);
    service->setFault (StandInService::Fault::stall, "/files/");
    start();

    clickRow (vplr, "installButton");
    ASSERT_TRUE (runUntil ([this] { return progress().isVisible() && progressTitle() == "Installing..."; }));

    // The cancel waits for the install to wind down, so it has ended when the click returns.
    click (*UiTest::child<juce::Button> (progress(), "cancelButton"));
    EXPECT_FALSE (main->getEngine()->isThreadRunning());

    // The install stops where it next looks at the request, and says so in its own words.
    EXPECT_EQ (waitForDialog(), "Installation failed ! | " + main->getEngine()->getLastError());
    EXPECT_TRUE (main->getEngine()->getLastError().startsWith ("Installation failed!"))
        << main->getEngine()->getLastError();
    okayAndRefresh();
    EXPECT_EQ (installedTree(), juce::StringArray());
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
    EXPECT_TRUE (rowState (vplr).contains ("installButton")) << rowState (vplr);
}
