#pragma once

#include <juce_core/juce_core.h>

/** A decimal number read as C's atoi() reads it: leading blanks, a sign, digits up to the first
    other character; 0 when there is none, and the nearest int for a number out of range. */
int readLeadingInteger (const juce::String& text);
