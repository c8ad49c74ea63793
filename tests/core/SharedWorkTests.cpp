#include <gtest/gtest.h>

#include "core/SharedWork.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (SharedWork, EveryIndexRunsOnceWhateverTheNumberOfThreads)
{
    const std::pair<size_t, int> cases[] = { { 0, 2 }, { 1, 2 }, { 1000, 1 }, { 1000, 2 }, { 1000, 8 }, { 3, 0 } };

    for (auto [count, threads] : cases)
    {
        std::vector<std::atomic<int>> runs (count);
        std::atomic<size_t> calls { 0 };

        SharedWork::forEachIndex (count, threads,
                                  [&] (size_t i)
                                  {
                                      ++runs[i];
                                      ++calls;
                                      return true;
                                  });

        EXPECT_EQ (calls.load(), count) << count << " on " << threads;

        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ (runs[i].load(), 1) << i << " of " << count << " on " << threads;
    }
}

TEST (SharedWork, AfterAFalseEveryLowerIndexHasRunAndNoMoreAreHandedOut)
{
    constexpr size_t count = 100000, failing = 500;

    for (int threads : { 1, 2 })
    {
        std::vector<std::atomic<bool>> ran (count);

        SharedWork::forEachIndex (count, threads,
                                  [&] (size_t i)
                                  {
                                      ran[i] = true;
                                      return i != failing;
                                  });

        // What ran is the indices up to the failing one and those other threads took while it
        // ran: a run without a gap.
        size_t ranCount = 0;

        while (ranCount < count && ran[ranCount])
            ++ranCount;

        EXPECT_GT (ranCount, failing) << threads;

        for (size_t i = ranCount; i < count; ++i)
            ASSERT_FALSE (ran[i]) << i << " on " << threads;

        if (threads == 1)
        {
            EXPECT_EQ (ranCount, failing + 1);
        }
    }
}

// The helpers are plain threads; a cancel or a closed window asks the framework's thread that
// shared the work out to stop, and its helpers must hear that too.
TEST (SharedWork, HelpersHearThatTheThreadTheyWorkForWasAskedToStop)
{
    struct Sharer : juce::Thread
    {
        explicit Sharer (bool stop) : juce::Thread ("sharer"), stopFirst (stop) {}

        void run() override
        {
            if (stopFirst)
                signalThreadShouldExit();

            // Each index waits until both are taken, so that the helper runs one of them.
            std::atomic<int> taken { 0 };
            SharedWork::forEachIndex (2, 2,
                                      [&] (size_t i)
                                      {
                                          ++taken;

                                          for (int wait = 0; taken < 2 && wait < 5000; ++wait)
                                              juce::Thread::sleep (1);

                                          heard[i] = SharedWork::ownerShouldExit();
                                          threads[i] = std::this_thread::get_id();
                                          return true;
                                      });
        }

        bool stopFirst;
        bool heard[2] = { false, false };
        std::thread::id threads[2];
    };

    for (const bool stop : { false, true })
    {
        Sharer sharer (stop);
        sharer.startThread();
        ASSERT_TRUE (sharer.waitForThreadToExit (10000));
        EXPECT_NE (sharer.threads[0], sharer.threads[1]);
        EXPECT_EQ (sharer.heard[0], stop);
        EXPECT_EQ (sharer.heard[1], stop);
    }

    EXPECT_FALSE (SharedWork::ownerShouldExit()) << "a thread that works for nobody";
}
