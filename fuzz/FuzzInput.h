#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

//==============================================================================
/** What the fuzz targets share: the input as a file's bytes or text, and a check of a
    property the program relies on, which stops the run like a crash when it does not hold,
    so that libFuzzer keeps the input that broke it. */
namespace FuzzInput
{
inline juce::MemoryBlock bytes (const uint8_t* data, size_t size)
{
    return { data, size };
}

/** The text of the bytes as a file's text is read: UTF-16 with a byte order mark, UTF-8,
    else Windows-1252. */
inline juce::String text (const uint8_t* data, size_t size)
{
    return juce::String::createStringFromData (data, (int) size);
}

inline void require (bool holds, const char* property, const juce::String& detail = {})
{
    if (holds)
        return;

    std::fprintf (stderr, "\nBroken property: %s\n%s\n", property, detail.toRawUTF8());
    std::abort();
}
} // namespace FuzzInput
