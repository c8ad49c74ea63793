/*
 * Reads a font file held in memory with FreeType and hands its glyphs to JUCE's CustomTypeface one
 * character at a time, as text asks for them. fromFontFile opens the library and the face, which
 * the FreeType holder owns and releases when it is destroyed; the constructor then gives JUCE the
 * family, the style and the ascent. findGlyph serves each character from the loaded cache, or
 * loads it through loadGlyphIfPossible, which turns the outline into a path in units where ascent
 * plus descent is 1. getStringWidth and getGlyphPositions walk the text through findGlyph and
 * spacing, adding the kerning of each adjacent pair, and ask the fallback typeface for characters
 * this font cannot give.
 */
#include "ui/EmbeddedTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

//==============================================================================
/** The FreeType library and the face it opened; FreeType owns neither the bytes nor is shared. */
struct EmbeddedTypeface::FreeType
{
    ~FreeType()
    {
        // The face is released before the library because a FreeType face belongs to the library
        // that opened it. Either pointer is null when opening stopped early.
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    /** Font units to the typeface's units, in which ascent plus descent is 1. */
    float scale() const { return 1.0f / (float) (face->ascender - face->descender); }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace
{
/** A glyph's outline as a path: y grows downwards and every contour is closed. */
struct OutlineToPath
{
    // FreeType starts each contour with a move and sends no close, so the contour before it is
    // closed here; the last one is closed after decomposition. Returning 0 lets FreeType go on,
    // and any other value would abort the decomposition.
    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& self = *static_cast<OutlineToPath*> (user);

        if (! self.path.isEmpty())
            self.path.closeSubPath();

        self.path.startNewSubPath (self.point (to));
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& self = *static_cast<OutlineToPath*> (user);
        self.path.lineTo (self.point (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& self = *static_cast<OutlineToPath*> (user);
        self.path.quadraticTo (self.point (control), self.point (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& self = *static_cast<OutlineToPath*> (user);
        self.path.cubicTo (self.point (control1), self.point (control2), self.point (to));
        return 0;
    }

    // Font y grows upwards, so it is negated: with a scale of 0.001, the point (500, 700) becomes
    // (0.5, -0.7).
    juce::Point<float> point (const FT_Vector* v) const { return { scale * (float) v->x, -scale * (float) v->y }; }

    float scale;
    juce::Path path;
};
} // namespace

//==============================================================================
juce::Typeface::Ptr EmbeddedTypeface::fromFontFile (const void* data, size_t size)
{
    // If any step below fails, the holder is destroyed on return and releases whatever was opened.
    auto freeType = std::make_unique<FreeType>();

    // A face whose ascender minus descender is not positive is refused, because scale() divides by
    // that value.
    if (data == nullptr || FT_Init_FreeType (&freeType->library) != 0
        || FT_New_Memory_Face (freeType->library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0,
                               &freeType->face)
               != 0
        || freeType->face->ascender - freeType->face->descender <= 0)
        return {};

    // Characters are looked up as Unicode; a font without such a map keeps its first one.
    if (FT_Select_Charmap (freeType->face, FT_ENCODING_UNICODE) != 0 && freeType->face->num_charmaps > 0)
        FT_Set_Charmap (freeType->face, freeType->face->charmaps[0]);

    return new EmbeddedTypeface (std::move (freeType));
}

EmbeddedTypeface::EmbeddedTypeface (std::unique_ptr<FreeType> ft) : freeType (std::move (ft))
{
    auto* face = freeType->face;
    // The ascent is given as a fraction of the height: an ascender of 800 with a descender of -200
    // gives 0.8. The space is the default character.
    setCharacteristics (face->family_name, face->style_name, (float) face->ascender * freeType->scale(), L' ');
}

EmbeddedTypeface::~EmbeddedTypeface() = default;

bool EmbeddedTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    auto* face = freeType->face;
    const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);

    // The outline as designed, in font units: scaled and drawn by JUCE like its other typefaces.
    if (FT_Load_Glyph (face, glyphIndex,
                       FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING)
            != 0
        || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    const auto scale = freeType->scale();
    OutlineToPath outline { scale, {} };
    // The last two fields are shift and delta. Zero passes the coordinates through unchanged, so
    // only point() scales them.
    const FT_Outline_Funcs funcs {
        &OutlineToPath::moveTo, &OutlineToPath::lineTo, &OutlineToPath::conicTo, &OutlineToPath::cubicTo, 0, 0
    };

    // On failure nothing is cached, so a later lookup of the same character tries the load again.
    if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &outline) != 0)
        return false;

    if (! outline.path.isEmpty())
        outline.path.closeSubPath();

    // The advance in font units times the scale: 600 units at 0.001 gives 0.6.
    const auto advance = (float) face->glyph->metrics.horiAdvance * scale;
    // addGlyph stores the outline under the character itself, while loaded keeps the font's glyph
    // index for kerning lookups.
    addGlyph (character, outline.path, advance);
    loaded[character] = { glyphIndex, advance };
    return true;
}

const EmbeddedTypeface::Glyph* EmbeddedTypeface::findGlyph (juce::juce_wchar character)
{
    auto found = loaded.find (character);

    // When loadGlyphIfPossible succeeds it has inserted into loaded, so the second find returns
    // the new entry.
    if (found == loaded.end() && loadGlyphIfPossible (character))
        found = loaded.find (character);

    return found != loaded.end() ? &found->second : nullptr;
}

float EmbeddedTypeface::spacing (const Glyph& glyph, juce::juce_wchar next) const
{
    // Only the pairs that text holds are looked up: listing every pair of each new character
    // with all the font's characters took most of the time the first text took to lay out.
    auto* face = freeType->face;

    // next is 0 at the end of the text, where there is no pair to kern.
    if (next == 0 || ! FT_HAS_KERNING (face))
        return glyph.advance;

    const auto nextIndex = FT_Get_Char_Index (face, (FT_ULong) next);
    FT_Vector kerning;

    if (nextIndex == 0 || FT_Get_Kerning (face, glyph.index, nextIndex, FT_KERNING_UNSCALED, &kerning) != 0
        || kerning.x == 0)
        return glyph.advance;

    // Unscaled kerning is in font units: an advance of 0.6 with a kerning of -50 at scale 0.001
    // gives 0.55.
    return glyph.advance + (float) kerning.x * freeType->scale();
}

float EmbeddedTypeface::getStringWidth (const juce::String& text)
{
    float x = 0;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        // After getAndAdvance, *t is the following character, or 0 at the end, and spacing takes
        // it as the kerning partner.
        const auto c = t.getAndAdvance();

        // A character this font lacks is measured alone by the fallback, without kerning. The
        // check against this keeps a typeface that is its own fallback from recursing. A character
        // that neither typeface has adds nothing.
        if (auto* glyph = findGlyph (c))
            x += spacing (*glyph, *t);
        else if (auto fallback = getFallbackTypeface(); fallback != nullptr && fallback.get() != this)
            x += fallback->getStringWidth (juce::String::charToString (c));
    }

    return x;
}

void EmbeddedTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    // Glyph numbers are the characters, as the outlines are kept under them.
    xOffsets.add (0);
    // xOffsets starts at 0 and gains one entry per character, so it holds one more entry than
    // glyphs. Each entry is the right edge of the character before it.
    float x = 0;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        float width = 0.0f;
        int glyphNumber = 0;
        const auto c = t.getAndAdvance();

        if (auto* glyph = findGlyph (c))
        {
            width = spacing (*glyph, *t);
            glyphNumber = (int) c;
        }
        else if (auto fallback = getFallbackTypeface(); fallback != nullptr && fallback.get() != this)
        {
            juce::Array<int> subGlyphs;
            juce::Array<float> subOffsets;
            fallback->getGlyphPositions (juce::String::charToString (c), subGlyphs, subOffsets);

            if (subGlyphs.size() > 0)
            {
                glyphNumber = subGlyphs.getFirst();
                // The fallback's offsets also begin at 0, so their second entry is the width of
                // the single character.
                width = subOffsets[1];
            }
        }

        // A character that neither typeface has still takes a slot, as glyph 0 with no width, so
        // glyphs keeps one entry per character.
        x += width;
        glyphs.add (glyphNumber);
        xOffsets.add (x);
    }
}
