/*
 * Writes and copies whole buffers over raw file handles, retrying a write or read that a signal
 * cut short. The copy loop asks SharedWork between blocks whether the thread's owner was asked to
 * stop, and then fails with errno ECANCELED.
 */
#include "core/Descriptors.h"

#include "core/SharedWork.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Descriptors
{
bool writeAll (const void* data, size_t size, const std::function<ssize_t (const char* bytes, size_t size)>& writeSome)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto n = writeSome (bytes, size);

        // A signal that arrives before any byte is written gives -1 with EINTR; only that case is
        // retried.
        if (n < 0 && errno == EINTR)
            continue;

        // A return of 0 makes no progress and would loop forever, so it fails like an error.
        if (n <= 0)
            return false;

        bytes += n;
        size -= (size_t) n;
    }

    return true;
}

bool writeAll (int fd, const void* data, size_t size)
{
    return writeAll (data, size, [fd] (const char* bytes, size_t count) { return ::write (fd, bytes, count); });
}

int keepRegularFile (int fd)
{
    if (fd < 0)
        return -1;

    struct stat info;

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }

    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool stopRequested()
{
    if (! SharedWork::ownerShouldExit())
        return false;

    errno = ECANCELED;
    return true;
}

bool copyAll (int from, int to)
{
    std::vector<char> buffer (1 << 20);

    for (;;)
    {
        // Checked before each mebibyte is read, so a stop is heard at most one block late.
        if (stopRequested())
            return false;

        const auto n = ::read (from, buffer.data(), buffer.size());

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return false;

        // read returns 0 only at the end of the file, after every earlier block was written whole.
        if (n == 0)
            return true;

        if (! writeAll (to, buffer.data(), (size_t) n))
            return false;
    }
}
} // namespace Descriptors
