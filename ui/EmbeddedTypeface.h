#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

//==============================================================================
/**
    A typeface read from a font file compiled into the program, through FreeType as JUCE reads
    fonts, one glyph at a time as text needs it.

    JUCE's own typeface from memory first opens every font file of the system to list them,
    which took most of the manager's start-up (a tenth of a second here, more on a desktop with
    many fonts). This one opens nothing but its own bytes.
*/
class EmbeddedTypeface : public juce::CustomTypeface
{
public:
    /** The typeface in the font file's bytes, which must outlive it (compiled-in data does), or
        nullptr when FreeType cannot read them. */
    static juce::Typeface::Ptr fromFontFile (const void* data, size_t size);

    ~EmbeddedTypeface() override;

    bool loadGlyphIfPossible (juce::juce_wchar character) override;

    /** As the framework's typefaces measure, with the font's kerning of each character before
        the next; the kerning of a pair is read when text holds it. */
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;

private:
    struct FreeType;

    /** A loaded character: its glyph in the font and its advance in the typeface's units. */
    struct Glyph
    {
        unsigned int index;
        float advance;
    };

    explicit EmbeddedTypeface (std::unique_ptr<FreeType>);

    const Glyph* findGlyph (juce::juce_wchar character);

    /** The advance of the glyph followed by the character, its kerning included. */
    float spacing (const Glyph& glyph, juce::juce_wchar next) const;

    std::unique_ptr<FreeType> freeType;
    std::map<juce::juce_wchar, Glyph> loaded;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedTypeface)
};
