#include <gtest/gtest.h>

#include "core/TextOfBytes.h"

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
    };

    for (auto& c : cases)
    {
        // Exactly as large as the bytes, so that a sanitized build sees any read beyond them.
        std::unique_ptr<unsigned char[]> exact (new unsigned char[c.bytes.size()]);
        std::copy (c.bytes.begin(), c.bytes.end(), exact.get());
        EXPECT_EQ (textOfBytes (exact.get(), c.bytes.size()), c.text) << c.name;
    }
}
