#include "installer/Uninstall.h"

#include <set>
#include <unistd.h>

#include "installer/InstallRecord.h"
#include "installer/PathSafety.h"
#include "platform/ShellCommand.h"
#include "platform/SystemFolders.h"
#include "service/CatalogueRecords.h"
#include "settings/SettingsStore.h"

namespace
{
constexpr int waitBeforeRemovalMs = 2000;
constexpr int maximumFoldersCleared = 6;

bool containsAnyFile (const juce::File& folder)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        juce::ignoreUnused (entry);
        return true;
    }

    return false;
}

bool directlyContainsAFile (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        juce::ignoreUnused (entry);
        return true;
    }

    return false;
}

/** Removes the emptied folders above a removed file, never the root itself. */
void clearEmptyFoldersAbove (const juce::File& removedFile, const juce::File& root)
{
    auto folder = removedFile.getParentDirectory();

    if (containsAnyFile (folder))
        return;

    for (int i = 0; i < maximumFoldersCleared; ++i)
    {
        if (! PathSafety::liesStrictlyInside (folder, root))
            return;

        ::rmdir (folder.getFullPathName().toRawUTF8()); // fails harmlessly while anything is left

        folder = folder.getParentDirectory();

        if (folder.getFullPathName().equalsIgnoreCase (root.getFullPathName()) || directlyContainsAFile (folder))
            return;
    }
}

bool isTrustedRoot (const juce::String& root)
{
    if (! PathSafety::isPlainAbsolutePath (root))
        return false;

    return trustedRecordRoots().contains (juce::File (root.trimCharactersAtEnd ("/")));
}

/** Every path that the records of the other products list: a record cannot make the
    uninstall remove what another product installed. */
std::set<juce::String> pathsOfOtherProducts (int productId)
{
    std::set<juce::String> paths;

    for (int other = 0; other < ProductTable::numProducts; ++other)
    {
        if (other == productId)
            continue;

        const auto record = installRecordPath (other);
        juce::String ignored;

        if (record == juce::File())
            continue;

        if (auto files = parseInstallRecord (record, ignored))
            for (auto* child : files->getChildIterator())
                if (child->hasAttribute ("filePath"))
                    paths.insert (child->getStringAttribute ("filePath").trimCharactersAtEnd ("/"));
    }

    return paths;
}
} // namespace

juce::Array<juce::File> trustedRecordRoots()
{
    juce::Array<juce::File> roots { SystemFolders::get().machineDataFolder };

    for (auto& format : pluginFormats)
    {
        const auto value = getSetting (format.folderKey);

        if (whyFolderIsRefused (value).isEmpty())
            roots.add (juce::File (value.trimCharactersAtEnd ("/")));
    }

    return roots;
}

ItemRemoval removeInstalledItem (const juce::String& root, const juce::String& filePath, bool isFolder,
                                 juce::String& message)
{
    auto refuse = [&]
    {
        message << "\nNot removed, it lies outside its folder: " << filePath;
        return ItemRemoval::refused;
    };

    if (! PathSafety::isPlainAbsolutePath (root) || ! PathSafety::isPlainAbsolutePath (filePath))
        return refuse();

    const juce::File path (filePath);
    const juce::File rootFolder (root);

    if (! PathSafety::liesStrictlyInside (path, rootFolder) || isManagersOwnData (path))
        return refuse();

    if (! PathSafety::isPresent (path))
        return ItemRemoval::missing;

    if (isFolder)
    {
        runShellCommand (ShellCommand::removeItem (filePath));
    }
    else
    {
        // A signature file may be a link; the link itself goes, not what it points to.
        if (path.getFileName() == "codesign.dsig")
            ::unlink (filePath.toRawUTF8());

        if (path.isSymbolicLink() || (path.exists() && ! path.isDirectory()))
            path.deleteFile();

        if (! PathSafety::isPresent (path))
            clearEmptyFoldersAbove (path, rootFolder);
    }

    return PathSafety::isPresent (path) ? ItemRemoval::remained : ItemRemoval::removed;
}

void uninstallProduct (JobContext& job, int productId, juce::String& message, bool notify)
{
    constexpr auto kind = JobKind::uninstall;
    auto exitRequested = [&job, notify] { return notify && job.exitRequested(); };

    if (notify)
        job.reportJobStarted (kind);

    auto finish = [&]
    {
        if (notify)
            job.reportProgress (kind, 1.0f);
    };

    const auto record = installRecordPath (productId);

    if (record == juce::File())
    {
        if (notify)
            message << "\ninstall file does not exist !";

        return finish();
    }

    juce::String parseError;
    auto files = parseInstallRecord (record, parseError);

    if (files == nullptr)
        message << parseError;

    // What could not be removed is kept for a later uninstall.
    InstallJournal remaining;
    juce::String revision;

    if (files != nullptr && files->getTagName().equalsIgnoreCase ("Files") && ! exitRequested())
    {
        const auto othersPaths = pathsOfOtherProducts (productId);
        const auto total = (float) files->getNumChildElements() + 1.0f;
        auto done = 0.0f;

        for (auto* child : files->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("Registered"))
                done += 1.0f;

        job.getServiceClock().pause (waitBeforeRemovalMs);

        for (auto* child : files->getChildIterator())
        {
            if (exitRequested())
                break;

            const auto tag = child->getTagName();
            const bool isFolder = tag.equalsIgnoreCase ("Folder");

            if (tag.equalsIgnoreCase ("Version"))
                revision = child->getStringAttribute ("rev");

            if (isFolder || tag.equalsIgnoreCase ("File"))
            {
                const auto root = child->getStringAttribute ("root");
                const auto filePath = child->getStringAttribute ("filePath");

                // Whoever wrote the record, it names only folders the manager installs into.
                if (! isTrustedRoot (root))
                    message << "\nNot removed, its folder is not a plug-in folder: " << filePath;
                else if (othersPaths.count (filePath.trimCharactersAtEnd ("/")) != 0)
                    message << "\nNot removed, another product's record lists it: " << filePath;
                else if (removeInstalledItem (root, filePath, isFolder, message) == ItemRemoval::remained)
                    remaining.entries.add ({ root, filePath, isFolder });

                done += 1.0f;
            }

            if (notify && ! job.exitRequested())
                job.reportProgress (kind, done / total);
        }
    }

    if (! exitRequested())
    {
        record.deleteFile();

        if (! remaining.entries.isEmpty())
            writeInstallRecord (productId, revision, remaining);
    }

    finish();
}
