/*
 * Writes the journal of one install or uninstall as XML in the machine data folder, and at
 * start-up finishes or undoes what leftover journals describe. A transaction constructs a journal,
 * names each staging base with addBase, calls setRecord before its first change, calls write after
 * each step with its StagedPlacement, and calls remove at the end. recoverInterrupted reads each
 * leftover journal under ownership checks and rebuilds the placement's items from it. It compares
 * the record file's current digest with the digests stored at setRecord, then commits or undoes
 * and deletes the journal. The written flag is the only state shared between write and remove.
 */
#include "platform/TransactionJournal.h"

#include <algorithm>
#include <juce_cryptography/juce_cryptography.h>
#include <unistd.h>

#include "core/AppLogger.h"
#include "core/UntrustedXml.h"
#include "platform/DataFile.h"
#include "platform/SystemFolders.h"

namespace
{
// The leading dot hides the file; recovery tells journals apart from the data folder's other
// entries only by this prefix.
constexpr auto journalPrefix = ".MFM-journal-";

/** The digest of a record as it is on disk; empty when there is none. */
juce::String digestOfRecord (const juce::String& path)
{
    // A record that is missing, unreadable or over 16 MiB gives an empty digest, which never
    // equals a stored one.
    DataFile::Rules rules;
    rules.maximumBytes = 16 * 1024 * 1024;
    const auto contents = DataFile::read (juce::File (path), rules);
    return contents.ok ? juce::MD5 (contents.bytes).toHexString() : juce::String();
}

juce::String kindName (TransactionJournal::Kind kind)
{
    // Any kind other than install is named "uninstall"; recovery only tests for "install".
    return kind == TransactionJournal::Kind::install ? "install" : "uninstall";
}
} // namespace

TransactionJournal::TransactionJournal (Kind k, const juce::String& code, const juce::String& rev)
    : kind (k), productCode (code), revision (rev)
{
}

juce::String TransactionJournal::fileNameFor (const juce::String& code)
{
    return journalPrefix + code;
}

void TransactionJournal::addBase (const juce::String& base)
{
    // Duplicates are kept once, so recovery removes each staging folder once.
    bases.addIfNotAlreadyThere (base);
}

void TransactionJournal::setRecord (const juce::File& recordFile, const juce::MemoryBlock& recordBytes)
{
    recordPath = recordFile.getFullPathName();
    recordDigest = juce::MD5 (recordBytes).toHexString();
    // The record is read before the transaction writes it, so this must run first; when the new
    // bytes equal the old ones both digests match, and recovery then also needs every item placed.
    recordDigestBefore = digestOfRecord (recordPath);
}

bool TransactionJournal::write (const StagedPlacement& placement)
{
    // The whole plan and every item's state are written each time, so the latest write alone tells
    // the progress.
    juce::XmlElement journal ("Journal");
    journal.setAttribute ("kind", kindName (kind));
    journal.setAttribute ("product", productCode);
    journal.setAttribute ("revision", revision);
    journal.setAttribute ("record", recordPath);
    journal.setAttribute ("recordDigest", recordDigest);
    journal.setAttribute ("recordDigestBefore", recordDigestBefore);

    for (auto& base : bases)
        journal.createNewChildElement ("Base")->setAttribute ("folder", base);

    for (auto& item : placement.getItems())
    {
        auto* element = journal.createNewChildElement ("Item");
        element->setAttribute ("base", item.base);
        element->setAttribute ("parentPath", item.parentPath);
        element->setAttribute ("name", item.name);
        element->setAttribute ("isFolder", item.isFolder);
        element->setAttribute ("hasNewItem", item.hasNewItem);
        element->setAttribute ("stagedName", item.stagedName);
        element->setAttribute ("asideName", item.asideName);
        element->setAttribute ("movedAside", item.movedAside);
        element->setAttribute ("placed", item.placed);
        element->setAttribute ("madeFolder", item.madeFolder);
    }

    const auto dataFolder = SystemFolders::get().machineDataFolder;
    // Creates the data folder so that the first write on a fresh system finds it.
    dataFolder.createDirectory();
    const auto folder = FolderHandle::open (dataFolder, false);
    const auto text = journal.toString();
    const bool ok = folder.replaceFileContent (fileNameFor (productCode),
                                               juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), 0600);
    // Stays true after one successful write, so remove still deletes the file even if a later
    // write failed.
    written = written || ok;
    return ok;
}

void TransactionJournal::remove()
{
    // A journal that never reached the disk is not removed, so no file of the same name is
    // deleted.
    if (! written)
        return;

    const auto folder = FolderHandle::open (SystemFolders::get().machineDataFolder, false);
    folder.removeItem (fileNameFor (productCode));
    folder.sync();
    written = false;
}

void TransactionJournal::recoverInterrupted (const juce::Array<juce::File>& foldersItMayChange)
{
    const auto dataFolder = SystemFolders::get().machineDataFolder;
    const auto folder = FolderHandle::open (dataFolder, false);

    for (auto& name : folder.childNames())
    {
        if (! name.startsWith (journalPrefix))
            continue;

        // A journal whose write was cut short never replaced the one before it.
        if (name.endsWith (".new"))
        {
            // Removed unread; the complete journal under the plain name, if any, is still handled.
            folder.removeItem (name);
            continue;
        }

        // Only a journal that nobody but the manager's user could have written is followed.
        DataFile::Rules rules;
        rules.maximumBytes = 16 * 1024 * 1024;
        // The owner must be the effective user and no one else may write the file, or the read
        // fails.
        rules.requiredOwner = (int) ::geteuid();
        rules.refuseWritableByOthers = true;
        const auto contents = DataFile::read (dataFolder.getChildFile (name), rules);
        juce::String parseError;
        auto journal = contents.ok ? parseUntrustedXml (contents.bytes, parseError, "empty") : nullptr;

        if (journal == nullptr || ! journal->hasTagName ("Journal"))
        {
            logLine ("Recovery: an unreadable transaction journal is ignored: " + name + " " + contents.error);
            // Nothing the journal names is touched; only the journal itself goes.
            folder.removeItem (name);
            continue;
        }

        const auto code = journal->getStringAttribute ("product");
        // A journal of an earlier release may lack the revision of an uninstall.
        const auto revision = journal->getStringAttribute ("revision");
        const auto what = journal->getStringAttribute ("kind") + " of " + code
                          + (revision.isNotEmpty() ? " r" + revision : juce::String (" (revision not recorded)"));
        const bool isInstall = journal->getStringAttribute ("kind") == "install";

        std::vector<StagedPlacement::Item> items;
        juce::StringArray bases;
        bool allPlaced = true;

        for (auto* element : journal->getChildIterator())
        {
            if (element->hasTagName ("Base"))
                bases.add (element->getStringAttribute ("folder"));

            if (! element->hasTagName ("Item"))
                continue;

            StagedPlacement::Item item;
            item.base = element->getStringAttribute ("base");
            item.parentPath = element->getStringAttribute ("parentPath");
            item.name = element->getStringAttribute ("name");
            item.isFolder = element->getBoolAttribute ("isFolder");
            item.hasNewItem = element->getBoolAttribute ("hasNewItem");
            item.stagedName = element->getStringAttribute ("stagedName");
            item.asideName = element->getStringAttribute ("asideName");
            item.movedAside = element->getBoolAttribute ("movedAside");
            item.placed = element->getBoolAttribute ("placed");
            item.madeFolder = element->getStringAttribute ("madeFolder");
            // Only items that bring a new item count: one placed item and one unplaced item with
            // hasNewItem give false.
            allPlaced = allPlaced && (item.placed || ! item.hasNewItem);
            items.push_back (item);
        }

        // The record decides: an install is done once the record is the one it wrote (when that
        // equals the record before it, once every item is in place); an uninstall once the
        // record it started from is gone.
        const auto recordPath = journal->getStringAttribute ("record");
        const auto wanted = journal->getStringAttribute ("recordDigest");
        const auto now = recordPath.isEmpty() ? juce::String() : digestOfRecord (recordPath);
        // Example: an install stored wanted W; if the record on disk now hashes to W and the
        // earlier hash was V, it is done. If the earlier hash was also W, it is done only when
        // allPlaced. An uninstall with a deleted record gives an empty now, which differs from W,
        // so it is done. An empty wanted never counts as done.
        const bool done = isInstall ? (wanted.isNotEmpty() && now == wanted
                                       && (journal->getStringAttribute ("recordDigestBefore") != wanted || allPlaced))
                                    : (wanted.isNotEmpty() && now != wanted);

        // Only the folders the manager may change: a journal naming any other is not followed.
        auto mayChange = [&foldersItMayChange] (const juce::String& folder)
        { return foldersItMayChange.contains (juce::File (folder.trimCharactersAtEnd ("/"))); };
        // Settings store folders with a trailing "/", which is trimmed before comparing. A base
        // must equal one given folder exactly; a subfolder of one does not match.
        bool namesOtherFolders = ! std::all_of (bases.begin(), bases.end(), mayChange);

        for (auto& item : items)
            namesOtherFolders = namesOtherFolders || ! mayChange (item.base);

        // One foreign base or item base rejects the whole journal.
        if (namesOtherFolders)
        {
            logLine ("Recovery: a transaction journal that names a folder outside the plug-in and data folders is "
                     "ignored: "
                     + name);
            folder.removeItem (name);
            folder.sync();
            continue;
        }

        StagedPlacement placement (code);
        placement.restore (items);

        if (done)
        {
            placement.commit();
            logLine ("Recovery: the interrupted " + what + " was completed");
        }
        else
        {
            // Undoes the swap first, then discards what was staged.
            placement.undoSwap ([] {});
            placement.discard();
            logLine ("Recovery: the interrupted " + what + " was undone; what was there before stays");
        }

        // Staging folders go after both outcomes.
        for (auto& base : bases)
            StagedPlacement::removeStagingFolder (base, code);

        // The journal is deleted only after the placement is settled, so an interruption during
        // recovery leaves it for the next start-up.
        folder.removeItem (name);
        folder.sync();
    }
}
