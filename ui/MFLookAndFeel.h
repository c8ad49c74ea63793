#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The appearance of the whole window: its fonts, its colour scheme and its own drawing of
    buttons, labels, text editor backgrounds, tick boxes, tooltips and the title bar.

    Every font that JUCE resolves through the look and feel is set in the regular typeface;
    button texts use the bold font and product names the display font. Make one instance the
    default look and feel before creating components, and reset the default before it goes.
*/
class MFLookAndFeel : public juce::LookAndFeel_V3
{
public:
    MFLookAndFeel();
    ~MFLookAndFeel() override;

    //==============================================================================
    /** The font of a text button's caption for a button of the given height. */
    juce::Font getButtonTextFont (int buttonHeight) const;

    /** True for the link-like buttons of a product row, whose text and underline sit at the left. */
    static bool isLinkButton (const juce::Component& button);

    /** Where an alert window draws its icon, for the alert's text area: a small mark in the
        column beside the text, wholly inside the window. */
    static juce::Rectangle<float> getAlertIconArea (const juce::Rectangle<int>& textArea);

    /** The width the framework keeps free for the icon at the left of an alert's text. */
    static constexpr int alertIconColumnWidth = 80;
    static constexpr int alertIconSize = 40;
    static constexpr int alertBorderWidth = 3;
    static constexpr juce::uint32 alertIconColour = 0xff4d90fe;
    static constexpr juce::uint32 alertWarningColour = 0xffff5d56;

    /** Names of components that are drawn differently. */
    static constexpr const char* manualButtonName = "manualButton";
    static constexpr const char* changelogButtonName = "changelogButton";
    static constexpr const char* productNameLabelName = "productNameLabel";

    //==============================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;

private:
    //==============================================================================
    /** True when the component or any of its parents is disabled. */
    static bool isDisabled (const juce::Component& component);

    juce::Typeface::Ptr regularTypeface;
    juce::Font regularFont, boldFont, displayFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MFLookAndFeel)
};
