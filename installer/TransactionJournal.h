#pragma once

#include <optional>

#include "platform/StagedPlacement.h"

//==============================================================================
/**
    The on-disk journal of one install or uninstall, in the machine data folder: its plan (the
    product, the revision, the folders that get staging folders, every destination with its
    staged and set-aside names) and every step as it completes.

    The journal is written once whole (synced and renamed into place), then appended to, one
    line for each destination added and each move made, so its cost grows with the items and
    not with their square. Appends are synced at the end of each step (staging, the swap, the
    record); a kill loses nothing appended, and after a power cut recovery finds each item
    where it really is (StagedPlacement), so a journal that lags by a few moves still ends
    the transaction one way or the other. A last line cut short is ignored.

    The installation record decides the outcome: once the record holds what the transaction
    meant it to hold, the transaction counts as done and recovery completes it; before that,
    recovery undoes it, so the previous revision stays with its record (TransactionRecovery).
*/
class TransactionJournal
{
public:
    enum class Kind
    {
        install,
        uninstall
    };

    /** What a journal holds: what it is written from and what recovery reads back. */
    struct Contents
    {
        Kind kind = Kind::install;
        juce::String productCode, revision;
        juce::String recordPath, recordDigest, recordDigestBefore;
        juce::StringArray bases;
        std::vector<StagedPlacement::Item> items;

        /** How the log names the transaction, e.g. "install of VPLR r57". */
        juce::String describe() const;

        /** Every item that has a new item is in place. */
        bool allPlaced() const;
    };

    TransactionJournal (Kind kind, const juce::String& productCode, const juce::String& revision);

    /** The journal of an interrupted transaction as recovery read it: recovery writes its own
        progress into it, so that recovery itself can be interrupted and run again. */
    explicit TransactionJournal (const Contents& interrupted);

    ~TransactionJournal();

    /** Every folder in which the transaction may make a staging folder, named before it does. */
    void addBase (const juce::String& base);

    /** The outcome is decided by the record file: an install is done once the record holds
        exactly the bytes it is about to write; an uninstall once the record no longer holds
        the bytes it started from. Call before the first change at a destination. */
    void setRecord (const juce::File& recordFile, const juce::MemoryBlock& recordBytes);

    /** Writes what the journal does not hold yet: the first call writes the plan whole and
        synced; later calls append the bases, destinations and record added since. False when
        it cannot be written (the transaction must not go on then). */
    bool write (const StagedPlacement& placement);

    /** Appends one destination's progress after a move. */
    bool noteProgress (const StagedPlacement& placement, size_t index);

    /** Makes everything appended so far durable: at the end of each step. */
    bool sync();

    /** Removes the journal once the transaction has ended, one way or the other. */
    void remove();

    //==============================================================================
    /** The journal's file name for a product: a hidden name of the manager's own. */
    static juce::String fileNameFor (const juce::String& productCode);

    /** Whether a file of the data folder is a journal, and whether it is one whose write was
        cut short (it never replaced the journal before it). */
    static bool isJournalName (const juce::String& fileName);
    static bool isUnfinishedWrite (const juce::String& fileName);

    /** The journal's text (or that of an earlier release's XML journal); nothing when it is no
        journal. */
    static std::optional<Contents> parse (const juce::MemoryBlock& bytes, juce::String& error);

    /** The digest of a record as it is on disk; empty when there is none. */
    static juce::String digestOfRecord (const juce::String& path);

private:
    bool append (const juce::String& lines);

    Contents contents;
    bool written = false;
    int appendHandle = -1;
    size_t itemsWritten = 0;
    int basesWritten = 0;
    bool recordWritten = false;

    JUCE_DECLARE_NON_COPYABLE (TransactionJournal)
};
