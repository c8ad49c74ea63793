#include "ui/OverlayPanel.h"

namespace OverlayPanel
{
juce::Rectangle<int> getBounds (int overlayWidth, int overlayHeight)
{
    // The card is never taller than it is wide less 70, so its contents keep their proportions.
    const auto width = juce::jmax (0, overlayWidth - 2 * margin);
    const auto height = juce::jmax (0, juce::jmin (juce::jmax (0, overlayHeight - 2 * margin), width - 70));

    return { margin, margin, width, height };
}

void paint (juce::Graphics& g, int overlayWidth, int overlayHeight)
{
    const auto card = getBounds (overlayWidth, overlayHeight);

    g.fillAll (juce::Colour (veilColour));

    g.setColour (juce::Colour (shadowColour));
    g.fillRect (card.translated (shadowOffset, shadowOffset));

    g.setColour (juce::Colours::white);
    g.fillRect (card);

    g.setColour (juce::Colour (borderColour));
    g.drawRect (card, 3);
}
} // namespace OverlayPanel
