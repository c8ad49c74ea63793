#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The text of bytes that were read from a file or the network, as the framework reads a
    file's text: UTF-16 with its byte order mark, else UTF-8 (a UTF-8 mark is dropped), else
    Windows-1252. The framework's own conversion reads one byte beyond bytes that hold
    nothing but a UTF-8 mark, so the bytes are given a terminating zero first. */
inline juce::String textOfBytes (const void* data, size_t size)
{
    juce::MemoryBlock terminated (data, size);
    terminated.append ("\0\0\0\0", 4);
    return juce::String::createStringFromData (terminated.getData(), (int) size);
}

inline juce::String textOfBytes (const juce::MemoryBlock& bytes)
{
    return textOfBytes (bytes.getData(), bytes.getSize());
}
