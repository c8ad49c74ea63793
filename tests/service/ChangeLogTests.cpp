#include <gtest/gtest.h>

#include "service/ChangeLog.h"

namespace
{
juce::String describe (const ChangeLogEntry& e)
{
    return juce::String (e.revision) + "|" + e.date + "|" + e.operatingSystem + "|" + e.kind + "|" + e.text;
}

juce::StringArray parse (const juce::String& text)
{
    juce::StringArray described;
    for (auto& e : parseChangeLog (text))
        described.add (describe (e));
    return described;
}
} // namespace

TEST (ChangeLogText, HeaderLinesApplyToTheEntriesThatFollow)
{
    auto text = "  - revision: 42\n"
                "- date: 2026-11-30 \r\n"
                "\tproduct - operating system: OSX\r"
                "fix crash when the window closes\n"
                "  new    wider meters   \n";

    EXPECT_EQ (parse (text), (juce::StringArray { "42|2026-11-30|OSX|fix|crash when the window closes",
                                                  "42|2026-11-30|OSX|new|wider meters" }));
}

TEST (ChangeLogText, LineRules)
{
    struct Case
    {
        const char* text;
        juce::StringArray entries;
    };

    const Case cases[] = {
        // Entries before any header carry empty values.
        { "change default preset", { "0|||change|default preset" } },
        { "remove old skin\n- revision: 9\nfix x", { "0|||remove|old skin", "9|||fix|x" } },
        // The words are case-sensitive and need their trailing space.
        { "Fix upper case\nFIX shout\nfix: colon\nfixed word\nnew\nchangelog entry", {} },
        // The revision is the number at the very end of the line.
        { "- revision: -7\nfix a", { "-7|||fix|a" } },
        { "- revision: 7a\nfix a", { "0|||fix|a" } },
        { "- revision: r12 build 13\nfix a", { "13|||fix|a" } },
        { "- revision: 99999999999999999999\nfix a", { "2147483647|||fix|a" } },
        // A later header replaces only its own value; the text after the last marker counts.
        { "- revision: 5\n- date: a - date: b\nfix a\n- revision: 6\nnew b", { "5|b||fix|a", "6|b||new|b" } },
        // One line may be a header and an entry at once.
        { "fix - revision: 3", { "3|||fix|- revision: 3" } },
        { "", {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (parse (c.text), c.entries) << c.text;
}
