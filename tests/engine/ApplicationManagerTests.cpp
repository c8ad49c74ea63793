/*
 * Tests the job engine on its own by plugging in job bodies that record each call and can be held
 * mid-run. A body waits either at a test-controlled event or until the engine's worker thread is
 * asked to exit; that request reaches the bodies because the fixture registers them as a listener
 * of the thread. Tests post jobs, optionally wait until a body is entered, and then post more
 * jobs, cancel, or destroy the engine. They check the resulting call order and arguments, the
 * success flag, the error text, the progress reports and the product deliveries. The last tests
 * cover an engine without bodies, the default state and listener order.
 */
#include <gtest/gtest.h>

#include "engine/ApplicationManager.h"
#include "tests/engine/RecordingListener.h"

#include <mutex>

namespace
{
/** What a test body was asked to do. */
struct Call
{
    // exitRequested is sampled when the body is entered; the cancel test uses it to check that an
    // earlier stop request does not linger into a later pass.
    JobKind kind;
    juce::Array<juce::var> arguments;
    bool exitRequested;
};

/** Job bodies that record their calls and can be held: at a gate the test opens, or until
    the engine asks its worker to stop (it hears that as a listener of the worker thread). */
class RecordingBodies : public JobBodies, public juce::Thread::Listener
{
public:
    enum class Hold
    {
        no,
        untilAskedToStop,
        untilReleased
    };

    // Called by juce::Thread when the engine asks its worker to exit; it wakes any body waiting on
    // askedToStop.
    void exitSignalSent() override { askedToStop.signal(); }

    void refresh (JobContext& engine) override
    {
        record (engine, JobKind::refresh, {});
        engine.reportJobStarted (JobKind::refresh);

        // Like the catalogue refresh: a product at a time, stopping at an exit request.
        juce::Array<ProductRecord> records;
        for (int i = 0; i < productCount; ++i)
        {
            // On an exit request the refresh delivers an empty list and returns before its closing
            // reports, which is why cancel and destruction expect deliveries of { 0 } and no 1.
            if (engine.exitRequested())
            {
                records.clear();
                engine.deliverProducts (records);
                return;
            }

            ProductRecord r;
            r.productId = i;
            records.add (r);
            // With 16 products, the first pass through the loop reports 0.1 + 0.9 * 1/16 =
            // 0.15625, and only the sixteenth reaches 1.0.
            engine.reportProgress (JobKind::refresh, 0.1f + 0.9f * (float) (i + 1) / (float) productCount);

            // Held in the middle of the refresh until the engine asks the job to stop.
            if (i + 1 == holdRefreshAfter)
            {
                refreshHeld.signal();
                askedToStop.wait (20000);
            }
        }

        engine.deliverProducts (records);
        engine.reportProgress (JobKind::refresh, 1.0f);
    }

    bool install (JobContext& engine, int productId, bool beta, juce::String& errorText) override
    {
        record (engine, JobKind::install, { productId, beta });
        engine.reportJobStarted (JobKind::install);

        // A job that does not stop when asked: it ends when the test, or the request, lets it.
        if (holdInstall == Hold::untilReleased)
            installGate.wait (60000);
        else if (holdInstall == Hold::untilAskedToStop)
            askedToStop.wait (20000);

        (*installsFinished)++;
        engine.reportProgress (JobKind::install, 1.0f);
        errorText = installError;
        return installSucceeds;
    }

    void uninstall (JobContext& engine, int productId, juce::String& errorText) override
    {
        record (engine, JobKind::uninstall, { productId });
        engine.reportJobStarted (JobKind::uninstall);
        engine.reportProgress (JobKind::uninstall, 1.0f);
        errorText = uninstallError;
    }

    bool checkManagerUpdate (JobContext& engine) override
    {
        record (engine, JobKind::checkManagerUpdate, {});
        engine.reportJobStarted (JobKind::checkManagerUpdate);
        // A zero timeout returns at once, so only holdAtGate makes the check wait.
        gate.wait (holdAtGate ? 10000 : 0);
        engine.reportProgress (JobKind::checkManagerUpdate, 0.5f);
        engine.reportProgress (JobKind::checkManagerUpdate, 1.0f);
        // The result follows setOnline, which lets the case table choose it.
        return engine.isOnline();
    }

    bool downloadManagerUpdate (JobContext& engine, juce::String& errorText) override
    {
        record (engine, JobKind::downloadManagerUpdate, {});
        engine.reportJobStarted (JobKind::downloadManagerUpdate);
        engine.reportProgress (JobKind::downloadManagerUpdate, 1.0f);
        errorText = "download failed";
        return false;
    }

    // Returns a copy under the lock, because the worker may be appending at the same time.
    std::vector<Call> getCalls()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }

    juce::WaitableEvent gate, entered, refreshHeld, installGate, askedToStop;
    bool holdAtGate = false, installSucceeds = true;
    Hold holdInstall = Hold::no;
    juce::String installError, uninstallError;
    // The 16 products are why a full refresh delivers 16.
    int productCount = 16, holdRefreshAfter = -1;
    std::shared_ptr<std::atomic<int>> installsFinished = std::make_shared<std::atomic<int>> (0);

private:
    void record (JobContext& engine, JobKind kind, juce::Array<juce::var> arguments)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            // exitRequested is read at entry, before any hold.
            calls.push_back ({ kind, std::move (arguments), engine.exitRequested() });
        }
        // Signalled after the lock is released, so a test woken by entered already finds this call
        // in getCalls.
        entered.signal();
    }

    std::mutex mutex;
    std::vector<Call> calls;
};

std::vector<JobKind> kindsOf (const std::vector<Call>& calls)
{
    std::vector<JobKind> kinds;
    for (auto& c : calls)
        kinds.push_back (c.kind);
    return kinds;
}

juce::Array<juce::var> args (std::initializer_list<juce::var> values)
{
    return juce::Array<juce::var> (values);
}
} // namespace

class ApplicationManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<RecordingBodies>();
        // The raw pointer is kept before ownership moves into the engine; it stays valid only
        // while the engine exists.
        bodies = owned.get();
        engine = std::make_unique<ApplicationManager> (std::move (owned));
        engine->addListener (&listener);
        // The cast reaches juce::Thread's listener list rather than the engine's own addListener,
        // which takes engine listeners.
        static_cast<juce::Thread&> (*engine).addListener (bodies);
    }

    // A pass is over when the worker thread exits; this fails the test after 20 s.
    void waitUntilIdle() { ASSERT_TRUE (engine->waitForThreadToExit (20000)); }

    RecordingListener listener;
    RecordingBodies* bodies = nullptr;
    std::unique_ptr<ApplicationManager> engine;
};

TEST_F (ApplicationManagerTest, PostsDuringAPassRunInKindOrderWithTheirLatestArguments)
{
    bodies->holdAtGate = true;
    engine->startJob (JobKind::checkManagerUpdate);
    // Waiting until the check body is entered makes the posts below arrive while the pass is
    // already running.
    ASSERT_TRUE (bodies->entered.wait (5000));

    // The pass is past these kinds already: they must not be lost.
    engine->startJob (JobKind::uninstall, args ({ 7 }));
    engine->startJob (JobKind::install, args ({ 3, false }));
    engine->startJob (JobKind::install, args ({ 5, true }));
    engine->startJob (JobKind::refresh);
    bodies->gate.signal();
    waitUntilIdle();

    auto calls = bodies->getCalls();
    // The two install posts collapse into one call that takes the later arguments { 5, true }. The
    // order is by kind, not by posting: refresh, install and uninstall follow the check.
    ASSERT_EQ (kindsOf (calls), (std::vector<JobKind> { JobKind::checkManagerUpdate, JobKind::refresh, JobKind::install,
                                                        JobKind::uninstall }));
    EXPECT_EQ (calls[2].arguments, args ({ 5, true }));
    EXPECT_EQ (calls[3].arguments, args ({ 7 }));
    EXPECT_EQ (listener.getDeliveries(), std::vector<int> { 16 });
}

TEST_F (ApplicationManagerTest, APostWithoutArgumentsKeepsThePreviousOnes)
{
    engine->startJob (JobKind::uninstall, args ({ 4 }));
    waitUntilIdle();
    // Posted without arguments, so the stored { 4 } from the first post is used again.
    engine->startJob (JobKind::uninstall);
    waitUntilIdle();

    auto calls = bodies->getCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[1].arguments, args ({ 4 }));
    EXPECT_EQ (engine->getJobArguments (JobKind::uninstall), args ({ 4 }));
    EXPECT_TRUE (engine->getJobArguments (JobKind::install).isEmpty());
}

TEST_F (ApplicationManagerTest, ResultFlagAndReportsFollowEachKindsRule)
{
    struct Case
    {
        JobKind kind;
        juce::Array<juce::var> arguments;
        bool online;
        bool expectedResult;
        juce::String expectedError;
        std::vector<float> expectedReports;
    };

    bodies->installSucceeds = false;
    bodies->installError = "Installation failed";
    bodies->uninstallError = "files remain";

    const Case cases[] = {
        // The pass reports 1 once more after the install's and the uninstall's own 1.
        { JobKind::install, args ({ 2, false }), true, false, "Installation failed", { 0.01f, 1.0f, 1.0f } },
        { JobKind::uninstall, args ({ 2 }), true, true, "files remain", { 0.01f, 1.0f, 1.0f } },
        { JobKind::checkManagerUpdate, {}, false, false, "", { 0.01f, 0.5f, 1.0f } },
        { JobKind::checkManagerUpdate, {}, true, true, "", { 0.01f, 0.5f, 1.0f } },
        { JobKind::downloadManagerUpdate, {}, true, false, "download failed", { 0.01f, 1.0f } },
    };

    for (auto& c : cases)
    {
        // A listener per case keeps one case's reports out of the next; it is removed before it
        // leaves scope.
        RecordingListener own;
        engine->addListener (&own);
        engine->setOnline (c.online);
        engine->startJob (c.kind, c.arguments);
        waitUntilIdle();
        engine->removeListener (&own);

        // The uninstall case expects true even though the body set "files remain": the flag and
        // the error text are separate.
        EXPECT_EQ (engine->lastJobSucceeded(), c.expectedResult) << (int) c.kind;
        EXPECT_EQ (engine->getLastError(), c.expectedError) << (int) c.kind;
        EXPECT_EQ (own.reportsFor (c.kind), c.expectedReports) << (int) c.kind;
    }
}

TEST_F (ApplicationManagerTest, TheResultOfAPassIsThatOfItsLastJob)
{
    bodies->installSucceeds = false;
    bodies->installError = "Installation failed";
    bodies->holdInstall = RecordingBodies::Hold::untilReleased;

    // The check is posted while the install runs, so the pass that runs the install runs it too.
    engine->setOnline (true);
    engine->startJob (JobKind::install, args ({ 1, false }));
    ASSERT_TRUE (bodies->entered.wait (5000));
    engine->startJob (JobKind::checkManagerUpdate);
    bodies->installGate.signal();
    waitUntilIdle();

    // One pass: the error text of the install stays, the flag is the check's.
    EXPECT_TRUE (engine->lastJobSucceeded());
    EXPECT_EQ (engine->getLastError(), "Installation failed");
}

TEST_F (ApplicationManagerTest, ACancelStopsTheRefreshAndTheNextPostRunsNormally)
{
    bodies->holdRefreshAfter = 3;
    engine->startJob (JobKind::refresh);
    engine->startJob (JobKind::install, args ({ 9, true }));
    ASSERT_TRUE (bodies->refreshHeld.wait (5000));

    // True once the held refresh has stopped in answer to the exit request.
    EXPECT_TRUE (engine->cancelJobs());

    // The refresh hands over an empty list and never reports 1; the install that was
    // pending still runs, without its opening report.
    EXPECT_EQ (listener.getDeliveries(), std::vector<int> { 0 });
    auto refreshReports = listener.reportsFor (JobKind::refresh);
    EXPECT_TRUE (std::find (refreshReports.begin(), refreshReports.end(), 1.0f) == refreshReports.end());
    EXPECT_EQ (listener.reportsFor (JobKind::install), (std::vector<float> { 1.0f, 1.0f }));
    // The pending install body ran exactly once after the cancel.
    EXPECT_EQ (*bodies->installsFinished, 1);

    // Back to -1 so the next refresh runs through all 16 products.
    bodies->holdRefreshAfter = -1;
    engine->startJob (JobKind::refresh);
    waitUntilIdle();

    auto calls = bodies->getCalls();
    EXPECT_FALSE (calls.back().exitRequested);
    EXPECT_EQ (listener.getDeliveries(), (std::vector<int> { 0, 16 }));
    EXPECT_EQ (listener.reportsFor (JobKind::refresh).back(), 1.0f);
}

TEST_F (ApplicationManagerTest, ACancelNeverKillsAJobThatOutlastsItsWait)
{
    bodies->holdInstall = RecordingBodies::Hold::untilReleased;
    engine->startJob (JobKind::install, args ({ 1, false }));
    ASSERT_TRUE (bodies->entered.wait (5000));

    // False because the install body ignores the stop request. The thread keeps running and the
    // body is not cut short.
    EXPECT_FALSE (engine->cancelJobs());
    EXPECT_TRUE (engine->isThreadRunning());
    EXPECT_EQ (*bodies->installsFinished, 0);

    bodies->installGate.signal();
    waitUntilIdle();
    EXPECT_EQ (*bodies->installsFinished, 1);
    EXPECT_EQ (listener.reportsFor (JobKind::install).back(), 1.0f);
}

TEST_F (ApplicationManagerTest, DestructionWaitsForTheRunningJob)
{
    bodies->holdInstall = RecordingBodies::Hold::untilAskedToStop;
    // Copied out of the bodies, which die with the engine below.
    auto finished = bodies->installsFinished;
    engine->startJob (JobKind::install, args ({ 1, false }));
    ASSERT_TRUE (bodies->entered.wait (5000));

    // The destructor asks the worker to stop, which wakes the install through askedToStop. The
    // destructor then waits for the install to finish, so the count is 1 afterwards.
    engine.reset();
    EXPECT_EQ (*finished, 1);
    EXPECT_EQ (listener.reportsFor (JobKind::install).back(), 1.0f);
}

TEST_F (ApplicationManagerTest, DestructionDuringARefreshDeliversAnEmptyListWithoutTheClosingReport)
{
    // Holds after the first product; the destructor's stop request then ends the refresh through
    // its exit branch.
    bodies->holdRefreshAfter = 1;
    engine->startJob (JobKind::refresh);
    ASSERT_TRUE (bodies->refreshHeld.wait (5000));

    engine.reset();

    EXPECT_EQ (listener.getDeliveries(), std::vector<int> { 0 });
    auto reports = listener.reportsFor (JobKind::refresh);
    EXPECT_TRUE (std::find (reports.begin(), reports.end(), 1.0f) == reports.end());
}

TEST (ApplicationManagerWithoutBodies, NoJobClaimsASuccessItDidNotHave)
{
    RecordingListener listener;
    ApplicationManager engine;
    engine.addListener (&listener);

    for (auto kind : allJobKinds)
    {
        // Arguments are given, so install and uninstall have a product and the failure expected is
        // jobUnavailableText rather than noProductText.
        engine.startJob (kind, args ({ 0, false }));
        ASSERT_TRUE (engine.waitForThreadToExit (5000));
        EXPECT_FALSE (engine.lastJobSucceeded()) << (int) kind;
        EXPECT_EQ (engine.getLastError(), ApplicationManager::jobUnavailableText);
        // A single closing report and nothing else for each kind.
        EXPECT_EQ (listener.reportsFor (kind), std::vector<float> { 1.0f });
    }
}

TEST_F (ApplicationManagerTest, AnInstallOrUninstallWithoutAProductFails)
{
    for (auto kind : { JobKind::install, JobKind::uninstall })
    {
        // No arguments have ever been posted for these kinds, so there is no product.
        engine->startJob (kind);
        waitUntilIdle();
        EXPECT_FALSE (engine->lastJobSucceeded());
        EXPECT_EQ (engine->getLastError(), ApplicationManager::noProductText);
        EXPECT_EQ (listener.reportsFor (kind), std::vector<float> { 1.0f });
    }

    // Neither body was entered; the failure comes from the engine itself.
    EXPECT_TRUE (bodies->getCalls().empty());
}

TEST_F (ApplicationManagerTest, TheOnlineFlagStartsOffAndFollowsTheCheck)
{
    EXPECT_FALSE (engine->isOnline());
    engine->setOnline (true);
    EXPECT_TRUE (engine->isOnline());
    // Setting the flag does not start a pass.
    EXPECT_FALSE (engine->isThreadRunning());
    EXPECT_EQ (engine->getThreadName(), "thread");
    EXPECT_EQ (engine->getManagerUpdateInfo().revision, 0);
}

TEST_F (ApplicationManagerTest, TheLatestAddedListenerHearsFirstAndEachOnlyOnce)
{
    struct OrderListener : ApplicationManagerListener
    {
        OrderListener (std::vector<int>& o, int i) : order (o), id (i) {}
        void jobProgressChanged (int, float progress) override
        {
            // The download job ends with a single 1.0 report, so each listener adds its id at most
            // once per job.
            if (progress == 1.0f)
                order.push_back (id);
        }
        void productsUpdated (juce::Array<ProductRecord>&) override {}
        std::vector<int>& order;
        int id;
    };

    std::vector<int> order;
    OrderListener first (order, 1), second (order, 2);
    engine->addListener (&first);
    engine->addListener (&second);
    // Adding first again neither moves it nor doubles it: the expected order is { 2, 1 } with one
    // entry each.
    engine->addListener (&first);

    engine->startJob (JobKind::downloadManagerUpdate);
    waitUntilIdle();
    // Removed before these stack objects go out of scope.
    engine->removeListener (&first);
    engine->removeListener (&second);

    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));
}
