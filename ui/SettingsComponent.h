#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "settings/PluginFormats.h"

//==============================================================================
/** Hears the settings panel's changes that the rest of the window shows at once. */
class SettingsComponentListener
{
public:
    virtual ~SettingsComponentListener() = default;

    /** The user opted in to beta installations, or out again. */
    virtual void betaToggleChanged (bool isOn) = 0;
};

//==============================================================================
/**
    The panel of the settings view: which plug-in formats are installed and where, the
    packages folder, the beta opt-in and the log file.

    Its constructor writes the default of every missing setting, so the window creates it
    before it reads any setting. Every change goes straight to the settings store; the panel
    keeps nothing in memory besides its controls.
*/
class SettingsComponent : public juce::Component, public juce::TextEditor::Listener, public juce::Button::Listener
{
public:
    //==============================================================================
    /** One plug-in format: its install flag and, where the table offers it, its folder. */
    struct FormatRow
    {
        FormatRow (const juce::String& labelText, const char* toggleKey, const char* folderKey, bool hasFolder);

        const char* toggleKey;
        const char* folderKey;
        bool hasFolder;

        juce::Label label;
        juce::ToggleButton toggle { {} };
        juce::TextEditor field;
        juce::TextButton chooseButton;
        juce::TextButton revealButton;

        JUCE_DECLARE_NON_COPYABLE (FormatRow)
    };

    static constexpr int numFormatRows = (int) std::size (pluginFormats);

    //==============================================================================
    SettingsComponent();
    ~SettingsComponent() override;

    //==============================================================================
    /** Registers a listener; the most recently added one is called first. */
    void addListener (SettingsComponentListener* listener) { listeners.add (listener); }
    void removeListener (SettingsComponentListener* listener) { listeners.remove (listener); }

    //==============================================================================
    /** Asks for a folder, starting at the given one; an invalid File when the user cancels.
        Opens the native folder chooser unless replaced. */
    std::function<juce::File (const juce::File& startFolder)> chooseFolder;

    /** Asks the user to confirm a question; true for "OK". A modal message box unless replaced. */
    std::function<bool (const juce::String& question)> confirm;

    /** Shows a folder or file in the file manager unless replaced. */
    std::function<void (const juce::File& item)> reveal;

    /** Tells the user something that needs no answer; a modal message box unless replaced. */
    std::function<void (const juce::String& message)> tell;

    //==============================================================================
    FormatRow& getFormatRow (int index) { return *formatRows[(size_t) index]; }
    juce::TextEditor& getPackagesField() noexcept { return packagesField; }
    juce::Button& getPackagesChooseButton() noexcept { return packagesChooseButton; }
    juce::Button& getPackagesRevealButton() noexcept { return packagesRevealButton; }
    juce::Button& getClearCacheButton() noexcept { return clearPackagesButton; }
    juce::Button& getBetaToggle() noexcept { return betaToggleButton; }
    juce::Button& getLogFileButton() noexcept { return logfileButton; }

    //==============================================================================
    static constexpr const char* chooserTitle = "Please select the folder you want to use...";
    static constexpr juce::uint32 backgroundColour = 0xffededed;
    static constexpr juce::uint32 buttonColour = 0xff5fa6d8;

    /** The question that "clear cache" asks before it removes the packages it found: their
        total size in whole megabytes, how many files and in which folder. */
    static juce::String clearCacheQuestion (juce::int64 totalBytes, int numberOfFiles, const juce::File& folder);

    /** What the user is told when a folder may not serve as the named format's folder (or,
        named "packages", as the packages folder), with the reason the folder check gives. */
    static juce::String refusedFolderMessage (const juce::String& folderPath, const juce::String& folderName,
                                              const juce::String& reason);

    /** The window in which a question is asked, as `confirm` shows it by default. */
    static std::unique_ptr<juce::AlertWindow> createQuestionWindow (const juce::String& question);

    /** True from a click on "clear cache" until its question has been answered: the
        packages folder is scanned on a thread of its own, so the window stays responsive. */
    bool isClearingCache() const noexcept { return packageScan != nullptr; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;

private:
    //==============================================================================
    void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification);
    void setUpField (juce::TextEditor& field);
    void setUpButton (juce::TextButton& button, const juce::String& name, const juce::String& text);
    void loadSettings();

    void chooseFolderFor (const char* folderKey, const juce::String& folderName, juce::TextEditor& field);
    void clearCache();
    void packagesScanned();

    /** The settings key of a folder field, or nullptr. */
    const char* folderKeyOf (const juce::TextEditor& field) const;

    juce::ListenerList<SettingsComponentListener> listeners;

    class PackageScan;
    std::unique_ptr<PackageScan> packageScan;

    juce::Label installationsLabel;
    std::array<std::unique_ptr<FormatRow>, numFormatRows> formatRows;

    juce::Label advancedLabel;
    juce::Label packagesLabel;
    juce::TextEditor packagesField;
    juce::TextButton packagesChooseButton;
    juce::TextButton packagesRevealButton;
    juce::TextButton clearPackagesButton;
    juce::ToggleButton betaToggleButton { {} };
    juce::Label betaLabel;
    juce::TextButton logfileButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
