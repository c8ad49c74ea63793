/*
 * Holds an open descriptor of a folder and does every create, open, rename and remove relative to
 * it with the *at calls, so the folder's path is resolved only once, when it is opened. Each such
 * call runs through withRights(), which in the user's home does the work with the user's rights
 * and elsewhere does it directly. OpenFile owns one file descriptor together with its name; it can
 * be moved but not copied, and it closes the descriptor when it is replaced or destroyed. Files
 * are checked against owner: the invoking user inside the home when known, otherwise the effective
 * user.
 */
#include "service/DownloadFolder.h"

#include "core/Descriptors.h"
#include "platform/UserOwnership.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Never a link; a pipe or device in the way must not block or take the terminal.
constexpr int fileFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
constexpr mode_t privateMode = 0600;

/** True for a regular file of the given user that has no other name, so nobody else can have
    placed it or see what is written into it. */
bool isOwnRegularFile (int fd, uid_t owner)
{
    struct stat info;
    // A link count of 1 rules out a hard link to the same file made under another name.
    return ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == owner && info.st_nlink == 1;
}
} // namespace

//==============================================================================
DownloadFolder::OpenFile::OpenFile (OpenFile&& other) noexcept
    : fd (std::exchange (other.fd, -1)), name (std::move (other.name))
{
}

DownloadFolder::OpenFile& DownloadFolder::OpenFile::operator= (OpenFile&& other) noexcept
{
    // Without this check a self-move would close the descriptor it is about to keep.
    if (this != &other)
    {
        close();
        fd = std::exchange (other.fd, -1);
        name = std::move (other.name);
    }

    return *this;
}

DownloadFolder::OpenFile::~OpenFile()
{
    close();
}

juce::int64 DownloadFolder::OpenFile::getSize() const
{
    struct stat info;
    // -1 both for a closed file and for a failed fstat.
    return fd >= 0 && ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : -1;
}

void DownloadFolder::OpenFile::close()
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

//==============================================================================
DownloadFolder::DownloadFolder (const juce::File& folderToOpen)
    : folder (folderToOpen), inUsersHome (UserOwnership::isInUsersHome (folderToOpen))
{
    const auto user = UserOwnership::invokingUserId();
    // A negative user id means the invoking user is unknown, and the effective user is taken
    // instead.
    owner = inUsersHome && user >= 0 ? (uid_t) user : ::geteuid();
    withRights (
        [this]
        { return (fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; });
}

bool DownloadFolder::withRights (const std::function<bool()>& work) const
{
    return inUsersHome ? UserOwnership::withUsersRights (work) : work();
}

// F_DUPFD_CLOEXEC gives this object its own copy to close. inUsersHome stays false here, so work
// runs with this process's rights.
DownloadFolder::DownloadFolder (const juce::File& folderToUse, const FolderHandle& opened)
    : folder (folderToUse), owner (::geteuid()),
      fd (opened.isValid() ? ::fcntl (opened.getDescriptor(), F_DUPFD_CLOEXEC, 0) : -1)
{
}

DownloadFolder::~DownloadFolder()
{
    if (fd >= 0)
        ::close (fd);
}

DownloadFolder::OpenFile DownloadFolder::createHiddenFile (const juce::String& baseName)
{
    if (fd < 0)
        return {};

    auto& random = juce::Random::getSystemRandom();
    OpenFile created;

    withRights (
        [&]
        {
            // O_EXCL makes any existing name, file or link, fail with EEXIST, and a new suffix is
            // drawn, up to 16 times; any other error stops at once. The suffix is the random
            // 64-bit value in hex, padded to 16 digits.
            for (int attempt = 0; attempt < 16; ++attempt)
            {
                auto name = "." + baseName + "-" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
                auto file = ::openat (fd, name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | fileFlags, privateMode);

                if (file >= 0)
                {
                    created = OpenFile { file, name };
                    return true;
                }

                if (errno != EEXIST)
                    break;
            }

            return false;
        });

    return created;
}

DownloadFolder::OpenFile DownloadFolder::openOwnFile (const juce::String& name)
{
    if (fd < 0)
        return {};

    int file = -1;

    withRights (
        [&]
        {
            // O_NOFOLLOW makes a final symbolic link fail with ELOOP, which is one of the cases
            // removed below.
            file = ::openat (fd, name.toRawUTF8(), O_RDWR | fileFlags);

            if (file >= 0)
            {
                if (isOwnRegularFile (file, owner))
                    return true;

                ::close (file);
            }

            // Something else has the name: a link, another user's file, a file with a second
            // name. It goes, and a new file takes its place; a folder of that name stays and fails.
            if (file >= 0 || errno == ELOOP || errno == EACCES)
                ::unlinkat (fd, name.toRawUTF8(), 0);

            // O_EXCL fails if the name could not be cleared, so nothing left in the way is ever
            // opened.
            file = ::openat (fd, name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | fileFlags, privateMode);
            return file >= 0;
        });

    return file >= 0 ? OpenFile { file, name } : OpenFile {};
}

DownloadFolder::OpenFile DownloadFolder::openForReading (const juce::String& name)
{
    if (fd < 0)
        return {};

    int file = -1;
    withRights ([&] { return (file = ::openat (fd, name.toRawUTF8(), O_RDONLY | fileFlags)) >= 0; });
    file = Descriptors::keepRegularFile (file);
    return file >= 0 ? OpenFile { file, name } : OpenFile {};
}

bool DownloadFolder::rename (const juce::String& from, const juce::String& to)
{
    // Both names resolve through the same folder descriptor, so a file cannot be moved out of the
    // folder.
    return fd >= 0 && withRights ([&] { return ::renameat (fd, from.toRawUTF8(), fd, to.toRawUTF8()) == 0; });
}

bool DownloadFolder::remove (const juce::String& name)
{
    // A name that is already gone counts as removed.
    return fd >= 0 && withRights ([&] { return ::unlinkat (fd, name.toRawUTF8(), 0) == 0 || errno == ENOENT; });
}
