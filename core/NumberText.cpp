#include "core/NumberText.h"

#include <climits>
#include <cstdlib>

int readLeadingInteger (const juce::String& text)
{
    // strtol rather than atoi: the same reading, without undefined behaviour on overflow.
    auto value = std::strtol (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX, value);
}
