/*
 * Builds and paints the window's own close, minimise and maximise buttons. create picks a fill
 * colour and a symbol path drawn in a unit square for a DocumentWindow button type. paintButton
 * draws a circle no larger than maxDiameter, centred in the bounds, and shows the symbol only
 * while the mouse is over the button.
 */
#include "ui/TitleBarButton.h"

TitleBarButton::TitleBarButton (const juce::String& name, juce::Colour buttonColour, const juce::Path& buttonSymbol)
    : juce::Button (name), colour (buttonColour), symbol (buttonSymbol)
{
}

std::unique_ptr<TitleBarButton> TitleBarButton::create (int buttonType)
{
    juce::Path shape;

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        // The symbols are drawn in a 0 to 1 square; paintButton scales them to fit the symbol
        // area, so only their proportions matter.
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);
        return std::make_unique<TitleBarButton> ("minimise", juce::Colour (minimiseColour), shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addTriangle (0.0f, 0.2f, 0.0f, 1.0f, 0.8f, 1.0f);
        shape.addTriangle (0.2f, 0.0f, 1.0f, 0.0f, 1.0f, 0.8f);
        return std::make_unique<TitleBarButton> ("maximise", juce::Colour (maximiseColour), shape);
    }

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.35f);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.35f);
        return std::make_unique<TitleBarButton> ("close", juce::Colour (closeColour), shape);
    }

    return nullptr;
}

void TitleBarButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // The circle fits the smaller side, up to 12: a 30 by 20 button gets a 12-wide circle at (9,
    // 4).
    const auto diameter = juce::jmin (maxDiameter, width, height);
    const juce::Rectangle<float> circle ((width - diameter) / 2.0f, (height - diameter) / 2.0f, diameter, diameter);

    g.setColour (colour.withBrightness (0.2f));
    // The half-pixel inset keeps the 1-pixel outline inside the circle.
    g.drawEllipse (circle.reduced (0.5f), 1.0f);

    g.setColour (colour);
    g.fillEllipse (circle);

    // Hovered gives 0.8 and pressed gives 1.0; disabled halves either, so a hovered disabled
    // button draws its symbol at alpha 0.4 × 0.6 = 0.24.
    auto strength = shouldDrawButtonAsHighlighted ? (shouldDrawButtonAsDown ? 1.0f : 0.8f) : 0.0f;

    if (! isEnabled())
        strength *= 0.5f;

    if (strength <= 0.0f)
        return;

    const auto side = juce::jmin (maxSymbolSize, width, height);
    const auto symbolArea = juce::Rectangle<float> (side, side).withCentre (circle.getCentre());

    g.setColour (juce::Colours::black.withAlpha (strength * 0.6f));
    g.fillPath (symbol, symbol.getTransformToScaleToFit (symbolArea, true));
}
