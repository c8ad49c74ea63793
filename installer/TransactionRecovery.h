#pragma once

#include "installer/TransactionJournal.h"

//==============================================================================
/**
    Finishes or undoes the installs and uninstalls that a run which ended abruptly left, from
    their journals: each journal is read, then what to do is decided, then done.
*/
namespace TransactionRecovery
{
/** What recovery does with one interrupted transaction. */
enum class Decision
{
    complete, // the record holds what the transaction meant it to: what it replaced goes
    undo,     // it does not: everything goes back, the previous revision stays
    ignore    // the journal names a folder the manager may not change: nothing it names is touched
};

/** A journal the manager's user alone could have written; nothing when it is unreadable. */
std::optional<TransactionJournal::Contents> read (const juce::File& journalFile, juce::String& error);

/** What to do, from the record on disk as it is now and the folders the manager may change. */
Decision decide (const TransactionJournal::Contents& journal, const juce::Array<juce::File>& foldersItMayChange);

/** Completes or undoes the transaction and removes its staging folders; writes which to the log. */
void act (const TransactionJournal::Contents& journal, Decision decision);

/** Reads, decides and acts on every journal of the machine data folder, only in the folders
    given (the plug-in and data folders), and removes each journal. The start-up's first
    clean-up, run beside the removal of leftover volumes, before anything else touches the
    folders. */
void recoverInterruptedInstalls (const juce::Array<juce::File>& foldersItMayChange);
} // namespace TransactionRecovery

using TransactionRecovery::recoverInterruptedInstalls;
