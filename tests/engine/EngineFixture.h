#pragma once

#include <gtest/gtest.h>

#include "app/ManagerJobBodies.h"
#include "tests/TemporaryRoot.h"
#include "tests/engine/RecordingListener.h"

//==============================================================================
/** A clock the test sets by hand, and a pause that only counts. */
struct FakeServiceClock
{
    /** A realistic start, so that fetch times of 0 are long past. */
    static constexpr juce::int64 start = 1'800'000'000;

    std::shared_ptr<std::atomic<juce::int64>> now = std::make_shared<std::atomic<juce::int64>> (start);
    std::shared_ptr<std::atomic<int>> pauses = std::make_shared<std::atomic<int>> (0);
    std::shared_ptr<std::atomic<int>> pausedMilliseconds = std::make_shared<std::atomic<int>> (0);

    ServiceClock make() const
    {
        return { [n = now] { return n->load(); },
                 [p = pauses, ms = pausedMilliseconds] (int milliseconds)
                 {
                     ++*p;
                     *ms += milliseconds;
                 } };
    }

    void advance (juce::int64 seconds) const { *now += seconds; }
};

//==============================================================================
/** An engine with the manager's own job bodies, a recording listener and a fake clock. */
struct EngineHarness
{
    EngineHarness()
    {
        engine->addListener (&listener);
        engine->setServiceClock (clock.make());
    }

    /** Posts a job and waits for its pass to end. */
    void runJob (JobKind kind)
    {
        engine->startJob (kind);
        ASSERT_TRUE (engine->waitForThreadToExit (60000));
    }

    /** Runs the install job for a product; returns its error text. */
    juce::String install (int productId, bool beta = false)
    {
        engine->startJob (JobKind::install, juce::Array<juce::var> { productId, beta });
        EXPECT_TRUE (engine->waitForThreadToExit (120000));
        return engine->getLastError();
    }

    /** Runs the uninstall job for a product. */
    void uninstall (int productId)
    {
        engine->startJob (JobKind::uninstall, juce::Array<juce::var> { productId });
        EXPECT_TRUE (engine->waitForThreadToExit (60000));
    }

    FakeServiceClock clock;
    RecordingListener listener;
    ManagerJobBodies* bodies = new ManagerJobBodies(); // owned by the engine
    std::unique_ptr<ApplicationManager> engine =
        std::make_unique<ApplicationManager> (std::unique_ptr<JobBodies> (bodies));
};

/** The harness in a temporary system root. */
class EngineTest : public ::testing::Test, protected EngineHarness
{
protected:
    TemporaryRoot root;
};
