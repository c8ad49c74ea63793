/*
 * Makes and checks the folders the manager keeps for itself. prepare walks the machine data,
 * volumes and cache folders, opens each parent through SecurePath, creates the folder with mkdirat
 * relative to that parent's handle, then checks it with problemWith. The first folder that fails
 * stops the walk with a message for the user; an empty string means all three passed.
 */
#include "platform/OwnFolders.h"

#include "core/ProductInfo.h"
#include "platform/SecurePath.h"
#include "platform/SystemFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnFolders
{
juce::String problemWith (const juce::File& folder)
{
    struct stat info;

    // lstat, so a link in the folder's place is reported as a link rather than checked through.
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

    for (auto& folder : { folders.machineDataFolder, folders.volumesFolder, folders.cacheFolder })
    {
        // The way to it is made and checked along the rule for root's folders; the folder
        // itself is held to the stricter one of its own.
        const auto parent = SecurePath::open (folder.getParentDirectory(), true);
        auto problem = parent.problem;

        if (problem.isEmpty())
        {
            ::mkdirat (parent.folder.getDescriptor(), folder.getFileName().toRawUTF8(), 0755);
            problem = problemWith (folder);
        }

        if (problem.isNotEmpty())
            return juce::String (ProductInfo::applicationName) + " does not use its folder\n" + folder.getFullPathName()
                   + "\nbecause " + problem + ".\n\nIt must be a folder of its own that belongs to the user "
                   + "the manager runs as and that only this user may change (mode 755). Please have an "
                   + "administrator correct or remove it, then start the manager again.";
    }

    return {};
}
} // namespace OwnFolders
