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

/** True for a regular file that this process's user owns and that has no other name, so
    nobody else can have placed it or see what is written into it. */
bool isOwnRegularFile (int fd)
{
    struct stat info;
    return ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}
} // namespace

//==============================================================================
DownloadFolder::OpenFile::OpenFile (OpenFile&& other) noexcept
    : fd (std::exchange (other.fd, -1)), name (std::move (other.name))
{
}

DownloadFolder::OpenFile& DownloadFolder::OpenFile::operator= (OpenFile&& other) noexcept
{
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
    : folder (folderToOpen),
      fd (::open (folderToOpen.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

DownloadFolder::DownloadFolder (const juce::File& folderToUse, const FolderHandle& opened)
    : folder (folderToUse), fd (opened.isValid() ? ::fcntl (opened.getDescriptor(), F_DUPFD_CLOEXEC, 0) : -1)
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

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        auto name = "." + baseName + "-" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
        auto file = ::openat (fd, name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | fileFlags, privateMode);

        if (file >= 0)
            return { file, name };

        if (errno != EEXIST)
            break;
    }

    return {};
}

DownloadFolder::OpenFile DownloadFolder::openOwnFile (const juce::String& name)
{
    if (fd < 0)
        return {};

    auto file = ::openat (fd, name.toRawUTF8(), O_RDWR | fileFlags);

    if (file >= 0)
    {
        if (isOwnRegularFile (file))
            return { file, name };

        ::close (file);
    }

    // Something else has the name: a link, another user's file, a file with a second name.
    // It goes, and a new file takes its place; a folder of that name stays and fails.
    if (file >= 0 || errno == ELOOP || errno == EACCES)
        ::unlinkat (fd, name.toRawUTF8(), 0);

    file = ::openat (fd, name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | fileFlags, privateMode);
    return file >= 0 ? OpenFile { file, name } : OpenFile {};
}

DownloadFolder::OpenFile DownloadFolder::openForReading (const juce::String& name)
{
    if (fd < 0)
        return {};

    const auto file = Descriptors::keepRegularFile (::openat (fd, name.toRawUTF8(), O_RDONLY | fileFlags));
    return file >= 0 ? OpenFile { file, name } : OpenFile {};
}

bool DownloadFolder::rename (const juce::String& from, const juce::String& to)
{
    return fd >= 0 && ::renameat (fd, from.toRawUTF8(), fd, to.toRawUTF8()) == 0;
}

bool DownloadFolder::remove (const juce::String& name)
{
    if (fd < 0)
        return false;

    if (::unlinkat (fd, name.toRawUTF8(), 0) == 0 || errno == ENOENT)
        return true;

    return false;
}

void DownloadFolder::handToUser (const juce::String& name)
{
    UserOwnership::handToInvokingUser (fd, folder, name);
}
