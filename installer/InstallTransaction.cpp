#include "installer/InstallTransaction.h"

#include <sys/stat.h>

#include "core/AppLogger.h"
#include "installer/InstallRecord.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "installer/PackageDownload.h"
#include "installer/PathSafety.h"
#include "installer/Uninstall.h"
#include "platform/DiskImage.h"
#include "platform/ShellCommand.h"
#include "platform/SystemFolders.h"
#include "service/RevisionQuery.h"
#include "settings/SettingsStore.h"

namespace
{
constexpr auto machineDataToken = "APPDATA";

// Where the fractions of the install's progress go.
constexpr float downloadStart = 0.01f, downloadEnd = 0.3f, mounted = 0.35f, described = 0.4f, entriesEnd = 0.95f;

/** Keeps a copied file's permissions, except the set-user and set-group bits: a file that
    the manager copies belongs to the administrator and must not run with its rights. */
void copyPermissions (const juce::File& from, const juce::File& to)
{
    struct stat info;

    if (::stat (from.getFullPathName().toRawUTF8(), &info) == 0)
        ::chmod (to.getFullPathName().toRawUTF8(), info.st_mode & 0777);
}

void logFileList (const juce::StringArray& paths)
{
    for (int i = 0; i < paths.size(); ++i)
        logLine (juce::String (i) + ": " + paths[i]);
}
} // namespace

//==============================================================================
InstallTransaction::InstallTransaction (JobContext& j, InstallJournal& installJournal, int product, bool betaWanted,
                                        juce::String& m)
    : job (j), journal (installJournal), productId (product), beta (betaWanted), message (m)
{
}

bool InstallTransaction::run()
{
    logLine ("Installing");
    logLine (ProductTable::getRow (productId).displayName);
    job.reportJobStarted (JobKind::install);

    installedRevision = readInstalledRevision (productId);
    const auto package = choosePackage (downloadNewerPackage());

    if (package.revision <= 0 || package.path.isEmpty() || ! juce::File (package.path).existsAsFile())
    {
        message = noPackageText;
        return finish (false);
    }

    if (! mountPackage (package))
    {
        message = notLoadableText + DiskImage::mountCommand (juce::File (package.path)).commandLine;
        detach();
        return finish (false);
    }

    reportProgress (mounted);
    readTargetFolders();

    const auto descriptionFile = PackageDescription::find (mountPoint);

    if (descriptionFile == juce::File() || job.exitRequested())
    {
        message = malformedText;
        detach();
        return finish (false);
    }

    const auto description = PackageDescription::read (descriptionFile);

    if (description.parsed && ! description.isPackage)
    {
        message = malformedText;
        detach();
        return finish (false);
    }

    reportProgress (described);

    if (description.parsed)
        installEntries (description);
    else
    {
        message << "No package file found\n" << description.parseError;
        failed = true;
    }

    if (! failed && job.exitRequested())
    {
        message << cancelledText;
        failed = true;
    }

    if (failed)
        message = rolledBackPrefix + message;

    bool succeeded = ! failed && recordInstallation (package.revision);

    // A cancel that came after the record was written still undoes the installation.
    if (succeeded && job.exitRequested())
    {
        message = rolledBackPrefix + juce::String (cancelledText);
        succeeded = false;
    }

    if (! succeeded)
        rollBack();

    detach();
    return finish (succeeded);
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
        return {};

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

bool InstallTransaction::mountPackage (const Package& package)
{
    mountPoint = DiskImage::mountPointFor (ProductTable::getRow (productId).code);

    // A volume left from an earlier run must not pass for this package's.
    if (PathSafety::isPresent (mountPoint))
        DiskImage::detach (mountPoint);

    logLine (DiskImage::mountCommand (juce::File (package.path)).commandLine);
    volume = DiskImage::mount (juce::File (package.path));
    return mountPoint.isDirectory() && ! mountPoint.isSymbolicLink();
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
void InstallTransaction::installEntries (const PackageDescription& description)
{
    const auto count = description.entries.size();

    for (int i = 0; i < count; ++i)
    {
        if (job.exitRequested())
            break;

        installEntry (description.entries.getReference (i));
        reportProgress (described + (entriesEnd - described) * (float) (i + 1) / (float) count);
    }
}

void InstallTransaction::installEntry (const PackageEntry& entry)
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

        if (entry.isFolder)
            installFolder (expected, base, paths.parent, paths.destination, paths.source);
        else
            installFile (expected, base, paths.parent, paths.destination, paths.source);
    }
}

InstallTransaction::EntryPaths InstallTransaction::placeEntry (const PackageEntry& entry, const juce::File& base)
{
    // Empty parts (a trailing or doubled "/") are harmless; only what leaves its folder is not.
    const auto name = PathSafety::normaliseRelativePath (entry.name);
    const auto subFolder = PathSafety::normaliseRelativePath (entry.targetFolder);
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

    if (name.isEmpty() || name == "." || subFolder.isEmpty())
        return refuse ({});

    paths.parent = subFolder == "." ? base : base.getChildFile (subFolder);
    paths.destination = paths.parent.getChildFile (name);
    paths.source = mountPoint.getChildFile (name);

    const auto realVolume = PathSafety::realPath (mountPoint);
    const bool sourceInVolume = PathSafety::liesStrictlyInside (paths.source, mountPoint)
                                && PathSafety::realPath (paths.source).startsWith (realVolume + "/");

    if (! sourceInVolume || ! PathSafety::liesStrictlyInside (paths.destination, base))
        return refuse ({});

    // Records, the log and the manager's other own files are never a package's to write.
    if (isManagersOwnData (paths.destination))
        return refuse ("It would replace the manager's own data.");

    paths.usable = true;
    return paths;
}

void InstallTransaction::installFolder (const juce::String& expected, const juce::File& base, const juce::File& parent,
                                        const juce::File& destination, const juce::File& source)
{
    if (! parent.isDirectory())
        parent.createDirectory();

    if (PathSafety::isPresent (destination))
    {
        runShellCommand (ShellCommand::removeItem (destination.getFullPathName()));

        if (PathSafety::isPresent (destination))
        {
            message << "Existing file removal failed.\n" << destination.getFullPathName();
            failed = true;
            return;
        }
    }

    if (failed)
        return;

    const auto copy = ShellCommand::copyItem (source.getFullPathName(), parent.getFullPathName());
    logLine (copy.commandLine);
    runShellCommand (copy);
    journal.entries.add ({ base.getFullPathName(), destination.getFullPathName(), true });

    logLine ("Checking MFM2 " + destination.getFullPathName());
    juce::StringArray files;

    for (const auto& item :
         juce::RangedDirectoryIterator (destination, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
        files.add (item.getFile().getFullPathName());

    logFileList (files);
    files.sort (false);
    logFileList (files);

    const auto digest = folderDigest (destination);

    if (! digestAccepted (digest.digest, expected))
    {
        if (message.isEmpty())
        {
            message << "File validation failed (2)\n"
                    << source.getFullPathName() << "\nfullhash size: " << juce::String (digest.byteCount) << "\n"
                    << expected << "\n"
                    << digest.digest
                    << "\nthere is probably an older installation present, please remove this folder first";
            logLine (message);
        }

        failed = true;

        if (PathSafety::isPresent (destination))
        {
            logLine ("removing " + destination.getFullPathName());
            runShellCommand (ShellCommand::removeItem (destination.getFullPathName()));
        }
    }
}

void InstallTransaction::installFile (const juce::String& expected, const juce::File& base, const juce::File& parent,
                                      const juce::File& destination, const juce::File& source)
{
    if (! parent.isDirectory())
        parent.createDirectory();

    // A link at the destination is replaced itself; what it points to is left alone.
    if (destination.isSymbolicLink() || (destination.exists() && ! destination.isDirectory()))
        destination.deleteFile();

    juce::String computed;

    if (source.copyFileTo (destination))
    {
        copyPermissions (source, destination);
        journal.entries.add ({ base.getFullPathName(), destination.getFullPathName(), false });

        if (destination.existsAsFile())
            computed = fileDigest (destination);
    }
    else
    {
        message << "Could not copy file\n" << source.getFullPathName() << " to " << destination.getFullPathName();
    }

    if (! digestAccepted (computed, expected))
    {
        failed = true;

        if (message.isEmpty())
            message << "File validation failed (2)\n"
                    << destination.getFullPathName()
                    << "\nthere is probably an older installation present, please remove this file first";
    }
}

//==============================================================================
bool InstallTransaction::recordInstallation (int revision)
{
    if (journal.entries.isEmpty())
        return true;

    if (! writeInstallRecord (productId, juce::String (revision), journal))
    {
        message = rolledBackPrefix + juce::String ("Could not write the installation record\n")
                  + machineInstallRecord (productId).getFullPathName();
        return false;
    }

    journal.entries.clear();
    return true;
}

void InstallTransaction::rollBack()
{
    uninstallProduct (job, productId, message, false);

    // What this run copied goes too, even when no record lists it yet. The journal keeps
    // its entries, as a later successful install records them with its own.
    for (auto& entry : journal.entries)
        removeInstalledItem (entry.baseFolder, entry.destination, entry.isFolder, message);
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
    job.reportProgress (JobKind::install, 1.0f);
    return succeeded;
}

void InstallTransaction::reportProgress (float progress)
{
    job.reportProgress (JobKind::install, progress);
}

//==============================================================================
bool installProduct (JobContext& job, InstallJournal& journal, int productId, bool beta, juce::String& message)
{
    if (ProductTable::find (productId) == nullptr)
    {
        message = JobContext::noProductText;
        job.reportProgress (JobKind::install, 1.0f);
        return false;
    }

    return InstallTransaction (job, journal, productId, beta, message).run();
}
