#pragma once

#include <juce_graphics/juce_graphics.h>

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

private:
    struct FreeType;

    explicit EmbeddedTypeface (std::unique_ptr<FreeType>);

    std::unique_ptr<FreeType> freeType;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedTypeface)
};
