#pragma once

#include "core/TextOfBytes.h"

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

/** The text of the bytes as the program reads a file's or an answer's text. */
inline juce::String text (const uint8_t* data, size_t size)
{
    return textOfBytes (data, size);
}

inline void require (bool holds, const char* property, const juce::String& detail = {})
{
    if (holds)
        return;

    std::fprintf (stderr, "\nBroken property: %s\n%s\n", property, detail.toRawUTF8());
    std::abort();
}
} // namespace FuzzInput
