#pragma once

#include "installer/PackageDigests.h"
#include "platform/FolderHandle.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

//==============================================================================
/**
    Digests an install's staged items while the later ones are still being staged: staging
    renames and copies on one core, a thread of this digests on the other. When staging is
    over, the staging thread joins in for what is left (finish()).

    The items are the manager's own staged copies, which nothing but the install changes, so a
    digest made as soon as an item is staged is the item's. Once a digest does not match its
    signed one, no later item is digested: the install fails at that item in any case. A thread
    asked to stop (a cancel, a closed window) ends its digests early (Descriptors::stopRequested),
    and so do the helpers working for it.
*/
class StagedItemDigests
{
public:
    StagedItemDigests();

    /** Stops at once and waits for the digest under way, when finish() was not called. */
    ~StagedItemDigests();

    /** Hands the next staged item over; its digest is finish()'s next entry. The folder stays
        valid until finish() returns. expected is the signed digest it must match. */
    void add (const FolderHandle& staging, const juce::String& stagedName, bool isFolder, const juce::String& expected);

    /** Digests what is left on this thread and the helper, and returns every item's digest in
        the order they were added. After the first that does not match, the rest are empty. */
    std::vector<FolderDigest> finish();

private:
    struct Item
    {
        const FolderHandle* staging = nullptr;
        juce::String stagedName;
        bool isFolder = false;
        juce::String expected;
    };

    /** Takes items and digests them until there are none and no more will come. */
    void digestItems();

    /** The next item's index, waiting for one while more may come; -1 when there is none. */
    int take();

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Item> items;            // guarded by lock; never shrinks while threads run
    std::vector<FolderDigest> digests; // one per item, guarded by lock while threads run
    size_t nextItem = 0;               // guarded by lock
    bool addingEnded = false;          // guarded by lock
    bool mismatched = false;           // guarded by lock

    std::thread helper;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (StagedItemDigests)
};
