#include "ui/MainComponent.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/AppLogger.h"
#include "core/Descriptors.h"
#include "platform/DiskImage.h"
#include "platform/InstanceLock.h"
#include "platform/PrivilegedLauncher.h"
#include "platform/SystemFolders.h"
#include "platform/TransactionJournal.h"
#include "platform/UserOwnership.h"
#include "service/DownloadFolder.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"
#include "settings/PackagesFolder.h"
#include "settings/PluginFormats.h"
#include "settings/SettingsStore.h"
#include "ui/Artwork.h"
#include "ui/CommandWords.h"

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

juce::String progressTitle (JobKind kind)
{
    switch (kind)
    {
        case JobKind::refresh:
            return "Refreshing...";
        case JobKind::install:
            return "Installing...";
        case JobKind::uninstall:
            return "Uninstalling...";
        case JobKind::checkManagerUpdate:
            return "Checking for MFM update...";
        case JobKind::downloadManagerUpdate:
            return "...";
    }

    return {};
}

/** Both name the same file, also through different paths or links. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    struct stat statA, statB;
    return ::stat (a.getFullPathName().toRawUTF8(), &statA) == 0
           && ::stat (b.getFullPathName().toRawUTF8(), &statB) == 0 && statA.st_dev == statB.st_dev
           && statA.st_ino == statB.st_ino;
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
MainComponent::MainComponent (std::unique_ptr<JobBodies> jobBodies)
{
    openPage = [] (const juce::String& address) { juce::URL (address).launchInDefaultBrowser(); };
    pauseBetweenChecks = [] (int milliseconds) { juce::Thread::sleep (milliseconds); };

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

    // The packages a user's instance was given are copied by the administrator's, which reads
    // them with that user's rights into root's own packages folder. The administrator's
    // instance talks only to the company's own service.
    if (handOverToRunningInstance()
        || ! relaunchWithPrivileges ({}, { ServiceAddresses::serviceOption, ServiceAddresses::siteOption }))
        return; // another instance takes over; this one is quitting

    if (! takeInstanceLock())
        return;

    online = false;
    onlineLabel->setText ("working offline", juce::dontSendNotification);

    engine = std::make_unique<ApplicationManager> (std::move (jobBodies));
    engine->addListener (this);
    productList->addListener (this);
    progressComponent->addListener (this);
    settingsComponent->addListener (this);
    dialogComponent->addListener (this);
    progressComponent->setVisible (false);

    {
        const juce::ScopedLock sl (progressLock);
        jobProgress.fill (0.0f);
        jobTransfers.fill ({});
        displayValue = 0.0f;
        newValueWeight = 0.6666666f;
        previousValueWeight = 0.33333334f;
    }

    productList->setBetaEnabled (isBetaToggleOn (getSetting (Settings::Keys::betaToggle)));

    updateOnlineState();
    engine->startJob (JobKind::checkManagerUpdate);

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

    // The worker calls into this component and the product list, so it ends first; only then
    // may another instance start its work.
    engine.reset();
    instanceLock.reset();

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
    online = online ? false : ServiceRequest::checkOnline();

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

void MainComponent::handleArguments (const juce::StringArray& items)
{
    const auto words = CommandWords::read (items, juce::File::getCurrentWorkingDirectory());

    for (auto& package : words.packages)
        copyPackage (package);

    // Each install ends, or has had its time, before the next one is posted.
    if (engine != nullptr)
    {
        for (auto productId : words.installs)
        {
            const juce::Array<juce::var> arguments { productId, words.beta };
            startJob (JobKind::install, &arguments);
            waitForInstall();
        }
    }

    if (words.quit)
        juce::JUCEApplicationBase::quit();
}

bool MainComponent::handOverToRunningInstance()
{
    auto& hooks = PrivilegedLauncher::currentHooks();

    // No password is asked for a start whose command line a working instance takes. Its paths
    // are absolute already: the program made them so before the framework started.
    if (! InstanceLock::handOver (SystemFolders::get().runtimeFolder, hooks.parameters()))
        return false;

    hooks.requestQuit();
    return true;
}

bool MainComponent::takeInstanceLock()
{
    instanceLock = std::make_unique<InstanceLock>();
    const auto& folder = SystemFolders::get().runtimeFolder;

    const auto outcome = instanceLock->acquire (folder,
                                                [this] (const juce::StringArray& parameters)
                                                {
                                                    if (auto* window = getTopLevelComponent())
                                                        window->toFront (true);

                                                    handleArguments (parameters);
                                                });

    switch (outcome)
    {
        case InstanceLock::Outcome::acquired:
            // Installs and uninstalls that a run which ended abruptly left half done are
            // finished or undone first, then the volumes it left unpacked go; only the one
            // working instance may touch them.
            recoverInterruptedInstalls (trustedRecordRoots());
            DiskImage::removeLeftovers();
            return true;

        case InstanceLock::Outcome::heldByAnother:
            // Started at the same moment as another privileged instance: that one works.
            instanceLock.reset();
            handOverToRunningInstance();
            PrivilegedLauncher::currentHooks().requestQuit();
            return false;

        case InstanceLock::Outcome::folderUnusable:
            break;
    }

    // Without the lock this instance cannot know it is alone, so it leaves every leftover be.
    logLine ("Not a safe runtime folder, start-up clean-up skipped: " + folder.getFullPathName());
    instanceLock.reset();
    return true;
}

void MainComponent::waitForInstall()
{
    // An install still running after the last check is left to run; the next one joins it.
    for (int check = 0; check < installChecks && engine->isThreadRunning(); ++check)
        pauseBetweenChecks (installCheckIntervalMs);
}

juce::File MainComponent::copyPackage (const juce::File& source)
{
    if (! source.existsAsFile())
        return {};

    // Never into a folder the check refuses, whatever the settings file says; root's own cache
    // is made along the folder rule when it is missing.
    PackagesFolder::Resolved packages;
    const auto folder = PackagesFolder::open (true, packages);

    if (! folder.isValid())
    {
        logLine ("Package not copied: " + source.getFullPathName() + ": the packages folder " + packages.value
                 + " cannot be used: " + packages.problem);
        return {};
    }

    const auto target = packages.folder.getChildFile (source.getFileName());

    // A package dropped from the packages folder onto the window is already in place;
    // replacing it with itself would lose it.
    if (isSameFile (source, target))
        return {};

    // Read with the rights of the user who gave it, so that root's rights never make a file
    // the user could not read theirs; the copy, as private as a download, replaces the old
    // package only once complete.
    DownloadFolder packagesFolder (packages.folder, folder);
    auto copy = packagesFolder.createHiddenFile (target.getFileName());
    const int image = UserOwnership::openToReadAsInvokingUser (source);
    const bool copied = image >= 0 && copy.isOpen() && Descriptors::copyAll (image, copy.getDescriptor());

    if (image >= 0)
        ::close (image);

    copy.close();

    if (! copied || ! packagesFolder.rename (copy.getName(), target.getFileName()))
    {
        packagesFolder.remove (copy.getName());
        logLine ("Package not copied: " + source.getFullPathName());
        return {};
    }

    return target;
}

float MainComponent::getJobProgress (JobKind kind) const
{
    const juce::ScopedLock sl (progressLock);
    return jobProgress[(size_t) kind];
}

TransferStatus MainComponent::getJobTransfer (JobKind kind) const
{
    const juce::ScopedLock sl (progressLock);
    return jobTransfers[(size_t) kind];
}

juce::Array<ProductRecord> MainComponent::getProducts() const
{
    const juce::ScopedLock sl (productsLock);
    return products;
}

//==============================================================================
void MainComponent::jobProgressChanged (int jobKind, float progress)
{
    if (jobKind < 0 || jobKind >= numJobKinds)
        return;

    const juce::ScopedLock sl (progressLock);
    jobProgress[(size_t) jobKind] = progress;

    // A job whose result has been shown has no download running any more.
    if (progress <= 0.0f)
        jobTransfers[(size_t) jobKind] = {};
}

void MainComponent::jobTransferChanged (int jobKind, const TransferStatus& status)
{
    if (jobKind < 0 || jobKind >= numJobKinds)
        return;

    const juce::ScopedLock sl (progressLock);
    jobTransfers[(size_t) jobKind] = status;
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
    bool anyRunning = false;

    for (auto kind : allJobKinds)
    {
        const auto value = getJobProgress (kind);

        if (! (value > 0.0f && value < 1.0f))
            continue;

        // Early fractions count for less, and each tick moves two thirds of the way to the
        // new value; a display ahead of a new job starts again from nothing.
        const auto target = std::pow (value, 1.5f);
        float smoothed;

        {
            const juce::ScopedLock sl (progressLock);
            smoothed = displayValue;

            if (smoothed > target)
                smoothed = displayValue = 0.0f;

            smoothed = target * newValueWeight + smoothed * previousValueWeight;
            displayValue = smoothed;
        }

        progressComponent->setVisible (true);

        {
            const juce::ScopedLock sl (progressComponent->getLock());
            const auto creep = progressComponent->getCreep();
            const auto shown =
                juce::jmin (1.0f, creep + juce::jmax (0.0f, juce::jmin (1.0f, (1.0f - creep) * smoothed)));

            progressComponent->setProgress ((int) kind, shown, progressTitle (kind));
            progressComponent->setTransfer (getJobTransfer (kind));

            // The creep keeps the pie moving while a job goes quiet; it shows from the next tick.
            progressComponent->setCreep (smoothed <= 0.01f ? 0.0f : creep + creepPerTick);
        }

        anyRunning = true;
    }

    if (! anyRunning && progressComponent->isVisible())
    {
        progressComponent->setVisible (false);

        const juce::ScopedLock sl (progressLock);
        displayValue = 0.0f;
    }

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
            if (engine->lastJobSucceeded() && engine->getManagerUpdateInfo().revision > ownRevision)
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
    handleArguments (files);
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
