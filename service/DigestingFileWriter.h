#pragma once

#include "service/RunningDigest.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

//==============================================================================
/**
    Writes a download into an open file and digests it on threads of its own, so the MD5 and
    the writes run beside the transfer and beside each other instead of after it or between
    its reads.

    The pieces handed over are copied into a small ring of blocks; one thread writes each full
    block at its place in the file while the other adds it to the digest, and the block goes
    back to the ring when both are done with it. When no block is free, append() waits: memory
    stays at a few blocks whatever the file's size.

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
    void writeBlocks();
    void digestBlocks();
    bool digestPrefix();
    bool writeBlock (const char* data, size_t size);
    void handOverCurrent();

    /** The next block of a queue, waiting for one; -1 once it is empty and the end has come. */
    int take (std::deque<int>& queue);

    /** One of the two threads is done with a block; after the second it is free again. */
    void release (int index);

    const int fd;
    const juce::int64 prefixBytes;

    std::vector<juce::HeapBlock<char>> blocks;
    std::vector<size_t> blockSizes;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> toWrite, toDigest, empty; // block indices, guarded by lock
    std::vector<int> users;                   // threads not yet done with each block, guarded by lock
    bool ending = false;                      // guarded by lock
    std::atomic<bool> failed { false };

    int current = -1; // the block append() fills; producer only
    size_t currentUsed = 0;

    // The writing thread's own until it is joined.
    juce::int64 writeOffset = 0;
    int writeError = 0;

    // The digesting thread's own until it is joined.
    RunningDigest digest;
    bool prefixDigested = false;
    int prefixError = 0;

    Result result;
    bool finished = false;

    std::thread writer, digester;

    JUCE_DECLARE_NON_COPYABLE (DigestingFileWriter)
};
