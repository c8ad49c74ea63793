#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** How far a running download has come, for the progress overlay's line under the pie. */
struct TransferStatus
{
    /** Bytes of the file so far, resumed ones included; -1 when no download runs. */
    juce::int64 received = -1;

    /** The whole file's size, or -1 when the server did not say. */
    juce::int64 total = -1;

    /** Bytes per second over the last moments, or 0 while unknown. */
    double bytesPerSecond = 0.0;

    bool isRunning() const noexcept { return received >= 0; }

    bool operator== (const TransferStatus& other) const noexcept
    {
        return received == other.received && total == other.total && bytesPerSecond == other.bytesPerSecond;
    }

    bool operator!= (const TransferStatus& other) const noexcept { return ! operator== (other); }
};
