#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

//==============================================================================
/** Whole writes and copies on open file handles, resumed after signals. */
namespace Descriptors
{
/** Hands every byte to writeSome, which writes a part of what it is given and returns how
    much, or -1 with errno set as ::write does; a write a signal cut short is tried again.
    False when it takes no more (error or nothing written). */
bool writeAll (const void* data, size_t size, const std::function<ssize_t (const char* bytes, size_t size)>& writeSome);

/** Writes every byte; false when the handle takes no more (error or nothing written). */
bool writeAll (int fd, const void* data, size_t size);

/** Keeps a handle opened with O_NONBLOCK (so that a planted pipe cannot hold the opener) only
    when it is a regular file, and makes it blocking again; otherwise closes it. The handle, or
    -1. */
int keepRegularFile (int fd);

/** Copies from the handle's position to its end onto the other handle, a mebibyte at a time;
    true when everything was read and written. A copy made on a thread that is asked to stop
    ends between two blocks, false with errno ECANCELED. */
bool copyAll (int from, int to);

/** True (with errno ECANCELED) when the calling thread is one of the framework's and was asked
    to stop, or works for one that was (SharedWork): long copies and digests end early, so that a
    cancel or a closed window is heard at once. */
bool stopRequested();
} // namespace Descriptors
