#include "platform/StagedPlacement.h"

#include "platform/SecurePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

juce::File StagedPlacement::Item::destination() const
{
    // Joined as text: a part that begins with "~" is a name, not someone's home folder.
    return juce::File (base + "/" + (parentPath.isEmpty() ? name : parentPath + "/" + name));
}

StagedPlacement::StagedPlacement (const juce::String& productCode) : stagingName (stagingFolderName (productCode))
{
}

juce::String StagedPlacement::stagingFolderName (const juce::String& productCode)
{
    return ".MFM-staging-" + productCode;
}

StagedPlacement::Folders* StagedPlacement::foldersOf (const juce::String& base, bool makeStaging)
{
    auto& entry = folders[base];

    if (! entry.base.isValid())
    {
        // The configured folder is reached along the secure path (a link of root's may lead to
        // it) and made along it at a first install; nothing below it is reached through a link.
        entry.base = SecurePath::open (juce::File (base), makeStaging).folder;

        if (! entry.base.isValid())
            return nullptr;
    }

    if (makeStaging && ! entry.staging.isValid())
    {
        // Left from an interrupted run that recovery did not finish: nothing in it is ours now.
        entry.base.removeItem (stagingName);
        entry.staging = entry.base.makeFolder (stagingName, 0700);

        if (! entry.staging.isValid())
            return nullptr;
    }

    return &entry;
}

const FolderHandle* StagedPlacement::stagingFolder (const juce::String& base)
{
    auto* entry = foldersOf (base, true);
    return entry != nullptr ? &entry->staging : nullptr;
}

const FolderHandle* StagedPlacement::baseFolder (const juce::String& base)
{
    auto* entry = foldersOf (base, false);
    return entry != nullptr ? &entry->base : nullptr;
}

StagedPlacement::Item& StagedPlacement::addItem (const juce::String& base, const juce::String& parentPath,
                                                 const juce::String& name, bool isFolder, bool hasNewItem)
{
    Item item;
    item.base = base;
    item.parentPath = parentPath;
    item.name = name;
    item.isFolder = isFolder;
    item.hasNewItem = hasNewItem;
    item.stagedName = juce::String ((int) items.size());
    item.asideName = item.stagedName + ".old";
    items.push_back (item);
    return items.back();
}

bool StagedPlacement::setAside (Item& item)
{
    auto* entry = foldersOf (item.base, true);

    if (entry == nullptr)
        return false;

    FolderHandle opened;
    const auto& parent = destinationFolder (*entry, item.parentPath, false, opened);

    if (! parent.isValid() || ! parent.contains (item.name))
        return true; // nothing there to set aside

    if (! parent.moveItem (item.name, entry->staging, item.asideName))
        return false;

    item.movedAside = true;
    return true;
}

bool StagedPlacement::place (Item& item)
{
    auto* entry = foldersOf (item.base, true);

    if (entry == nullptr)
        return false;

    // The folders it makes on the way go again when the swap is undone; a folder held open
    // from an earlier item of this swap is there already.
    const bool known = entry->heldOpen.count (item.parentPath) != 0;

    if (item.madeFolder.isEmpty() && item.parentPath.isNotEmpty() && ! known)
    {
        juce::StringArray parts;
        parts.addTokens (item.parentPath, "/", "");

        for (int i = 1; i <= parts.size(); ++i)
        {
            const auto path = parts.joinIntoString ("/", 0, i);

            if (! entry->base.openFolder (path).isValid())
            {
                item.madeFolder = path;
                break;
            }
        }
    }

    FolderHandle opened;
    const auto& parent = destinationFolder (*entry, item.parentPath, true, opened);

    if (! parent.isValid() || ! entry->staging.moveItem (item.stagedName, parent, item.name))
        return false;

    item.placed = true;
    return true;
}

const FolderHandle& StagedPlacement::destinationFolder (Folders& entry, const juce::String& parentPath, bool make,
                                                        FolderHandle& opened)
{
    if (const auto held = entry.heldOpen.find (parentPath); held != entry.heldOpen.end())
        return held->second;

    opened = make ? entry.base.makeFolder (parentPath) : entry.base.openFolder (parentPath);

    // Held only while a swap runs: an undo or an uninstall removes folders it emptied.
    if (! holdingFolders || ! opened.isValid())
        return opened;

    return entry.heldOpen.emplace (parentPath, std::move (opened)).first->second;
}

bool StagedPlacement::swapIn (const StepDone& afterEachStep, int& failedItem, bool& failedSettingAside)
{
    // The destinations' folders are opened once for the swap, not once for each item.
    holdFolders (true);

    for (size_t i = 0; i < items.size(); ++i)
    {
        auto& item = items[i];
        failedSettingAside = ! setAside (item);
        const bool ok = ! failedSettingAside && (afterEachStep (i), ! item.hasNewItem || place (item));

        if (! ok)
        {
            // The failed call's error outlives the undoing, for the message that says why.
            const auto error = errno;
            failedItem = (int) i;
            holdFolders (false);
            undoSwap (afterEachStep);
            errno = error;
            return false;
        }

        afterEachStep (i);
    }

    holdFolders (false);
    return true;
}

void StagedPlacement::undoSwap (const StepDone& afterEachStep)
{
    for (auto index = items.size(); index-- > 0;)
    {
        auto& item = items[index];
        auto* entry = foldersOf (item.base, false);

        // Without its staging folder a base has been undone to the end already (an undo that
        // was interrupted after it discarded staging): a fresh one would hold nothing of ours.
        if (entry == nullptr || ! entry->staging.isValid())
            continue;

        auto parent = entry->base.openFolder (item.parentPath);

        // Each move checks where the item really is, so that an undo interrupted between a
        // move and its journal entry is rerun to the same end: once the new item is back in
        // staging, what is at the destination is the old item, and it stays.
        if (item.placed && parent.isValid())
        {
            if (! entry->staging.contains (item.stagedName))
                parent.moveItem (item.name, entry->staging, item.stagedName);

            item.placed = ! entry->staging.contains (item.stagedName);
            afterEachStep (index);
        }

        // What staging holds under the aside name was set aside, even when the journal had not
        // said so yet: staging starts empty.
        if ((item.movedAside || entry->staging.contains (item.asideName)) && parent.isValid())
        {
            if (entry->staging.contains (item.asideName))
            {
                if (parent.contains (item.name))
                    parent.removeItem (item.name);

                entry->staging.moveItem (item.asideName, parent, item.name);
            }

            item.movedAside = entry->staging.contains (item.asideName);
            afterEachStep (index);
        }

        // Folders made for the item go while they are empty, up to the first one it made.
        if (item.madeFolder.isNotEmpty() && ! item.placed)
        {
            for (auto path = item.parentPath; path.length() >= item.madeFolder.length();)
            {
                const auto above =
                    path.containsChar ('/') ? path.upToLastOccurrenceOf ("/", false, false) : juce::String();
                const auto folder = entry->base.openFolder (above);

                if (! folder.isValid()
                    || ::unlinkat (folder.getDescriptor(), path.fromLastOccurrenceOf ("/", false, false).toRawUTF8(),
                                   AT_REMOVEDIR)
                           != 0)
                    break;

                path = above;
            }

            item.madeFolder.clear();
        }
    }
}

bool StagedPlacement::removeAside (Item& item)
{
    auto* entry = foldersOf (item.base, false);

    // Nothing left aside: removed by a commit that was interrupted and is now rerun.
    if (! item.movedAside || entry == nullptr || ! entry->staging.isValid()
        || ! entry->staging.contains (item.asideName))
        return true;

    if (entry->staging.removeItem (item.asideName))
        return true;

    // Something in it cannot go (an immutable file): what is left returns where it was.
    auto parent = entry->base.makeFolder (item.parentPath);

    if (parent.isValid() && entry->staging.moveItem (item.asideName, parent, item.name))
        item.movedAside = false;

    return false;
}

namespace
{
constexpr int maximumFoldersCleared = 6;

/** True when a file lies anywhere below the folder; links are not followed. */
bool containsAnyFile (const FolderHandle& folder)
{
    for (auto& name : folder.childNames())
    {
        struct stat info;

        if (! folder.statItem (name, info))
            continue;

        if (! S_ISDIR (info.st_mode) || containsAnyFile (folder.openFolder (name)))
            return true;
    }

    return false;
}

bool directlyContainsAFile (const FolderHandle& folder)
{
    for (auto& name : folder.childNames())
    {
        struct stat info;

        if (folder.statItem (name, info) && ! S_ISDIR (info.st_mode))
            return true;
    }

    return false;
}
} // namespace

void StagedPlacement::clearEmptyFoldersAbove (const Item& item)
{
    auto* entry = foldersOf (item.base, false);
    auto parentPath = item.parentPath;

    if (entry == nullptr || parentPath.isEmpty() || containsAnyFile (entry->base.openFolder (parentPath)))
        return;

    for (int i = 0; i < maximumFoldersCleared && parentPath.isNotEmpty(); ++i)
    {
        const auto above =
            parentPath.containsChar ('/') ? parentPath.upToLastOccurrenceOf ("/", false, false) : juce::String();
        const auto folder = entry->base.openFolder (above);

        // Fails harmlessly while anything is left in it.
        ::unlinkat (folder.getDescriptor(), parentPath.fromLastOccurrenceOf ("/", false, false).toRawUTF8(),
                    AT_REMOVEDIR);

        parentPath = above;

        if (parentPath.isEmpty() || directlyContainsAFile (folder))
            return;
    }
}

void StagedPlacement::commit (const StepDone& afterEachStep)
{
    for (size_t index = 0; index < items.size(); ++index)
    {
        auto& item = items[index];

        if (item.hasNewItem || ! item.movedAside)
            continue;

        if (removeAside (item) && ! item.isFolder)
            clearEmptyFoldersAbove (item);

        if (afterEachStep != nullptr)
            afterEachStep (index);
    }

    discard();
}

void StagedPlacement::holdFolders (bool hold)
{
    holdingFolders = hold;

    for (auto& [base, entry] : folders)
        entry.heldOpen.clear();
}

juce::String StagedPlacement::syncStaged() const
{
    // One flush per file system: folders that share one find nothing left to write.
    for (auto& [base, handles] : folders)
        if (handles.staging.isValid() && ! handles.staging.syncFileSystem())
            return base;

    return {};
}

void StagedPlacement::discard()
{
    for (auto& [base, entry] : folders)
    {
        entry.staging = {};

        if (entry.base.isValid())
            entry.base.removeItem (stagingName);
    }
}

void StagedPlacement::removeStagingFolder (const juce::String& base, const juce::String& productCode)
{
    auto folder = SecurePath::open (juce::File (base), false).folder;

    if (folder.isValid())
        folder.removeItem (stagingFolderName (productCode));
}

void StagedPlacement::restore (const std::vector<Item>& journalled)
{
    items = journalled;

    // The staging folders exist already: they hold what recovery works with.
    for (auto& item : items)
    {
        auto& entry = folders[item.base];

        if (! entry.base.isValid())
            entry.base = SecurePath::open (juce::File (item.base), false).folder;

        if (! entry.staging.isValid() && entry.base.isValid())
            entry.staging = entry.base.openFolder (stagingName);
    }
}
