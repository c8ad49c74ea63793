#include "ui/MainComponent.h"

#include "service/ManagerUpdate.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"
#include "settings/PluginFormats.h"
#include "settings/SettingsStore.h"

namespace
{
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
} // namespace

//==============================================================================
MainComponent::MainComponent()
{
    openPage = [] (const juce::String& address) { juce::URL (address).launchInDefaultBrowser(); };

    // Before any child, so that every child is drawn with it from the start.
    lookAndFeel = std::make_unique<MFLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    header = std::make_unique<WindowHeader> (*this, *this);

    productList = std::make_unique<ProductList>();
    productList->setName ("ProductList");
    addAndMakeVisible (*productList);

    loginComponent = std::make_unique<LoginComponent>();
    loginComponent->setName ("loginComponent");
    addAndMakeVisible (*loginComponent);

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

    header->prepareOfflineLabel();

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

    header.reset();
    productList.reset();
    loginComponent.reset();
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
    header->showOnline (online);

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
    // Whether the worker runs is read before its progress: once it has ended, the progress
    // shown is its last, and no overlay stays over a result shown below in this tick.
    const bool workerRunning = engine != nullptr && engine->isThreadRunning();
    progressDisplay.showOn (*progressComponent);

    // Results are read only once the worker has ended, when nothing changes them any more.
    if (engine == nullptr || workerRunning || resultsHeld)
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
    switch (header->partOf (button))
    {
        case WindowHeader::Part::logo:
            openPage (ServiceAddresses::get().pageAddress (supportPagePath));
            break;

        case WindowHeader::Part::accountTab:
            showView (false);
            break;

        case WindowHeader::Part::settingsTab:
            showView (true);
            break;

        case WindowHeader::Part::onlineBadge:
            updateOnlineState();

            if (engine != nullptr)
                engine->startJob (JobKind::refresh);

            break;

        case WindowHeader::Part::none:
            break;
    }
}

void MainComponent::showView (bool showSettings)
{
    loginComponent->setVisible (! showSettings);
    productList->setVisible (! showSettings);
    settingsComponent->setVisible (showSettings);

    header->showTab (showSettings);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    // Sets the online badge apart from the header's buttons.
    if (getHeight() > 0)
    {
        g.setColour (juce::Colour (separatorColour));
        g.fillRect (header->getBadgeSeparatorX(), 0, 1, getHeight());
    }
}

void MainComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    for (auto* overlay : std::initializer_list<juce::Component*> { progressComponent.get(), dialogComponent.get(),
                                                                   eULAComponent.get() })
        overlay->setBounds (getLocalBounds());

    const auto headerBottom = header->layOut (width);
    loginComponent->setBounds (0, headerBottom, width, signInBandHeight);
    settingsComponent->setBounds (0, headerBottom, width, juce::jmax (0, height - headerBottom));

    const auto listTop = headerBottom + signInBandHeight;
    productList->setBounds (0, listTop, width, juce::jmax (0, height - listTop));
}
