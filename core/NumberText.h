#pragma once

#include <juce_core/juce_core.h>

/** A decimal number read as C's atoi() reads it: leading blanks, a sign, digits up to the first
    other character; 0 when there is none, and the nearest int for a number out of range. */
int readLeadingInteger (const juce::String& text);

/** A whole number with a comma between each group of three digits: "1,024". */
juce::String withThousands (juce::int64 value);

/** A size in bytes as a person reads it: "412 KB" below a megabyte, "1,024 MB" above. */
juce::String byteSizeText (juce::int64 bytes);
