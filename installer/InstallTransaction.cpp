#include "installer/InstallTransaction.h"

#include <future>
#include <sys/stat.h>
#include <thread>

#include "core/AppLogger.h"
#include "core/FaultPoints.h"
#include "installer/InstallRecord.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "installer/PackageDownload.h"
#include "installer/PathSafety.h"
#include "platform/DiskImage.h"
#include "platform/DiskSpace.h"
#include "platform/SystemFolders.h"
#include "service/RevisionQuery.h"
#include "settings/SettingsStore.h"

namespace
{
// Where the fractions of the install's progress go.
constexpr float downloadStart = 0.01f, downloadEnd = 0.3f, mounted = 0.35f, described = 0.4f, entriesEnd = 0.95f;

juce::String parentOf (const juce::String& relativePath)
{
    return relativePath.containsChar ('/') ? relativePath.upToLastOccurrenceOf ("/", false, false) : juce::String();
}

juce::String lastPartOf (const juce::String& relativePath)
{
    return relativePath.fromLastOccurrenceOf ("/", false, false);
}

/** Where an entry goes below its base; empty when its name or folder leaves nothing to place. */
juce::String relativeDestinationOf (const PackageEntry& entry)
{
    const auto name = PathSafety::normaliseRelativePath (entry.name);
    const auto subFolder = PathSafety::normaliseRelativePath (entry.targetFolder);

    if (name.isEmpty() || name == "." || subFolder.isEmpty())
        return {};

    // Joined as text: a name that begins with "~" is a name, not someone's home folder.
    return subFolder == "." ? name : subFolder + "/" + name;
}
} // namespace

//==============================================================================
InstallTransaction::InstallTransaction (JobContext& j, int product, bool betaWanted, juce::String& m)
    : job (j), productId (product), beta (betaWanted), message (m), placement (ProductTable::getRow (product).code)
{
}

bool InstallTransaction::run()
{
    logLine ("Installing");
    logLine (ProductTable::getRow (productId).displayName);
    job.reportJobStarted (JobKind::install);

    const bool succeeded = findPackage() && unpackPackage() && readDescription() && checkNames() && checkOwnership()
                           && startJournal() && stageEntries() && verifyStagedItems() && notCancelled()
                           && swapAndRecord();

    cleanUp (succeeded);
    return finish (succeeded);
}

//==============================================================================
bool InstallTransaction::findPackage()
{
    installedRevision = readInstalledRevision (productId);
    package = choosePackage (downloadNewerPackage());

    if (package.revision > 0 && package.path.isNotEmpty() && juce::File (package.path).existsAsFile())
        return true;

    // What the download said, or why there was none, follows the first line.
    const auto cause = message.trim().isNotEmpty() && job.isOnline() ? message.trim() : whyNoDownload;
    message = juce::String (noPackageText) + (cause.isNotEmpty() ? "\n" + cause : juce::String());
    return false;
}

bool InstallTransaction::unpackPackage()
{
    FaultPoints::reach ("install.downloaded");

    if (juce::String whyNotMounted; ! mountPackage (package, whyNotMounted))
    {
        // The command line is in the log; the message says what went wrong.
        message = notLoadableText + whyNotMounted;
        return false;
    }

    FaultPoints::reach ("install.unpacked");
    startWritingOutVolume();
    reportProgress (mounted);
    readTargetFolders();
    return true;
}

bool InstallTransaction::readDescription()
{
    const auto descriptionFile = PackageDescription::find (mountPoint);

    if (descriptionFile == juce::File() || job.exitRequested())
    {
        message = malformedText;
        return false;
    }

    description = PackageDescription::read (descriptionFile);

    if (description.parsed && ! description.isPackage)
    {
        message = malformedText;
        return false;
    }

    reportProgress (described);
    return true;
}

bool InstallTransaction::checkNames()
{
    // The volume keeps one of two names that differ only in case or form: the other item would
    // be missing, or be another's bytes under its name.
    juce::StringArray names;

    for (auto& entry : description.entries)
        names.add (PathSafety::normaliseRelativePath (entry.name));

    auto twins = ItemNames::findTwins (names);

    for (auto& name : names)
    {
        // A description of a hundred thousand names takes a while: a cancel is heard meanwhile.
        if (job.exitRequested())
        {
            message = cancelledText;
            return false;
        }

        if (! twins && name.isNotEmpty() && name != "." && ! volumePaths.count (name))
            volumePaths[name] = findInVolume (name, twins);
    }

    if (! twins)
        return true;

    message = twinNamesText + twins->first.quoted() + "\n" + twins->second.quoted() + "\nNothing was changed.";
    return false;
}

juce::String InstallTransaction::findInVolume (const juce::String& relativePath, ItemNames::Twins& twins)
{
    const auto parts = juce::StringArray::fromTokens (relativePath, "/", "");
    juce::String found;

    for (int i = 0; i < parts.size(); ++i)
    {
        auto folder = volumeFolder.openFolder (found);
        auto part = parts[i];

        // Listed only when the name as written is missing: most names are found as they are.
        if (part != ".." && folder.isValid() && ! folder.contains (part))
        {
            auto index = volumeIndexes.find (found);

            if (index == volumeIndexes.end())
                index = volumeIndexes.emplace (found, ItemNames::indexOf (folder.childNames())).first;

            const auto child = ItemNames::findChild (index->second, part, twins);

            if (twins)
            {
                const auto prefix = found.isEmpty() ? juce::String() : found + "/";
                twins = std::make_pair (prefix + twins->first, prefix + twins->second);
                return relativePath;
            }

            if (child.isNotEmpty())
                part = child;
        }

        found += (found.isEmpty() ? "" : "/") + part;
    }

    return found;
}

juce::String InstallTransaction::volumePathOf (const juce::String& relativePath) const
{
    const auto found = volumePaths.find (relativePath);
    return found != volumePaths.end() ? found->second : relativePath;
}

bool InstallTransaction::checkOwnership()
{
    // An item another product's record lists is that product's: replacing it would leave its
    // record naming bytes it did not install. An update of this product replaces its own.
    const auto othersItems = itemsOfOtherProducts (productId);

    if (othersItems.empty())
        return true;

    for (auto& entry : description.entries)
    {
        // What cannot be placed at all is refused, and named, while staging.
        const auto relative = relativeDestinationOf (entry);

        if (relative.isEmpty())
            continue;

        for (auto& token : entry.targetBases)
        {
            const auto base = targetFolders.find (token);

            if (base == targetFolders.end())
                continue;

            const auto destination = PathSafety::below (juce::File (base->second), relative).getFullPathName();

            if (const auto owner = ownerOfItem (othersItems, destination); owner >= 0)
            {
                message = ownedByAnotherText + destination + "\nbelongs to " + ProductTable::getRow (owner).displayName
                          + ". Nothing was changed.";
                return false;
            }
        }
    }

    return true;
}

bool InstallTransaction::startJournal()
{
    // From here on a failure rolls back: staging goes, and so does a swap begun.
    changesBegun = true;

    // The plan goes to disk before the first change in a format folder, so a crash at any later
    // moment can be finished or undone at the next start.
    diskJournal = std::make_unique<TransactionJournal> (
        TransactionJournal::Kind::install, ProductTable::getRow (productId).code, juce::String (package.revision));

    for (auto& [token, folder] : targetFolders)
        diskJournal->addBase (folder);

    if (! diskJournal->write (placement))
    {
        message << "Could not write the transaction journal\n"
                << SystemFolders::get().machineDataFolder.getFullPathName();
        return false;
    }

    if (! description.parsed)
    {
        message << "No package file found\n" << description.parseError;
        return false;
    }

    FaultPoints::reach ("install.journal-started");
    return true;
}

bool InstallTransaction::notCancelled()
{
    // A cancel is heard up to the swap; once items are being swapped in, the install completes.
    if (! job.exitRequested())
        return true;

    message << cancelledText;
    return false;
}

void InstallTransaction::cleanUp (bool succeeded)
{
    // The digests still being made read staging, which is about to go.
    stagedDigests.reset();

    if (! succeeded && changesBegun)
    {
        if (! message.startsWith (rolledBackPrefix))
            message = rolledBackPrefix + message;

        // The previous revision was never touched, or the swap was undone: only staging goes.
        placement.discard();
    }

    if (diskJournal != nullptr)
        diskJournal->remove();

    detach();
}

//==============================================================================
InstallTransaction::Package InstallTransaction::downloadNewerPackage()
{
    const auto released = queryRevision (job, productId, Channel::released);
    const auto betaRelease = beta ? queryRevision (job, productId, Channel::beta) : RevisionInfo();
    const auto rel = released.revision, bet = betaRelease.revision, installed = installedRevision;

    const RevisionInfo* wanted = nullptr;
    const char* announcement = nullptr;

    if (beta && (bet > rel || rel <= installed))
    {
        if (bet > installed)
        {
            wanted = &betaRelease;
            announcement = "DOWNLOAD BETA";
        }
    }
    else if (rel > installed)
    {
        wanted = &released;
        announcement = "DOWNLOAD RELEASE";
    }

    if (wanted == nullptr)
    {
        if (! job.isOnline())
            whyNoDownload = "Not online: the service could not be reached.";
        else if (installed > 0)
            whyNoDownload =
                "The service offers no revision newer than the installed r" + juce::String (installed) + ".";
        else
            whyNoDownload = "The service offers no revision of this product.";

        return {};
    }

    logLine (announcement);
    logLine (wanted->downloadUrl);
    logLine (juce::String (wanted->revision));

    auto path = downloadPackage (job, productId, wanted->downloadUrl, wanted->revision, wanted->checksum, message,
                                 [this] (float fraction)
                                 { reportProgress (downloadStart + (downloadEnd - downloadStart) * fraction); });
    return { path, wanted->revision };
}

InstallTransaction::Package InstallTransaction::choosePackage (const Package& downloaded)
{
    int localRevision = 0;
    auto localPath = findLocalPackage (job, productId, beta, localRevision);

    if (beta ? (localRevision > downloaded.revision && localRevision > installedRevision && localRevision > 0)
             : (localRevision > downloaded.revision && localRevision > installedRevision))
        return { localPath, localRevision };

    return downloaded;
}

bool InstallTransaction::mountPackage (const Package& package, juce::String& whyNot)
{
    mountPoint = DiskImage::mountPointFor (ProductTable::getRow (productId).code);

    // A volume left from an earlier run must not pass for this package's.
    if (PathSafety::isPresent (mountPoint))
        DiskImage::detach (mountPoint);

    logLine (DiskImage::mountCommand (juce::File (package.path)).commandLine);
    volume = DiskImage::mount (juce::File (package.path), &whyNot);
    volumeFolder = FolderHandle::open (mountPoint, false);

    // An image of another product's volume unpacks elsewhere.
    if (! volumeFolder.isValid() && whyNot.isEmpty())
        whyNot = "The image holds the volume " + volume.getFileName().quoted() + ", not "
                 + mountPoint.getFileName().quoted() + ".";

    return volumeFolder.isValid();
}

void InstallTransaction::startWritingOutVolume()
{
    // What 7-Zip wrote goes to the disk while the items are staged and verified, so the flush
    // before the swap (which reports any failure) finds little left. The thread keeps a handle
    // of its own and is not waited for after a failure or a cancel.
    auto written = std::make_shared<std::promise<void>>();
    volumeWrittenOut = written->get_future();
    std::thread (
        [folder = FolderHandle::open (mountPoint, false), written]
        {
            folder.syncFileSystem();
            written->set_value();
        })
        .detach();
}

void InstallTransaction::readTargetFolders()
{
    for (auto& format : pluginFormats)
    {
        // A folder that is switched off, not an absolute path, or refused by the folder check
        // (the system's own folders and those above the defaults) is skipped alike.
        const auto folder = usableFormatFolder (format);

        if (folder != juce::File())
            targetFolders[format.token] = folder.getFullPathName();
        else if (isInstallFlagOn (getSetting (format.flagKey)))
            logLine (juce::String ("Not installing into the folder of ") + format.label + ": "
                     + getSetting (format.folderKey));
    }

    targetFolders[machineDataToken] = SystemFolders::get().machineDataFolder.getFullPathName();
}

//==============================================================================
bool InstallTransaction::stageEntries()
{
    const auto count = description.entries.size();

    // An item of the volume that goes to one destination only is moved there, not copied.
    for (auto& entry : description.entries)
        for (auto& token : entry.targetBases)
            if (targetFolders.count (token) != 0)
                ++sourceUses[PathSafety::normaliseRelativePath (entry.name)];

    if (const auto shortage = whyItemsDoNotFit (description); shortage.isNotEmpty())
    {
        message << shortage;
        return false;
    }

    stagedDigests = std::make_unique<StagedItemDigests>();

    for (int i = 0; i < count && ! failed; ++i)
    {
        if (job.exitRequested())
            break;

        stageEntry (description.entries.getReference (i));
        reportProgress (described + (entriesEnd - described) * (float) (i + 1) / (float) count);
    }

    return ! failed;
}

void InstallTransaction::stageEntry (const PackageEntry& entry)
{
    const auto expected = decodeHashKey (entry.hashKey);

    for (auto& token : entry.targetBases)
    {
        auto found = targetFolders.find (token);

        if (found == targetFolders.end())
            continue;

        const juce::File base (found->second);
        const auto paths = placeEntry (entry, base);

        if (! paths.usable)
            continue;

        // After a failure nothing more is staged: the install is over, its message written.
        if (failed)
            return;

        auto* staging = placement.stagingFolder (base.getFullPathName());
        auto& item = placement.addItem (base.getFullPathName(), paths.parentPath, paths.name, entry.isFolder, true);
        const auto stagedName = item.stagedName;

        const bool mayMove = sourceUses[PathSafety::normaliseRelativePath (entry.name)] == 1;

        if (staging == nullptr || ! stageItem (paths, entry.isFolder, *staging, stagedName, mayMove))
        {
            // A copy that ended early for a cancel or a closed window is no failure to explain.
            if (job.exitRequested())
                message << cancelledText;
            else
                message << "Could not copy file\n"
                        << paths.source.getFullPathName() << " to " << paths.destination.getFullPathName() << "\n"
                        << DiskSpace::errorText (errno, base) << ".";

            failed = true;
        }
        else
        {
            stagedItems.push_back ({ paths, entry.isFolder, expected, staging, stagedName });
            stagedDigests->add (*staging, stagedName, entry.isFolder, expected);
        }

        if (! diskJournal->write (placement))
            failed = true;

        FaultPoints::reach ("install.item-staged");
    }
}

bool InstallTransaction::verifyStagedItems()
{
    // Nothing reaches a destination that does not match its signed digest. The digests were
    // begun while later items were staged; what is left is made on two threads now. The items
    // are judged in order: the item named is the first that fails.
    const auto digests = stagedDigests->finish();
    jassert (digests.size() == stagedItems.size());

    // Digests cut short by a cancel or a closed window say nothing of the items.
    if (! notCancelled())
        return false;

    for (size_t i = 0; i < stagedItems.size(); ++i)
        if (const auto& staged = stagedItems[i];
            ! verifyItem (staged.paths, staged.isFolder, staged.expected, digests[i]))
            return false;

    FaultPoints::reach ("install.verified");
    return true;
}

juce::String InstallTransaction::whyItemsDoNotFit (const PackageDescription& description)
{
    // What is copied takes room in its format folder's file system; what is moved from a volume
    // on the same file system takes none. Folders on one file system share its free space.
    struct Need
    {
        juce::File folder;
        juce::int64 bytes = 0;
    };

    std::map<dev_t, Need> needs;
    struct stat volumeInfo;
    const bool volumeKnown = ::stat (mountPoint.getFullPathName().toRawUTF8(), &volumeInfo) == 0;

    for (auto& entry : description.entries)
    {
        const auto name = PathSafety::normaliseRelativePath (entry.name);
        const auto source = PathSafety::below (mountPoint, volumePathOf (name));

        // What leaves the volume is refused later, with its own message.
        if (! realPaths.liesStrictlyInside (source, mountPoint))
            continue;

        for (auto& token : entry.targetBases)
        {
            const auto found = targetFolders.find (token);
            struct stat baseInfo;

            if (found == targetFolders.end() || ::stat (found->second.toRawUTF8(), &baseInfo) != 0)
                continue;

            if (sourceUses.at (name) == 1 && volumeKnown && volumeInfo.st_dev == baseInfo.st_dev)
                continue;

            auto& need = needs[baseInfo.st_dev];

            if (need.folder == juce::File())
                need.folder = juce::File (found->second);

            need.bytes += DiskSpace::sizeOfItem (source);
        }
    }

    for (auto& [device, need] : needs)
        if (const auto shortage = DiskSpace::checkRoomFor (need.folder, "the package's items", need.bytes);
            shortage.isNotEmpty())
            return shortage;

    return {};
}

InstallTransaction::EntryPaths InstallTransaction::placeEntry (const PackageEntry& entry, const juce::File& base)
{
    // Empty parts (a trailing or doubled "/") are harmless; only what leaves its folder is not.
    const auto name = PathSafety::normaliseRelativePath (entry.name);
    EntryPaths paths;

    auto refuse = [&] (const juce::String& why)
    {
        message << "Unsafe path in the package description, not installed:\n"
                << "name \"" << entry.name << "\", targetfolder \"" << entry.targetFolder << "\" in "
                << base.getFullPathName() << "\n";

        if (why.isNotEmpty())
            message << why << "\n";

        failed = true;
        return paths;
    };

    if (const auto unusable = PathSafety::whyPathIsUnusable (entry.targetFolder + "/" + entry.name);
        unusable.isNotEmpty())
        return refuse ("The name cannot be used: " + unusable + ".");

    const auto relativeDestination = relativeDestinationOf (entry);

    if (relativeDestination.isEmpty())
        return refuse ({});

    paths.parentPath = parentOf (relativeDestination);
    paths.name = lastPartOf (relativeDestination);
    // The item is taken as the volume spells its name and placed as the description does.
    const auto volumePath = volumePathOf (name);
    paths.sourceParent = parentOf (volumePath);
    paths.sourceName = lastPartOf (volumePath);
    paths.destination = PathSafety::below (base, relativeDestination);
    paths.source = PathSafety::below (mountPoint, volumePath);

    // Checked here to name the entry; the handles used below follow no link in any case.
    const bool sourceInVolume = realPaths.liesStrictlyInside (paths.source, mountPoint)
                                && realPaths.ofItem (paths.source).startsWith (realPaths.of (mountPoint) + "/");

    if (! sourceInVolume || ! realPaths.liesStrictlyInside (paths.destination, base))
        return refuse ({});

    // Records, the log and the manager's other own files are never a package's to write.
    if (isManagersOwnData (paths.destination))
        return refuse ("It would replace the manager's own data.");

    paths.usable = true;
    return paths;
}

bool InstallTransaction::stageItem (const EntryPaths& paths, bool isFolder, const FolderHandle& staging,
                                    const juce::String& stagedName, bool mayMove)
{
    auto sourceFolder = volumeFolder.openFolder (paths.sourceParent);
    struct stat info;

    if (! sourceFolder.statItem (paths.sourceName, info))
        return false;

    logLine ((isFolder ? "Staging folder " : "Staging file ") + paths.source.getFullPathName() + " for "
             + paths.destination.getFullPathName());

    // A file that is a link inside the volume installs the file it names; the volume is the
    // manager's own unpacked copy, and the link was seen to stay inside it.
    if (! isFolder && S_ISLNK (info.st_mode))
    {
        const juce::File real (PathSafety::realPath (paths.source));
        auto realFolder = FolderHandle::open (real.getParentDirectory());
        return realFolder.copyItem (real.getFileName(), staging, stagedName);
    }

    // Moved when the volume lies on the destination's file system: a rename costs nothing. The
    // moved item keeps the image's owner and modes, so it is secured like a copy, and hidden
    // files inside a folder are left out as a copy leaves them out.
    if (mayMove && ! S_ISLNK (info.st_mode) && sourceFolder.moveItem (paths.sourceName, staging, stagedName))
    {
        FaultPoints::reach ("install.item-placed");
        return staging.secureItem (stagedName) && (! isFolder || staging.removeHiddenItemsIn (stagedName));
    }

    const bool copied = sourceFolder.copyItem (paths.sourceName, staging, stagedName, isFolder);
    const auto error = errno; // for the message that says why
    FaultPoints::reach ("install.item-placed");
    errno = error;
    return copied;
}

bool InstallTransaction::verifyItem (const EntryPaths& paths, bool isFolder, const juce::String& expected,
                                     const FolderDigest& digest)
{
    if (! isFolder)
    {
        if (digestAccepted (digest.digest, expected))
            return true;

        if (message.isEmpty())
            message << "File validation failed (2)\n"
                    << paths.destination.getFullPathName()
                    << "\nthere is probably an older installation present, please remove this file first";

        return false;
    }

    logLine ("Checking MFM2 " + paths.destination.getFullPathName());

    if (digest.linkOutside.isNotEmpty())
    {
        message << "A link inside the item leads out of it, not installed:\n"
                << paths.destination.getFullPathName() << "/" << digest.linkOutside << "\n";
        return false;
    }

    if (digestAccepted (digest.digest, expected))
        return true;

    if (message.isEmpty())
    {
        message << "File validation failed (2)\n"
                << paths.source.getFullPathName() << "\nfullhash size: " << juce::String (digest.byteCount) << "\n"
                << expected << "\n"
                << digest.digest
                << "\nthere is probably an older installation present, please remove this folder first";
        logLine (message);
    }

    return false;
}

//==============================================================================
bool InstallTransaction::swapAndRecord()
{
    const auto revision = package.revision;

    // The record is known before anything is swapped: the journal names it as the mark of a
    // finished install.
    juce::Array<RecordedItem> placed;

    for (auto& item : placement.getItems())
        placed.add ({ item.base, item.destination().getFullPathName(), item.isFolder });

    const bool writesRecord = ! placed.isEmpty();
    const auto recordText =
        createInstallRecord (juce::String (revision), placed)->toString (juce::XmlElement::TextFormat());
    const juce::MemoryBlock recordBytes (recordText.toRawUTF8(), recordText.getNumBytesAsUTF8());

    if (writesRecord)
        diskJournal->setRecord (machineInstallRecord (productId), recordBytes);

    auto journalStep = [this] (size_t index)
    {
        diskJournal->noteProgress (placement, index);
        FaultPoints::reach ("install.swap-step");
    };

    // Everything staged, and the record that will mark the end, are on disk before the swap.
    if (volumeWrittenOut.valid())
        volumeWrittenOut.wait();

    if (const auto unwritten = placement.syncStaged(); unwritten.isNotEmpty())
    {
        message << "Could not write the new files to the disk\n"
                << DiskSpace::errorText (errno, juce::File (unwritten)) << ".";
        return false;
    }

    if (! diskJournal->write (placement) || ! diskJournal->sync())
    {
        message << "Could not write the transaction journal\n"
                << SystemFolders::get().machineDataFolder.getFullPathName();
        return false;
    }

    int failedItem = -1;
    bool failedSettingAside = false;

    if (! placement.swapIn (journalStep, failedItem, failedSettingAside))
    {
        const auto& item = placement.getItems()[(size_t) failedItem];
        message << (failedSettingAside ? "Existing file removal failed.\n" : "Could not copy file\n")
                << item.destination().getFullPathName() << "\n"
                << DiskSpace::errorText (errno, item.destination().getParentDirectory()) << ".";
        return false;
    }

    // The swap's moves are on disk before the record that makes them final.
    diskJournal->sync();

    if (writesRecord)
    {
        // A test may make the write fail here as a full file system would.
        const bool injectedFailure = FaultPoints::reach ("install.record-write");

        if (injectedFailure || ! writeInstallRecord (productId, juce::String (revision), placed))
        {
            message = rolledBackPrefix + juce::String ("Could not write the installation record\n")
                      + machineInstallRecord (productId).getFullPathName();
            placement.undoSwap ([this] (size_t index) { diskJournal->noteProgress (placement, index); });
            return false;
        }

        FaultPoints::reach ("install.record-written");
    }

    // The record names the new revision: what it replaced can go now.
    placement.commit();
    FaultPoints::reach ("install.committed");
    return true;
}

void InstallTransaction::detach()
{
    if (volume != juce::File() && volume != mountPoint)
        DiskImage::detach (volume);

    if (PathSafety::isPresent (mountPoint))
        DiskImage::detach (mountPoint);
}

bool InstallTransaction::finish (bool succeeded)
{
    if (! succeeded)
        logLine (message.replace ("\n", " "));

    job.reportProgress (JobKind::install, 1.0f);
    return succeeded;
}

void InstallTransaction::reportProgress (float progress)
{
    job.reportProgress (JobKind::install, progress);
}

//==============================================================================
bool installProduct (JobContext& job, int productId, bool beta, juce::String& message)
{
    if (ProductTable::find (productId) == nullptr)
    {
        message = JobContext::noProductText;
        job.reportProgress (JobKind::install, 1.0f);
        return false;
    }

    return InstallTransaction (job, productId, beta, message).run();
}
