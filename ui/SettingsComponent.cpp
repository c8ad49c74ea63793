/*
 * Builds the settings panel: one row per plugin format with an install toggle and, where the
 * folder can be changed, a read-only folder field with change and show buttons, then the packages
 * folder, a cache-clearing button, a beta toggle and a log-file button. loadSettings fills the
 * controls from a single read of the store, and every click writes its setting straight back.
 * Folder choice, confirmation, warnings and revealing are lambdas assigned in the constructor, and
 * the handlers call them through those members. Clearing the cache starts a PackageScan thread,
 * which posts packagesScanned to the message thread; that handler joins the thread, asks for
 * confirmation, removes the packages and clears packageScan, which is non-null for the whole time
 * a scan is running or its question is open.
 */
#include "ui/SettingsComponent.h"

#include "core/ProductInfo.h"
#include "platform/PackageCache.h"
#include "platform/SystemFolders.h"
#include "platform/UserSession.h"
#include "settings/PackagesFolder.h"
#include "settings/SettingsStore.h"

namespace
{
const juce::String toggleTooltip = "enable or disable the installation of this type where applicable";
const juce::String clearCacheTooltip =
    "Will remove any previously downloaded packages to free up space on your hard drive";
const juce::String betaTooltip = "Enable this option when advised by MistFold support to try a pre release version";
const juce::String logFileTooltip = "Save a copy of the log file when requested by MistFold support";
const juce::String packagesFolderName = "packages";

// Layout: the rows hang below the "Installations" title, whose bottom is at this y.
constexpr int titleBottom = 45;
constexpr int rowHeight = 25;
constexpr int labelWidth = 150;
constexpr int fieldX = 175;
constexpr int advancedGap = 15; // between the last format row and the "Advanced" title

/** A folder setting as a folder; an invalid File when the value is not an absolute path. */
juce::File folderOf (const juce::String& value)
{
    // An empty or relative value gives the default File, which chooseFolderFor treats as nothing
    // chosen and the reveal hook ignores.
    return juce::File::isAbsolutePath (value) ? juce::File (value) : juce::File();
}

/** The nearest folder or file of the path that exists, so that a missing folder still
    shows the user where it would be. */
juce::File nearestExisting (juce::File item)
{
    // Climbs toward the root and stops at the first item that exists, or at the root, whose parent
    // is itself.
    while (! item.exists() && item.getParentDirectory() != item)
        item = item.getParentDirectory();

    return item;
}

void storeFlag (const char* key, bool isOn)
{
    // Flags are stored as the strings "1" and "0".
    setSetting (key, isOn ? "1" : "0");
}
} // namespace

//==============================================================================
/** Scans the packages folder away from the message thread, then lets the panel ask. */
class SettingsComponent::PackageScan : public juce::Thread
{
public:
    PackageScan (SettingsComponent& panel, const juce::File& folder)
        : juce::Thread ("package scan"), owner (&panel), packagesFolder (folder)
    {
    }

    void run() override
    {
        // The scan stops early once threadShouldExit becomes true, for example when the destructor
        // calls stopThread. The listing may then be incomplete.
        listing = PackageCache::scan (packagesFolder, [this] { return threadShouldExit(); });

        // The callback runs on the message thread and holds a SafePointer, so it does nothing if
        // the panel has already been deleted.
        juce::MessageManager::callAsync (
            [panel = owner]
            {
                if (panel != nullptr)
                    panel->packagesScanned();
            });
    }

    // Written by run and moved out by packagesScanned, only after that handler has waited for the
    // thread to end.
    PackageCache::Listing listing;

private:
    juce::Component::SafePointer<SettingsComponent> owner;
    juce::File packagesFolder;
};

//==============================================================================
SettingsComponent::FormatRow::FormatRow (const juce::String& labelText, const char* toggleKeyToUse,
                                         const char* folderKeyToUse, bool showsFolder)
    : toggleKey (toggleKeyToUse), folderKey (folderKeyToUse), hasFolder (showsFolder), label ({}, labelText)
{
}

//==============================================================================
SettingsComponent::SettingsComponent()
{
    // The desktop's chooser and file manager, run as the user on the user's display. Without
    // the desktop's chooser the framework's own window asks, never another program as root.
    chooseFolder = [] (const juce::File& startFolder)
    {
        // The desktop chooser is tried first. The framework's chooser is used only when that gives
        // no result.
        if (auto chosen = UserSession::chooseFolder (chooserTitle, startFolder))
            return *chosen;

        juce::FileChooser chooser (chooserTitle, startFolder, {}, false);
        // Cancelling either chooser gives the default File, which means nothing was chosen.
        return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
    };

    // In createQuestionWindow the OK button returns 1, so only OK counts as yes.
    confirm = [] (const juce::String& question) { return createQuestionWindow (question)->runModalLoop() == 1; };

    tell = [] (const juce::String& message) {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, ProductInfo::applicationName,
                                           message);
    };

    reveal = [] (const juce::File& item)
    {
        // An invalid file is ignored. Otherwise the nearest existing item is shown, so a folder
        // that has not been made yet still opens its parent.
        if (item != juce::File())
            UserSession::reveal (nearestExisting (item));
    };

    setUpLabel (installationsLabel, "Installations", juce::Justification::centredRight);

    // Each row is built from the pluginFormats entry with the same index.
    for (size_t i = 0; i < formatRows.size(); ++i)
        formatRows[i] = std::make_unique<FormatRow> (pluginFormats[i].label, pluginFormats[i].flagKey,
                                                     pluginFormats[i].folderKey, pluginFormats[i].folderChangeable);

    for (auto& row : formatRows)
    {
        // The label already holds its text from the FormatRow constructor. It is passed back only
        // so the shared styling is applied.
        setUpLabel (row->label, row->label.getText(), juce::Justification::centredRight);

        row->toggle.setName ("installToggleButton1");
        row->toggle.setTooltip (toggleTooltip);
        row->toggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        row->toggle.addListener (this);
        addAndMakeVisible (row->toggle);

        // Formats whose folder is not offered (RTAS, AAX) keep their default; only the toggle shows.
        setUpField (row->field);
        setUpButton (row->chooseButton, "settingsButton", "change");
        setUpButton (row->revealButton, "settingsButton", "show");

        // These controls are created for every row but hidden when the row has no folder.
        // folderKeyOf also refuses such a row's field.
        for (auto* c : std::initializer_list<juce::Component*> { &row->field, &row->chooseButton, &row->revealButton })
            c->setVisible (row->hasFolder);
    }

    advancedLabel.setName ("advancedLabel");
    setUpLabel (advancedLabel, "Advanced", juce::Justification::centredRight);

    setUpLabel (packagesLabel, "Packages folder", juce::Justification::centredRight);
    setUpField (packagesField);
    setUpButton (packagesChooseButton, "settingsButton", "change");
    setUpButton (packagesRevealButton, "settingsButton", "show");

    setUpButton (clearPackagesButton, "clearPackagesButton", "clear cache");
    clearPackagesButton.setTooltip (clearCacheTooltip);

    betaToggleButton.setName ("betaToggleButton");
    betaToggleButton.setTooltip (betaTooltip);
    betaToggleButton.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    betaToggleButton.addListener (this);
    addAndMakeVisible (betaToggleButton);

    betaLabel.setName ("betaLabel");
    setUpLabel (betaLabel, "Opt-in for BETA installations", juce::Justification::centredLeft);
    betaLabel.setTooltip (betaTooltip);

    setUpButton (logfileButton, "logfileButton", "show log file");
    logfileButton.setTooltip (logFileTooltip);

    fillDefaultSettings();
    // loadSettings reads the store after fillDefaultSettings has run, so the controls show
    // whatever that call stored.
    loadSettings();

    setSize (600, 400);
}

SettingsComponent::~SettingsComponent()
{
    // A scan still running stops at its next entry.
    if (packageScan != nullptr)
        packageScan->stopThread (-1);
}

void SettingsComponent::setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification)
{
    // Labels that were given a name before this call keep it, as advancedLabel and betaLabel do.
    if (label.getName().isEmpty())
        label.setName ("settingsLabel1");

    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (16.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (label);
}

void SettingsComponent::setUpField (juce::TextEditor& field)
{
    field.setName ("settingsEditor1");
    field.setMultiLine (false, true);
    // The fields are read-only, so their text comes only from loadSettings and chooseFolderFor.
    // The popup menu still allows copying.
    field.setReadOnly (true);
    field.setCaretVisible (false);
    field.setScrollbarsShown (false);
    field.setPopupMenuEnabled (true);
    field.setColour (juce::TextEditor::highlightColourId, juce::Colour ((juce::uint8) 64, 64, 64, (juce::uint8) 64));
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    field.setColour (juce::TextEditor::shadowColourId, juce::Colour (0x00000000));
    field.addListener (this);
    addAndMakeVisible (field);
}

void SettingsComponent::setUpButton (juce::TextButton& button, const juce::String& name, const juce::String& text)
{
    button.setName (name);
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.addListener (this);
    addAndMakeVisible (button);
}

void SettingsComponent::loadSettings()
{
    // One read of the file for all the controls.
    const auto settings = getAllSettings();
    // A missing key reads as an empty string.
    auto valueOf = [&settings] (const char* key) { return settings.getValue (key, {}); };

    for (auto& row : formatRows)
    {
        row->toggle.setToggleState (isInstallFlagOn (valueOf (row->toggleKey)), juce::dontSendNotification);

        if (row->hasFolder)
            row->field.setText (valueOf (row->folderKey), false);
    }

    packagesField.setText (valueOf (Settings::Keys::packagesFolder), false);
    betaToggleButton.setToggleState (isBetaToggleOn (valueOf (Settings::Keys::betaToggle)), juce::dontSendNotification);
}

//==============================================================================
void SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void SettingsComponent::resized()
{
    const auto width = getWidth();
    // At a width of 600 the field is 265 wide and runs from 175 to 440, followed by the change
    // button at 440 and the show button at 510.
    const auto fieldWidth = width - 335;

    installationsLabel.setBounds (0, 15, labelWidth, 30);

    for (size_t n = 0; n < formatRows.size(); ++n)
    {
        auto& row = *formatRows[n];
        // Row n starts at 45 + 25n, so the third row (n = 2) sits at 95.
        const auto y = titleBottom + rowHeight * (int) n;

        row.label.setBounds (0, y, labelWidth, rowHeight);
        row.toggle.setBounds (labelWidth, y, 25, rowHeight);
        row.field.setBounds (fieldX, y, fieldWidth, 23);
        row.chooseButton.setBounds (width - 160, y, 70, rowHeight);
        row.revealButton.setBounds (width - 90, y, 70, rowHeight);
    }

    // The "Advanced" section follows the last format row, however many formats there are.
    const auto rowsBottom = titleBottom + rowHeight * numFormatRows;
    advancedLabel.setBounds (0, rowsBottom + advancedGap, labelWidth, 30);

    const auto packagesY = rowsBottom + advancedGap + 30;
    packagesLabel.setBounds (0, packagesY, labelWidth, rowHeight);
    packagesField.setBounds (fieldX, packagesY, fieldWidth, 23);
    packagesChooseButton.setBounds (width - 160, packagesY, 70, rowHeight);
    packagesRevealButton.setBounds (width - 90, packagesY, 70, rowHeight);

    clearPackagesButton.setBounds (width - 160, packagesY + rowHeight, 140, rowHeight);

    // The beta row skips one row after the clear-cache button, which leaves an empty gap between
    // them.
    betaToggleButton.setBounds (labelWidth, packagesY + 3 * rowHeight, 25, rowHeight);
    betaLabel.setBounds (fieldX, packagesY + 3 * rowHeight, fieldWidth, rowHeight);

    logfileButton.setBounds (fieldX, packagesY + 4 * rowHeight, fieldWidth, rowHeight);
}

//==============================================================================
void SettingsComponent::buttonClicked (juce::Button* button)
{
    // The first matching control handles the click and returns. A toggle's state is stored at
    // once, with no separate save step.
    for (auto& row : formatRows)
    {
        if (button == &row->toggle)
            return storeFlag (row->toggleKey, row->toggle.getToggleState());

        if (button == &row->chooseButton)
            return chooseFolderFor (row->folderKey, row->label.getText(), row->field);

        if (button == &row->revealButton)
            return reveal (folderOf (getSetting (row->folderKey)));
    }

    if (button == &packagesChooseButton)
    {
        chooseFolderFor (Settings::Keys::packagesFolder, packagesFolderName, packagesField);
    }
    else if (button == &packagesRevealButton)
    {
        reveal (folderOf (getSetting (Settings::Keys::packagesFolder)));
    }
    else if (button == &clearPackagesButton)
    {
        clearCache();
    }
    else if (button == &betaToggleButton)
    {
        const auto isOn = betaToggleButton.getToggleState();
        // The flag is stored before the listeners hear of it, so any listener that reads the store
        // sees the new value.
        storeFlag (Settings::Keys::betaToggle, isOn);

        // GCC 12 takes the list's self-registering iterator for a dangling pointer.
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdangling-pointer")
        listeners.call ([isOn] (SettingsComponentListener& l) { l.betaToggleChanged (isOn); });
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }
    else if (button == &logfileButton)
    {
        // The log file may not exist yet, in which case the reveal hook shows its nearest existing
        // parent.
        reveal (SystemFolders::get().getLogFile());
    }
}

void SettingsComponent::textEditorTextChanged (juce::TextEditor& editor)
{
    // The administrator writes into these folders; a refused one is never stored.
    if (auto* key = folderKeyOf (editor); key != nullptr && whyFolderIsRefused (editor.getText()).isEmpty())
        setSetting (key, editor.getText());
}

const char* SettingsComponent::folderKeyOf (const juce::TextEditor& field) const
{
    if (&field == &packagesField)
        return Settings::Keys::packagesFolder;

    for (auto& row : formatRows)
        if (&field == &row->field && row->hasFolder)
            return row->folderKey;

    return nullptr;
}

void SettingsComponent::chooseFolderFor (const char* folderKey, const juce::String& folderName, juce::TextEditor& field)
{
    // The chooser opens at the folder currently stored, or at no particular folder when the stored
    // value is not an absolute path.
    const auto chosen = chooseFolder (folderOf (getSetting (folderKey)));

    if (chosen == juce::File())
        return;

    // The administrator installs into a format's folder and removes packages from the packages
    // folder, so the system's own folders are refused, with the reason.
    const auto reason = whyFolderIsRefused (chosen.getFullPathName());

    if (reason.isNotEmpty())
        return tell (refusedFolderMessage (chosen.getFullPathName(), folderName, reason));

    setSetting (folderKey, chosen.getFullPathName());
    // The field shows the value read back from the store rather than the chosen path directly.
    field.setText (getSetting (folderKey), false);
}

juce::String SettingsComponent::refusedFolderMessage (const juce::String& folderPath, const juce::String& folderName,
                                                      const juce::String& reason)
{
    // Gives, for example, "The folder", the path, then "cannot be the packages folder: " followed
    // by the reason and a request to choose another folder.
    return "The folder\n" + folderPath + "\ncannot be the " + folderName + " folder: " + reason
           + ".\n\nPlease choose a folder of your own for it.";
}

juce::String SettingsComponent::clearCacheQuestion (juce::int64 totalBytes, int numberOfFiles, const juce::File& folder)
{
    // Whole megabytes of 1,000,000 bytes, rounded down, so 2,500,000 bytes shows as 2 MB. One file
    // is called a disk image and any other count disk images.
    return "Clear old packages " + juce::String (totalBytes / 1000000) + " MB\n\nRemoves "
           + juce::String (numberOfFiles) + (numberOfFiles == 1 ? " disk image" : " disk images") + " from\n"
           + folder.getFullPathName();
}

std::unique_ptr<juce::AlertWindow> SettingsComponent::createQuestionWindow (const juce::String& question)
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    // Two buttons are shown: OK returns 1 and Cancel returns 0.
    return std::unique_ptr<juce::AlertWindow> (lookAndFeel.createAlertWindow (
        ProductInfo::applicationName, question, "OK", "Cancel", {}, juce::MessageBoxIconType::InfoIcon, 2, nullptr));
}

void SettingsComponent::clearCache()
{
    // One scan at a time; a second click while the first runs or asks does nothing.
    if (packageScan != nullptr)
        return;

    const auto packages = PackagesFolder::resolve();

    // A packages folder written into the settings file by hand is checked here again: nothing
    // is removed from a folder the check refuses.
    if (packages.problem.isNotEmpty())
        return tell (refusedFolderMessage (packages.value, packagesFolderName, packages.problem));

    packageScan = std::make_unique<PackageScan> (*this, packages.folder);
    packageScan->startThread();
}

void SettingsComponent::packagesScanned()
{
    // run posts this callback as its last step, so the wait is short. It ensures that listing is
    // no longer being written before it is moved out.
    packageScan->waitForThreadToExit (-1);
    const auto listing = std::move (packageScan->listing);

    // Until the question is answered, another click starts nothing.
    struct EndOfScan
    {
        std::unique_ptr<PackageScan>& scan;
        // The scan is reset on every way out of this function, but only after the modal question
        // returns, so clicks made while it is open are ignored.
        ~EndOfScan() { scan.reset(); }
    } endOfScan { packageScan };

    // An empty folder, or a scan that was stopped early, asks nothing and removes nothing.
    if (listing.totalBytes == 0 || ! listing.complete)
        return;

    // Packages are removed only when the user answers OK.
    if (confirm (clearCacheQuestion (listing.totalBytes, (int) listing.packages.size(), listing.folder)))
        PackageCache::remove (listing);
}
