/*
 * Works on folders through open descriptors rather than paths: each step opens one name relative
 * to the folder before it, with O_NOFOLLOW, so a link swapped in along the way is not followed.
 * FolderHandle owns one such descriptor and can be moved but not shared. Its methods copy, remove,
 * move, take over and rewrite items by name, and each name is checked to hold no separator and not
 * be "." or "..". The recursive helpers copyTree, removeTree and secureTree read a folder's names
 * with entriesOf before acting on any of them. Whatever is placed gets its mode through
 * placedMode.
 */
#include "platform/FolderHandle.h"

#include "core/Descriptors.h"
#include "core/TextOfBytes.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// O_DIRECTORY with O_NOFOLLOW makes the open fail on a link or on anything that is not a folder;
// O_CLOEXEC keeps the descriptor out of child processes.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/** What the administrator leaves on what it places: nobody else writes, nothing runs with its rights. */
mode_t placedMode (mode_t mode)
{
    // Drops group and other write bits along with setuid, setgid and sticky: 04777 becomes 0755
    // and 0664 becomes 0644.
    return mode & 0755;
}

// Closes its descriptor when the scope ends, so every early return below releases what it opened.
struct Descriptor
{
    explicit Descriptor (int descriptor) : fd (descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int fd;
    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

juce::StringArray partsOf (const juce::String& relativePath)
{
    juce::StringArray parts;
    // Empty parts from "//" or a leading or trailing slash are dropped, and so are "." parts:
    // "a//./b/" gives "a" and "b". A ".." part stays, for the callers to reject.
    parts.addTokens (relativePath, "/", "");
    parts.removeEmptyStrings (false);
    parts.removeString (".");
    return parts;
}

bool isUsableName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}

bool copyContent (int from, int to)
{
    // In-kernel copying first; plain reads and writes where the file systems do not allow it.
    // Pieces of 64 MiB: a thread asked to stop hears it between two.
    for (;;)
    {
        if (Descriptors::stopRequested())
            return false;

        const auto copied = ::copy_file_range (from, nullptr, to, nullptr, 1 << 26, 0);

        // No offsets are passed, so the kernel advances both descriptors, and a return of 0 means
        // the end of the source.
        if (copied == 0)
            return true;

        if (copied > 0)
            continue;

        if (errno == EINTR)
            continue;

        // These errors mean in-kernel copying does not apply to this pair of files; any other
        // error ends the copy as failed.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            break;

        return false;
    }

    return Descriptors::copyAll (from, to);
}

bool copyFile (int fromFolder, const char* name, int toFolder, const char* newName)
{
    // O_NONBLOCK keeps a FIFO from blocking the open, and the type check after fstat then rejects
    // anything that is not a regular file.
    Descriptor from (::openat (fromFolder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info;

    if (from.fd < 0 || ::fstat (from.fd, &info) != 0)
        return false;

    if (! S_ISREG (info.st_mode))
    {
        errno = EINVAL;
        return false;
    }

    // O_EXCL fails when newName already exists. Mode 0600 keeps the copy private until fchmod
    // gives it the source's mode through placedMode.
    Descriptor to (::openat (toFolder, newName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));

    if (to.fd < 0)
        return false;

    return copyContent (from.fd, to.fd) && ::fchmod (to.fd, placedMode (info.st_mode)) == 0;
}

bool copyLink (int fromFolder, const char* name, int toFolder, const char* newName)
{
    char target[PATH_MAX + 1];
    // Reads at most PATH_MAX bytes, which leaves room for the terminating zero that readlinkat
    // does not write.
    const auto length = ::readlinkat (fromFolder, name, target, PATH_MAX);

    if (length < 0)
        return false;

    target[length] = 0;
    return ::symlinkat (target, toFolder, newName) == 0;
}

/** The names in an open folder, "." and ".." left out, as the bytes the file system holds;
    nothing when the folder cannot be read. */
std::optional<std::vector<std::string>> entriesOf (int folder)
{
    // fdopendir takes over the descriptor it is given, so a duplicate is passed and closedir
    // leaves the caller's descriptor open. The duplicate shares the file offset, which rewinddir
    // resets so that an earlier read of the same folder does not hide names.
    auto* dir = ::fdopendir (::dup (folder));

    if (dir == nullptr)
        return std::nullopt;

    ::rewinddir (dir);
    std::vector<std::string> names;

    while (auto* entry = ::readdir (dir))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);

    ::closedir (dir);
    return names;
}

bool copyTree (int fromFolder, const char* name, int toFolder, const char* newName, bool skipHidden);

bool copyFolder (int fromFolder, const char* name, int toFolder, const char* newName, bool skipHidden)
{
    Descriptor from (::openat (fromFolder, name, folderFlags));
    struct stat info;

    if (from.fd < 0 || ::fstat (from.fd, &info) != 0)
        return false;

    // Created 0700 so that the folder stays private while it is filled; its final mode is set
    // last.
    if (::mkdirat (toFolder, newName, 0700) != 0)
        return false;

    Descriptor to (::openat (toFolder, newName, folderFlags));

    if (to.fd < 0)
        return false;

    const auto children = entriesOf (from.fd);

    if (! children)
        return false;

    for (auto& child : *children)
    {
        // Names starting with "." are left out in every folder of the tree, not only the top one.
        if (skipHidden && child[0] == '.')
            continue;

        if (! copyTree (from.fd, child.c_str(), to.fd, child.c_str(), skipHidden))
            return false;
    }

    // S_IRWXU keeps the owner able to enter and change the copy even when the source folder was
    // read-only.
    return ::fchmod (to.fd, placedMode (info.st_mode) | S_IRWXU) == 0;
}

bool copyTree (int fromFolder, const char* name, int toFolder, const char* newName, bool skipHidden)
{
    struct stat info;

    // Not following lets a link be copied as a link; devices, FIFOs and sockets fail with EINVAL.
    if (::fstatat (fromFolder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;

    if (S_ISDIR (info.st_mode))
        return copyFolder (fromFolder, name, toFolder, newName, skipHidden);

    if (S_ISLNK (info.st_mode))
        return copyLink (fromFolder, name, toFolder, newName);

    if (S_ISREG (info.st_mode))
        return copyFile (fromFolder, name, toFolder, newName);

    errno = EINVAL;
    return false;
}

bool removeTree (int folder, const char* name)
{
    struct stat info;

    // An item that is already gone counts as removed.
    if (::fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;

    if (! S_ISDIR (info.st_mode))
        return ::unlinkat (folder, name, 0) == 0 || errno == ENOENT;

    {
        Descriptor inner (::openat (folder, name, folderFlags));

        if (inner.fd < 0)
            return false;

        // A folder the image marked read-only is opened up so that its content can go.
        if ((info.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmod (inner.fd, (info.st_mode & 07777) | S_IRWXU);

        const auto children = entriesOf (inner.fd);

        if (! children)
            return false;

        // Results inside are not checked here; the final AT_REMOVEDIR fails if anything is left.
        for (auto& child : *children)
            removeTree (inner.fd, child.c_str());
    }

    return ::unlinkat (folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool secureTree (int folder, const char* name)
{
    struct stat info;

    if (::fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;

    if (S_ISLNK (info.st_mode))
        return ::fchownat (folder, name, ::geteuid(), ::getegid(), AT_SYMLINK_NOFOLLOW) == 0;

    const bool isFolder = S_ISDIR (info.st_mode);

    if (! isFolder && ! S_ISREG (info.st_mode))
    {
        errno = EINVAL;
        return false;
    }

    // A file with a second name elsewhere is someone else's too: taking it over would change
    // that other file.
    if (! isFolder && info.st_nlink > 1)
    {
        errno = EMLINK;
        return false;
    }

    Descriptor item (
        ::openat (folder, name, (isFolder ? folderFlags : O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)));

    // Ownership moves to the effective user and group, and the mode loses what placedMode drops.
    // Folders also keep owner rwx so that the walk can go on into them.
    if (item.fd < 0 || ::fchown (item.fd, ::geteuid(), ::getegid()) != 0
        || ::fchmod (item.fd, placedMode (info.st_mode) | (isFolder ? S_IRWXU : 0)) != 0)
        return false;

    if (! isFolder)
        return true;

    const auto children = entriesOf (item.fd);

    if (! children)
        return false;

    bool ok = true;

    // Every child is tried even after one fails; ok stays false once any child has failed.
    for (auto& child : *children)
        ok = secureTree (item.fd, child.c_str()) && ok;

    return ok;
}
} // namespace

//==============================================================================
FolderHandle::~FolderHandle()
{
    if (fd >= 0)
        ::close (fd);
}

FolderHandle::FolderHandle (FolderHandle&& other) noexcept : fd (other.fd)
{
    // The moved-from handle gets -1, so its destructor closes nothing.
    other.fd = -1;
}

FolderHandle& FolderHandle::operator= (FolderHandle&& other) noexcept
{
    if (this != &other)
    {
        if (fd >= 0)
            ::close (fd);

        fd = other.fd;
        other.fd = -1;
    }

    return *this;
}

FolderHandle FolderHandle::open (const juce::File& folder, bool followFinalLink)
{
    // With followFinalLink the last part of the path may be a link to a folder. Earlier parts are
    // followed either way, since O_NOFOLLOW concerns the last part only.
    return FolderHandle (
        ::open (folder.getFullPathName().toRawUTF8(), followFinalLink ? (folderFlags & ~O_NOFOLLOW) : folderFlags));
}

FolderHandle FolderHandle::openFolder (const juce::String& relativePath) const
{
    if (fd < 0)
        return {};

    // Walks from a duplicate, so each step replaces only the copy and this handle stays open.
    FolderHandle current (::dup (fd));

    for (auto& part : partsOf (relativePath))
    {
        // ".." would climb above this folder, so any path holding it fails.
        if (part == "..")
            return {};

        current = FolderHandle (::openat (current.fd, part.toRawUTF8(), folderFlags));

        if (! current.isValid())
            return {};
    }

    return current;
}

FolderHandle FolderHandle::makeFolder (const juce::String& relativePath, mode_t mode) const
{
    if (fd < 0)
        return {};

    FolderHandle current (::dup (fd));

    for (auto& part : partsOf (relativePath))
    {
        if (part == "..")
            return {};

        // An existing folder is reused. If the name exists but is not a folder, the openat that
        // follows fails because of O_DIRECTORY.
        if (::mkdirat (current.fd, part.toRawUTF8(), placedMode (mode)) != 0 && errno != EEXIST)
            return {};

        current = FolderHandle (::openat (current.fd, part.toRawUTF8(), folderFlags));

        if (! current.isValid())
            return {};
    }

    return current;
}

bool FolderHandle::statItem (const juce::String& name, struct stat& info) const
{
    return fd >= 0 && isUsableName (name) && ::fstatat (fd, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderHandle::contains (const juce::String& name) const
{
    struct stat info;
    return statItem (name, info);
}

juce::StringArray FolderHandle::childNames() const
{
    juce::StringArray names;

    if (fd < 0)
        return names;

    if (const auto children = entriesOf (fd))
        for (auto& child : *children)
            names.add (textOfBytes (child.data(), child.size()));

    return names;
}

bool FolderHandle::removeItem (const juce::String& name) const
{
    return fd >= 0 && isUsableName (name) && removeTree (fd, name.toRawUTF8());
}

bool FolderHandle::removeAllItems() const
{
    for (auto& name : childNames())
        removeItem (name);

    // Success is judged by the folder being empty afterwards, not by the result of each removal.
    return fd >= 0 && childNames().isEmpty();
}

bool FolderHandle::moveItem (const juce::String& name, const FolderHandle& to, const juce::String& newName) const
{
    if (fd < 0 || ! to.isValid() || ! isUsableName (name) || ! isUsableName (newName))
        return false;

    // RENAME_NOREPLACE fails with EEXIST instead of replacing an existing newName, and both
    // folders must lie on one file system.
    return ::renameat2 (fd, name.toRawUTF8(), to.fd, newName.toRawUTF8(), RENAME_NOREPLACE) == 0;
}

bool FolderHandle::copyItem (const juce::String& name, const FolderHandle& to, const juce::String& newName,
                             bool skipHidden) const
{
    if (fd < 0 || ! to.isValid() || ! isUsableName (name) || ! isUsableName (newName))
        return false;

    return copyTree (fd, name.toRawUTF8(), to.fd, newName.toRawUTF8(), skipHidden);
}

bool FolderHandle::secureItem (const juce::String& name) const
{
    return fd >= 0 && isUsableName (name) && secureTree (fd, name.toRawUTF8());
}

bool FolderHandle::removeHiddenItemsIn (const juce::String& name) const
{
    struct stat info;

    if (! statItem (name, info))
        return false;

    if (! S_ISDIR (info.st_mode))
        return true;

    const auto folder = openFolder (name);
    bool ok = folder.isValid();

    for (auto& child : folder.childNames())
        ok = (child.startsWithChar ('.') ? folder.removeItem (child) : folder.removeHiddenItemsIn (child)) && ok;

    return ok;
}

bool FolderHandle::replaceFileContent (const juce::String& name, const juce::MemoryBlock& content, mode_t mode) const
{
    if (fd < 0 || ! isUsableName (name))
        return false;

    // For example, "config" is written as ".config.new". A leftover from an earlier attempt is
    // removed first so that O_EXCL can succeed.
    const auto temporary = "." + name + ".new";
    ::unlinkat (fd, temporary.toRawUTF8(), 0);

    {
        Descriptor file (
            ::openat (fd, temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));

        if (file.fd < 0)
            return false;

        // The data and mode reach the disk before the rename, so the name points either at the old
        // content or at the complete new content.
        if (! Descriptors::writeAll (file.fd, content.getData(), content.getSize())
            || ::fchmod (file.fd, placedMode (mode)) != 0 || ::fsync (file.fd) != 0)
        {
            ::unlinkat (fd, temporary.toRawUTF8(), 0);
            return false;
        }
    }

    if (::renameat (fd, temporary.toRawUTF8(), fd, name.toRawUTF8()) != 0)
    {
        ::unlinkat (fd, temporary.toRawUTF8(), 0);
        return false;
    }

    // Syncing the folder makes the rename itself durable.
    return sync();
}

int FolderHandle::openFileToAppend (const juce::String& name) const
{
    if (fd < 0 || ! isUsableName (name))
        return -1;

    // O_NONBLOCK keeps a FIFO from blocking the open, and O_APPEND makes every write land at the
    // current end of the file.
    return Descriptors::keepRegularFile (
        ::openat (fd, name.toRawUTF8(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

bool FolderHandle::sync() const
{
    return fd >= 0 && ::fsync (fd) == 0;
}

bool FolderHandle::syncFileSystem() const
{
    // syncfs flushes the whole file system that holds this folder, not only the folder itself.
    return fd >= 0 && ::syncfs (fd) == 0;
}
