#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    What a person would see wrong in a laid-out panel, found from where its controls are and
    what they draw, not from the numbers of its layout: a visible control outside the panel (or
    outside the part of it the control belongs on), two visible controls drawn on top of one
    another, a text that is cut short, squeezed, or drawn past its control's edges.
*/
namespace LayoutCheck
{
/** Records every glyph drawn, where it lands and how much it was squeezed. Coordinates are those
    of the component painted first, so only controls that draw their text themselves (labels
    and buttons) are read with it. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        juce::juce_wchar character; // the program's typefaces number their glyphs by character
        juce::Rectangle<float> bounds;
        float horizontalScale;
    };

    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        juce::Path outline;

        if (auto typeface = font.getTypefacePtr())
            typeface->getOutlineForGlyph (glyphNumber, outline);

        const auto toPlace =
            juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                .followedBy (transform);
        glyphs.push_back (
            { (juce::juce_wchar) glyphNumber, outline.getBoundsTransformed (toPlace), font.getHorizontalScale() });

        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<Glyph> glyphs;
};

/** The text a control shows: a label's or a text, toggle or link button's; empty for other
    controls (an image button's text is only its name). */
inline juce::String textOf (const juce::Component& control)
{
    if (auto* label = dynamic_cast<const juce::Label*> (&control))
        return label->getText();

    if (dynamic_cast<const juce::TextButton*> (&control) != nullptr
        || dynamic_cast<const juce::ToggleButton*> (&control) != nullptr
        || dynamic_cast<const juce::HyperlinkButton*> (&control) != nullptr)
        return static_cast<const juce::Button&> (control).getButtonText();

    return {};
}

/** How a problem names a control: by its text, else by its component name. */
inline juce::String describe (const juce::Component& control)
{
    const auto text = textOf (control);
    return "'" + (text.isNotEmpty() ? text : control.getName()) + "'";
}

/** The glyphs the control draws as it is now, in its own coordinates. */
inline std::vector<GlyphRecorder::Glyph> drawnGlyphs (juce::Component& control)
{
    if (control.getWidth() <= 0 || control.getHeight() <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, control.getWidth(), control.getHeight(), true);
    GlyphRecorder recorder (image);
    juce::Graphics g (recorder);
    control.paintEntireComponent (g, true);
    return recorder.glyphs;
}

/** The characters the component and its children draw, in the order drawn; spaces and line
    breaks draw no glyph, so they are not among them. */
inline juce::String drawnText (juce::Component& component)
{
    juce::String drawn;

    for (auto& glyph : drawnGlyphs (component))
        drawn += juce::String::charToString (glyph.character);

    return drawn;
}

/** Why the control's text does not show whole as it is drawn now, or nothing when it does. */
inline juce::String textProblem (juce::Component& control)
{
    const auto text = textOf (control).removeCharacters (" \t\r\n");

    if (text.isEmpty())
        return {};

    juce::String drawn;
    const auto bounds = control.getLocalBounds().toFloat().expanded (0.5f);

    for (auto& glyph : drawnGlyphs (control))
    {
        drawn += juce::String::charToString (glyph.character);

        if (glyph.horizontalScale < 0.999f)
            return describe (control) + " is squeezed to fit its " + juce::String (control.getWidth()) + " pixels";

        if (! bounds.contains (glyph.bounds))
            return describe (control) + " is drawn past its edges (" + juce::String::charToString (glyph.character)
                   + " at " + glyph.bounds.toString() + " in " + control.getLocalBounds().toString() + ")";
    }

    if (drawn != text)
        return describe (control) + " shows only '" + drawn + "'";

    return {};
}

/** Where the control shows anything, in its parent: a label with neither background nor
    outline shows only its text, any other control its whole box. */
inline juce::Rectangle<int> shownArea (juce::Component& control)
{
    auto* label = dynamic_cast<juce::Label*> (&control);

    if (label == nullptr || ! label->findColour (juce::Label::backgroundColourId).isTransparent()
        || ! label->findColour (juce::Label::outlineColourId).isTransparent())
        return control.getBounds();

    juce::Rectangle<float> text;

    for (auto& glyph : drawnGlyphs (control))
        text = text.isEmpty() ? glyph.bounds : text.getUnion (glyph.bounds);

    return text.getSmallestIntegerContainer() + control.getPosition();
}

/** Everything a person would see wrong among the panel's visible controls, one line each;
    empty when nothing is. Each must lie inside the area (the whole panel when it is empty);
    the covering ones (an overlay over everything) may lie over the others. */
inline juce::String problems (juce::Component& panel, juce::Rectangle<int> area = {},
                              std::initializer_list<const juce::Component*> covering = {})
{
    if (area.isEmpty())
        area = panel.getLocalBounds();

    juce::Array<juce::Component*> controls;

    for (auto* child : panel.getChildren())
        if (child->isVisible())
            controls.add (child);

    juce::StringArray found;

    for (int i = 0; i < controls.size(); ++i)
    {
        auto& control = *controls[i];
        const auto bounds = control.getBounds();

        if (bounds.isEmpty())
            found.add (describe (control) + " has no size: " + bounds.toString());
        else if (! area.contains (bounds))
            found.add (describe (control) + " at " + bounds.toString() + " lies outside " + area.toString());

        for (int j = i + 1; j < controls.size(); ++j)
            if (shownArea (control).intersects (shownArea (*controls[j]))
                && std::find (covering.begin(), covering.end(), &control) == covering.end()
                && std::find (covering.begin(), covering.end(), controls[j]) == covering.end())
                found.add (describe (control) + " and " + describe (*controls[j]) + " overlap");

        if (auto why = textProblem (control); why.isNotEmpty())
            found.add (why);
    }

    return found.joinIntoString ("\n");
}

/** Reading order, by what the controls show: the first lies wholly left of, or wholly above,
    the second. */
inline bool leftOf (juce::Component& a, juce::Component& b)
{
    return shownArea (a).getRight() <= shownArea (b).getX();
}

inline bool above (juce::Component& a, juce::Component& b)
{
    return shownArea (a).getBottom() <= shownArea (b).getY();
}

/** Both sit on one line: the middle of each lies within the height of the other. */
inline bool onOneLine (juce::Component& a, juce::Component& b)
{
    const auto first = shownArea (a), second = shownArea (b);
    return first.getY() <= second.getCentreY() && second.getCentreY() < first.getBottom()
           && second.getY() <= first.getCentreY() && first.getCentreY() < second.getBottom();
}
} // namespace LayoutCheck
