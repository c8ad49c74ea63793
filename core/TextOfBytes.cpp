#include "core/TextOfBytes.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace
{
/** The length of the well-formed UTF-8 sequence at the start of the bytes, 0 for none. */
size_t sequenceLength (const juce::uint8* p, size_t available)
{
    const auto first = p[0];

    if (first < 0x80)
        return 1;

    auto continues = [&] (size_t i, juce::uint8 low = 0x80, juce::uint8 high = 0xbf)
    { return i < available && p[i] >= low && p[i] <= high; };

    if (first >= 0xc2 && first <= 0xdf)
        return continues (1) ? 2 : 0;

    if (first >= 0xe0 && first <= 0xef)
    {
        // No overlong form (E0 below A0) and no surrogate (ED above 9F).
        const auto low = first == 0xe0 ? 0xa0 : 0x80;
        const auto high = first == 0xed ? 0x9f : 0xbf;
        return continues (1, (juce::uint8) low, (juce::uint8) high) && continues (2) ? 3 : 0;
    }

    if (first >= 0xf0 && first <= 0xf4)
    {
        // No overlong form (F0 below 90) and nothing beyond U+10FFFF (F4 above 8F).
        const auto low = first == 0xf0 ? 0x90 : 0x80;
        const auto high = first == 0xf4 ? 0x8f : 0xbf;
        return continues (1, (juce::uint8) low, (juce::uint8) high) && continues (2) && continues (3) ? 4 : 0;
    }

    return 0;
}

bool isShortestFormUtf8 (const juce::uint8* p, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto length = sequenceLength (p + i, size - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

juce::String fromWindows1252 (const juce::uint8* p, size_t size)
{
    std::vector<juce::juce_wchar> characters;
    characters.reserve (size + 1);

    for (size_t i = 0; i < size; ++i)
        characters.push_back (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (p[i]));

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}
} // namespace

juce::String textOfBytes (const void* data, size_t size)
{
    auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr || size == 0)
        return {};

    // UTF-16: the framework writes every unit as a character of its own, each in its shortest form.
    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        juce::MemoryBlock terminated (data, size);
        terminated.append ("\0\0\0\0", 4);
        return juce::String::createStringFromData (terminated.getData(), (int) juce::jmin (size, (size_t) INT_MAX));
    }

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }

    size = (size_t) (std::find (bytes, bytes + size, (juce::uint8) 0) - bytes);

    if (isShortestFormUtf8 (bytes, size))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes),
                                       (int) juce::jmin (size, (size_t) INT_MAX));

    return fromWindows1252 (bytes, size);
}
