/*
 * Reads a file into memory only after checking the open descriptor itself. It opens the file
 * without blocking and, unless followFinalLink is set, without following a final link; fstat() on
 * that same descriptor then checks its type, owner, write permissions and size. The bytes are then
 * read in 64 KiB chunks. Every failure returns ok false, with error set to the path, a colon and
 * the reason, and bytes left empty.
 */
#include "platform/DataFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DataFile
{
Contents read (const juce::File& file, const Rules& rules)
{
    Contents contents;
    auto fail = [&contents, &file] (const juce::String& why)
    {
        contents.error = file.getFullPathName() + ": " + why;
        return contents;
    };

    // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below anyway.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

    if (! rules.followFinalLink)
        flags |= O_NOFOLLOW;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), flags);

    if (fd < 0)
        return fail (errno == ELOOP ? juce::String ("is a symbolic link") : juce::String (std::strerror (errno)));

    struct FileCloser
    {
        int fd;
        ~FileCloser() { ::close (fd); }
    } closer { fd };

    struct stat info;

    // fstat on the descriptor checks the very file that was opened, not whatever the path names
    // later.
    if (::fstat (fd, &info) != 0)
        return fail (std::strerror (errno));

    if (! S_ISREG (info.st_mode))
        return fail ("is not a regular file");

    if (rules.requiredOwner >= 0 && info.st_uid != (uid_t) rules.requiredOwner)
        return fail ("belongs to user " + juce::String ((int) info.st_uid));

    if (rules.refuseWritableByOthers && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail ("may be written by others");

    if (info.st_size > rules.maximumBytes)
        return fail ("is larger than " + juce::String (rules.maximumBytes) + " bytes");

    // The file may still grow while it is read; no more than the limit is ever taken.
    juce::MemoryOutputStream out;
    char buffer[65536];

    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return fail (std::strerror (errno));

        if (n == 0)
            break;

        // The limit is checked before each append: with the default of 1048576, sixteen full
        // 65536-byte chunks reach it exactly and pass, and one more byte fails.
        if ((juce::int64) out.getDataSize() + n > rules.maximumBytes)
            return fail ("is larger than " + juce::String (rules.maximumBytes) + " bytes");

        out.write (buffer, (size_t) n);
    }

    contents.bytes = out.getMemoryBlock();
    contents.ok = true;
    return contents;
}
} // namespace DataFile
