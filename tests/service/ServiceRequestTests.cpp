/*
 * Table tests for two static helpers of ServiceRequest. tokenise splits an answer on runs of
 * spaces, tabs and line breaks, keeping a double-quoted stretch, quotes included, as one token.
 * isTimeAnswer accepts only a non-empty string of decimal digits.
 */
#include <gtest/gtest.h>

#include "service/ServiceRequest.h"

TEST (ServiceAnswerTokens, SeparatorRunsAndQuotedStretches)
{
    struct Case
    {
        const char* answer;
        juce::StringArray tokens;
    };

    const Case cases[] = {
        { "57 0 abc https://h/x.dmg", { "57", "0", "abc", "https://h/x.dmg" } },
        { "  57 \r\n\t 0\n\nabc\t\thttps://h/x.dmg\r\n", { "57", "0", "abc", "https://h/x.dmg" } },
        { "57 \"two words\" abc url", { "57", "\"two words\"", "abc", "url" } },
        { "57 \"a\tb\nc\" d", { "57", "\"a\tb\nc\"", "d" } },
        { "", {} },
        { " \r\n\t ", {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (ServiceRequest::tokenise (c.answer), c.tokens) << c.answer;
}

TEST (ServiceAnswerTokens, OnlyDigitsAreATime)
{
    // A trailing newline, a leading space, a minus sign or a decimal point each make the answer
    // not a time.
    const std::pair<const char*, bool> cases[] = {
        { "1796000000", true }, { "0", true },     { "1796000000\n", false },
        { "", false },          { " 17", false },  { "<html><body>500</body></html>", false },
        { "-5", false },        { "17.5", false },
    };

    for (auto& [answer, isTime] : cases)
        EXPECT_EQ (ServiceRequest::isTimeAnswer (answer), isTime) << answer;
}
