#include "app/MistFoldManagerApplication.h"
#include "tests/FakeStartMode.h"
#include "tests/ServiceFixture.h"
#include "tests/ui/LayoutCheck.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Artwork.h"
#include "ui/MainComponent.h"
#include "ui/OverlayPanel.h"
#include "ui/ProductComponent.h"
#include "ui/SettingsComponent.h"

namespace
{
ProductRecord record (int productId, int installedRevision, int released, int beta = 0)
{
    ProductRecord r;
    r.productId = productId;
    r.installed = installedRevision > 0;
    r.installedRevision = installedRevision;
    r.released.revision = released;
    r.beta.revision = beta;
    return r;
}

/** Rows in the states a user meets: updates, fresh installs, a beta on offer, up to date, nothing to get. */
juce::Array<ProductRecord> sampleProducts()
{
    juce::Array<ProductRecord> records { record (0, 310, 324), record (1, 0, 215), record (2, 120, 120, 127),
                                         record (3, 88, 88),   record (4, 0, 0),   record (5, 0, 41),
                                         record (6, 0, 0, 12) };
    ProductList::sortIntoProductOrder (records);
    return records;
}
} // namespace

//==============================================================================
/**
    Pictures of the real main window in each of its states, as the window draws itself: in each,
    what a person must see there is drawn and nothing lies over it. With MFM_SCREENSHOTS naming
    a folder, the pictures are kept there for a person to look at.
*/
class Screenshots : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        startMode.parameters = { PrivilegedLauncher::marker };
    }

    /** The window's picture now, kept under the name when pictures are asked for. */
    juce::Image picture (juce::Component& content, const juce::String& name)
    {
        auto image = content.createComponentSnapshot (content.getLocalBounds());
        UiTest::keepPicture (image, name);
        return image;
    }

    FakeStartMode startMode { root.getFolder() };
};

TEST_F (Screenshots, OfTheMainWindowInEachState)
{
    MistFoldManagerApplication::MainWindow window (ProductInfo::applicationName);
    auto& main = *window.getMainComponent();
    ASSERT_NE (main.getEngine(), nullptr);
    ASSERT_TRUE (main.getEngine()->waitForThreadToExit (60000));
    ASSERT_TRUE (main.isOnline());

    auto& eula = *UiTest::child<EULAComponent> (main, "eULAComponent");
    auto& list = *UiTest::child<ProductList> (main, "ProductList");
    auto& signIn = *UiTest::child<juce::Component> (main, "loginComponent");
    auto& settings = *UiTest::child<juce::Component> (main, "settingsComponent");
    auto& dialog = *UiTest::child<DialogComponent> (main, "dialogComponent");
    auto& progress = *UiTest::child<ProgressComponent> (main, "progressComponent");
    auto& settingsButton = *UiTest::child<juce::Button> (main, "settingsButton");
    auto& onlineButton = *UiTest::child<juce::Button> (main, "onlineButton");
    auto& onlineLabel = *UiTest::child<juce::Label> (main, "onlineLabel");
    auto& logo = *UiTest::child<juce::Component> (main, "logoButton");

    // At start the agreement is all there is to see.
    auto shot = picture (main, "agreement-at-start");
    EXPECT_TRUE (UiTest::showsWhole (shot, main, eula));
    EXPECT_TRUE (UiTest::samePixels (shot, UiTest::render (eula)));
    eula.setVisible (false);

    list.setBetaEnabled (true);
    list.setProducts (sampleProducts());
    list.getTable().updateContent();
    shot = picture (main, "products");
    for (auto* part : std::initializer_list<juce::Component*> { &logo, &onlineButton, &signIn, &list })
        EXPECT_TRUE (UiTest::showsWhole (shot, main, *part));
    EXPECT_EQ (LayoutCheck::problems (main, {}, { &list, &signIn, &settings }), "");

    main.buttonClicked (&settingsButton);
    shot = picture (main, "settings");
    EXPECT_TRUE (UiTest::showsWhole (shot, main, settings));
    EXPECT_FALSE (list.isVisible() || signIn.isVisible());
    main.buttonClicked (UiTest::child<juce::Button> (main, {}));

    // The dialog and the progress overlay: their cards, texts and buttons over a veiled window.
    dialog.showQuestion (DialogMode::uninstallQuestion, "Uninstall", "Uninstall Vapourline Reverb ?", "Okay", "Cancel",
                         0);
    dialog.setVisible (true);
    EXPECT_TRUE (UiTest::showsWhole (picture (main, "dialog-question"), main, dialog));
    dialog.showMessage ("Installation", "Finished installing Vapourline Reverb");
    EXPECT_TRUE (UiTest::showsWhole (picture (main, "dialog-message"), main, dialog));

    // A failure keeps its first line and says why below it, long addresses included.
    for (auto& [name, text] :
         { std::pair { "dialog-failure-download",
                       "Installation failed! No newer version package found.\nDownload failed: "
                       "https://downloads.example.com/files/VPLR-package-r57.dmg\nThe server redirected to "
                       "http://downloads.example.com/files/VPLR-package-r57.dmg; only https: addresses are followed." },
           std::pair { "dialog-failure-unpacker", "Installation failed! (4) rolling it back. Could not load package "
                                                  "file\n7-Zip (7zz) is not installed; the Debian package \"7zip\" "
                                                  "provides it." } })
    {
        dialog.showMessage ("Installation failed !", text);
        EXPECT_TRUE (UiTest::showsWhole (picture (main, name), main, dialog)) << name;
        EXPECT_EQ (LayoutCheck::textProblem (*UiTest::child<juce::Label> (dialog, "messageLabel")), "") << name;
    }

    dialog.setVisible (false);

    progress.setProgress ((int) JobKind::install, 0.4f, "Installing...");
    progress.setVisible (true);
    EXPECT_TRUE (UiTest::showsWhole (picture (main, "progress"), main, progress));
    progress.setTransfer ({ 412 * 1024 * 1024, 1024 * 1024 * 1024, 58.0 * 1024 * 1024 });
    EXPECT_TRUE (UiTest::showsWhole (picture (main, "progress-download"), main, progress));
    EXPECT_EQ (LayoutCheck::problems (progress, OverlayPanel::getBounds (progress.getWidth(), progress.getHeight())),
               "");
    progress.setTransfer ({});
    progress.setVisible (false);

    // Offline: the red badge and the words under it.
    main.buttonClicked (&onlineButton);
    ASSERT_FALSE (main.isOnline());
    list.getTable().updateContent();
    shot = picture (main, "products-offline");
    EXPECT_TRUE (UiTest::showsWhole (shot, main, onlineButton));
    EXPECT_TRUE (onlineLabel.isVisible());
    EXPECT_TRUE (
        UiTest::samePixels (dynamic_cast<juce::ImageButton&> (onlineButton).getNormalImage(), Artwork::offlineBadge()));
    EXPECT_EQ (LayoutCheck::textProblem (onlineLabel), "");
}

TEST_F (Screenshots, OfTheAlertsAndOfAnInstalledBetaOnlyProduct)
{
    // The alerts are drawn with the window's look and feel, which the main component installs.
    MistFoldManagerApplication::MainWindow window (ProductInfo::applicationName);
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    const struct
    {
        const char* name;
        juce::String message;
        juce::StringArray buttons;
    } alerts[] = {
        { "alert-clear-cache",
          SettingsComponent::clearCacheQuestion (3 * 1024 * 1024 + 512 * 1024, 2,
                                                 root.folders().getDefaultPackagesFolder()),
          { "OK", "Cancel" } },
        { "alert-authorization-failed", PrivilegedLauncher::failureMessage, { "OK" } },
        { "alert-refused-folder",
          SettingsComponent::refusedFolderMessage ("/home/alice/myvst3", "VST3",
                                                   "/home/alice belongs to user alice, not to root"),
          { "OK" } },
    };

    // Each shows its whole text and its buttons, whole and inside it.
    for (auto& a : alerts)
    {
        SCOPED_TRACE (a.name);
        std::unique_ptr<juce::AlertWindow> alert (
            lookAndFeel.createAlertWindow (ProductInfo::applicationName, a.message, a.buttons[0], a.buttons[1], {},
                                           juce::MessageBoxIconType::InfoIcon, a.buttons.size(), nullptr));
        UiTest::keepPicture (alert->createComponentSnapshot (alert->getLocalBounds()), a.name);

        juce::StringArray shownButtons;
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                shownButtons.add (button->getButtonText());
        EXPECT_EQ (shownButtons, a.buttons);
        EXPECT_EQ (LayoutCheck::problems (*alert), "");

        EXPECT_TRUE (LayoutCheck::drawnText (*alert).contains (a.message.removeCharacters (" \n")))
            << LayoutCheck::drawnText (*alert);
    }

    // Online, installed from the only channel its service offers: the beta.
    ProductComponent row;
    row.setSize (580, ProductList::rowHeight);
    row.updateProduct (0, record (2, 3, 0, 3), true, false);
    UiTest::keepPicture (row.createComponentSnapshot (row.getLocalBounds()), "row-installed-beta-only");
    EXPECT_EQ (LayoutCheck::problems (row), "");
}
