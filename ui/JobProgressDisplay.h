#pragma once

#include <juce_core/juce_core.h>

#include "core/JobKind.h"
#include "service/TransferStatus.h"

class ProgressComponent;

//==============================================================================
/**
    The progress the engine reports for each job kind, and how the progress overlay shows it.

    The engine reports on its worker thread; the overlay is moved on the message thread, one
    tick at a time, with a smoothed fraction that never jumps back while a job runs.
*/
class JobProgressDisplay
{
public:
    /** Called on the worker: the latest fraction of a job kind (1 finished, 0 reported). */
    void setProgress (int jobKind, float progress);

    /** Called on the worker: the latest state of a job kind's download. */
    void setTransfer (int jobKind, const TransferStatus& status);

    /** The latest progress reported for a job kind. */
    float getProgress (JobKind kind) const;

    /** The latest state of a job kind's download; not running when it has none. */
    TransferStatus getTransfer (JobKind kind) const;

    /** Shows every running job on the overlay, or hides the overlay when none runs. */
    void showOn (ProgressComponent& overlay);

    /** What the overlay's title says while a job of the kind runs. */
    static juce::String titleOf (JobKind kind);

    /** What the progress overlay's fraction grows by on every tick while a job runs. */
    static constexpr float creepPerTick = 0.0006f;

private:
    juce::CriticalSection lock;
    std::array<float, numJobKinds> jobProgress {};
    std::array<TransferStatus, numJobKinds> jobTransfers;
    float displayValue = 0.0f;

    // Each tick moves two thirds of the way to the new value.
    static constexpr float newValueWeight = 0.6666666f, previousValueWeight = 0.33333334f;
};
