#include "ui/MainComponent.h"

#include "service/ManagerUpdate.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"
#include "settings/PluginFormats.h"
#include "settings/SettingsStore.h"
#include "ui/Artwork.h"

namespace
{
namespace HeaderColours
{
// The header's text buttons are tabs: no fill, the look and feel underlines the chosen one.
const juce::Colour tabButton { 0x00bbbbff };
const juce::Colour tabButtonOn { 0x004444ff };
const juce::Colour logoOver { 0xff858585 };
const juce::Colour logoDown { 0x95ffffff };
} // namespace HeaderColours

/** The product an install or uninstall was for; missing arguments read as the first row. */
int productIdOf (const juce::Array<juce::var>& arguments)
{
    return arguments.isEmpty() ? 0 : (int) arguments[0];
}

/** The product's name as messages show it; empty for an id outside the table. */
juce::String displayNameOf (int productId)
{
    auto* row = ProductTable::find (productId);
    return row != nullptr ? juce::String (row->displayName) : juce::String();
}

void setUpHeaderLabel (juce::Label& label, const juce::Font& font)
{
    label.setFont (font);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

void setUpTabButton (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, HeaderColours::tabButton);
    button.setColour (juce::TextButton::buttonOnColourId, HeaderColours::tabButtonOn);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
}

/** One picture for every state of the button, scaled to fit with its proportions kept. */
void setBadgeImages (juce::ImageButton& button, const juce::Image& image, float normalOpacity, float overOpacity,
                     float downOpacity)
{
    button.setImages (false, true, true, image, normalOpacity, {}, image, overOpacity, {}, image, downOpacity, {});
}
} // namespace

//==============================================================================
MainComponent::MainComponent()
{
    openPage = [] (const juce::String& address) { juce::URL (address).launchInDefaultBrowser(); };

    // Before any child, so that every child is drawn with it from the start.
    lookAndFeel = std::make_unique<MFLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // Shown once the first online check has found the manager offline.
    onlineLabel = std::make_unique<juce::Label> ("onlineLabel", "online");
    setUpHeaderLabel (*onlineLabel, juce::Font (10.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    onlineLabel->setJustificationType (juce::Justification::centred); // under the badge's centre
    addChildComponent (*onlineLabel);

    const auto logo = Artwork::headerLogo();
    logoButton = std::make_unique<juce::ImageButton> ("logoButton");
    logoButton->setTooltip ("browse to support page");
    logoButton->addListener (this);
    logoButton->setImages (false, true, true, logo, 1.0f, {}, logo, 1.0f, HeaderColours::logoOver, logo, 1.0f,
                           HeaderColours::logoDown);
    addAndMakeVisible (*logoButton);

    productList = std::make_unique<ProductList>();
    productList->setName ("ProductList");
    addAndMakeVisible (*productList);

    loginComponent = std::make_unique<LoginComponent>();
    loginComponent->setName ("loginComponent");
    addAndMakeVisible (*loginComponent);

    revLabel = std::make_unique<juce::Label> ("revLabel", revisionText);
    setUpHeaderLabel (*revLabel, juce::Font (12.0f));
    addAndMakeVisible (*revLabel);

    accountButton = std::make_unique<juce::TextButton>();
    setUpTabButton (*accountButton, "My Account");
    accountButton->addListener (this);
    addAndMakeVisible (*accountButton);

    settingsButton = std::make_unique<juce::TextButton> ("settingsButton");
    setUpTabButton (*settingsButton, "Settings");
    settingsButton->addListener (this);
    addAndMakeVisible (*settingsButton);

    onlineButton = std::make_unique<juce::ImageButton> ("onlineButton");
    onlineButton->setTooltip ("toggle online and offline mode");
    onlineButton->addListener (this);
    setBadgeImages (*onlineButton, Artwork::offlineBadge(), 1.0f, 1.0f, 1.0f);
    addAndMakeVisible (*onlineButton);

    // Fills in the default settings, so it comes before any setting is read here.
    settingsComponent = std::make_unique<SettingsComponent>();
    settingsComponent->setName ("settingsComponent");
    addChildComponent (*settingsComponent);

    // The overlays last, so each lies above everything added before it.
    dialogComponent = std::make_unique<DialogComponent>();
    dialogComponent->setName ("dialogComponent");
    addChildComponent (*dialogComponent);

    progressComponent = std::make_unique<ProgressComponent>();
    progressComponent->setName ("progressComponent");
    addChildComponent (*progressComponent);

    eULAComponent = std::make_unique<EULAComponent>();
    eULAComponent->setName ("eULAComponent");
    addAndMakeVisible (*eULAComponent);

    setSize (defaultWidth, defaultHeight);
}

void MainComponent::startWorking (std::unique_ptr<ApplicationManager> engineToUse)
{
    jassert (engine == nullptr && engineToUse != nullptr);

    onlineLabel->setText ("working offline", juce::dontSendNotification);

    engine = std::move (engineToUse);
    engine->addListener (this);
    productList->addListener (this);
    progressComponent->addListener (this);
    settingsComponent->addListener (this);
    dialogComponent->addListener (this);
    progressComponent->setVisible (false);

    productList->setBetaEnabled (isBetaToggleOn (getSetting (Settings::Keys::betaToggle)));
}

void MainComponent::showFirstView()
{
    eULAComponent->setVisible (true);
    showView (false);

    startTimer (timerIntervalMs);
}

MainComponent::~MainComponent()
{
    // Changing the default look and feel below makes the window redraw at once; hidden, this
    // component is left out while its children are already gone.
    setVisible (false);
    stopTimer();

    // The worker calls into this component and the product list, so it ends first.
    engine.reset();

    onlineLabel.reset();
    logoButton.reset();
    productList.reset();
    loginComponent.reset();
    revLabel.reset();
    accountButton.reset();
    settingsButton.reset();
    onlineButton.reset();
    settingsComponent.reset();
    dialogComponent.reset();
    progressComponent.reset();
    eULAComponent.reset();

    // Nothing may still draw with the look and feel when it goes.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

//==============================================================================
void MainComponent::updateOnlineState()
{
    // Going offline needs no answer from the service; going online does.
    showOnline (online ? false : ServiceRequest::checkOnline());
}

void MainComponent::showOnline (bool isOnlineNow)
{
    online = isOnlineNow;
    onlineLabel->setVisible (! online);

    if (online)
    {
        onlineButton->setTooltip ("Working online");
        setBadgeImages (*onlineButton, Artwork::onlineBadge(), 1.0f, 0.75f, 0.5f);
    }
    else
    {
        onlineLabel->setText ("working offline", juce::dontSendNotification);
        onlineButton->setTooltip ("Working offline");
        setBadgeImages (*onlineButton, Artwork::offlineBadge(), 1.0f, 0.75f, 0.5f);
    }

    if (engine != nullptr)
        engine->setOnline (online);

    productList->setOnline (online);
}

float MainComponent::getJobProgress (JobKind kind) const
{
    return progressDisplay.getProgress (kind);
}

TransferStatus MainComponent::getJobTransfer (JobKind kind) const
{
    return progressDisplay.getTransfer (kind);
}

juce::Array<ProductRecord> MainComponent::getProducts() const
{
    const juce::ScopedLock sl (productsLock);
    return products;
}

//==============================================================================
void MainComponent::jobProgressChanged (int jobKind, float progress)
{
    progressDisplay.setProgress (jobKind, progress);
}

void MainComponent::jobTransferChanged (int jobKind, const TransferStatus& status)
{
    progressDisplay.setTransfer (jobKind, status);
}

void MainComponent::componentEvent (int eventId, const juce::Array<juce::var>& arguments)
{
    switch (eventId)
    {
        case ComponentEvents::uninstallRequested:
        {
            const auto productId = productIdOf (arguments);
            showQuestion (DialogMode::uninstallQuestion, "Uninstall", "Uninstall " + displayNameOf (productId) + " ?",
                          "Okay", "Cancel", productId);
            break;
        }

        case ComponentEvents::uninstallConfirmed:
            startJob (JobKind::uninstall, &arguments);
            break;

        case ComponentEvents::installRequested:
            startJob (JobKind::install, &arguments);
            break;

        case ComponentEvents::downloadConfirmed:
            dialogComponent->setVisible (false);
            startJob (JobKind::downloadManagerUpdate);
            break;

        case ComponentEvents::quitConfirmed:
            juce::JUCEApplicationBase::quit();
            break;

        case ComponentEvents::dismissed:
            startJob (JobKind::refresh);
            break;

        default:
            break; // not an event of this window
    }
}

void MainComponent::productsUpdated (juce::Array<ProductRecord>& records)
{
    // A cancelled refresh hands over an empty list; the rows of the last complete one stay.
    if (records.isEmpty() && juce::Thread::currentThreadShouldExit())
        return;

    const juce::ScopedLock sl (productsLock);
    products.swapWith (records);

    const auto copy = products;

    // Always the products lock first, then the list's: nothing takes them the other way round.
    const juce::ScopedLock listLock (productList->getProductLock());
    productList->setProducts (copy);

    auto& listed = productList->getProducts();

    // Online, the products with a list weight always have a row, even without a record.
    if (productList->isOnline())
    {
        for (int productId = 0; productId < ProductTable::numProducts; ++productId)
        {
            if (ProductTable::getRow (productId).listWeight != 1)
                continue;

            const auto hasRecord =
                std::any_of (listed.begin(), listed.end(),
                             [productId] (const ProductRecord& r) { return r.productId == productId; });

            if (! hasRecord)
            {
                ProductRecord empty;
                empty.productId = productId;
                listed.add (empty);
            }
        }
    }

    ProductList::sortIntoProductOrder (listed);
}

void MainComponent::timerCallback()
{
    progressDisplay.showOn (*progressComponent);

    // Results are read only once the worker has ended, when nothing changes them any more.
    if (engine == nullptr || engine->isThreadRunning())
        return;

    for (auto kind : allJobKinds)
        if (getJobProgress (kind) >= 1.0f)
            jobFinished (kind);
}

void MainComponent::jobFinished (JobKind kind)
{
    if (getJobProgress (kind) >= 1.0f)
        jobProgressChanged ((int) kind, 0.0f);

    switch (kind)
    {
        case JobKind::refresh:
            productList->getTable().updateContent();
            productList->repaint();
            dialogComponent->setVisible (false);
            break;

        case JobKind::install:
        {
            const auto productId = productIdOf (engine->getJobArguments (JobKind::install));

            if (engine->lastJobSucceeded())
                showMessage ("Installation", "Finished installing " + displayNameOf (productId));
            else
                showMessage ("Installation failed !", engine->getLastError());

            break;
        }

        case JobKind::uninstall:
        {
            // The uninstall's own problems are in its error text; the refresh that follows
            // shows what is still installed.
            const auto productId = productIdOf (engine->getJobArguments (JobKind::uninstall));
            showMessage ("Installation", "Removed " + displayNameOf (productId));
            break;
        }

        case JobKind::checkManagerUpdate:
            if (shouldOfferManagerUpdate (engine->lastJobSucceeded(), engine->getManagerUpdateInfo()))
                showQuestion (DialogMode::managerUpdateOffer, "Update",
                              "A new version is available.\nWould you like to download to your desktop?", "Download",
                              "Cancel");
            else
                startJob (JobKind::refresh);

            break;

        case JobKind::downloadManagerUpdate:
            // Telling the user to install a file that is not there would send them looking
            // for it; a failed download says why instead.
            if (engine->lastJobSucceeded())
                showQuestion (DialogMode::managerUpdateDone, "Download done",
                              "The new version is saved on the desktop.\nPlease install it.", "Quit", {});
            else
                showMessage ("Download failed !", engine->getLastError());

            break;
    }
}

void MainComponent::progressCancelled()
{
    if (engine != nullptr)
        engine->cancelJobs();
}

void MainComponent::betaToggleChanged (bool isOn)
{
    productList->setBetaEnabled (isOn);
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(),
                        [] (const juce::String& file) { return file.endsWithIgnoreCase (".dmg"); });
}

void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
{
}

void MainComponent::fileDragMove (const juce::StringArray&, int, int)
{
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (onFilesDropped != nullptr)
        onFilesDropped (files);
}

//==============================================================================
void MainComponent::startJob (JobKind kind, const juce::Array<juce::var>* arguments)
{
    if (engine != nullptr)
        engine->startJob (kind, arguments);
}

void MainComponent::showMessage (const juce::String& header, const juce::String& text)
{
    dialogComponent->showMessage (header, text);
    dialogComponent->setVisible (true);
}

void MainComponent::showQuestion (DialogMode mode, const juce::String& header, const juce::String& text,
                                  const juce::String& yesText, const juce::String& noText, int tag)
{
    dialogComponent->showQuestion (mode, header, text, yesText, noText, tag);
    dialogComponent->setVisible (true);
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == logoButton.get())
    {
        openPage (ServiceAddresses::get().pageAddress (supportPagePath));
    }
    else if (button == accountButton.get())
    {
        showView (false);
    }
    else if (button == settingsButton.get())
    {
        showView (true);
    }
    else if (button == onlineButton.get())
    {
        updateOnlineState();

        if (engine != nullptr)
            engine->startJob (JobKind::refresh);
    }
}

void MainComponent::showView (bool showSettings)
{
    loginComponent->setVisible (! showSettings);
    productList->setVisible (! showSettings);
    settingsComponent->setVisible (showSettings);

    accountButton->setToggleState (! showSettings, juce::dontSendNotification);
    settingsButton->setToggleState (showSettings, juce::dontSendNotification);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    // Sets the online badge apart from the header's buttons.
    if (getHeight() > 0)
    {
        g.setColour (juce::Colour (separatorColour));
        g.fillRect (onlineLabel->getX(), 0, 1, getHeight());
    }
}

void MainComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    for (auto* overlay : std::initializer_list<juce::Component*> { progressComponent.get(), dialogComponent.get(),
                                                                   eULAComponent.get() })
        overlay->setBounds (getLocalBounds());

    logoButton->setBounds (25, 22, 125, 18);
    revLabel->setBounds (logoButton->getX() - 4, logoButton->getBottom(), logoButton->getWidth(), 15);
    onlineButton->setBounds (width - 53, 19, 28, 28);
    onlineLabel->setBounds (width - 78, 47, 78, 15);
    settingsButton->setBounds (onlineButton->getX() - 130, onlineButton->getY() - 2, 90, 32);
    accountButton->setBounds (settingsButton->getX() - 90, settingsButton->getY(), 90, 32);

    const auto headerBottom = revLabel->getBottom() + 10;
    loginComponent->setBounds (0, headerBottom, width, signInBandHeight);
    settingsComponent->setBounds (0, headerBottom, width, juce::jmax (0, height - headerBottom));

    const auto listTop = headerBottom + signInBandHeight;
    productList->setBounds (0, listTop, width, juce::jmax (0, height - listTop));
}
