/*
 * Removes one product's installed items in two phases, guarded by a transaction journal. run()
 * reads the record, starts the journal, then plans and sets aside each listed item; unless an exit
 * was requested meanwhile, it deletes the record and then the set-aside items, and cleanUp runs on
 * every path. The members carry state between these steps: files holds the parsed record,
 * placement the items and their staging moves, diskJournal their trace on disk, and remaining
 * every item that must stay listed. The journal is written and synced before the first move, and
 * the record is deleted before any set-aside item is removed.
 */
#include "installer/Uninstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FaultPoints.h"
#include "installer/PathSafety.h"
#include "platform/DataFile.h"
#include "platform/SystemFolders.h"
#include "service/CatalogueRecords.h"
#include "settings/PluginFormats.h"
#include "settings/SettingsStore.h"

namespace
{
constexpr auto kind = JobKind::uninstall;
constexpr int waitBeforeRemovalMs = 2000;

// A root passes only as a plain absolute path, and it is compared with trailing slashes trimmed,
// so "/opt/p/" matches a trusted "/opt/p".
bool isTrustedRoot (const juce::String& root)
{
    if (! PathSafety::isPlainAbsolutePath (root))
        return false;

    return trustedRecordRoots().contains (juce::File (root.trimCharactersAtEnd ("/")));
}
} // namespace

//==============================================================================
Uninstall::Uninstall (JobContext& j, int product, juce::String& m) : job (j), productId (product), message (m)
{
}

void Uninstall::run()
{
    job.reportJobStarted (kind);

    // readRecord returns false only when the product has no record path; then only cleanUp runs,
    // and there is no journal to remove.
    if (readRecord())
    {
        startJournal();
        setAsideListedItems();

        // cancelled is set only here, after startJournal, so placement exists whenever cleanUp
        // uses it.
        if (notCancelled())
        {
            removeRecord();
            removeSetAsideItems();
        }
    }

    cleanUp();
}

//==============================================================================
bool Uninstall::readRecord()
{
    record = installRecordPath (productId);

    if (record == juce::File())
    {
        message << "\ninstall file does not exist !";
        return false;
    }

    // A record that cannot be read lists nothing to remove; it is removed itself.
    juce::String parseError;
    files = parseInstallRecord (record, parseError);

    if (files == nullptr)
        message << parseError;

    return true;
}

void Uninstall::startJournal()
{
    const juce::String code (ProductTable::getRow (productId).code);
    placement = std::make_unique<StagedPlacement> (code);
    diskJournal = std::make_unique<TransactionJournal> (TransactionJournal::Kind::uninstall, code,
                                                        files != nullptr ? juce::String (recordedRevision (*files))
                                                                         : juce::String());

    // The uninstall is done once this record is gone or rewritten; until then a crash is undone.
    if (files != nullptr)
    {
        DataFile::Rules rules;
        rules.maximumBytes = 16 * 1024 * 1024;
        // A record over 16 MiB, or one that cannot be read, hands the journal an empty block,
        // since a failed read leaves bytes empty.
        diskJournal->setRecord (record, DataFile::read (record, rules).bytes);
    }
}

void Uninstall::setAsideListedItems()
{
    // Only a root element named Files, in any letter case, lists items; any other root element, or
    // an exit already requested, sets nothing aside.
    if (files == nullptr || ! files->getTagName().equalsIgnoreCase ("Files") || job.exitRequested())
        return;

    itemsOfOthers = itemsOfOtherProducts (productId);
    // The extra 1 keeps the ratio below 1 until cleanUp reports the end, and keeps it from
    // dividing by zero. For example, with three File children and one Registered child, total is 5
    // and done climbs from 1 to at most 4.
    const auto total = (float) files->getNumChildElements() + 1.0f;
    auto done = 0.0f;

    for (auto* child : files->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Registered"))
            done += 1.0f;

    job.getServiceClock().pause (waitBeforeRemovalMs);

    // Every item is named in the journal, and the journal synced, before the first one moves.
    for (auto* child : files->getChildIterator())
    {
        if (job.exitRequested())
            return;

        const auto tag = child->getTagName();
        const bool isFolder = tag.equalsIgnoreCase ("Folder");

        // The revision stays empty when no Version element is listed; it is the revision the
        // rewritten record names.
        if (tag.equalsIgnoreCase ("Version"))
            revision = child->getStringAttribute ("rev");

        if (isFolder || tag.equalsIgnoreCase ("File"))
        {
            const auto root = child->getStringAttribute ("root");
            const auto filePath = child->getStringAttribute ("filePath");

            const auto outcome = planListedItem (root, filePath, isFolder);

            if (outcome == ItemRemoval::remained)
                remaining.add ({ root, filePath, isFolder });

            // What is set aside counts when it has moved.
            if (outcome == ItemRemoval::setAside)
                continue;

            // Missing, refused and remained items count at once. Refused items are never added to
            // remaining, so they drop out of any rewritten record.
            done += 1.0f;
        }

        job.reportProgress (kind, done / total);
    }

    auto& items = placement->getItems();

    // If the journal cannot be written or synced, nothing moves. Every planned item goes to
    // remaining and the list is emptied, so removeRecord rewrites the record naming all of them.
    if (! diskJournal->write (*placement) || ! diskJournal->sync())
    {
        for (auto& item : items)
            remaining.add ({ item.base, item.destination().getFullPathName(), item.isFolder });

        items.clear();
        return;
    }

    // Each successful move is noted in the journal before the next one, so recovery knows which
    // items were already set aside; an exit request stops the loop between moves.
    for (size_t index = 0; index < items.size() && ! job.exitRequested(); ++index)
    {
        if (placement->setAside (index))
        {
            diskJournal->noteProgress (*placement, index);
            FaultPoints::reach ("uninstall.item-set-aside");
        }
        else
        {
            const auto& item = items[index];
            remaining.add ({ item.base, item.destination().getFullPathName(), item.isFolder });
        }

        done += 1.0f;
        job.reportProgress (kind, done / total);
    }

    // What was set aside is on disk before the record goes.
    diskJournal->sync();
}

bool Uninstall::notCancelled()
{
    // A cancel puts everything back and keeps the record for a later uninstall.
    cancelled = job.exitRequested();
    // cleanUp reads this flag to move the set-aside items back.
    return ! cancelled;
}

void Uninstall::removeRecord()
{
    // The record goes first: from then on the product counts as removed.
    record.deleteFile();
    // Items already known to stay are written back at once, so a crash after the deletion still
    // leaves them recorded.
    recordWhatRemains();
    FaultPoints::reach ("uninstall.record-removed");
}

void Uninstall::removeSetAsideItems()
{
    // What was set aside goes now; what cannot go returns to its place and stays recorded.
    for (auto& item : placement->getItems())
    {
        // Items whose move aside failed were already added to remaining and are skipped here.
        if (! item.movedAside)
            continue;

        if (! placement->removeAside (item))
        {
            remaining.add ({ item.base, item.destination().getFullPathName(), item.isFolder });
            continue;
        }

        if (! item.isFolder)
            placement->clearEmptyFoldersAbove (item);
    }

    placement->discard();
    // The record is written again, now also naming the items whose removal failed.
    recordWhatRemains();
    FaultPoints::reach ("uninstall.committed");
}

void Uninstall::cleanUp()
{
    if (cancelled)
    {
        // Each item moved back is noted in the journal, so recovery can finish a cancel that a
        // crash interrupted from where it stopped.
        placement->undoSwap ([this] (size_t index) { diskJournal->noteProgress (*placement, index); });
        placement->discard();
    }

    // diskJournal is null when readRecord found no record.
    if (diskJournal != nullptr)
        diskJournal->remove();

    job.reportProgress (kind, 1.0f);
}

//==============================================================================
Uninstall::ItemRemoval Uninstall::planListedItem (const juce::String& root, const juce::String& filePath, bool isFolder)
{
    // Whoever wrote the record, it names only folders the manager installs into.
    if (! isTrustedRoot (root))
    {
        message << "\nNot removed, its folder is not a plug-in folder: " << filePath;
        return ItemRemoval::refused;
    }

    if (ownerOfItem (itemsOfOthers, filePath) >= 0)
    {
        message << "\nNot removed, another product's record lists it: " << filePath;
        return ItemRemoval::refused;
    }

    auto refuse = [&]
    {
        message << "\nNot removed, it lies outside its folder: " << filePath;
        return ItemRemoval::refused;
    };

    if (! PathSafety::isPlainAbsolutePath (root) || ! PathSafety::isPlainAbsolutePath (filePath))
        return refuse();

    const juce::File path (filePath);
    const juce::File rootFolder (root);

    // Strictly inside means the root folder itself is never taken as an item.
    if (! PathSafety::liesStrictlyInside (path, rootFolder) || isManagersOwnData (path))
        return refuse();

    // For root /opt/p and filePath /opt/p/A/b.so, relative is A/b.so, parentPath is A and name is
    // b.so; an item directly in the root has an empty parentPath.
    const auto relative = path.getRelativePathFrom (rootFolder);
    const auto parentPath =
        relative.containsChar ('/') ? relative.upToLastOccurrenceOf ("/", false, false) : juce::String();
    const auto name = relative.fromLastOccurrenceOf ("/", false, false);
    auto* base = placement->baseFolder (rootFolder.getFullPathName());

    // Without a base folder for the root, the item counts as missing and is neither moved nor
    // kept.
    if (base == nullptr)
        return ItemRemoval::missing;

    const auto parent = base->openFolder (parentPath);
    struct stat info;

    // The handle lookup follows no link. When it finds nothing but the plain path does, a link
    // lies on the way and the item is refused.
    if (! parent.statItem (name, info))
        return PathSafety::isPresent (path) ? refuse() : ItemRemoval::missing; // reached through a link

    // A listed file that has become a folder is not the file that was installed.
    if (! isFolder && S_ISDIR (info.st_mode))
        return ItemRemoval::remained;

    // The journal names the item and its staging folder before anything moves.
    placement->addItem (rootFolder.getFullPathName(), parentPath, name, isFolder, false);
    // The root is recorded so that recovery removes its staging folder.
    diskJournal->addBase (rootFolder.getFullPathName());
    return ItemRemoval::setAside;
}

void Uninstall::recordWhatRemains()
{
    // With nothing remaining no record is written, so after removeRecord the product has none.
    if (! remaining.isEmpty())
        writeInstallRecord (productId, revision, remaining);
}

//==============================================================================
void uninstallProduct (JobContext& job, int productId, juce::String& message)
{
    // The Uninstall lives only for this call; message is a reference, so what it writes stays with
    // the caller.
    Uninstall (job, productId, message).run();
}
