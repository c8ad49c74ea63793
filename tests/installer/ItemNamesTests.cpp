/*
 * Table-driven checks of ItemNames: findTwins reports the first pair of names that would be one
 * item on the volume because they match ignoring case or Unicode composition. findChild looks a
 * wanted name up in an index of folder children; it accepts another composition but not another
 * case, and it refuses when two children collide.
 */
#include <gtest/gtest.h>

#include "installer/ItemNames.h"

namespace
{
// Builds strings from UTF-8 bytes so the composed and decomposed spellings stay distinct inputs.
// The plain const char* constructor of juce::String expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (ItemNames, NamesAreOneOnTheVolumeWhenEqualComposedOrIgnoringCase)
{
    struct Case
    {
        const char* name;
        juce::StringArray names;
        const char *first, *second; // the twins found, or nullptr
    };

    // Exact duplicates are not twins, so only the case and composition rows expect a pair, given
    // in input order as first and second.
    const Case cases[] = {
        { "the same name twice is one item", { "Foo.vst3", "Foo.vst3" }, nullptr, nullptr },
        { "cases", { "Plug.so", "Foo.vst3", "FOO.vst3" }, "Foo.vst3", "FOO.vst3" },
        { "forms", { utf8 ("Caf\xc3\xa9"), utf8 ("Cafe\xcc\x81") }, "Caf\xc3\xa9", "Cafe\xcc\x81" },
        { "form and case at once",
          { utf8 ("\xc3\x89t\xc3\xa9"), utf8 ("e\xcc\x81te\xcc\x81") },
          "\xc3\x89t\xc3\xa9",
          "e\xcc\x81te\xcc\x81" },
        { "other letters are other names",
          { utf8 ("Cafe"), utf8 ("Caf\xc3\xa9"), utf8 ("Caf\xc3\xa8") },
          nullptr,
          nullptr },
    };

    for (auto& c : cases)
    {
        const auto twins = ItemNames::findTwins (c.names);
        ASSERT_EQ (twins.has_value(), c.first != nullptr) << c.name;

        if (twins)
        {
            EXPECT_EQ (twins->first, utf8 (c.first)) << c.name;
            EXPECT_EQ (twins->second, utf8 (c.second)) << c.name;
        }
    }
}

TEST (ItemNames, AChildIsFoundInAnotherFormButNotInAnotherCase)
{
    const auto composed = utf8 ("Caf\xc3\xa9.vst3"), decomposed = utf8 ("Cafe\xcc\x81.vst3");

    struct Case
    {
        const char* name;
        juce::StringArray children;
        juce::String wanted, found;
        bool twins;
    };

    // A child is returned in its own spelling. A match in case only gives an empty string. In the
    // last row both children match the wanted name, so findChild returns empty and fills twins.
    const Case cases[] = {
        { "the decomposed form of a composed name", { "Other", decomposed }, composed, decomposed, false },
        { "the composed form of a decomposed name", { composed }, decomposed, composed, false },
        { "another case is another item", { utf8 ("CAFE\xcc\x81.vst3") }, composed, {}, false },
        { "two children that are one name take neither",
          { decomposed, utf8 ("cafe\xcc\x81.VST3") },
          composed,
          {},
          true },
    };

    for (auto& c : cases)
    {
        // Out parameter that stays empty unless findChild meets two children that are one name.
        ItemNames::Twins twins;
        EXPECT_EQ (ItemNames::findChild (ItemNames::indexOf (c.children), c.wanted, twins), c.found) << c.name;
        EXPECT_EQ (twins.has_value(), c.twins) << c.name;
    }
}
