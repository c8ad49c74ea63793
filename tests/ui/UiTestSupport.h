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

/** Every pixel the part draws opaquely on its own shows at its place in the picture of the whole:
    the part is drawn and nothing lies over it. (Antialiased edges may come out a few levels
    apart where the part lies at another place.) */
inline ::testing::AssertionResult showsWhole (const juce::Image& picture, juce::Component& whole, juce::Component& part)
{
    const auto own = render (part);
    const auto at = whole.getLocalArea (&part, part.getLocalBounds()).getPosition();
    int opaque = 0, differing = 0;

    for (int y = 0; y < own.getHeight(); ++y)
        for (int x = 0; x < own.getWidth(); ++x)
            if (const auto pixel = own.getPixelAt (x, y); pixel.getAlpha() == 0xff)
            {
                ++opaque;
                const auto shown = picture.getPixelAt (at.x + x, at.y + y);
                differing += std::abs (shown.getRed() - pixel.getRed()) > 16
                                     || std::abs (shown.getGreen() - pixel.getGreen()) > 16
                                     || std::abs (shown.getBlue() - pixel.getBlue()) > 16
                                 ? 1
                                 : 0;
            }

    if (opaque == 0)
        return ::testing::AssertionFailure() << part.getName() << " draws nothing";

    if (differing > 0)
        return ::testing::AssertionFailure()
               << differing << " of the " << opaque << " pixels " << part.getName() << " draws are not shown";

    return ::testing::AssertionSuccess();
}

/** Keeps a picture for a person to look at, in the folder MFM_SCREENSHOTS names; without it,
    nothing is written. */
inline void keepPicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("MFM_SCREENSHOTS", {});

    if (! juce::File::isAbsolutePath (folder))
        return;

    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
}
} // namespace UiTest
