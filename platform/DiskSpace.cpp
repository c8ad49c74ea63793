/*
 * Measures free space with statvfs and the size of a tree with nftw, and turns a shortage or a
 * failed call into words. Both availableAt forms feed availableOf. checkRoomFor compares that
 * figure with the bytes needed and hands a shortfall to shortageText. sizeOfItem sums sizes
 * through a thread-local counter that the nftw callback adds to.
 */
#include "platform/DiskSpace.h"

#include "core/NumberText.h"

#include <cerrno>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
juce::int64 availableOf (const struct statvfs& info, DiskSpace::Writer writer)
{
    // The blocks a file system keeps back are the administrator's to use.
    const bool administrator = writer == DiskSpace::Writer::thisProcess && ::geteuid() == 0;
    // f_bfree includes the blocks kept back for root and f_bavail leaves them out. Both count in
    // units of f_frsize, so 1000 blocks of 4096 bytes give 4,096,000 bytes.
    const auto blocks = administrator ? info.f_bfree : info.f_bavail;
    return (juce::int64) blocks * (juce::int64) info.f_frsize;
}

// Kept per thread because nftw's callback takes no argument of the caller's; sizeOfItem sets it to
// 0 before each walk, so walks on different threads do not mix.
thread_local juce::int64 itemBytes = 0;

int addItemBytes (const char*, const struct stat* info, int type, struct FTW*)
{
    // Only files and links add their st_size, and folders add nothing. With FTW_PHYS a link is
    // reported as FTW_SL and counts its own size, the length of its target path.
    if (type == FTW_F || type == FTW_SL)
        itemBytes += (juce::int64) info->st_size;

    return 0;
}
} // namespace

namespace DiskSpace
{
juce::int64 sizeOfItem (const juce::File& item)
{
    itemBytes = 0;
    ::nftw (item.getFullPathName().toRawUTF8(), addItemBytes, 16, FTW_PHYS);
    return itemBytes;
}

juce::int64 availableAt (int fd, Writer writer)
{
    struct statvfs info;
    return fd >= 0 && ::fstatvfs (fd, &info) == 0 ? availableOf (info, writer) : -1;
}

juce::int64 availableAt (const juce::File& folder, Writer writer)
{
    struct statvfs info;
    return ::statvfs (folder.getFullPathName().toRawUTF8(), &info) == 0 ? availableOf (info, writer) : -1;
}

juce::String shortageText (const juce::File& folder, const juce::String& what, juce::int64 needed,
                           juce::int64 available)
{
    return juce::String (std::strerror (ENOSPC)) + " in " + folder.getFullPathName() + ": " + byteSizeText (needed)
           + " needed for " + what + ", " + byteSizeText (juce::jmax ((juce::int64) 0, available)) + " free.";
}

juce::String checkRoomFor (const juce::File& folder, const juce::String& what, juce::int64 needed, Writer writer)
{
    const auto available = availableAt (folder, writer);

    // Needing 0 or less passes, as do free space that cannot be learnt (-1) and enough room. For
    // example, 5000 needed with 3000 free gives the shortage text.
    if (needed <= 0 || available < 0 || needed <= available)
        return {};

    return shortageText (folder, what, needed, available);
}

juce::String errorText (int error, const juce::File& folder)
{
    const juce::String words (std::strerror (error));
    return error == ENOSPC || error == EDQUOT ? words + " in " + folder.getFullPathName() : words;
}
} // namespace DiskSpace
