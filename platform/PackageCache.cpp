/*
 * Lists and deletes ".dmg" files below a packages folder, moving only through open folder handles.
 * scan reaches the folder through SecurePath, and walk descends with openat, collecting relative
 * paths and sizes. remove reaches the folder afresh, and removeOne reopens each listed path part
 * by part, unlinking a file only if it is still a regular file there.
 */
#include "platform/PackageCache.h"

#include "platform/SecurePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Deeper folders are not walked, so a tree made to exhaust the file handles cannot. */
constexpr int maximumDepth = 32;

// With O_NOFOLLOW, opening a link as a folder fails instead of following it.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isPackageName (const juce::String& name)
{
    return name.endsWithIgnoreCase (".dmg");
}

// Owns folderHandle: fdopendir takes it over and closedir closes it, and it is closed directly
// when fdopendir fails.
void walk (int folderHandle, const juce::String& prefix, int depth, PackageCache::Listing& listing,
           const std::function<bool()>& shouldStop)
{
    auto* folder = ::fdopendir (folderHandle);

    if (folder == nullptr)
    {
        ::close (folderHandle);
        return;
    }

    while (auto* entry = ::readdir (folder))
    {
        if (shouldStop != nullptr && shouldStop())
        {
            listing.complete = false;
            break;
        }

        const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

        if (name == "." || name == "..")
            continue;

        struct stat info;

        // A link is examined as a link, so it falls through both branches below; an entry that
        // vanished since readdir is skipped.
        if (::fstatat (::dirfd (folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;

        // A folder met at depth 32 fails this test and the next, so it is passed over unwalked.
        if (S_ISDIR (info.st_mode) && depth < maximumDepth)
        {
            // If the entry became a link after fstatat, O_NOFOLLOW makes this open fail rather
            // than leave the tree.
            const int sub = ::openat (::dirfd (folder), entry->d_name, folderFlags);

            if (sub >= 0)
                walk (sub, prefix + name + "/", depth + 1, listing, shouldStop);
        }
        else if (S_ISREG (info.st_mode) && isPackageName (name))
        {
            listing.packages.push_back ({ prefix + name, (juce::int64) info.st_size });
            listing.totalBytes += info.st_size;
        }
    }

    ::closedir (folder);
}

/** Removes one package, reached from the packages folder one folder handle at a time. */
bool removeOne (int packagesFolder, const juce::String& relativePath)
{
    // For "x/y/a.dmg", name is "a.dmg" and parts keeps "x" and "y"; "x//a.dmg" leaves an empty
    // part and is refused.
    auto parts = juce::StringArray::fromTokens (relativePath, "/", "");
    const auto name = parts[parts.size() - 1];
    parts.remove (parts.size() - 1);

    if (! isPackageName (name) || parts.contains (".") || parts.contains ("..") || parts.contains ({}))
        return false;

    // A copy, so each step can close the handle it leaves without closing the caller's.
    int folder = ::dup (packagesFolder);

    for (auto& part : parts)
    {
        const int sub = folder >= 0 ? ::openat (folder, part.toRawUTF8(), folderFlags) : -1;

        if (folder >= 0)
            ::close (folder);

        folder = sub;
    }

    if (folder < 0)
        return false;

    struct stat info;
    // Checked again at removal: only a regular file is unlinked, and unlinkat with flag 0 removes
    // no folder.
    const bool removed = ::fstatat (folder, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode)
                         && ::unlinkat (folder, name.toRawUTF8(), 0) == 0;
    ::close (folder);
    return removed;
}
} // namespace

namespace PackageCache
{
Listing scan (const juce::File& packagesFolder, const std::function<bool()>& shouldStop)
{
    Listing listing;
    listing.folder = packagesFolder;

    const auto folder = SecurePath::open (packagesFolder, false).folder;
    // A refused or missing folder leaves an empty listing whose complete flag stays true.
    const int handle = folder.isValid() ? ::dup (folder.getDescriptor()) : -1;

    if (handle >= 0)
        walk (handle, {}, 0, listing, shouldStop);

    return listing;
}

int remove (const Listing& listing)
{
    // Reached again along the rule: the way to it may have changed while the question was open.
    const auto folder = SecurePath::open (listing.folder, false).folder;
    const int handle = folder.isValid() ? ::dup (folder.getDescriptor()) : -1;

    if (handle < 0)
        return 0;

    int removed = 0;

    for (auto& package : listing.packages)
        if (removeOne (handle, package.relativePath))
            ++removed;

    ::close (handle);
    return removed;
}
} // namespace PackageCache
