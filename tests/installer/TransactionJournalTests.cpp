// The transaction journal is appended to as the transaction goes, and read back at the next
// start exactly as it was written, whatever the names hold and wherever a kill cut it short.

#include "installer/TransactionJournal.h"
#include "tests/TemporaryRoot.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <sys/stat.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

ino_t inodeOf (const juce::File& file)
{
    struct stat info
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_ino;
}

std::optional<TransactionJournal::Contents> parseText (const juce::String& text)
{
    juce::String error;
    return TransactionJournal::parse (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), error);
}
} // namespace

TEST (TransactionJournalTest, GrowsByAppendingAndReadsBackEveryItemAndMove)
{
    TemporaryRoot root;
    const auto file = root.folders().machineDataFolder.getChildFile (TransactionJournal::fileNameFor ("VPLR"));

    // Names may hold what the journal uses to separate its fields and lines.
    const juce::String base = root.getFolder().getFullPathName() + "/Plug\tIns %41\nhere";
    const juce::String names[] = { "Plain.so", "Tab\tand%25.vst3", "Line\r\nend.clap" };

    StagedPlacement placement ("VPLR");
    TransactionJournal journal (TransactionJournal::Kind::install, "VPLR", "58");
    journal.addBase (base);
    ASSERT_TRUE (journal.write (placement));
    const auto plan = bytesOf (file);
    const auto inode = inodeOf (file);

    for (auto& name : names)
    {
        placement.addItem (base, "Sub/" + name, name, name.endsWith (".vst3"), true);
        ASSERT_TRUE (journal.write (placement));
    }

    auto& items = placement.getItems();
    items[1].movedAside = true;
    ASSERT_TRUE (journal.noteProgress (placement, 1));
    items[1].placed = true;
    items[1].madeFolder = "Sub";
    ASSERT_TRUE (journal.noteProgress (placement, 1));
    const juce::MemoryBlock record ("record", 6);
    journal.setRecord (root.getFolder().getChildFile ("VPLR.inst"), record);
    ASSERT_TRUE (journal.write (placement) && journal.sync());

    // Nothing written before is rewritten: the file only grew.
    const auto whole = bytesOf (file);
    EXPECT_EQ (inodeOf (file), inode);
    ASSERT_GT (whole.getSize(), plan.getSize());
    EXPECT_EQ (std::memcmp (whole.getData(), plan.getData(), plan.getSize()), 0);

    juce::String error;
    const auto read = TransactionJournal::parse (whole, error);
    ASSERT_TRUE (read.has_value()) << error;
    EXPECT_EQ (read->productCode, "VPLR");
    EXPECT_EQ (read->revision, "58");
    EXPECT_EQ (read->bases, juce::StringArray (base));
    EXPECT_EQ (read->recordPath, root.getFolder().getChildFile ("VPLR.inst").getFullPathName());
    EXPECT_EQ (read->recordDigest, juce::MD5 (record).toHexString());
    ASSERT_EQ (read->items.size(), items.size());

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& got = read->items[i];
        const auto& wanted = items[i];
        EXPECT_EQ (got.destination(), wanted.destination());
        EXPECT_EQ (got.stagedName, wanted.stagedName);
        EXPECT_EQ (got.asideName, wanted.asideName);
        EXPECT_EQ (got.isFolder, wanted.isFolder);
        EXPECT_EQ (std::make_tuple (got.movedAside, got.placed, got.madeFolder),
                   std::make_tuple (wanted.movedAside, wanted.placed, wanted.madeFolder))
            << i;
    }

    journal.remove();
    EXPECT_FALSE (file.exists());
}

TEST (TransactionJournalTest, ALineCutShortIsTheMoveNotNotedAndAnythingElseUnknownIsNoJournal)
{
    const juce::String start = "MFM-journal\t2\nT\tinstall\tVPLR\t58\nB\t/b\nI\t0\t/b\t\tA.so\t0\t1\t0\t0.old\n";

    // A kill in the middle of an append leaves the last line without its end.
    const auto cut = parseText (start + "S\t0\t1\t1");
    ASSERT_TRUE (cut.has_value());
    ASSERT_EQ (cut->items.size(), 1u);
    EXPECT_FALSE (cut->items[0].movedAside || cut->items[0].placed);

    const auto whole = parseText (start + "S\t0\t1\t1\t\n");
    ASSERT_TRUE (whole.has_value());
    EXPECT_TRUE (whole->items[0].movedAside && whole->items[0].placed);

    // A later line for an item replaces it; one that skips ahead, or that is not understood,
    // makes the whole journal unreadable rather than half followed.
    const struct
    {
        const char* name;
        juce::String text;
    } refused[] = {
        { "progress of an item never named", start + "S\t1\t1\t1\t\n" },
        { "an item that skips ahead", start + "I\t2\t/b\t\tB.so\t0\t1\t2\t2.old\n" },
        { "a field too few", start + "S\t0\t1\n" },
        { "a line of another kind", start + "X\t0\n" },
        { "another format", "MFM-journal\t3\nT\tinstall\tVPLR\t58\n" },
        { "no product", "MFM-journal\t2\nB\t/b\n" },
        { "nothing", "" },
    };

    for (auto& c : refused)
        EXPECT_FALSE (parseText (c.text).has_value()) << c.name;

    // Bytes that are no text, a multi-byte character cut at a field's end among them.
    const char notText[] = "MFM-journal\t2\nT\tinstall\tVPLR\t58\nB\t/b\xde\xdf\t\n";
    juce::String error;
    EXPECT_FALSE (TransactionJournal::parse (juce::MemoryBlock (notText, sizeof (notText) - 1), error).has_value());

    // A journal an earlier release wrote, whole and as XML, is still recovered.
    const auto earlier =
        parseText ("<Journal kind=\"uninstall\" product=\"VPLR\" revision=\"57\" record=\"/r\" recordDigest=\"d\" "
                   "recordDigestBefore=\"e\"><Base folder=\"/b\"/><Item base=\"/b\" parentPath=\"\" name=\"A.so\" "
                   "isFolder=\"0\" hasNewItem=\"0\" stagedName=\"0\" asideName=\"0.old\" movedAside=\"1\" placed=\"0\" "
                   "madeFolder=\"\"/></Journal>");
    ASSERT_TRUE (earlier.has_value());
    EXPECT_EQ (earlier->kind, TransactionJournal::Kind::uninstall);
    ASSERT_EQ (earlier->items.size(), 1u);
    EXPECT_TRUE (earlier->items[0].movedAside);
}
