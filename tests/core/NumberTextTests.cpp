/*
 * Checks that readLeadingInteger skips leading blanks, takes one sign, stops at the first
 * non-digit and clamps overflow to INT_MAX or INT_MIN.
 */
#include <climits>
#include <gtest/gtest.h>

#include "core/NumberText.h"

TEST (ReadLeadingInteger, ReadsAsAtoiDoesAndClampsWhatOverflows)
{
    // "0x1F" gives 0 because reading stops at the x.
    const std::pair<const char*, int> cases[] = {
        { "57", 57 },
        { "  42abc", 42 },
        { "-3", -3 },
        { "+8", 8 },
        { "", 0 },
        { "r57", 0 },
        { "12 34", 12 },
        { "0x1F", 0 },
        { "99999999999999999999", INT_MAX },
        { "-99999999999999999999", INT_MIN },
    };

    // The input text is streamed so a failure names its case.
    for (auto& [text, expected] : cases)
        EXPECT_EQ (readLeadingInteger (text), expected) << text;
}
