#pragma once

#include <cstddef>
#include <functional>
#include <thread>

//==============================================================================
/** Work shared out between a few threads: the calling one and helpers it starts and joins. */
namespace SharedWork
{
/** Runs work (0) ... work (count - 1) on up to `threads` threads, the calling one among them,
    and returns when every call has returned. The indices are handed out in rising order, one
    at a time to whichever thread is free; once a call returns false no further index is
    handed out, so every index below the first that returned false has run. Exceptions are
    not expected from work. */
void forEachIndex (size_t count, int threads, const std::function<bool (size_t index)>& work);

/** Starts a thread that works for the calling thread: ownerShouldExit() on it answers for the
    caller. Throws std::system_error when no thread can be started. */
std::thread startHelper (std::function<void()> work);

/** True when the framework's thread on whose behalf the calling thread works was asked to stop:
    the calling thread itself, or the one whose forEachIndex started it. Helpers are plain
    threads that the framework's own check knows nothing of. */
bool ownerShouldExit();
} // namespace SharedWork
