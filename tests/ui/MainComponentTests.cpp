#include "app/ManagerJobBodies.h"
#include "app/ManagerRun.h"
#include "settings/SettingsStore.h"
#include "tests/FakeStartMode.h"
#include "tests/ServiceFixture.h"
#include "tests/ui/LayoutCheck.h"
#include "tests/ui/OnScreen.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Artwork.h"
#include "ui/MainComponent.h"
#include "ui/SettingsComponent.h"

namespace
{
using Bounds = juce::Rectangle<int>;

/** The account button is the one header child without a name. */
juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (c); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}

/** Polls until the condition holds; false if it never did within half a minute. */
template <typename Condition>
bool waitUntil (Condition&& condition)
{
    for (int i = 0; i < 3000; ++i)
    {
        if (condition())
            return true;

        juce::Thread::sleep (10);
    }

    return condition();
}

bool showsImage (const juce::ImageButton& button, const juce::Image& image)
{
    return image.isValid() && UiTest::samePixels (button.getNormalImage(), image);
}
} // namespace

//==============================================================================
/**
    The main component started as the privileged instance, against the stand-in service.
    A test that wants another start sets startMode or the service's faults before start().
*/
class MainComponentTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        startMode.parameters = { PrivilegedLauncher::marker };
    }

    void start()
    {
        run = std::make_unique<ManagerRun> (std::make_unique<ManagerJobBodies>());
        main = &run->getContent();
        main->openPage = [this] (const juce::String& address) { openedPages.add (address); };
    }

    /** Waits for the engine's worker to end its passes. */
    void waitForEngine()
    {
        ASSERT_NE (main->getEngine(), nullptr);
        ASSERT_TRUE (main->getEngine()->waitForThreadToExit (60000));
    }

    template <typename ComponentType = juce::Component>
    ComponentType& child (const char* name)
    {
        auto* c = UiTest::child<ComponentType> (*main, name);
        EXPECT_NE (c, nullptr) << name;
        return *c;
    }

    juce::TextButton& accountButton() { return *buttonWithText (*main, "My Account"); }
    juce::ImageButton& onlineButton() { return child<juce::ImageButton> ("onlineButton"); }
    juce::Label& onlineLabel() { return child<juce::Label> ("onlineLabel"); }
    ProductList& productList() { return child<ProductList> ("ProductList"); }

    /** Puts the component on screen and clicks "I agree", as a person must before anything else. */
    OnScreen& showAndAgree()
    {
        screen = std::make_unique<OnScreen> (*main);
        auto& agreement = child ("eULAComponent");
        screen->click (*UiTest::child<juce::Button> (agreement, "new button"));
        EXPECT_FALSE (agreement.isVisible());
        return *screen;
    }

    void expectOffline()
    {
        EXPECT_FALSE (main->isOnline());
        EXPECT_TRUE (showsImage (onlineButton(), Artwork::offlineBadge()));
        EXPECT_EQ (onlineButton().getTooltip(), "Working offline");
        EXPECT_TRUE (onlineLabel().isVisible());
        EXPECT_EQ (onlineLabel().getText(), "working offline");
        EXPECT_FALSE (main->getEngine()->isOnline());
        EXPECT_FALSE (productList().isOnline());
    }

    void expectOnline()
    {
        EXPECT_TRUE (main->isOnline());
        EXPECT_TRUE (showsImage (onlineButton(), Artwork::onlineBadge()));
        EXPECT_EQ (onlineButton().getTooltip(), "Working online");
        EXPECT_FALSE (onlineLabel().isVisible());
        EXPECT_TRUE (main->getEngine()->isOnline());
        EXPECT_TRUE (productList().isOnline());
    }

    int timeRequests() const { return service->getRequestCount ("/getTime.php"); }

    FakeStartMode startMode { root.getFolder() };
    juce::StringArray openedPages;
    std::unique_ptr<ManagerRun> run;
    MainComponent* main = nullptr;
    std::unique_ptr<OnScreen> screen;
};

//==============================================================================
TEST_F (MainComponentTest, ThePrivilegedInstanceChecksTheServiceAsksForAnUpdateAndShowsTheAgreement)
{
    setSetting (Settings::Keys::betaToggle, "1");
    auto leftover = root.folders().volumesFolder.getChildFile ("VPLR/Vapourline.vst3");
    ASSERT_TRUE (leftover.create());
    start();

    EXPECT_FALSE (leftover.getParentDirectory().exists()) << "a volume an earlier run left unpacked is removed";
    ASSERT_NE (main->getEngine(), nullptr);
    EXPECT_EQ (timeRequests(), 1);
    expectOnline();
    EXPECT_TRUE (productList().isBetaEnabled());

    EXPECT_NE (dynamic_cast<MFLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_TRUE (main->isTimerRunning());
    EXPECT_EQ (main->getTimerInterval(), 33);
    EXPECT_EQ (main->getBounds(), Bounds (0, 0, 600, 700));

    // The agreement covers the products view; the other overlays and the settings wait hidden.
    EXPECT_TRUE (child ("eULAComponent").isVisible());
    EXPECT_EQ (main->getChildren().getLast(), &child ("eULAComponent"));
    for (auto* name : { "dialogComponent", "progressComponent", "settingsComponent" })
        EXPECT_FALSE (child (name).isVisible()) << name;
    for (auto* name : { "ProductList", "loginComponent", "logoButton", "revLabel", "settingsButton", "onlineButton" })
        EXPECT_TRUE (child (name).isVisible()) << name;
    EXPECT_EQ (child<juce::Label> ("revLabel").getText(), "r399");
    EXPECT_TRUE (accountButton().getToggleState());
    EXPECT_FALSE (child<juce::Button> ("settingsButton").getToggleState());

    // The manager's own update was asked for, with the engine already online.
    waitForEngine();
    EXPECT_EQ (main->getJobProgress (JobKind::checkManagerUpdate), 1.0f);
    EXPECT_TRUE (service->getRequestLog().contains ("/getRevision.php?req=LINUX-MFM"))
        << service->getRequestLog().joinIntoString ("\n");

    run.reset();
    EXPECT_EQ (dynamic_cast<MFLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (MainComponentTest, AnInstanceThatHandsOverBuildsTheWindowButStartsNothing)
{
    startMode.parameters = {};
    startMode.isRoot = false;
    auto leftover = root.folders().volumesFolder.getChildFile ("VPLR/Vapourline.vst3");
    ASSERT_TRUE (leftover.create());
    start();

    EXPECT_TRUE (leftover.exists()) << "only the privileged instance clears the volumes folder";
    EXPECT_EQ (main->getEngine(), nullptr);
    EXPECT_EQ (startMode.quitRequests, 1);
    EXPECT_EQ (timeRequests(), 0);
    EXPECT_FALSE (main->isTimerRunning());
    EXPECT_FALSE (main->isOnline());

    // A click on the badge of a window that is going away has no engine to tell.
    main->buttonClicked (&onlineButton());
    EXPECT_EQ (main->getEngine(), nullptr);
}

TEST_F (MainComponentTest, AStartWithTheServiceUnreachableShowsTheRedBadgeAndStillAsksForAnUpdate)
{
    const StandInService::Fault faults[] = { StandInService::Fault::noAnswer, StandInService::Fault::htmlErrorPage,
                                             StandInService::Fault::garbage, StandInService::Fault::emptyBody };

    for (auto fault : faults)
    {
        SCOPED_TRACE ((int) fault);
        service->setFault (fault, "/getTime.php");
        service->resetRequestLog();
        start();

        EXPECT_EQ (timeRequests(), 1);
        expectOffline();

        waitForEngine();
        EXPECT_EQ (main->getJobProgress (JobKind::checkManagerUpdate), 1.0f);
        run.reset();
    }
}

TEST_F (MainComponentTest, ClickingTheBadgeWhileOnlineGoesOfflineWithoutARequestAndRefreshes)
{
    start();
    waitForEngine();
    auto& screen = showAndAgree();
    service->resetRequestLog();

    screen.click (onlineButton());

    EXPECT_EQ (timeRequests(), 0);
    expectOffline();

    waitForEngine();
    EXPECT_EQ (main->getJobProgress (JobKind::refresh), 1.0f);
    EXPECT_EQ (service->getRequestCount ("/getRevision.php"), 0); // the refresh ran offline
}

TEST_F (MainComponentTest, ClickingTheBadgeWhileOfflineGoesOnlineOnlyWhenTheServiceAnswers)
{
    service->setFault (StandInService::Fault::htmlErrorPage, "/getTime.php");
    start();
    waitForEngine();
    auto& screen = showAndAgree();

    screen.click (onlineButton());
    EXPECT_EQ (timeRequests(), 2);
    expectOffline();
    waitForEngine();

    service->setFault (StandInService::Fault::none, "/getTime.php");
    service->resetRequestLog();
    screen.click (onlineButton());

    EXPECT_EQ (timeRequests(), 1);
    expectOnline();

    // The refresh that follows already asks the service for revisions; there is no need to
    // wait for all of them, closing the window stops it.
    EXPECT_TRUE (waitUntil ([this] { return service->getRequestCount ("/getRevision.php") > 0; }));
}

TEST_F (MainComponentTest, TheHeaderStaysInPlaceWhileTheListAndTheSettingsGrowWithTheWindow)
{
    start();

    for (int height : { 700, 1000 })
    {
        SCOPED_TRACE (height);
        main->setSize (600, height);

        EXPECT_EQ (child ("logoButton").getBounds(), Bounds (25, 22, 125, 18));
        EXPECT_EQ (child ("revLabel").getBounds(), Bounds (21, 40, 125, 15));
        EXPECT_EQ (child ("onlineButton").getBounds(), Bounds (547, 19, 28, 28));
        EXPECT_EQ (child ("onlineLabel").getBounds(), Bounds (522, 47, 78, 15));
        EXPECT_EQ (child ("settingsButton").getBounds(), Bounds (417, 17, 90, 32));
        EXPECT_EQ (accountButton().getBounds(), Bounds (327, 17, 90, 32));

        // The sign-in band fills the space between the header and the list.
        EXPECT_EQ (child ("loginComponent").getBounds(), Bounds (0, 65, 600, 90));
        EXPECT_EQ (child ("ProductList").getBounds(), Bounds (0, 155, 600, height - 155));
        EXPECT_EQ (child ("settingsComponent").getBounds(), Bounds (0, 65, 600, height - 65));

        for (auto* name : { "dialogComponent", "progressComponent", "eULAComponent" })
            EXPECT_EQ (child (name).getBounds(), Bounds (0, 0, 600, height)) << name;
    }

    // Every sign-in field has room for a line of its text.
    for (auto* c : child ("loginComponent").getChildren())
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
        {
            EXPECT_GE ((float) editor->getHeight(), editor->getFont().getHeight()) << editor->getName();
        }
    }
}

TEST_F (MainComponentTest, TheSettingsViewTakesThePlaceOfSignInAndListButNotOfTheHeaderOrTheOverlays)
{
    start();
    auto& screen = showAndAgree();
    auto& settingsButton = child<juce::Button> ("settingsButton");

    screen.click (settingsButton);

    EXPECT_TRUE (child ("settingsComponent").isVisible());
    EXPECT_FALSE (child ("ProductList").isVisible());
    EXPECT_FALSE (child ("loginComponent").isVisible());
    EXPECT_TRUE (settingsButton.getToggleState());
    EXPECT_FALSE (accountButton().getToggleState());
    for (auto* name : { "logoButton", "revLabel", "settingsButton", "onlineButton" })
        EXPECT_TRUE (child (name).isShowing()) << name;

    // A message shown now still lies above the panel.
    auto& dialog = child<DialogComponent> ("dialogComponent");
    dialog.showMessage ("Installation", "Finished installing Vapourline Reverb");
    dialog.setVisible (true);
    EXPECT_TRUE (dialog.isParentOf (main->getComponentAt (300, 400)) || main->getComponentAt (300, 400) == &dialog);
    dialog.setVisible (false);

    screen.click (accountButton());

    EXPECT_FALSE (child ("settingsComponent").isVisible());
    EXPECT_TRUE (child ("ProductList").isVisible());
    EXPECT_TRUE (child ("loginComponent").isVisible());
    EXPECT_TRUE (accountButton().getToggleState());
    EXPECT_FALSE (settingsButton.getToggleState());
}

TEST_F (MainComponentTest, AtTheWindowsSizeTheSettingsShowEveryFormatAndEveryControlInItsOwnPlace)
{
    start();
    auto& screen = showAndAgree();
    ASSERT_EQ (main->getBounds(), Bounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight));
    screen.click (child<juce::Button> ("settingsButton"));

    auto& settings = child<SettingsComponent> ("settingsComponent");
    ASSERT_TRUE (settings.isShowing());
    EXPECT_TRUE (main->getLocalBounds().contains (settings.getBounds()));
    EXPECT_EQ (LayoutCheck::problems (settings), "");

    // A row for each format, its switch reached by a click in the window.
    for (int n = 0; n < SettingsComponent::numFormatRows; ++n)
    {
        auto& row = settings.getFormatRow (n);
        EXPECT_EQ (row.label.getText(), pluginFormats[n].label);
        EXPECT_TRUE (row.toggle.isShowing()) << pluginFormats[n].label;
        const auto before = row.toggle.getToggleState();
        screen.click (row.toggle);
        EXPECT_NE (row.toggle.getToggleState(), before) << pluginFormats[n].label;
    }
}

TEST_F (MainComponentTest, TheLogoOpensTheSupportPage)
{
    start();
    auto& screen = showAndAgree();

    screen.click (child ("logoButton"));

    EXPECT_EQ (openedPages.joinIntoString ("|"), service->getBaseUrl() + "/support/mfm/");
}

TEST_F (MainComponentTest, AFirstStartWritesTheDefaultsAndTheBetaOptInReachesTheProductList)
{
    ASSERT_TRUE (getSetting (Settings::Keys::packagesFolder).isEmpty());
    start();

    EXPECT_EQ (getSetting (Settings::Keys::betaToggle), "0");
    EXPECT_TRUE (getSetting (Settings::Keys::packagesFolder).isNotEmpty());
    EXPECT_FALSE (productList().isBetaEnabled());

    main->betaToggleChanged (true);
    EXPECT_TRUE (productList().isBetaEnabled());
    main->betaToggleChanged (false);
    EXPECT_FALSE (productList().isBetaEnabled());
}

TEST_F (MainComponentTest, PaintsWhiteWithALineThatSetsTheBadgeApart)
{
    start();
    child ("eULAComponent").setVisible (false);

    auto image = main->createComponentSnapshot (main->getLocalBounds());

    EXPECT_EQ (image.getPixelAt (300, 5), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (522, 5), juce::Colour (MainComponent::separatorColour));
    EXPECT_EQ (image.getPixelAt (521, 5), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (523, 5), juce::Colours::white);
}

TEST_F (MainComponentTest, OnlyQuitEndsTheApplicationAndOptionsAreNeverWords)
{
    start();
    auto* messages = juce::MessageManager::getInstance();

    const juce::StringArray notQuitting[] = { { "--quit" },
                                              { "--system-root=quit" },
                                              { "privelage", "--site-url=https://127.0.0.1/quit" } };

    for (auto& items : notQuitting)
    {
        run->handleArguments (items);
        EXPECT_FALSE (messages->hasStopMessageBeenSent()) << items.joinIntoString (" ");
    }

    run->handleArguments ({ "--service-url=https://127.0.0.1:1", "Quit" });
    EXPECT_TRUE (messages->hasStopMessageBeenSent());
}
