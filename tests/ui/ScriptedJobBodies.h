#pragma once

#include "engine/ApplicationManager.h"

//==============================================================================
/**
    Job bodies that play a script instead of doing the work: per job kind the progress
    values to report, the result and the error text, and whether to hold until the test
    releases them (or the engine is asked to stop). Every call is written to a log.
*/
class ScriptedJobBodies : public JobBodies
{
public:
    struct Script
    {
        juce::Array<float> progress;
        bool result = true;
        juce::String error;
        bool hold = false; // wait in the job until release() or the exit request
    };

    void setScript (JobKind kind, const Script& script)
    {
        const juce::ScopedLock sl (lock);
        scripts[(size_t) kind] = script;
    }

    /** The records the next refreshes hand over. */
    void setRecords (const juce::Array<ProductRecord>& records)
    {
        const juce::ScopedLock sl (lock);
        refreshRecords = records;
    }

    void setManagerUpdate (int revision)
    {
        const juce::ScopedLock sl (lock);
        updateInfo.revision = revision;
    }

    /** Lets every held job go on, now and later. */
    void release() { released.signal(); }

    /** Waits until a job is holding. */
    bool waitUntilHolding() { return holding.wait (30000); }

    /** "refresh", "install 3 beta", "uninstall 5", ... in the order the jobs ran. */
    juce::StringArray getCalls() const
    {
        const juce::ScopedLock sl (lock);
        return calls;
    }

    int countCalls (const juce::String& prefix) const
    {
        int n = 0;
        for (auto& call : getCalls())
            n += call.startsWith (prefix) ? 1 : 0;
        return n;
    }

    //==============================================================================
    void refresh (JobContext& engine) override
    {
        play (engine, JobKind::refresh, "refresh");

        // A stopped refresh takes no more products and hands over an empty list.
        juce::Array<ProductRecord> records;

        if (! engine.exitRequested())
        {
            const juce::ScopedLock sl (lock);
            records = refreshRecords;
        }

        engine.deliverProducts (records);

        if (! engine.exitRequested())
            engine.reportProgress (JobKind::refresh, 1.0f);
    }

    bool install (JobContext& engine, int productId, bool beta, juce::String& errorText) override
    {
        auto script =
            play (engine, JobKind::install, "install " + juce::String (productId) + (beta ? " beta" : " released"));
        errorText = script.error;
        return script.result;
    }

    void uninstall (JobContext& engine, int productId, juce::String& errorText) override
    {
        errorText = play (engine, JobKind::uninstall, "uninstall " + juce::String (productId)).error;
    }

    bool checkManagerUpdate (JobContext& engine) override
    {
        auto script = play (engine, JobKind::checkManagerUpdate, "checkManagerUpdate");

        {
            const juce::ScopedLock sl (lock);
            engine.setManagerUpdateInfo (updateInfo);
        }

        engine.reportProgress (JobKind::checkManagerUpdate, 1.0f);
        return script.result;
    }

    bool downloadManagerUpdate (JobContext& engine, juce::String& errorText) override
    {
        auto script = play (engine, JobKind::downloadManagerUpdate, "downloadManagerUpdate");
        errorText = script.error;
        engine.reportProgress (JobKind::downloadManagerUpdate, 1.0f);
        return script.result;
    }

private:
    Script play (JobContext& engine, JobKind kind, const juce::String& call)
    {
        Script script;

        {
            const juce::ScopedLock sl (lock);
            script = scripts[(size_t) kind];
            calls.add (call);
        }

        engine.reportJobStarted (kind);

        for (auto value : script.progress)
            engine.reportProgress (kind, value);

        if (script.hold)
        {
            holding.signal();

            while (! released.wait (5) && ! engine.exitRequested())
            {
            }
        }

        return script;
    }

    juce::CriticalSection lock;
    std::array<Script, numJobKinds> scripts;
    juce::Array<ProductRecord> refreshRecords;
    ManagerUpdateInfo updateInfo;
    juce::StringArray calls;

    juce::WaitableEvent released { true }; // stays signalled once released
    juce::WaitableEvent holding;
};
