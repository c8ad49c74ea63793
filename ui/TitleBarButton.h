#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A button of a window's own title bar, drawn as a coloured circle whose symbol shows while
    the mouse is over it.
*/
class TitleBarButton : public juce::Button
{
public:
    TitleBarButton (const juce::String& name, juce::Colour colour, const juce::Path& symbol);

    /** The close, minimise or maximise button, for a juce::DocumentWindow::TitleBarButtons
        value; nullptr for any other. */
    static std::unique_ptr<TitleBarButton> create (int buttonType);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    //==============================================================================
    static constexpr float maxDiameter = 12.0f;
    static constexpr float maxSymbolSize = 7.0f;

    static constexpr juce::uint32 closeColour = 0xffff5d56;
    static constexpr juce::uint32 minimiseColour = 0xffffbd35;
    static constexpr juce::uint32 maximiseColour = 0xff00cc4b;

private:
    juce::Colour colour;
    juce::Path symbol;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBarButton)
};
