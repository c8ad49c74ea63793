#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The text of bytes that came from outside: a file, an answer, another program's output, a
    command line. UTF-16 with its byte order mark; else UTF-8 (a UTF-8 mark is dropped) when
    the bytes are well-formed UTF-8 in its shortest form; else Windows-1252. A zero byte ends
    the text.

    The framework's own conversion also takes overlong and surrogate forms for UTF-8 and keeps
    them as they are; its strings then measure such a character shorter than it is stored and
    write past their end when copied. It also reads a byte beyond bytes that hold nothing but
    a UTF-8 mark. Every outside text goes through this conversion instead. */
juce::String textOfBytes (const void* data, size_t size);

inline juce::String textOfBytes (const juce::MemoryBlock& bytes)
{
    return textOfBytes (bytes.getData(), bytes.getSize());
}
