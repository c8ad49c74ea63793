#include <gtest/gtest.h>

#include <juce_cryptography/juce_cryptography.h>

#include "service/DigestingFileWriter.h"
#include "tests/TemporaryRoot.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random (seed).fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

/** An open file, closed with the object. */
struct OpenFile
{
    OpenFile (const juce::File& file, int flags) : fd (::open (file.getFullPathName().toRawUTF8(), flags, 0600)) {}
    ~OpenFile() { ::close (fd); }
    int fd;
};

constexpr size_t block = DigestingFileWriter::blockBytes;
} // namespace

TEST (DigestingFileWriter, WritesAndDigestsEveryPieceAfterTheKeptBytes)
{
    TemporaryRoot root;

    struct Case
    {
        size_t kept;
        std::vector<size_t> pieces;
    };

    // Pieces that end inside, at and just after a block; more than the whole ring in one go,
    // so the caller waits for the writer; kept bytes longer than a block.
    const Case cases[] = {
        { 0, {} },
        { 0, { 1 } },
        { 0, { block - 1, 1, 1 } },
        { 5, { block * (DigestingFileWriter::numBlocks + 2) + 3 } },
        { block + 7, { 100, 2 * block, 13 } },
        { 3 * block, {} },
    };

    int n = 0;

    for (auto& c : cases)
    {
        auto total = c.kept;
        for (auto piece : c.pieces)
            total += piece;

        const auto bytes = randomBytes (total, ++n);
        auto file = root.getFolder().getChildFile ("download" + juce::String (n));
        if (c.kept > 0)
            file.replaceWithData (bytes.getData(), c.kept);
        else
            file.create();

        DigestingFileWriter::Result result;

        {
            OpenFile out (file, O_RDWR);
            DigestingFileWriter writer (out.fd, (juce::int64) c.kept);
            auto offset = c.kept;

            for (auto piece : c.pieces)
            {
                EXPECT_TRUE (writer.append (static_cast<const char*> (bytes.getData()) + offset, piece));
                offset += piece;
            }

            result = writer.finish();
        }

        EXPECT_TRUE (result.written) << n;
        EXPECT_EQ (result.size, (juce::int64) total) << n;
        EXPECT_EQ (result.digest, juce::MD5 (bytes).toHexString()) << n;

        juce::MemoryBlock written;
        file.loadFileAsData (written);
        EXPECT_TRUE (written == bytes) << n;
    }
}

TEST (DigestingFileWriter, AFailedWriteOrMissingKeptBytesAreReportedWithoutHanging)
{
    TemporaryRoot root;
    const auto bytes = randomBytes (block * (DigestingFileWriter::numBlocks + 3), 9);

    // Every write into /dev/full fails; the caller learns it and is never left waiting.
    {
        OpenFile full (juce::File ("/dev/full"), O_WRONLY);
        ASSERT_GE (full.fd, 0);
        DigestingFileWriter writer (full.fd, 0);
        bool accepted = true;

        for (size_t offset = 0; offset < bytes.getSize() && accepted; offset += 4096)
            accepted = writer.append (static_cast<const char*> (bytes.getData()) + offset, 4096);

        auto result = writer.finish();
        EXPECT_FALSE (result.written);
        EXPECT_EQ (result.digest, "");
    }

    // Kept bytes that are not all there: the file is no base to continue.
    {
        auto file = root.getFolder().getChildFile ("short");
        file.replaceWithData (bytes.getData(), 100);
        OpenFile out (file, O_RDWR);
        DigestingFileWriter writer (out.fd, 200);
        writer.append (static_cast<const char*> (bytes.getData()) + 200, 10);

        auto result = writer.finish();
        EXPECT_FALSE (result.written);
        EXPECT_EQ (result.digest, "");
    }
}
