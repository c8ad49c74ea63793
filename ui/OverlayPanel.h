#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The centred white card that the dialog and the progress overlay draw over a translucent
    veil, so that the window behind stays faintly visible.
*/
namespace OverlayPanel
{
/** The card's bounds within an overlay of the given size; empty when the overlay is too small. */
juce::Rectangle<int> getBounds (int overlayWidth, int overlayHeight);

/** Draws the veil over the whole overlay, then the card with its shadow and border. */
void paint (juce::Graphics& g, int overlayWidth, int overlayHeight);

constexpr int margin = 60;
constexpr int shadowOffset = 5;
constexpr juce::uint32 veilColour = 0xd8ffffff;
constexpr juce::uint32 shadowColour = 0x4c808080;
constexpr juce::uint32 borderColour = 0xffd3d3d3;
} // namespace OverlayPanel
