#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
    before it reads any setting. Every change goes straight to the settings store.
*/
class SettingsComponent : public juce::Component
{
public:
    SettingsComponent();
    ~SettingsComponent() override;

    //==============================================================================
    /** Registers a listener; the most recently added one is called first. */
    void addListener (SettingsComponentListener* listener) { listeners.add (listener); }
    void removeListener (SettingsComponentListener* listener) { listeners.remove (listener); }

    static constexpr juce::uint32 backgroundColour = 0xffededed;

    //==============================================================================
    void paint (juce::Graphics& g) override;

private:
    //==============================================================================
    juce::ListenerList<SettingsComponentListener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
