/*
 * Reads text into an int as atoi does, clamping values out of range, and formats counts and byte
 * sizes with thousands separators.
 */
#include "core/NumberText.h"

#include <climits>
#include <cstdlib>

int readLeadingInteger (const juce::String& text)
{
    // strtol rather than atoi: the same reading, without undefined behaviour on overflow.
    auto value = std::strtol (text.toRawUTF8(), nullptr, 10);
    // On overflow strtol returns LONG_MAX or LONG_MIN; the clamp brings these into int's range
    // where long is wider.
    return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX, value);
}

juce::String withThousands (juce::int64 value)
{
    auto digits = juce::String (value < 0 ? -value : value);
    juce::String grouped (value < 0 ? "-" : "");

    for (int i = 0; i < digits.length(); ++i)
    {
        // Example: 1234567 has 7 digits; commas go before i = 1 and i = 4, giving 1,234,567.
        if (i > 0 && (digits.length() - i) % 3 == 0)
            grouped << ",";

        grouped << digits[i];
    }

    return grouped;
}

juce::String byteSizeText (juce::int64 bytes)
{
    constexpr juce::int64 kilobyte = 1024, megabyte = 1024 * 1024;

    // Rounds to the nearest unit: 1536 bytes give (1536 + 512) / 1024 = 2 KB.
    if (bytes < megabyte)
        return withThousands ((bytes + kilobyte / 2) / kilobyte) + " KB";

    return withThousands ((bytes + megabyte / 2) / megabyte) + " MB";
}
