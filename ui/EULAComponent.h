#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Shows the end-user agreement over the whole window until the user clicks "I agree",
    which hides the panel. Nothing is stored: the window decides when to show it.
*/
class EULAComponent : public juce::Component, public juce::Button::Listener
{
public:
    EULAComponent();
    ~EULAComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    //==============================================================================
    juce::TextEditor agreementEditor { "new text editor" };
    juce::TextButton agreeButton { "new button" };
    juce::Label titleLabel { "new label", "End User Software Licence Agreement" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EULAComponent)
};
