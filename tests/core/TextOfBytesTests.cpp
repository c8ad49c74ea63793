#include <gtest/gtest.h>

#include "core/TextOfBytes.h"

#include <cstring>

TEST (TextOfBytes, ReadsTheBytesAsAFilesTextIsReadAndNeverBeyondThem)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        juce::String text;
    };

    const Case cases[] = {
        { "nothing", {}, {} },
        // The framework's own conversion read the byte after a lone mark.
        { "only a UTF-8 mark", { 0xef, 0xbb, 0xbf }, {} },
        { "a UTF-8 mark and text", { 0xef, 0xbb, 0xbf, 'a' }, "a" },
        { "UTF-8", { 'C', 'a', 'f', 0xc3, 0xa9 }, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) },
        { "not UTF-8, so Windows-1252",
          { 'C', 'a', 'f', 0xe9 },
          juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) },
        { "UTF-16 with its mark", { 0xff, 0xfe, 'a', 0, 'b', 0 }, "ab" },
        { "a zero byte ends the text", { 'a', 0, 'b' }, "a" },
        // Forms the framework kept as they were and then copied past the end of its strings;
        // an overlong "/" must not become a separator either. They are no UTF-8.
        { "an overlong form",
          { ' ', 0xf0, 0x89, 0x9a, 0x8d },
          juce::String (juce::CharPointer_UTF8 (" \xc3\xb0\xe2\x80\xb0\xc5\xa1\x07")) },
        { "an overlong slash",
          { '.', '.', 0xc0, 0xaf, '.', '.' },
          juce::String (juce::CharPointer_UTF8 ("..\xc3\x80\xc2\xaf..")) },
        { "a surrogate", { 0xed, 0xa0, 0x80 }, juce::String (juce::CharPointer_UTF8 ("\xc3\xad\xc2\xa0\xe2\x82\xac")) },
        { "beyond U+10FFFF",
          { 0xf4, 0x90, 0x80, 0x80 },
          juce::String (juce::CharPointer_UTF8 ("\xc3\xb4\x07\xe2\x82\xac\xe2\x82\xac")) },
    };

    for (auto& c : cases)
    {
        // Exactly as large as the bytes, so that a sanitized build sees any read beyond them.
        std::unique_ptr<unsigned char[]> exact (new unsigned char[c.bytes.size()]);
        std::copy (c.bytes.begin(), c.bytes.end(), exact.get());
        const auto text = textOfBytes (exact.get(), c.bytes.size());
        EXPECT_EQ (text, c.text) << c.name;

        // Stored as long as it measures, so that copies of it stay inside their memory.
        EXPECT_EQ (std::strlen (text.toRawUTF8()), text.getNumBytesAsUTF8()) << c.name;
        EXPECT_EQ (text.substring (1), c.text.substring (1)) << c.name;
    }
}
