#include "ui/JobProgressDisplay.h"

#include "ui/ProgressComponent.h"

void JobProgressDisplay::setProgress (int jobKind, float progress)
{
    if (jobKind < 0 || jobKind >= numJobKinds)
        return;

    const juce::ScopedLock sl (lock);
    jobProgress[(size_t) jobKind] = progress;

    // A job whose result has been shown has no download running any more.
    if (progress <= 0.0f)
        jobTransfers[(size_t) jobKind] = {};
}

void JobProgressDisplay::setTransfer (int jobKind, const TransferStatus& status)
{
    if (jobKind < 0 || jobKind >= numJobKinds)
        return;

    const juce::ScopedLock sl (lock);
    jobTransfers[(size_t) jobKind] = status;
}

float JobProgressDisplay::getProgress (JobKind kind) const
{
    const juce::ScopedLock sl (lock);
    return jobProgress[(size_t) kind];
}

TransferStatus JobProgressDisplay::getTransfer (JobKind kind) const
{
    const juce::ScopedLock sl (lock);
    return jobTransfers[(size_t) kind];
}

void JobProgressDisplay::showOn (ProgressComponent& overlay)
{
    bool anyRunning = false;

    for (auto kind : allJobKinds)
    {
        const auto value = getProgress (kind);

        if (! (value > 0.0f && value < 1.0f))
            continue;

        // Early fractions count for less, and each tick moves two thirds of the way to the
        // new value; a display ahead of a new job starts again from nothing.
        const auto target = std::pow (value, 1.5f);
        float smoothed;

        {
            const juce::ScopedLock sl (lock);
            smoothed = displayValue;

            if (smoothed > target)
                smoothed = displayValue = 0.0f;

            smoothed = target * newValueWeight + smoothed * previousValueWeight;
            displayValue = smoothed;
        }

        overlay.setVisible (true);

        {
            const juce::ScopedLock sl (overlay.getLock());
            const auto creep = overlay.getCreep();
            const auto shown =
                juce::jmin (1.0f, creep + juce::jmax (0.0f, juce::jmin (1.0f, (1.0f - creep) * smoothed)));

            overlay.setProgress ((int) kind, shown, titleOf (kind));
            overlay.setTransfer (getTransfer (kind));

            // The creep keeps the pie moving while a job goes quiet; it shows from the next tick.
            overlay.setCreep (smoothed <= 0.01f ? 0.0f : creep + creepPerTick);
        }

        anyRunning = true;
    }

    if (! anyRunning && overlay.isVisible())
    {
        overlay.setVisible (false);

        const juce::ScopedLock sl (lock);
        displayValue = 0.0f;
    }
}

juce::String JobProgressDisplay::titleOf (JobKind kind)
{
    switch (kind)
    {
        case JobKind::refresh:
            return "Refreshing...";
        case JobKind::install:
            return "Installing...";
        case JobKind::uninstall:
            return "Uninstalling...";
        case JobKind::checkManagerUpdate:
            return "Checking for MFM update...";
        case JobKind::downloadManagerUpdate:
            return "...";
    }

    return {};
}
