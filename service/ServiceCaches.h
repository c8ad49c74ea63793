#pragma once

#include "service/CatalogueRecords.h"

/** The two channels of a product's revisions. */
enum class Channel
{
    released,
    beta
};

//==============================================================================
/** The time source and the pause that service requests use; tests replace both so that
    no test has to wait for a cache to expire. */
struct ServiceClock
{
    /** Whole seconds since the Unix epoch. */
    std::function<juce::int64()> nowSeconds = [] { return juce::Time::currentTimeMillis() / 1000; };

    /** Waits the given number of milliseconds. */
    std::function<void (int)> pause = [] (int milliseconds) { juce::Thread::sleep (milliseconds); };
};

//==============================================================================
/** The service's answers that the engine keeps for a minute; used on the worker only. */
struct ServiceCaches
{
    /** Answers are used while they are at most this many seconds old. */
    static constexpr juce::int64 freshSeconds = 59;

    std::array<RevisionInfo, ProductTable::numProducts> released, beta;
    std::array<juce::Array<ChangeLogEntry>, ProductTable::numProducts> changeLogs;
    std::array<juce::int64, ProductTable::numProducts> changeLogFetchedAt {};

    RevisionInfo& revision (int productId, Channel channel)
    {
        auto& entries = channel == Channel::beta ? beta : released;
        return entries[(size_t) productId];
    }

    /** An answer stored at fetchedAt (0: never) may still be used at now. */
    static bool isFresh (juce::int64 fetchedAt, juce::int64 now) noexcept
    {
        return fetchedAt > 0 && now - fetchedAt <= freshSeconds;
    }
};
