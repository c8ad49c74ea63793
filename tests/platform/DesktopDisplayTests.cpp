#include <gtest/gtest.h>

#include "platform/DesktopDisplay.h"
#include "tests/ui/OnScreen.h"
#include "tests/ui/WindowOnDisplay.h"

TEST (DesktopDisplay, TheTitleTravelsAsUtf8AndEachIconWithItsSizeInUnpremultipliedColours)
{
    juce::Component window;
    window.setSize (200, 100);
    OnScreen screen (window);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // Bytes that Latin-1 or the framework's own title conversion would change.
    const auto title =
        juce::String (juce::CharPointer_UTF8 ("Gestionnaire de licences \xe2\x80\x94 Mist\xc3\x9f \xe2\x99\xab"));

    // A half-transparent red shows whether the colours went out premultiplied.
    juce::Image small (juce::Image::ARGB, 2, 1, true);
    small.setPixelAt (0, 0, juce::Colour (0x80ff0000));
    juce::Image large (juce::Image::ARGB, 3, 3, true);
    large.clear (large.getBounds(), juce::Colour (0xff0000ff));

    DesktopDisplay::publishWindowIdentity (*peer, title, { small, large });

    const auto id = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    for (auto* name : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
    {
        const auto property = WindowOnDisplay::property (id, name);
        EXPECT_EQ (property.type, "UTF8_STRING") << name;
        EXPECT_EQ (property.format, 8) << name;
        EXPECT_EQ (property.bytes, title.toStdString()) << name;
    }

    const auto icon = WindowOnDisplay::property (id, "_NET_WM_ICON");
    EXPECT_EQ (icon.type, "CARDINAL");
    EXPECT_EQ (icon.format, 32);
    // Premultiplied it would be 0x80800000; the framework keeps red to within a step.
    const auto halfRed = small.getPixelAt (0, 0).getARGB();
    ASSERT_GE (halfRed, 0x80f00000u);
    std::vector<unsigned long> expected { 2, 1, halfRed, 0, 3, 3 };
    expected.insert (expected.end(), 9, 0xff0000ff);
    EXPECT_EQ (icon.items, expected);
}
