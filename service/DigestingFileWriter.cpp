/*
 * Streams appended bytes into a file after a kept prefix, while a second thread feeds the prefix
 * (read back from the file) and then the same bytes into a running digest. append() copies data
 * into one of numBlocks ring blocks. handOverCurrent() puts each full block on both toWrite and
 * toDigest with a user count of two, and the second release() returns it to the free list. The
 * lock and the condition variable guard the three queues, the user counts and ending, while failed
 * is shared atomically. finish() must follow the last append(): it hands over the partial block,
 * sets ending, joins both threads and builds the result.
 */
#include "service/DigestingFileWriter.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Reads the whole file from offset 0 in blockBytes pieces with pread, so the descriptor's own
// position is left alone. An interrupted read is retried, any other read error gives an empty
// string, and reaching the end gives the finished digest.
juce::String RunningDigest::ofFile (int fd)
{
    RunningDigest digest;
    juce::HeapBlock<char> block (DigestingFileWriter::blockBytes);
    off_t offset = 0;

    for (;;)
    {
        const auto n = ::pread (fd, block, DigestingFileWriter::blockBytes, offset);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return {};

        if (n == 0)
            return digest.finish();

        digest.add (block, (size_t) n);
        offset += n;
    }
}

//==============================================================================
DigestingFileWriter::DigestingFileWriter (int fileDescriptor, juce::int64 keptBytes)
    : fd (fileDescriptor), prefixBytes (juce::jmax ((juce::int64) 0, keptBytes)), writeOffset (prefixBytes)
{
    // Every block starts free with size and user count zero, and indices 0 to 3 enter empty in
    // order, so the first four blocks filled are 0, 1, 2, 3.
    for (int i = 0; i < numBlocks; ++i)
    {
        blocks.emplace_back (blockBytes);
        blockSizes.push_back (0);
        users.push_back (0);
        empty.push_back (i);
    }

    // The kept bytes must all be there before anything is written after them: a write past
    // the file's end would fill the gap with zeros, which would then be digested as kept bytes.
    if (struct stat info; prefixBytes > 0)
    {
        if (::fstat (fd, &info) != 0)
            prefixError = errno;
        else if (info.st_size < prefixBytes)
            prefixError = EIO;

        // A prefix that is missing marks the writer failed before the threads start, so append()
        // returns false at once and digestBlocks() skips digestPrefix().
        failed = prefixError != 0;
    }

    // The threads start only after every field above is set, because they read blocks, prefixBytes
    // and prefixError straight away.
    writer = std::thread ([this] { writeBlocks(); });
    digester = std::thread ([this] { digestBlocks(); });
}

DigestingFileWriter::~DigestingFileWriter()
{
    // Joins the threads when the owner never called finish(); destroying a joinable std::thread
    // would terminate the process.
    if (! finished)
        finish();
}

bool DigestingFileWriter::append (const char* data, size_t size)
{
    // Copies at most what is left of the current block each round. For example, 2.5 MiB into an
    // empty ring fills and hands over blocks 0 and 1 and leaves block 2 half used as current.
    while (size > 0 && ! failed)
    {
        if (current < 0)
        {
            std::unique_lock<std::mutex> hold (lock);
            // A failure is noticed here when a thread next releases a block, because both threads
            // keep releasing blocks after failing.
            changed.wait (hold, [this] { return ! empty.empty() || failed; });

            if (failed)
                break;

            current = empty.front();
            empty.pop_front();
            currentUsed = 0;
        }

        const auto n = juce::jmin (size, blockBytes - currentUsed);
        memcpy (blocks[(size_t) current] + currentUsed, data, n);
        currentUsed += n;
        data += n;
        size -= n;

        if (currentUsed == blockBytes)
            handOverCurrent();
    }

    return ! failed;
}

void DigestingFileWriter::handOverCurrent()
{
    // currentUsed keeps blockBytes after a full block was handed over, so finish() can call this
    // with current at -1, and nothing is queued twice.
    if (current < 0)
        return;

    {
        const std::lock_guard<std::mutex> hold (lock);
        blockSizes[(size_t) current] = currentUsed;
        // Two users because the writer and the digester each take the block from their own queue
        // and each calls release() once.
        users[(size_t) current] = 2;
        toWrite.push_back (current);
        toDigest.push_back (current);
    }

    // current is reset outside the lock, as only the appending thread uses it.
    current = -1;
    changed.notify_all();
}

DigestingFileWriter::Result DigestingFileWriter::finish()
{
    if (finished)
        return result;

    finished = true;

    if (currentUsed > 0)
        handOverCurrent();

    {
        const std::lock_guard<std::mutex> hold (lock);
        // ending is set only after the last block is queued, so take() returns -1 only once its
        // queue is drained.
        ending = true;
    }

    changed.notify_all();
    writer.join();
    digester.join();

    // size counts the prefix too, since writeOffset starts at prefixBytes: 3 MiB kept plus 1.5 MiB
    // written gives 4.5 MiB. A prefix error takes precedence over a write error.
    result.written = prefixDigested && writeError == 0 && ! failed;
    result.size = writeOffset;
    result.error = prefixError != 0 ? prefixError : writeError;
    result.digest = result.written ? digest.finish() : juce::String();
    return result;
}

//==============================================================================
int DigestingFileWriter::take (std::deque<int>& queue)
{
    std::unique_lock<std::mutex> hold (lock);
    // Each thread waits on its own queue, but all wake on the one condition variable, and the
    // predicate sends the others back to sleep.
    changed.wait (hold, [this, &queue] { return ! queue.empty() || ending; });

    if (queue.empty())
        return -1;

    const auto index = queue.front();
    queue.pop_front();
    return index;
}

void DigestingFileWriter::release (int index)
{
    {
        const std::lock_guard<std::mutex> hold (lock);

        // The first thread to release a block only decrements the count; the second returns it to
        // the free list and wakes a waiting append().
        if (--users[(size_t) index] > 0)
            return;

        empty.push_back (index);
    }

    changed.notify_all();
}

// Blocks are written in handover order, each at writeOffset, so the file grows contiguously after
// the prefix.
void DigestingFileWriter::writeBlocks()
{
    // After a failure the blocks still go round, so append() never waits for ever.
    for (int index; (index = take (toWrite)) >= 0; release (index))
        if (! failed && ! writeBlock (blocks[(size_t) index], blockSizes[(size_t) index]))
            failed = true;
}

void DigestingFileWriter::digestBlocks()
{
    // The prefix goes into the digest before any appended block, so the digest covers the file
    // from byte 0. A failure here also stops the writer through the shared failed flag.
    prefixDigested = prefixError == 0 && digestPrefix();

    if (! prefixDigested)
        failed = true;

    for (int index; (index = take (toDigest)) >= 0; release (index))
        if (! failed)
            digest.add (blocks[(size_t) index], blockSizes[(size_t) index]);
}

bool DigestingFileWriter::digestPrefix()
{
    juce::HeapBlock<char> block (blockBytes);
    juce::int64 offset = 0;

    while (offset < prefixBytes)
    {
        // wanted is clamped to what remains: 2.5 MiB kept is read as 1 MiB, 1 MiB, then 0.5 MiB.
        const auto wanted = (size_t) juce::jmin ((juce::int64) blockBytes, prefixBytes - offset);
        const auto n = ::pread (fd, block, wanted, (off_t) offset);

        if (n < 0 && errno == EINTR)
            continue;

        // The kept bytes must all be there; a file that shrank meanwhile is no base to go on.
        if (n <= 0)
        {
            prefixError = n < 0 ? errno : EIO;
            return false;
        }

        digest.add (block, (size_t) n);
        offset += n;
    }

    return true;
}

bool DigestingFileWriter::writeBlock (const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::pwrite (fd, data, size, (off_t) writeOffset);

        if (n < 0 && errno == EINTR)
            continue;

        // A write that moves no bytes sets no errno, so it is reported as ENOSPC.
        if (n <= 0)
        {
            writeError = n < 0 ? errno : ENOSPC;
            return false;
        }

        data += n;
        size -= (size_t) n;
        writeOffset += n;
    }

    return true;
}
