/*
 * Checks that EmbeddedTypeface, built from a font file's bytes, matches the typeface the framework
 * makes from the same bytes. It compares name, style, ascent, descent, string widths, glyph
 * numbers and offsets, and the pixels of drawn text. Each font is read from a fixed system path.
 * Bytes that are not a font, or no bytes at all, must give a null pointer.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/EmbeddedTypeface.h"

namespace
{
// Renders the text in black at height 40 on a 900 by 60 image with its baseline at y 45, so both
// typefaces are drawn under the same conditions and their images can be compared pixel for pixel.
juce::Image drawText (const juce::Typeface::Ptr& typeface, const juce::String& text)
{
    return UiTest::draw (900, 60,
                         [&] (juce::Graphics& g)
                         {
                             g.setColour (juce::Colours::black);
                             g.setFont (juce::Font (typeface).withHeight (40.0f));
                             g.drawSingleLineText (text, 5, 45);
                         });
}
} // namespace

// The program's fonts as the framework itself reads them from the same bytes: the same
// names, metrics, kerned widths and pixels, without the framework's scan of every system font.
TEST (EmbeddedTypefaceTest, DrawsAndMeasuresTextAsTheFrameworksOwnTypefaceOfTheSameFile)
{
    const char* files[] = { "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
                            "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf",
                            "/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf" };
    const juce::String texts[] = { "AVATAR To Wave, Ty.", "Vapourline Reverb r324",
                                   juce::CharPointer_UTF8 ("\xc3\x9c"
                                                           "ber 412 MB \xc2\xb7 58 MB/s"),
                                   "WWWiii{}@&%" };

    for (auto* path : files)
    {
        SCOPED_TRACE (path);
        juce::MemoryBlock bytes;
        // When a font is not installed, this ASSERT ends the whole test, not just this file's
        // pass.
        ASSERT_TRUE (juce::File (path).loadFileAsData (bytes));

        const auto ours = EmbeddedTypeface::fromFontFile (bytes.getData(), bytes.getSize());
        const auto framework = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (framework, nullptr);

        EXPECT_EQ (ours->getName(), framework->getName());
        EXPECT_EQ (ours->getStyle(), framework->getStyle());
        EXPECT_FLOAT_EQ (ours->getAscent(), framework->getAscent());
        EXPECT_FLOAT_EQ (ours->getDescent(), framework->getDescent());

        for (auto& text : texts)
        {
            SCOPED_TRACE (text);
            EXPECT_FLOAT_EQ (ours->getStringWidth (text), framework->getStringWidth (text));

            juce::Array<int> ourGlyphs, frameworkGlyphs;
            juce::Array<float> ourOffsets, frameworkOffsets;
            ours->getGlyphPositions (text, ourGlyphs, ourOffsets);
            framework->getGlyphPositions (text, frameworkGlyphs, frameworkOffsets);
            EXPECT_EQ (ourGlyphs, frameworkGlyphs);
            // The sizes must match before the loop indexes both arrays with the same i.
            ASSERT_EQ (ourOffsets.size(), frameworkOffsets.size());

            for (int i = 0; i < ourOffsets.size(); ++i)
                EXPECT_FLOAT_EQ (ourOffsets[i], frameworkOffsets[i]) << "after character " << i;

            EXPECT_TRUE (UiTest::samePixels (drawText (ours, text), drawText (framework, text)));
        }
    }

    // sizeof counts the terminating nul, so the whole literal is handed over.
    const char notAFont[] = "not a font at all";
    EXPECT_EQ (EmbeddedTypeface::fromFontFile (notAFont, sizeof (notAFont)), nullptr);
    EXPECT_EQ (EmbeddedTypeface::fromFontFile (nullptr, 0), nullptr);
}
