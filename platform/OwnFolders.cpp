#include "platform/OwnFolders.h"

#include "core/ProductInfo.h"
#include "platform/SystemFolders.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Creates the folder and its missing parents; the umask set at start leaves them 0755. */
void createMissing (const juce::File& folder)
{
    struct stat info;

    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 || errno != ENOENT)
        return;

    if (folder.getParentDirectory() != folder)
        createMissing (folder.getParentDirectory());

    ::mkdir (folder.getFullPathName().toRawUTF8(), 0755);
}
} // namespace

namespace OwnFolders
{
juce::String problemWith (const juce::File& folder)
{
    struct stat info;

    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return "it cannot be created (" + juce::String (std::strerror (errno)) + ")";

    if (S_ISLNK (info.st_mode))
        return "it is a link";

    if (! S_ISDIR (info.st_mode))
        return "it is not a folder";

    if (info.st_uid != ::geteuid())
        return "it belongs to user " + juce::String ((int) info.st_uid) + ", not to user "
               + juce::String ((int) ::geteuid());

    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other users may write to it";

    return {};
}

juce::String prepare()
{
    const auto& folders = SystemFolders::get();

    for (auto& folder : { folders.machineDataFolder, folders.volumesFolder })
    {
        createMissing (folder);
        const auto problem = problemWith (folder);

        if (problem.isNotEmpty())
            return juce::String (ProductInfo::applicationName) + " does not use its folder\n" + folder.getFullPathName()
                   + "\nbecause " + problem + ".\n\nIt must be a folder of its own that belongs to the user "
                   + "the manager runs as and that only this user may change (mode 755). Please have an "
                   + "administrator correct or remove it, then start the manager again.";
    }

    return {};
}
} // namespace OwnFolders
