#include "installer/TransactionRecovery.h"

#include <algorithm>
#include <unistd.h>

#include "core/AppLogger.h"
#include "core/FaultPoints.h"
#include "platform/DataFile.h"
#include "platform/SystemFolders.h"

namespace TransactionRecovery
{
std::optional<TransactionJournal::Contents> read (const juce::File& journalFile, juce::String& error)
{
    // Only a journal that nobody but the manager's user could have written is followed.
    DataFile::Rules rules;
    // A line or a few for each item: a package of many thousands of items has a long journal.
    rules.maximumBytes = 256 * 1024 * 1024;
    rules.requiredOwner = (int) ::geteuid();
    rules.refuseWritableByOthers = true;
    const auto file = DataFile::read (journalFile, rules);
    error = file.error;
    juce::String parseError;

    return file.ok ? TransactionJournal::parse (file.bytes, parseError) : std::nullopt;
}

Decision decide (const TransactionJournal::Contents& journal, const juce::Array<juce::File>& foldersItMayChange)
{
    // Only the folders the manager may change: a journal naming any other is not followed.
    auto mayChange = [&foldersItMayChange] (const juce::String& folder)
    { return foldersItMayChange.contains (juce::File (folder.trimCharactersAtEnd ("/"))); };

    const bool namesOtherFolders =
        ! std::all_of (journal.bases.begin(), journal.bases.end(), mayChange)
        || ! std::all_of (journal.items.begin(), journal.items.end(),
                          [&mayChange] (const StagedPlacement::Item& item) { return mayChange (item.base); });

    if (namesOtherFolders)
        return Decision::ignore;

    // The record decides: an install is done once the record is the one it wrote (when that
    // equals the record before it, once every item is in place); an uninstall once the record
    // it started from is gone.
    const auto& wanted = journal.recordDigest;
    const auto now =
        journal.recordPath.isEmpty() ? juce::String() : TransactionJournal::digestOfRecord (journal.recordPath);
    const bool done =
        journal.kind == TransactionJournal::Kind::install
            ? (wanted.isNotEmpty() && now == wanted && (journal.recordDigestBefore != wanted || journal.allPlaced()))
            : (wanted.isNotEmpty() && now != wanted);

    return done ? Decision::complete : Decision::undo;
}

void act (const TransactionJournal::Contents& journal, Decision decision)
{
    if (decision == Decision::ignore)
        return;

    StagedPlacement placement (journal.productCode);
    placement.restore (journal.items);

    // Recovery may be interrupted too: every move it makes goes into the journal, and each
    // move looks where the item really is first, so the next start ends the same way.
    TransactionJournal progress (journal);

    if (decision == Decision::complete)
    {
        placement.commit ([] (size_t) { FaultPoints::reach ("recovery.aside-removed"); });
        logLine ("Recovery: the interrupted " + journal.describe() + " was completed");
    }
    else
    {
        placement.undoSwap (
            [&] (size_t index)
            {
                progress.noteProgress (placement, index);
                FaultPoints::reach ("recovery.item-restored");
            });
        placement.discard();
        logLine ("Recovery: the interrupted " + journal.describe() + " was undone; what was there before stays");
    }

    for (auto& base : journal.bases)
    {
        StagedPlacement::removeStagingFolder (base, journal.productCode);
        FaultPoints::reach ("recovery.staging-removed");
    }
}

void recoverInterruptedInstalls (const juce::Array<juce::File>& foldersItMayChange)
{
    const auto dataFolder = SystemFolders::get().machineDataFolder;
    const auto folder = FolderHandle::open (dataFolder, false);

    for (auto& name : folder.childNames())
    {
        if (! TransactionJournal::isJournalName (name))
            continue;

        if (TransactionJournal::isUnfinishedWrite (name))
        {
            folder.removeItem (name);
            continue;
        }

        juce::String error;
        const auto journal = read (dataFolder.getChildFile (name), error);

        if (! journal.has_value())
        {
            logLine ("Recovery: an unreadable transaction journal is ignored: " + name + " " + error);
            folder.removeItem (name);
            continue;
        }

        const auto decision = decide (*journal, foldersItMayChange);

        if (decision == Decision::ignore)
            logLine ("Recovery: a transaction journal that names a folder outside the plug-in and data folders is "
                     "ignored: "
                     + name);

        act (*journal, decision);
        folder.removeItem (name);
        folder.sync();
    }
}
} // namespace TransactionRecovery
