/*
 * Runs the program against a fake update service and checks what happens at start-up, depending on
 * which revision of the manager itself the service offers. When the service offers no manager
 * revision, or revision 399, the start expects no dialog, a manager revision request in the
 * request log, and a refreshed product list. At revisions 400 and 401 the start expects an offer
 * to download to the desktop, with the list left empty until the offer is answered. Each loop pass
 * resets the screen and the run so that the next start begins fresh.
 */
#include "tests/e2e/EndToEndFixture.h"

namespace
{
// Product index handed to publish and rowState; its row shows whether a refresh reached the list.
constexpr int vplr = 0;

/** Serves the manager's own image at a revision. */
juce::String managerImageName (int revision)
{
    // Revision 399 gives the image name ending in "-r399.deb"; addFile and the desktop check both
    // use this one name.
    return "MistFoldLicenseManager-r" + juce::String (revision) + ".deb";
}
} // namespace

class StartUpTest : public EndToEndTest
{
protected:
    void publishManager (int revision)
    {
        // The file body is the text the download test later reads back from the desktop copy.
        addFile (managerImageName (revision), "the manager, revision " + juce::String (revision));
        addRevision ("LINUX-MFM", revision, managerImageName (revision));
    }
};

TEST_F (StartUpTest, BelowRevision400TheStartGoesStraightToTheRefresh)
{
    publish (vplr, 57);

    // No answer for the manager first, then answers below the threshold; the last line counts.
    for (int managerRevision : { 0, 399 })
    {
        // Labels any failure in this pass with the revision being tried.
        SCOPED_TRACE (managerRevision);

        // At 0 nothing is published, so the revision request gets no answer.
        if (managerRevision > 0)
            publishManager (managerRevision);

        // Cleared so the contains check below sees only this start's requests.
        service->resetRequestLog();
        start();

        EXPECT_FALSE (dialog().isVisible()) << dialogHeader();
        EXPECT_TRUE (service->getRequestLog().contains ("/getRevision.php?req=LINUX-MFM"))
            << service->getRequestLog().joinIntoString (" ");
        // An install button in the row shows that the list was filled without any dialog in
        // between.
        EXPECT_TRUE (rowState (vplr).contains ("installButton")) << "no refresh reached the list: " << rowState (vplr);

        // Both are dropped so the next start builds a new screen and run.
        screen.reset();
        ownRun.reset();
    }
}

TEST_F (StartUpTest, From400OnTheOfferDownloadsToTheDesktopAndQuitEndsTheProgram)
{
    for (int managerRevision : { 400, 401 })
    {
        SCOPED_TRACE (managerRevision);
        publishManager (managerRevision);
        start();

        // No refresh until the offer is answered.
        EXPECT_EQ (waitForDialog(),
                   "Update | A new version is available.\nWould you like to download to your desktop?");
        // Zero rows: the refresh has not run while the offer is open.
        EXPECT_EQ (productList().getTable().getNumRows(), 0);
        EXPECT_EQ (UiTest::child<juce::Button> (dialog(), "yesButton")->getButtonText(), "Download");

        clickDialog ("yesButton");
        EXPECT_EQ (waitForDialog(), "Download done | The new version is saved on the desktop.\nPlease install it.");

        const auto saved = SystemFolders::get().desktopFolder.getChildFile (managerImageName (managerRevision));
        EXPECT_EQ (saved.loadFileAsString(), "the manager, revision " + juce::String (managerRevision));
        // After the download, the dialog shows only the yes button.
        EXPECT_FALSE (UiTest::child<juce::Button> (dialog(), "noButton")->isVisible());
        EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

        // "Quit" is the last thing this test can do: the message loop stops for good.
        if (managerRevision == 401)
        {
            // After the download, the same yes button is relabelled to quit the program.
            EXPECT_EQ (UiTest::child<juce::Button> (dialog(), "yesButton")->getButtonText(), "Quit");
            clickDialog ("yesButton");
            EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        }

        screen.reset();
        ownRun.reset();
    }
}
