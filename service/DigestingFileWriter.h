#pragma once

#include "service/RunningDigest.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

//==============================================================================
/**
    Writes a download into an open file and digests it on a thread of its own, so the MD5
    runs on the second core beside the transfer instead of after it or between its reads.

    The pieces handed over are copied into a small ring of blocks; the writer's thread
    writes each full block at its place in the file and adds it to the digest. When every
    block is full, append() waits: memory stays at a few blocks whatever the file's size.

    A resumed download starts with the bytes already in the file: the thread digests those
    first (reading them back), then goes on with the new ones after them.
*/
class DigestingFileWriter
{
public:
    static constexpr size_t blockBytes = 1 << 20;
    static constexpr int numBlocks = 4;

    /** Starts the thread. The file descriptor stays the caller's; the first prefixBytes of
        the file are kept and digested, new bytes go after them. */
    DigestingFileWriter (int fd, juce::int64 prefixBytes);

    /** Finishes if finish() was not called. */
    ~DigestingFileWriter();

    /** Hands a piece over; waits while the ring is full. False once writing has failed. */
    bool append (const char* data, size_t size);

    struct Result
    {
        /** Every byte was written (and the kept bytes read back). */
        bool written = false;

        /** Bytes in the file: kept plus appended. */
        juce::int64 size = 0;

        /** MD5 of the whole file, 32 lower-case hexadecimal digits; empty when not written. */
        juce::String digest;

        /** The error number of the write or read that failed (ENOSPC for a full disk), else 0. */
        int error = 0;
    };

    /** Waits until everything handed over is written and digested; call it once. */
    Result finish();

private:
    //==============================================================================
    void run();
    bool digestPrefix();
    bool writeBlock (const char* data, size_t size);
    void handOverCurrent();

    const int fd;
    const juce::int64 prefixBytes;

    std::vector<juce::HeapBlock<char>> blocks;
    std::vector<size_t> blockSizes;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> filled, empty; // block indices, guarded by lock
    bool ending = false;           // guarded by lock
    std::atomic<bool> failed { false };

    int current = -1; // the block append() fills; producer only
    size_t currentUsed = 0;

    // The writer thread's own.
    RunningDigest digest;
    juce::int64 writeOffset = 0;
    Result result;
    bool finished = false;

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (DigestingFileWriter)
};
