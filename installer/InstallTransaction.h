#pragma once

#include "installer/ItemNames.h"
#include "installer/PackageDescription.h"
#include "installer/PackageDigests.h"
#include "installer/PathSafety.h"
#include "installer/StagedItemDigests.h"
#include "installer/TransactionJournal.h"
#include "service/JobContext.h"

#include <future>

//==============================================================================
/**
    One install of a product: choose and fetch the package, unpack its volume, stage and
    verify every described item beside its destination in the enabled plug-in folders, swap
    them all into place, record what was installed, and only then remove what they replaced.

    Nothing at a destination changes before every item has been verified; when anything fails
    or the user cancels before the swap, the staged items go and the previous revision's files
    and record stay exactly as they were. A failure during the swap or the record's write
    undoes the swap. Runs on the engine's worker.
*/
class InstallTransaction
{
public:
    /** Texts the transaction leaves in the message. */
    static constexpr const char* noPackageText = "Installation failed! No newer version package found.";
    static constexpr const char* notLoadableText =
        "Installation failed! (4) rolling it back. Could not load package file\n";
    static constexpr const char* malformedText = "Installation failed! (2) rolling it back. Package malformed";
    static constexpr const char* rolledBackPrefix = "Installation failed! (1) rolling it back.\n";
    static constexpr const char* cancelledText = "The installation was cancelled.";
    static constexpr const char* ownedByAnotherText =
        "Installation failed! The package would replace another product's item.\n";
    static constexpr const char* twinNamesText =
        "Installation failed! Two items of the package have one name on its volume (names equal but for their "
        "Unicode form or case):\n";

    InstallTransaction (JobContext& job, int productId, bool beta, juce::String& message);

    /** Runs every step; returns true when the product is installed. Reports progress 1 at its end. */
    bool run();

private:
    //==============================================================================
    struct Package
    {
        juce::String path;
        int revision = 0;
    };

    // The steps, in order; each returns false, with the message written, when the install
    // cannot go on.
    bool findPackage();
    bool unpackPackage();
    bool readDescription();
    bool checkNames();
    bool checkOwnership();
    bool startJournal();
    bool stageEntries();
    bool verifyStagedItems();
    bool notCancelled();
    bool swapAndRecord();

    /** The one clean-up of every ending: a failure after the journal was started rolls back
        (staging goes), the journal goes, the volume is detached. */
    void cleanUp (bool succeeded);

    Package downloadNewerPackage();
    Package choosePackage (const Package& downloaded);
    bool mountPackage (const Package& package, juce::String& whyNot);
    void startWritingOutVolume();
    void readTargetFolders();
    void stageEntry (const PackageEntry& entry);

    /** Finds a described item's path in the volume part by part: each part as it is written, or
        else the one entry of its folder that is the same name in another Unicode form. Unfound
        parts stay as written. Two entries that are one name leave their paths in twins. */
    juce::String findInVolume (const juce::String& relativePath, ItemNames::Twins& twins);

    /** The described item's path as the volume spells it (found in checkNames). */
    juce::String volumePathOf (const juce::String& relativePath) const;

    /** Says so, naming the folder and the room needed, when the items to be copied do not fit
        the file systems of their format folders; empty when they do. */
    juce::String whyItemsDoNotFit (const PackageDescription& description);

    struct EntryPaths
    {
        bool usable = false;
        juce::String parentPath;   // of the destination, relative to its base
        juce::String name;         // the destination's last part
        juce::String sourceParent; // relative to the volume
        juce::String sourceName;
        juce::File destination, source;
    };

    /** Where an entry goes below a base and where it comes from; refused (and named in the
        message) when its paths leave their folders, cannot be used on this system or would
        replace the manager's own data. */
    EntryPaths placeEntry (const PackageEntry& entry, const juce::File& base);

    bool stageItem (const EntryPaths& paths, bool isFolder, const FolderHandle& staging, const juce::String& stagedName,
                    bool mayMove);

    /** Judges a staged item by its digest (a file's in digest.digest): true when it is the
        signed one, otherwise the message says why not. */
    bool verifyItem (const EntryPaths& paths, bool isFolder, const juce::String& expected, const FolderDigest& digest);
    void detach();
    bool finish (bool succeeded);
    void reportProgress (float progress);

    //==============================================================================
    JobContext& job;
    const int productId;
    const bool beta;
    juce::String& message;

    int installedRevision = 0;
    juce::File volume, mountPoint;
    std::map<juce::String, juce::String> targetFolders;           // token -> folder of an enabled format
    std::map<juce::String, int> sourceUses;                       // volume item -> destinations it goes to
    std::map<juce::String, juce::String> volumePaths;             // described item -> its path as the volume spells it
    PathSafety::RealPaths realPaths;                              // of the volume's and the format folders' folders
    std::map<juce::String, ItemNames::FolderIndex> volumeIndexes; // a volume folder's children, once read
    StagedPlacement placement;
    std::unique_ptr<TransactionJournal> diskJournal;
    FolderHandle volumeFolder;
    std::future<void> volumeWrittenOut; // ready once the unpacked volume's file system was flushed
    juce::String whyNoDownload;         // when no package was asked for: offline, nothing newer offered
    Package package;
    PackageDescription description;
    bool changesBegun = false;
    bool failed = false; // while staging: an entry was refused or could not be staged

    /** An item staged and not yet verified. */
    struct StagedItem
    {
        EntryPaths paths;
        bool isFolder = false;
        juce::String expected;
        const FolderHandle* staging = nullptr;
        juce::String stagedName;
    };

    std::vector<StagedItem> stagedItems;
    std::unique_ptr<StagedItemDigests> stagedDigests; // of stagedItems, begun as they are staged

    JUCE_DECLARE_NON_COPYABLE (InstallTransaction)
};

/** Installs the product's newest package the user may have; the install job's body. */
bool installProduct (JobContext& job, int productId, bool beta, juce::String& message);
