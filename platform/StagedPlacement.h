#pragma once

#include "platform/FolderHandle.h"

#include <functional>
#include <map>
#include <vector>

//==============================================================================
/**
    The items of one install or uninstall, placed or removed in two steps so that nothing at a
    destination changes before everything is ready.

    An install stages every new item in a hidden staging folder inside its format folder (on
    the same file system as its destination), verifies it there, and only then swaps all items
    in: each existing destination is renamed aside into the staging folder and the new item is
    renamed into place. An uninstall only renames the old items aside. Until commit() the swap
    can be undone exactly; commit() removes what was set aside, and discard() removes staging.

    Every base folder is reached along the secure path (SecurePath), and every operation below
    it goes through folder handles that follow no links (FolderHandle).
*/
class StagedPlacement
{
public:
    /** One destination of the transaction. */
    struct Item
    {
        juce::String base;       // the format folder (or the data folder), as an absolute path
        juce::String parentPath; // the destination's folder relative to base; empty for base itself
        juce::String name;       // the destination's last part
        bool isFolder = false;
        bool hasNewItem = false; // staged under stagedName; an uninstall has none
        juce::String stagedName; // of the new item in the staging folder
        juce::String asideName;  // of the old item in the staging folder, once set aside

        // Progress, as the journal records it.
        bool movedAside = false;
        bool placed = false;
        juce::String madeFolder; // the first folder of parentPath that placing had to make

        juce::File destination() const;
    };

    /** The staging folders carry the product's code in their names. */
    explicit StagedPlacement (const juce::String& productCode);

    /** The name of a product's staging folder inside each format folder. */
    static juce::String stagingFolderName (const juce::String& productCode);

    //==============================================================================
    /** The base folder's staging folder, made (mode 0700, empty) on first use; nullptr when it
        cannot be made. The base is made as well (along the secure path) when it is missing. */
    const FolderHandle* stagingFolder (const juce::String& base);

    /** The base folder, held open; nullptr when it is missing or off a secure path. */
    const FolderHandle* baseFolder (const juce::String& base);

    /** Adds a destination; for an install, stage the new item under item.stagedName next. */
    Item& addItem (const juce::String& base, const juce::String& parentPath, const juce::String& name, bool isFolder,
                   bool hasNewItem);

    std::vector<Item>& getItems() noexcept { return items; }
    const std::vector<Item>& getItems() const noexcept { return items; }

    /** Writes what was staged to the disk, file system by file system, so that the swap never
        makes a revision final whose files a power cut would leave empty. Returns the base whose
        staging could not be written (errno says why), or an empty string. */
    juce::String syncStaged() const;

    //==============================================================================
    /** Sets each existing destination aside and renames its new item into place, in order.
        On the first failure everything done so far is undone, failedItem names the item,
        failedSettingAside says whether its old item could not be set aside, and false is
        returned. afterEachStep runs after every single rename (for the journal) with the index
        of the item it moved. */
    using StepDone = std::function<void (size_t index)>;
    bool swapIn (const StepDone& afterEachStep, int& failedItem, bool& failedSettingAside);

    /** Moves placed items back into staging and what was set aside back into place, in
        reverse order: the destinations are as they were before swapIn(). Each move first
        looks where the item is, so an undo that was interrupted can run again from the same
        items and reaches the same end. */
    void undoSwap (const StepDone& afterEachStep);

    /** Removes what was set aside (with the emptied folders above an uninstalled file) and the
        staging folders: the swap is final. Like undoSwap(), it can run again after an
        interruption; afterEachStep runs after each item set aside is removed. */
    void commit (const StepDone& afterEachStep = {});

    /** Removes the staging folders with everything in them (before a swap, or after undoSwap()). */
    void discard();

    /** Sets one item aside on its own (an uninstall sets aside what it can). */
    bool setAside (size_t index) { return setAside (items[index]); }

    /** Removes what was set aside for one item; when something of it cannot be removed, the
        rest goes back to its place and false is returned. */
    bool removeAside (Item& item);

    /** After an item set aside by an uninstall went: removes the folders above it that are
        now empty, up to six of them and never the base itself. */
    void clearEmptyFoldersAbove (const Item& item);

    /** Removes a staging folder that an interrupted run left in a base folder. */
    static void removeStagingFolder (const juce::String& base, const juce::String& productCode);

    /** Restores a placement from its journal's items after an interruption. */
    void restore (const std::vector<Item>& journalled);

private:
    struct Folders
    {
        FolderHandle base, staging;
        std::map<juce::String, FolderHandle> heldOpen; // destinations' folders, during a swap
    };

    Folders* foldersOf (const juce::String& base, bool makeStaging);

    /** A destination's folder below the base (made when asked), held open for the rest of a
        swap; opened into `opened` otherwise. Invalid when it is not there. */
    const FolderHandle& destinationFolder (Folders& entry, const juce::String& parentPath, bool make,
                                           FolderHandle& opened);
    void holdFolders (bool hold);
    bool setAside (Item& item);
    bool place (Item& item);

    const juce::String stagingName;
    std::map<juce::String, Folders> folders;
    std::vector<Item> items;
    bool holdingFolders = false;

    JUCE_DECLARE_NON_COPYABLE (StagedPlacement)
};
