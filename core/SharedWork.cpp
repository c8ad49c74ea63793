/*
 * Spreads indexed work over the calling thread and helper std::threads, and lets helpers hear
 * their owner's stop request. Each helper records in a thread-local which framework thread started
 * it, and ownerShouldExit() checks that owner's threadShouldExit(). forEachIndex hands out indices
 * from a shared atomic counter until every index is taken or one call returns false.
 */
#include "core/SharedWork.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
/** The framework's thread a helper works for. */
thread_local juce::Thread* workOwner = nullptr;

juce::Thread* ownerOfCallingThread()
{
    // A framework thread answers for itself; only a plain thread falls back to the owner its
    // starter recorded.
    if (auto* own = juce::Thread::getCurrentThread())
        return own;

    return workOwner;
}
} // namespace

namespace SharedWork
{
bool ownerShouldExit()
{
    const auto* owner = ownerOfCallingThread();
    return owner != nullptr && owner->threadShouldExit();
}

std::thread startHelper (std::function<void()> work)
{
    return std::thread (
        [work = std::move (work), owner = ownerOfCallingThread()]
        {
            // Set on the new thread before the work runs, because workOwner is thread-local and
            // the starter's value is not visible here.
            workOwner = owner;
            work();
        });
}

void forEachIndex (size_t count, int threads, const std::function<bool (size_t index)>& work)
{
    std::atomic<size_t> next { 0 };
    std::atomic<bool> stopped { false };

    auto takeIndices = [&]
    {
        while (! stopped)
        {
            // The atomic post-increment gives each index to one thread only; once count is passed,
            // every taker sees an index at or past count and returns.
            const auto index = next++;

            if (index >= count)
                return;

            if (! work (index))
                stopped = true;
        }
    };

    // A helper for a single index would only cost its start.
    std::vector<std::thread> helpers;
    // Example: threads 4 and count 10 give min (3, 9) = 3 helpers; count 2 gives at most 1 and
    // count 0 gives none.
    const auto helperCount = std::min ((size_t) std::max (threads - 1, 0), count > 0 ? count - 1 : 0);

    for (size_t i = 0; i < helperCount; ++i)
    {
        // Without a helper the work still gets done, on fewer threads.
        try
        {
            helpers.push_back (startHelper (takeIndices));
        }
        catch (const std::system_error&)
        {
            break;
        }
    }

    // The calling thread takes indices too, so the work finishes even when no helper could be
    // started.
    takeIndices();

    for (auto& helper : helpers)
        helper.join();
}
} // namespace SharedWork
