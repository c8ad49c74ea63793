#include "service/DigestingFileWriter.h"

#include <cerrno>
#include <unistd.h>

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
    : fd (fileDescriptor), prefixBytes (juce::jmax ((juce::int64) 0, keptBytes))
{
    for (int i = 0; i < numBlocks; ++i)
    {
        blocks.emplace_back (blockBytes);
        blockSizes.push_back (0);
        empty.push_back (i);
    }

    thread = std::thread ([this] { run(); });
}

DigestingFileWriter::~DigestingFileWriter()
{
    if (! finished)
        finish();
}

bool DigestingFileWriter::append (const char* data, size_t size)
{
    while (size > 0 && ! failed)
    {
        if (current < 0)
        {
            std::unique_lock<std::mutex> hold (lock);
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
    if (current < 0)
        return;

    {
        const std::lock_guard<std::mutex> hold (lock);
        blockSizes[(size_t) current] = currentUsed;
        filled.push_back (current);
    }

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
        ending = true;
    }

    changed.notify_all();
    thread.join();
    return result;
}

//==============================================================================
void DigestingFileWriter::run()
{
    bool ok = digestPrefix();
    writeOffset = prefixBytes;

    if (! ok)
        failed = true;

    for (;;)
    {
        int index = -1;

        {
            std::unique_lock<std::mutex> hold (lock);
            changed.wait (hold, [this] { return ! filled.empty() || ending; });

            if (filled.empty())
                break;

            index = filled.front();
            filled.pop_front();
        }

        // After a failure the blocks still go round, so append() never waits for ever.
        if (ok)
            ok = writeBlock (blocks[(size_t) index], blockSizes[(size_t) index]);

        if (! ok)
            failed = true;

        {
            const std::lock_guard<std::mutex> hold (lock);
            empty.push_back (index);
        }

        changed.notify_all();
    }

    result.written = ok;
    result.size = writeOffset;
    result.digest = ok ? digest.finish() : juce::String();
}

bool DigestingFileWriter::digestPrefix()
{
    juce::HeapBlock<char> block (blockBytes);
    juce::int64 offset = 0;

    while (offset < prefixBytes)
    {
        const auto wanted = (size_t) juce::jmin ((juce::int64) blockBytes, prefixBytes - offset);
        const auto n = ::pread (fd, block, wanted, (off_t) offset);

        if (n < 0 && errno == EINTR)
            continue;

        // The kept bytes must all be there; a file that shrank meanwhile is no base to go on.
        if (n <= 0)
        {
            result.error = n < 0 ? errno : EIO;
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

        if (n <= 0)
        {
            result.error = n < 0 ? errno : ENOSPC;
            return false;
        }

        digest.add (data, (size_t) n);
        data += n;
        size -= (size_t) n;
        writeOffset += n;
    }

    return true;
}
