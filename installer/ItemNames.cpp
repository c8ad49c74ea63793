#include "installer/ItemNames.h"

#include "core/RuntimeLibrary.h"

#include <glib.h>

#include <map>

namespace
{
/** GLib's Unicode functions, opened on the first name compared: only installs compare names. */
struct GlibLibrary : RuntimeLibrary
{
    static const GlibLibrary& get() { return openOnce<GlibLibrary>(); }

    decltype (&::g_utf8_normalize) normalize = nullptr;
    decltype (&::g_utf8_casefold) casefold = nullptr;
    decltype (&::g_free) free = nullptr;

private:
    friend class RuntimeLibrary;
    GlibLibrary() : RuntimeLibrary (MFM_GLIB_SONAME)
    {
        find (normalize, "g_utf8_normalize");
        find (casefold, "g_utf8_casefold");
        find (free, "g_free");
    }
};

/** A GLib string as a juce::String, freed; empty for a null result (invalid UTF-8). */
std::optional<juce::String> takeGlibString (gchar* text)
{
    if (text == nullptr)
        return std::nullopt;

    const juce::String result { juce::CharPointer_UTF8 (text) };
    GlibLibrary::get().free (text);
    return result;
}
} // namespace

namespace ItemNames
{
juce::String composed (const juce::String& name)
{
    // Without the library names are compared as they are.
    const auto& glib = GlibLibrary::get();

    if (! glib.isOpen())
        return name;

    return takeGlibString (glib.normalize (name.toRawUTF8(), -1, G_NORMALIZE_NFC)).value_or (name);
}

juce::String folded (const juce::String& name)
{
    const auto nfc = composed (name);

    // Folding may leave a decomposed character: composed once more, every key has one form.
    if (const auto& glib = GlibLibrary::get(); ! glib.isOpen())
        return nfc.toLowerCase();
    else if (auto caseFolded = takeGlibString (glib.casefold (nfc.toRawUTF8(), -1)))
        return composed (*caseFolded);

    return nfc;
}

Twins findTwins (const juce::StringArray& names)
{
    std::map<juce::String, juce::String> byKey;

    for (auto& name : names)
    {
        const auto [found, isNew] = byKey.emplace (folded (name), name);

        // The same name twice is one item, not two.
        if (! isNew && found->second != name)
            return std::make_pair (found->second, name);
    }

    return std::nullopt;
}

FolderIndex indexOf (const juce::StringArray& children)
{
    FolderIndex index;

    for (auto& child : children)
        index[folded (child)].add (child);

    return index;
}

juce::String findChild (const FolderIndex& children, const juce::String& name, Twins& twins)
{
    const auto found = children.find (folded (name));

    if (found == children.end())
        return {};

    const auto& alike = found->second;

    if (alike.size() > 1)
    {
        twins = std::make_pair (alike[0], alike[1]);
        return {};
    }

    // Only the form may differ: a name that differs in case is another item's.
    return composed (alike[0]) == composed (name) ? alike[0] : juce::String();
}
} // namespace ItemNames
