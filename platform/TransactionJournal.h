#pragma once

#include "platform/StagedPlacement.h"

//==============================================================================
/**
    The on-disk journal of one install or uninstall, in the machine data folder: its plan (the
    product, the revision, the folders that get staging folders, every destination with its
    staged and set-aside names) and every step as it completes. Each write goes to a temporary
    file that is synced and renamed over the journal, and the folder is synced, so after a
    crash or a power cut the journal tells exactly how far the transaction got.

    The installation record decides the outcome: once the record holds what the transaction
    meant it to hold, the transaction counts as done and recovery completes it; before that,
    recovery undoes it, so the previous revision stays with its record.
*/
class TransactionJournal
{
public:
    enum class Kind
    {
        install,
        uninstall
    };

    TransactionJournal (Kind kind, const juce::String& productCode, const juce::String& revision);

    /** Every folder in which the transaction may make a staging folder, named before it does. */
    void addBase (const juce::String& base);

    /** The outcome is decided by the record file: an install is done once the record holds
        exactly the bytes it is about to write; an uninstall once the record no longer holds
        the bytes it started from. Call before the first change at a destination. */
    void setRecord (const juce::File& recordFile, const juce::MemoryBlock& recordBytes);

    /** Writes the plan and the placement's progress; false when it cannot be written (the
        transaction must not go on then). */
    bool write (const StagedPlacement& placement);

    /** Removes the journal once the transaction has ended, one way or the other. */
    void remove();

    //==============================================================================
    /** Finishes or undoes every transaction that a run which ended abruptly left, writing to
        the log which. A journal that names a folder other than the given ones is removed and
        nothing it names is touched. Call at start-up before anything else touches the folders. */
    static void recoverInterrupted (const juce::Array<juce::File>& foldersItMayChange);

    /** The journal's file name for a product: a hidden name of the manager's own. */
    static juce::String fileNameFor (const juce::String& productCode);

private:
    const Kind kind;
    const juce::String productCode, revision;
    juce::StringArray bases;
    juce::String recordPath, recordDigest, recordDigestBefore;
    bool written = false;
};

/** Finishes or undoes installs and uninstalls that a crash interrupted, only in the folders
    given (the plug-in and data folders); the start-up's first clean-up, run beside the removal
    of leftover volumes. */
inline void recoverInterruptedInstalls (const juce::Array<juce::File>& foldersItMayChange)
{
    TransactionJournal::recoverInterrupted (foldersItMayChange);
}
