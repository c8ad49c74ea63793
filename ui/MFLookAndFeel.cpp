/*
 * Gives the manager's widgets their look. Fonts resolved through it get the embedded regular face
 * when that face loaded, and bold and display fonts serve buttons, alert icons and product names.
 * It sets one colour scheme and paints buttons, tick boxes, text fields, alert windows, labels,
 * sliders, the window title bar, tooltips and table headers in its own way. The constructor loads
 * the faces and colours; both it and the destructor empty JUCE's typeface cache, so fonts resolve
 * through whichever look and feel is current. Special buttons and labels are recognised by
 * component name, and the disabled state comes from isEnabled, which accounts for every parent.
 */
#include "ui/MFLookAndFeel.h"

#include "ui/Artwork.h"
#include "ui/OverlayPanel.h"
#include "ui/TitleBarButton.h"

namespace
{
// A missing typeface yields JUCE's default font, so drawing carries on with that font.
juce::Font fontFrom (const juce::Typeface::Ptr& typeface)
{
    return typeface != nullptr ? juce::Font (typeface) : juce::Font();
}

/** Button fonts follow the button's height but stay readable in tall buttons. */
float buttonFontHeight (int buttonHeight)
{
    // A 30-pixel button gets 16, a 12-pixel button gets 8, and any button under 6 pixels gets the
    // floor of 1.
    return (float) juce::jmax (1, juce::jmin (buttonHeight - 4, 16));
}

// The toggle state picks the on or off text colour, and a disabled button draws it at half alpha.
juce::Colour textColourOf (const juce::Button& button, bool disabled)
{
    return button
        .findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
        .withMultipliedAlpha (disabled ? 0.5f : 1.0f);
}
} // namespace

//==============================================================================
MFLookAndFeel::MFLookAndFeel()
    : regularTypeface (Artwork::regularTypeface()), regularFont (fontFrom (regularTypeface)),
      boldFont (fontFrom (Artwork::boldTypeface())), displayFont (fontFrom (Artwork::displayTypeface()))
{
    // Faces cached for an earlier look and feel would otherwise outlive it.
    juce::Typeface::clearTypefaceCache();

    // These colours are set on the look and feel, so any widget that sets none of its own finds
    // them here. Where an id is set twice, as the progress bar's foreground is, the later value
    // stands.
    setColour (juce::TreeView::selectedItemBackgroundColourId, juce::Colour (0xff83acf0));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff83acf0));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff141305));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xfff6f6f6));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffe1e1e1));
    setColour (juce::TextEditor::shadowColourId, juce::Colour (0xffbbbbbb));
    setColour (juce::ListBox::outlineColourId, juce::Colour (0xffe4e4e4));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xbefdfdfd));
    setColour (juce::Label::textColourId, juce::Colour (0xff14181a));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3079ed));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff4d90fe));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xfface1ef));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xffc4c4c4));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff4b4b4b));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffcbcbcb));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff4b4b4b));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xbefdfdfd));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff4d90fe));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colours::white);
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xff14181a));
    // The alert outline uses OverlayPanel's border colour, so alerts match the window's other
    // cards.
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (OverlayPanel::borderColour));
}

MFLookAndFeel::~MFLookAndFeel()
{
    // Fonts resolved through this look and feel must be resolved again by the next one.
    juce::Typeface::clearTypefaceCache();
}

//==============================================================================
juce::Font MFLookAndFeel::getButtonTextFont (int buttonHeight) const
{
    // Every button gets the bold face at buttonFontHeight's size, whatever font the button asks
    // for.
    return boldFont.withHeight (buttonFontHeight (buttonHeight));
}

bool MFLookAndFeel::isLinkButton (const juce::Component& button)
{
    const auto name = button.getName();
    // Link buttons are recognised only by these component names, so renaming a button changes how
    // it is drawn.
    return name == manualButtonName || name == changelogButtonName;
}

bool MFLookAndFeel::isDisabled (const juce::Component& component)
{
    // isEnabled() is false as soon as any parent is disabled.
    return ! component.isEnabled();
}

//==============================================================================
juce::Typeface::Ptr MFLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Whatever the font's name or style, it resolves to the embedded regular face. The framework's
    // choice is used only when that face failed to load.
    if (regularTypeface != nullptr)
        return regularTypeface;

    return LookAndFeel_V3::getTypefaceForFont (font);
}

//==============================================================================
void MFLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool disabled = isDisabled (button);
    const auto ownColour = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                      : juce::TextButton::buttonColourId);

    // Keyboard focus raises the saturation by 1.3; without focus it drops to 0.9. Alpha is 0.9, or
    // 0.5 when the button is disabled.
    auto colour = ownColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                      .withMultipliedAlpha (disabled ? 0.5f : 0.9f);

    // Transparent tab and link buttons skip the hover and press shading, since contrasting would
    // give them a visible fill.
    if (! colour.isTransparent() && (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown))
        colour = colour.contrasting (shouldDrawButtonAsDown ? 0.2f : 0.1f);

    const auto width = button.getWidth();
    const auto height = button.getHeight();
    // Using one pixel less each way, with a 0.5 offset, keeps the rounded fill inside the bounds:
    // a 100-wide button is filled from 0.5 to 99.5. Buttons without size return before drawing.
    const auto w = (float) (width - 1);
    const auto h = (float) (height - 1);

    if (w <= 0.0f || h <= 0.0f)
        return;

    g.setColour (colour);
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, 3.0f);

    // Transparent buttons act as tabs and links: an underline shows hover and selection.
    const bool toggled = button.getToggleState();

    // Only toggled buttons, and transparent buttons under the mouse, get an underline.
    if (! (toggled || (ownColour.isTransparent() && shouldDrawButtonAsHighlighted)))
        return;

    // The text is measured with the same font drawButtonText uses, so the underline matches the
    // drawn text.
    const auto textWidth = (int) std::ceil (getButtonTextFont (height).getStringWidthFloat (button.getButtonText()));

    float left = 0.0f, length = 0.0f;

    if (isLinkButton (button))
    {
        // Link text is left-aligned after a 2-pixel inset, so the line starts at that inset.
        left = 2.0f;
        length = (float) (textWidth - 2);
    }
    else
    {
        // Centred text: a 100-wide button with 40 pixels of text gets a line from 30 to 70.
        left = (float) (width - textWidth) / 2.0f;
        length = (float) textWidth;
    }

    // A link with 2 or fewer pixels of text gets no line.
    if (length <= 0.0f)
        return;

    g.setColour (textColourOf (button, disabled));
    g.fillRect (left, (float) (height - 4), length, 1.0f);

    // For a selected button, a second row makes the line two pixels thick, against one pixel for
    // hover.
    if (toggled)
        g.fillRect (left, (float) (height - 3), length, 1.0f);
}

void MFLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getButtonTextFont (button.getHeight()));
    g.setColour (textColourOf (button, isDisabled (button)));

    const auto justification = isLinkButton (button) ? juce::Justification::centredLeft : juce::Justification::centred;

    // The text is inset 2 pixels on each side and may wrap onto two lines.
    g.drawFittedText (button.getButtonText(), 2, 0, button.getWidth() - 4, button.getHeight(), justification, 2);
}

void MFLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                 bool ticked, bool, bool, bool)
{
    const bool disabled = isDisabled (component);
    // The box is inset one pixel on each side. It is filled white, with a grey outline that is
    // fainter when disabled.
    const juce::Rectangle<float> box (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f);

    g.setColour (juce::Colours::white);
    g.fillRect (box);

    g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) (disabled ? 0x66 : 0xcc)));
    g.drawRect (box, 1.0f);

    if (ticked)
    {
        // The tick shape is sized to 80% of the box width, and fixed offsets move it into the box.
        auto tick = getTickShape (0.8f * w);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (disabled ? 0x73 : 0xe6)));
        g.fillPath (tick, juce::AffineTransform::translation (x - w / 2.0f + 5.0f, y + h / 6.0f - 3.0f));
    }
}

//==============================================================================
void MFLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const bool disabled = isDisabled (editor);
    auto background = editor.findColour (juce::TextEditor::backgroundColourId);

    // A disabled field darkens each colour channel by dividing it by 1.05, so 210 becomes 200; the
    // alpha stays as it is.
    if (disabled)
        background = juce::Colour::fromRGBA ((juce::uint8) juce::roundToInt (background.getRed() / 1.05f),
                                             (juce::uint8) juce::roundToInt (background.getGreen() / 1.05f),
                                             (juce::uint8) juce::roundToInt (background.getBlue() / 1.05f),
                                             background.getAlpha());

    g.setColour (background);
    g.fillRect (0, 0, width, height);

    // A faint inner shadow along the top and left edges makes the field look sunk in.
    g.setColour (editor.findColour (juce::TextEditor::shadowColourId).withMultipliedAlpha (disabled ? 0.7f : 1.0f));
    // A one-pixel line of the shadow colour along the top and another along the left edge.
    g.fillRect (0, 0, width, 1);
    g.fillRect (0, 0, 1, height);
}

//==============================================================================
juce::Rectangle<float> MFLookAndFeel::getAlertIconArea (const juce::Rectangle<int>& textArea)
{
    // The framework leaves the first alertIconColumnWidth pixels of the text area to the icon.
    const auto inset = (float) (alertIconColumnWidth - alertIconSize) / 4.0f;
    // With an 80-pixel column and a 40-pixel icon the inset is 10, so the icon sits 10 pixels in
    // and 5 pixels down.
    return { (float) textArea.getX() + inset, (float) textArea.getY() + inset / 2.0f, (float) alertIconSize,
             (float) alertIconSize };
}

void MFLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                  juce::TextLayout& textLayout)
{
    // Drawn like the window's own dialog card: white, a grey border, dark text, and a small
    // icon in the button colour beside the text, never under it.
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));

    int iconSpaceUsed = 0;

    // With NoIcon, the whole text area is left to the text.
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = getAlertIconArea (textArea);
        const bool warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        // Warnings show "!", info alerts show "i", and every other type shows "?".
        const auto character = warning ? "!" : alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?";

        juce::Path icon;

        if (warning)
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                              area.getBottom());
        else
            icon.addEllipse (area);

        g.setColour (juce::Colour (warning ? alertWarningColour : alertIconColour));
        // The triangle's corners are rounded by 3 pixels; other types get a plain circle.
        g.fillPath (warning ? icon.createPathWithRoundedCorners (3.0f) : icon);

        g.setColour (juce::Colours::white);
        g.setFont (boldFont.withHeight (area.getHeight() * 0.6f));
        // In a warning the glyph moves down a fifth of the icon height, into the wider lower part
        // of the triangle.
        g.drawText (character, area.withTrimmedTop (warning ? area.getHeight() * 0.2f : 0.0f),
                    juce::Justification::centred, false);

        // Trimming the text area by this width puts the text to the right of the icon column.
        iconSpaceUsed = alertIconColumnWidth;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, textArea.withTrimmedLeft (iconSpaceUsed).toFloat());

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // The border is drawn last, so neither the fill nor the text covers it.
    g.drawRect (alert.getLocalBounds(), alertBorderWidth);
}

//==============================================================================
void MFLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const bool disabled = isDisabled (label);

    if (! label.isBeingEdited())
    {
        const auto alpha = disabled ? 0.5f : 1.0f;
        const auto height = label.getFont().getHeight();
        // Product name labels use the display face 3 pixels taller than their own font; every
        // other label uses the regular face at the label's height.
        const auto font = label.getName() == productNameLabelName ? displayFont.withHeight (height + 3.0f)
                                                                  : regularFont.withHeight (height);

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // The number of lines allowed is how many font heights fit, and at least one: a 40-pixel
        // area with a 14-pixel font allows 2.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (! disabled)
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void MFLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                      juce::Slider& slider)
{
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    // Bar styles fill from the left edge to sliderPos, or, when vertical, from sliderPos down to
    // the bottom. A disabled slider's fill has half the saturation.
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        const auto fill = slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (0.8f);
        g.setColour (isDisabled (slider) ? fill.withMultipliedSaturation (0.5f) : fill);

        if (style == juce::Slider::LinearBarVertical)
            g.fillRect ((float) x, sliderPos, (float) width, (float) (y + height) - sliderPos);
        else
            g.fillRect ((float) x, (float) y, sliderPos - (float) x, (float) height);

        return;
    }

    // Other styles draw the track first and the thumb second, so the thumb lies on top.
    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void MFLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float, float,
                                                float, const juce::Slider::SliderStyle, juce::Slider& slider)
{
    constexpr float trackThickness = 4.0f;
    juce::Rectangle<float> track;

    // The track is 4 pixels thick and centred across the slider; a corner radius of half its
    // thickness gives it round ends.
    if (slider.isHorizontal())
        track = { (float) x, (float) y + ((float) height - trackThickness) / 2.0f, (float) width, trackThickness };
    else
        track = { (float) x + ((float) width - trackThickness) / 2.0f, (float) y, trackThickness, (float) height };

    g.setColour (
        slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (isDisabled (slider) ? 0.5f : 1.0f));
    g.fillRoundedRectangle (track, trackThickness / 2.0f);
}

void MFLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos,
                                           const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The thumb is drawn two pixels inside the thumb radius, over a 20% black copy 1.5 pixels
    // lower that serves as its shadow.
    const auto radius = (float) getSliderThumbRadius (slider) - 2.0f;
    const bool disabled = isDisabled (slider);
    auto colour = slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (disabled ? 0.5f : 1.0f);

    // Hover and drag shade the thumb only while the slider is enabled.
    if (! disabled && slider.isMouseOverOrDragging())
        colour = colour.contrasting (slider.isMouseButtonDown() ? 0.2f : 0.1f);

    auto drawThumb = [&] (float centreX, float centreY)
    {
        const juce::Rectangle<float> thumb (centreX - radius, centreY - radius, radius * 2.0f, radius * 2.0f);

        g.setColour (juce::Colours::black.withAlpha (0.2f));
        g.fillEllipse (thumb.translated (0.0f, 1.5f));
        g.setColour (colour);
        g.fillEllipse (thumb);
    };

    const bool vertical = slider.isVertical();
    const auto midX = (float) x + (float) width / 2.0f;
    const auto midY = (float) y + (float) height / 2.0f;

    auto thumbAt = [&] (float position)
    {
        if (vertical)
            drawThumb (midX, position);
        else
            drawThumb (position, midY);
    };

    // Two-value styles draw only the min and max thumbs; three-value styles also draw the current
    // value's thumb.
    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical
        || style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical)
    {
        thumbAt (minSliderPos);
        thumbAt (maxSliderPos);

        if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical)
            return;
    }

    thumbAt (sliderPos);
}

void MFLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                      juce::Slider& slider)
{
    // A 2-pixel margin is kept; a slider too small for a positive radius draws nothing.
    const auto radius = juce::jmin ((float) width, (float) height) / 2.0f - 2.0f;

    if (radius <= 0.0f)
        return;

    const auto centre = juce::Point<float> ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    // A position of 0.5 puts the angle halfway between the start and end angles.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto alpha = isDisabled (slider) ? 0.5f : (slider.isMouseOverOrDragging() ? 1.0f : 0.8f);
    const auto dial = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);

    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId).withMultipliedAlpha (alpha));
    g.fillEllipse (dial);

    juce::Path arc;
    // An inner radius of 0.7 of the dial makes the fill a band around the rim, from the start
    // angle to the current one.
    arc.addPieSegment (dial, rotaryStartAngle, angle, 0.7f);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId).withMultipliedAlpha (alpha));
    g.fillPath (arc);

    juce::Path pointer;
    // The pointer is 2 pixels wide and runs from the rim 60% of the radius towards the centre. It
    // is drawn pointing up, then rotated by the angle and moved to the centre.
    pointer.addRectangle (-1.0f, -radius, 2.0f, radius * 0.6f);
    g.setColour (slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (alpha));
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
}

//==============================================================================
void MFLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                bool drawTitleTextOnLeft)
{
    if (w <= 0 || h <= 0)
        return;

    const bool isActive = window.isActiveWindow();

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xfff3f3f3), (float) h / 2.0f,
                                                       juce::Colour (0xfff5f5f5), (float) h));
    g.fillAll();

    const auto font = juce::Font ((float) h * 0.65f, juce::Font::bold);
    g.setFont (font);

    auto textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    int iconW = 0, iconH = 0;

    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        // The icon is scaled to the font height with its proportions kept, plus a 4-pixel gap: a
        // 32×32 icon with a 13-pixel font gives 17.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // Icon and text together are clipped to the title space. Unless told to draw on the left, they
    // are centred, but never start left of titleSpaceX.
    textW = juce::jmin (titleSpaceW, textW + iconW);
    auto textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);

    // A title that would overrun on the right is shifted left, so that it ends at the edge of the
    // title space.
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (iconW > 0)
    {
        g.setOpacity (isActive ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        // The icon's width comes out of the text's share.
        textW -= iconW;
    }

    // A title colour set on the window or on this look and feel wins. Otherwise the text contrasts
    // with the background by 0.7 when the window is active and 0.4 when it is not.
    if (window.isColourSpecified (juce::DocumentWindow::textColourId)
        || isColourSpecified (juce::DocumentWindow::textColourId))
        g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    else
        g.setColour (window.getBackgroundColour().contrasting (isActive ? 0.7f : 0.4f));

    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

juce::Button* MFLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // The window takes the button over.
    return TitleBarButton::create (buttonType).release();
}

//==============================================================================
void MFLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, width, height);

    if (text.isEmpty())
        return;

    juce::GlyphArrangement lines;
    // The text wraps to the width less 8 pixels, starting at x 4 with its first baseline at 12, in
    // a fixed 13-pixel bold font. Empty text leaves only the background.
    lines.addJustifiedText (juce::Font (13.0f, juce::Font::bold), text, 4.0f, 12.0f, (float) (width - 8),
                            juce::Justification::left);

    g.setColour (findColour (juce::TooltipWindow::textColourId));
    lines.draw (g);
}

//==============================================================================
void MFLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto bounds = header.getLocalBounds();

    g.fillAll (juce::Colours::white);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xfff3f3f3), (float) bounds.getHeight() / 4.0f,
                                                       juce::Colour (0xfff6f8f9), (float) bounds.getHeight()));
    g.fillRect (bounds);

    g.setColour (juce::Colour (0x33000000));
    // A one-pixel line of translucent black runs along the bottom, and the same colour marks the
    // right edge of each column as a divider.
    g.fillRect (bounds.withTop (bounds.getBottom() - 1));

    // getNumColumns (true) counts only visible columns, and getColumnPosition takes an index among
    // those visible columns.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).removeFromRight (1));
}
