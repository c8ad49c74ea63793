#include <gtest/gtest.h>

#include "core/SharedWork.h"

#include <atomic>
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
