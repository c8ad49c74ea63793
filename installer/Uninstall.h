#pragma once

#include "installer/InstallRecord.h"
#include "installer/TransactionJournal.h"
#include "service/JobContext.h"

#include <map>

//==============================================================================
/**
    One uninstall of a product: removes what the product's installation record lists, then the
    record.

    Every listed item is first renamed aside into a hidden staging folder in its root, through
    handles that follow no link; only then is the record removed, and the items after it. A
    cancel (or a crash, see the transaction journal) before that point puts everything back and
    keeps the record for a later uninstall.

    Only a path strictly inside its recorded root folder is removed, and only when that root is
    a configured plug-in folder that passes the folder check or the machine-wide data folder,
    the path is none of the manager's own files and no other product's record lists it.
    Anything else is skipped and named in the message. Items that are still there afterwards
    stay in a rewritten machine-wide record. Runs on the engine's worker.
*/
class Uninstall
{
public:
    Uninstall (JobContext& job, int productId, juce::String& message);

    /** Runs every step, reporting progress, and 1 at its end. */
    void run();

private:
    //==============================================================================
    // The steps, in order.
    bool readRecord();
    void startJournal();
    void setAsideListedItems();
    bool notCancelled();
    void removeRecord();
    void removeSetAsideItems();

    /** The one clean-up of every ending: a cancel puts back what was set aside, the journal
        goes, and the job's progress reaches its end. */
    void cleanUp();

    /** What became of one listed item. */
    enum class ItemRemoval
    {
        setAside, // to be moved into staging, and removed when the record is gone
        missing,  // nothing was there
        refused,  // it lies outside its root folder, or is not the product's; untouched
        remained  // it could not be moved
    };

    /** Adds one listed item to those set aside into its root's staging folder (setAside when it
        was added). Only a path strictly inside a trusted root is touched, reached without
        following a link; a refused item is named in the message. */
    ItemRemoval planListedItem (const juce::String& root, const juce::String& filePath, bool isFolder);

    /** Rewrites the record with the items that could not be removed, when there are any. */
    void recordWhatRemains();

    //==============================================================================
    JobContext& job;
    const int productId;
    juce::String& message;

    juce::File record;
    std::unique_ptr<juce::XmlElement> files;   // the record's document; null when it could not be read
    juce::String revision;                     // the revision the rewritten record names
    std::map<juce::String, int> itemsOfOthers; // what the other products' records list, and whose
    std::unique_ptr<StagedPlacement> placement;
    std::unique_ptr<TransactionJournal> diskJournal;
    juce::Array<RecordedItem> remaining; // kept for a later uninstall
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (Uninstall)
};

/** Uninstalls the product; the uninstall job's body. */
void uninstallProduct (JobContext& job, int productId, juce::String& message);
