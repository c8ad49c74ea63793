#include "app/MistFoldManagerApplication.h"
#include "tests/FakeStartMode.h"
#include "tests/ServiceFixture.h"
#include "tests/ui/OnScreen.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainComponent.h"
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
    Pictures of the real main window in each of its states, kept with the build's artefacts
    so that a person can look at what the tests drove.
*/
class Screenshots : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        startMode.parameters = { PrivilegedLauncher::marker };
        folder.createDirectory();
    }

    void save (juce::Component& content, const juce::String& name)
    {
        auto image = content.createComponentSnapshot (content.getLocalBounds());
        auto file = folder.getChildFile (name + ".png");
        file.deleteFile();

        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    const juce::File folder { MFM_SCREENSHOT_DIR };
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
    auto& dialog = *UiTest::child<DialogComponent> (main, "dialogComponent");
    auto& progress = *UiTest::child<ProgressComponent> (main, "progressComponent");
    auto& settingsButton = *UiTest::child<juce::Button> (main, "settingsButton");
    auto& onlineButton = *UiTest::child<juce::Button> (main, "onlineButton");

    save (main, "agreement-at-start");
    eula.setVisible (false);

    list.setBetaEnabled (true);
    list.setProducts (sampleProducts());
    list.getTable().updateContent();
    save (main, "products");

    main.buttonClicked (&settingsButton);
    save (main, "settings");
    main.buttonClicked (UiTest::child<juce::Button> (main, {}));

    dialog.showQuestion (DialogMode::uninstallQuestion, "Uninstall", "Uninstall Vapourline Reverb ?", "Okay", "Cancel",
                         0);
    dialog.setVisible (true);
    save (main, "dialog-question");
    dialog.showMessage ("Installation", "Finished installing Vapourline Reverb");
    save (main, "dialog-message");
    dialog.setVisible (false);

    progress.setProgress ((int) JobKind::install, 0.4f, "Installing...");
    progress.setVisible (true);
    save (main, "progress");
    progress.setTransfer ({ 412 * 1024 * 1024, 1024 * 1024 * 1024, 58.0 * 1024 * 1024 });
    save (main, "progress-download");
    progress.setTransfer ({});
    progress.setVisible (false);

    main.buttonClicked (&onlineButton);
    ASSERT_FALSE (main.isOnline());
    list.getTable().updateContent();
    save (main, "products-offline");
}

TEST_F (Screenshots, OfTheAlertsAndOfAnInstalledBetaOnlyProduct)
{
    // The alerts are drawn with the window's look and feel, which the main component installs.
    MistFoldManagerApplication::MainWindow window (ProductInfo::applicationName);
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    const std::pair<const char*, juce::String> alerts[] = {
        { "alert-clear-cache", SettingsComponent::clearCacheQuestion (3 * 1024 * 1024 + 512 * 1024, 2,
                                                                      root.folders().getDefaultPackagesFolder()) },
        { "alert-authorization-failed", PrivilegedLauncher::failureMessage },
        { "alert-refused-folder", SettingsComponent::refusedFolderMessage (
                                      "/home/alice/myvst3", "VST3", "/home/alice belongs to user alice, not to root") },
    };

    for (auto& [name, message] : alerts)
    {
        const bool question = juce::String (name) == "alert-clear-cache";
        std::unique_ptr<juce::AlertWindow> alert (lookAndFeel.createAlertWindow (
            ProductInfo::applicationName, message, question ? "OK" : "OK", question ? "Cancel" : "", {},
            juce::MessageBoxIconType::InfoIcon, question ? 2 : 1, nullptr));
        save (*alert, name);
    }

    // Online, installed from the only channel its service offers: the beta.
    ProductComponent row;
    row.setSize (580, ProductList::rowHeight);
    row.updateProduct (0, record (2, 3, 0, 3), true, false);
    save (row, "row-installed-beta-only");
}
