/*
 * A producer-consumer queue of staged items under one mutex and condition variable. add() appends
 * an item together with an empty digest slot, and take() hands out indices in order. digestItems()
 * runs on the helper thread and again on the calling thread inside finish(), so both drain the
 * queue together. Each thread copies an item out under the lock, digests it without the lock and
 * stores the result in that item's own slot. A failed match sets mismatched, after which every
 * take() returns -1.
 */
#include "installer/StagedItemDigests.h"

#include "core/SharedWork.h"

#include <system_error>

StagedItemDigests::StagedItemDigests()
{
    // Without a helper the digests are all made by finish(), as they were before staging ended.
    try
    {
        helper = SharedWork::startHelper ([this] { digestItems(); });
    }
    catch (const std::system_error&)
    {
    }
}

StagedItemDigests::~StagedItemDigests()
{
    // After finish() the helper has already been joined; otherwise it is stopped as though a
    // mismatch had occurred.
    if (finished)
        return;

    {
        const std::lock_guard<std::mutex> hold (lock);
        addingEnded = true;
        mismatched = true; // nothing more is handed out
    }

    changed.notify_all();

    if (helper.joinable())
        helper.join();
}

void StagedItemDigests::add (const FolderHandle& staging, const juce::String& stagedName, bool isFolder,
                             const juce::String& expected)
{
    jassert (! finished);

    {
        const std::lock_guard<std::mutex> hold (lock);
        // digests grows together with items, so every index has its slot before any thread can
        // take it.
        items.push_back ({ &staging, stagedName, isFolder, expected });
        digests.emplace_back();
    }

    changed.notify_one();
}

std::vector<FolderDigest> StagedItemDigests::finish()
{
    jassert (! finished);

    {
        const std::lock_guard<std::mutex> hold (lock);
        addingEnded = true;
    }

    changed.notify_all();
    // The calling thread digests alongside the helper until take() runs dry; the join then waits
    // for any item the helper still holds.
    digestItems();

    if (helper.joinable())
        helper.join();

    finished = true;
    // Moved out, so finish() can be called only once, as the jassert also requires.
    return std::move (digests);
}

int StagedItemDigests::take()
{
    std::unique_lock<std::mutex> hold (lock);
    // Wakes on a mismatch, a new item or the end of adding; items still queued when adding ends
    // are handed out before -1 is returned.
    changed.wait (hold, [this] { return mismatched || nextItem < items.size() || addingEnded; });

    if (mismatched || nextItem >= items.size())
        return -1;

    return (int) nextItem++;
}

void StagedItemDigests::digestItems()
{
    for (int index; (index = take()) >= 0;)
    {
        Item item;

        {
            const std::lock_guard<std::mutex> hold (lock);
            // Copied under the lock because add() may be pushing onto items at the same moment.
            item = items[(size_t) index];
        }

        FolderDigest digest;

        if (item.isFolder)
            digest = folderDigest (*item.staging, item.stagedName);
        else
            digest.digest = fileDigest (*item.staging, item.stagedName);

        // No item after one that fails is digested: the install fails at that one.
        const bool accepted = digest.linkOutside.isEmpty() && digestAccepted (digest.digest, item.expected);

        {
            const std::lock_guard<std::mutex> hold (lock);
            digests[(size_t) index] = std::move (digest);
            mismatched = mismatched || ! accepted;
        }

        // Wakes threads waiting in take() so that they see mismatched and stop.
        if (! accepted)
            changed.notify_all();
    }
}
