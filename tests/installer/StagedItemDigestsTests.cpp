#include <gtest/gtest.h>

#include "installer/StagedItemDigests.h"
#include "tests/TemporaryRoot.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
juce::String md5Text (const juce::String& content)
{
    return juce::MD5 (content.toUTF8()).toHexString();
}
} // namespace

// Items are digested as they are handed over, on a helper, while the caller goes on staging;
// finish() gives them back in order. A digest that does not match ends the work: the install
// fails at that item, and nothing after it is read.
TEST (StagedItemDigests, DigestsInTheOrderGivenAndStopAtTheFirstMismatch)
{
    TemporaryRoot root;
    const auto staging = root.getFolder().getChildFile ("staging");
    staging.getChildFile ("Folder.vst3/Contents").createDirectory();
    staging.getChildFile ("Folder.vst3/Contents/plug").replaceWithText ("plug");

    for (int i = 0; i < 40; ++i)
        staging.getChildFile ("file" + juce::String (i)).replaceWithText ("content " + juce::String (i));

    const auto folder = FolderHandle::open (staging);
    const auto folderExpected = folderDigest (staging.getChildFile ("Folder.vst3")).digest;

    struct Case
    {
        const char* what;
        int mismatchAt; // -1 for none
    };

    for (const auto& c : { Case { "all match", -1 }, Case { "the 25th does not", 25 } })
    {
        SCOPED_TRACE (c.what);
        StagedItemDigests digests;
        digests.add (folder, "Folder.vst3", true, folderExpected);

        for (int i = 0; i < 40; ++i)
        {
            const auto content = "content " + juce::String (i) + (i == c.mismatchAt ? " tampered" : "");
            digests.add (folder, "file" + juce::String (i), false, md5Text (content));

            // Staging takes its time between items: the helper digests meanwhile.
            if (i % 10 == 0)
                juce::Thread::sleep (2);
        }

        const auto made = digests.finish();
        ASSERT_EQ (made.size(), 41u);
        EXPECT_EQ (made[0].digest, folderExpected);

        // Up to the mismatch every item has its digest (the mismatch's own names it); after the
        // one that may have been under way beside it, none was made.
        for (int i = 0; i < 40; ++i)
        {
            const auto& digest = made[(size_t) i + 1].digest;

            if (c.mismatchAt < 0 || i <= c.mismatchAt)
            {
                EXPECT_EQ (digest, md5Text ("content " + juce::String (i))) << i;
            }
            else if (i > c.mismatchAt + 1)
            {
                EXPECT_TRUE (digest.isEmpty()) << i << " was digested after the mismatch";
            }
        }
    }
}
