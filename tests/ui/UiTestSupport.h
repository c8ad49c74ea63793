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

/** A child as a person tells it apart: its component name and the text it shows. */
inline juce::String describe (juce::Component& c)
{
    juce::String text;

    if (auto* label = dynamic_cast<juce::Label*> (&c))
        text = label->getText();
    else if (auto* button = dynamic_cast<juce::Button*> (&c))
        text = button->getButtonText();
    else if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        text = editor->getText();

    return c.getName() + " \"" + text + "\" at " + c.getBounds().toString();
}

/** What keeps a person from seeing or reaching the visible children of the component: a child
    lying partly outside it, two children overlapping, or a child that a click on its centre
    does not reach. Empty when every child has a place of its own inside the component. */
inline juce::StringArray layoutFaults (juce::Component& parent)
{
    juce::StringArray faults;
    juce::Array<juce::Component*> shown;

    for (auto* c : parent.getChildren())
        if (c->isVisible())
            shown.add (c);

    for (int i = 0; i < shown.size(); ++i)
    {
        auto* c = shown[i];

        if (c->getBounds().isEmpty() || ! parent.getLocalBounds().contains (c->getBounds()))
            faults.add ("outside " + parent.getLocalBounds().toString() + ": " + describe (*c));

        for (int j = i + 1; j < shown.size(); ++j)
            if (c->getBounds().intersects (shown[j]->getBounds()))
                faults.add ("overlapping: " + describe (*c) + " and " + describe (*shown[j]));

        const auto centre = c->getBounds().getCentre();
        auto* hit = parent.getComponentAt (centre);

        if (c->getBounds().isEmpty() == false && hit != c && ! c->isParentOf (hit))
            faults.add ("not reached by a click on its centre: " + describe (*c));
    }

    return faults;
}

} // namespace UiTest
