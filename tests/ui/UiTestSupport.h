#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/MFLookAndFeel.h"

//==============================================================================
/** Installs the program's look and feel as the default for one test, as the window does. */
class LookAndFeelTest : public ::testing::Test
{
protected:
    LookAndFeelTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~LookAndFeelTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    MFLookAndFeel lookAndFeel;
};

//==============================================================================
namespace UiTest
{
/** The child with the given component name, or nullptr. */
template <typename ComponentType>
ComponentType* child (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return dynamic_cast<ComponentType*> (c);

    return nullptr;
}

/** What the component and its children draw, on a transparent ground. */
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

/** Draws into a fresh transparent image of the given size. */
template <typename Painter>
juce::Image draw (int width, int height, Painter&& painter)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    painter (g);
    return image;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** How many pixels of the row, within [fromX, toX), have at least the given alpha. */
inline int opaquePixelsInRow (const juce::Image& image, int y, int fromX, int toX, juce::uint8 minAlpha = 0x80)
{
    int count = 0;

    for (int x = fromX; x < toX; ++x)
        if (image.getPixelAt (x, y).getAlpha() >= minAlpha)
            ++count;

    return count;
}

} // namespace UiTest
