#include "platform/DiskImage.h"

#include "platform/FolderHandle.h"
#include "platform/SystemFolders.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** ISO 9660 keeps the volume name in its primary volume descriptor. */
constexpr juce::int64 isoVolumeNameOffset = 32768 + 40;

/** Where 7-Zip unpacks before the volume is moved to its mount point, so that a half-unpacked
    image never appears as a volume. */
juce::File stagingFolder()
{
    return SystemFolders::get().volumesFolder.getChildFile (".unpacking");
}

juce::StringArray childNames (const juce::String& folderPath)
{
    juce::StringArray names;

    if (auto* dir = opendir (folderPath.toRawUTF8()))
    {
        while (auto* entry = readdir (dir))
        {
            const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

            if (name != "." && name != "..")
                names.add (name);
        }

        closedir (dir);
    }

    return names;
}

/** The volumes folder, held without following a link: a link put in its place is never
    followed, so nothing it points to is ever emptied. */
FolderHandle volumesFolder()
{
    return FolderHandle::open (SystemFolders::get().volumesFolder, false);
}
/** 7-Zip writes an absolute link target below the folder it unpacks into; the link is set back
    to the target the image holds. */
void restoreAbsoluteLinks (const juce::String& path, const juce::String& extractionFolder)
{
    struct stat info;

    if (lstat (path.toRawUTF8(), &info) != 0)
        return;

    if (S_ISDIR (info.st_mode))
    {
        for (auto& name : childNames (path))
            restoreAbsoluteLinks (path + "/" + name, extractionFolder);

        return;
    }

    if (! S_ISLNK (info.st_mode))
        return;

    char buffer[PATH_MAX + 1];
    auto length = readlink (path.toRawUTF8(), buffer, PATH_MAX);

    if (length <= 0)
        return;

    const juce::String target (juce::CharPointer_UTF8 (buffer), (size_t) length);
    const auto prefix = extractionFolder + "/";

    if (! target.startsWith (prefix))
        return;

    const auto restored = target.substring (prefix.length() - 1);
    unlink (path.toRawUTF8());
    symlink (restored.toRawUTF8(), path.toRawUTF8());
}

juce::String isoVolumeName (const juce::File& image)
{
    juce::FileInputStream in (image);
    juce::MemoryBlock field ((size_t) DiskImage::isoVolumeNameLength, true);

    if (! in.openedOk() || ! in.setPosition (isoVolumeNameOffset)
        || in.read (field.getData(), DiskImage::isoVolumeNameLength) != DiskImage::isoVolumeNameLength)
        return {};

    return DiskImage::volumeNameFromIsoField (field);
}

/** 7-Zip ends with 1 for warnings such as trailing data; 2 and above mean the image could
    not be read completely. */
bool toolSucceeded (const ShellCommandOutput& result)
{
    return result.started && result.exitCode >= 0 && result.exitCode <= 1;
}
} // namespace

namespace DiskImage
{
Listing readListing (const juce::String& listing)
{
    Listing result;
    bool inItems = false;

    for (auto& line : juce::StringArray::fromLines (listing))
    {
        if (! inItems)
        {
            if (line == "----------")
                inItems = true;
            else if (line.startsWith ("Type = ") && result.type.isEmpty())
                result.type = line.fromFirstOccurrenceOf ("Type = ", false, false);

            if (line == "Type = Iso")
                result.isIso = true;

            continue;
        }

        if (line.startsWith ("Path = "))
        {
            result.volumeName =
                line.fromFirstOccurrenceOf ("Path = ", false, false).upToFirstOccurrenceOf ("/", false, false);
            break;
        }
    }

    return result;
}

bool isDiskImageType (const juce::String& type)
{
    return type == "Dmg" || type == "HFS" || type == "Iso";
}

bool isUsableVolumeName (const juce::String& name)
{
    // juce::File reads a leading "~" as a home folder: "~" would be the user's home, "~root"
    // root's, and the mount point is emptied before the volume moves there.
    return name.isNotEmpty() && ! name.startsWith (".") && ! name.startsWith ("~") && ! name.containsAnyOf ("/\\")
           && name.length() <= 255;
}

juce::String volumeNameFromIsoField (const juce::MemoryBlock& field)
{
    const auto size = juce::jmin ((size_t) isoVolumeNameLength, field.getSize());
    return juce::String (static_cast<const char*> (field.getData()), size)
        .trimCharactersAtEnd (juce::String::charToString (0) + " ");
}

ShellCommand mountCommand (const juce::File& image)
{
    return ShellCommand::extractArchive (image.getFullPathName(), stagingFolder().getFullPathName());
}

juce::File mountPointFor (const juce::String& volumeName)
{
    return SystemFolders::get().volumesFolder.getChildFile (volumeName);
}

juce::File mount (const juce::File& image)
{
    if (! image.existsAsFile())
        return {};

    const auto listing = runShellCommandForOutput (ShellCommand::listArchive (image.getFullPathName()));

    if (! toolSucceeded (listing))
        return {};

    auto found = readListing (listing.output);

    if (found.isIso)
        found.volumeName = isoVolumeName (image);

    if (! isDiskImageType (found.type) || ! isUsableVolumeName (found.volumeName))
        return {};

    SystemFolders::get().volumesFolder.createDirectory();
    const auto volumes = volumesFolder();
    const auto stagingName = stagingFolder().getFileName();

    if (! volumes.isValid())
        return {};

    volumes.removeItem (stagingName);

    if (! volumes.makeFolder (stagingName, 0700).isValid())
        return {};

    const auto extraction = runShellCommandForOutput (mountCommand (image));
    const auto staging = volumes.openFolder (stagingName);
    const auto mountPoint = mountPointFor (found.volumeName);
    struct stat info;

    if (toolSucceeded (extraction) && staging.isValid()
        && (found.isIso || (staging.statItem (found.volumeName, info) && S_ISDIR (info.st_mode))))
    {
        const auto unpacked = found.isIso ? stagingFolder() : stagingFolder().getChildFile (found.volumeName);
        restoreAbsoluteLinks (unpacked.getFullPathName(), stagingFolder().getFullPathName());
        volumes.removeItem (found.volumeName);

        const bool moved = found.isIso ? volumes.moveItem (stagingName, volumes, found.volumeName)
                                       : staging.moveItem (found.volumeName, volumes, found.volumeName);

        if (moved)
        {
            volumes.removeItem (stagingName);
            return mountPoint;
        }
    }

    volumes.removeItem (stagingName);
    return {};
}

void detach (const juce::File& mountPoint)
{
    // Only what lies directly in the volumes folder is ever removed, whatever a caller passes.
    if (mountPoint.getParentDirectory() == SystemFolders::get().volumesFolder)
        volumesFolder().removeItem (mountPoint.getFileName());
}

void removeLeftovers()
{
    const auto volumes = volumesFolder();

    for (auto& name : volumes.childNames())
        volumes.removeItem (name);
}
} // namespace DiskImage
