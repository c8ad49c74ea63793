#include "core/AppLogger.h"

#include "core/Descriptors.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<AppLogger*> currentLineLogger { nullptr };

const juce::String lineEnd ("\r\n");

/** An open regular file at the path, never a link there; -1 otherwise. */
int openRegularFile (const juce::File& file, int flags)
{
    // O_NONBLOCK: a pipe planted at the log's place must not hold the start.
    return Descriptors::keepRegularFile (::open (file.getFullPathName().toRawUTF8(),
                                                 flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                                 S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH));
}

/** The end of an old log that is kept: from the first line break after the cut, the break
    included. A log without such a break (or with a zero byte before it) stays whole. */
std::optional<juce::MemoryBlock> keptPartOf (const juce::File& logFile, juce::int64 maximumBytes)
{
    const int fd = openRegularFile (logFile, O_RDONLY);

    if (fd < 0)
        return {};

    std::optional<juce::MemoryBlock> kept;
    struct stat info;

    if (::fstat (fd, &info) == 0 && info.st_size > maximumBytes)
    {
        juce::MemoryBlock tail ((size_t) maximumBytes);
        const auto got = ::pread (fd, tail.getData(), tail.getSize(), info.st_size - maximumBytes);
        auto* bytes = static_cast<const char*> (tail.getData());

        for (ssize_t i = 0; i < got && bytes[i] != 0; ++i)
        {
            if (bytes[i] == '\n' || bytes[i] == '\r')
            {
                kept = juce::MemoryBlock (bytes + i, (size_t) (got - i));
                break;
            }
        }
    }

    ::close (fd);
    return kept;
}

/** Writes the kept part into a new file beside the log and puts it in the log's place (a
    rename replaces whatever is there without following it); its handle, or -1. */
int replaceWithKeptPart (const juce::File& logFile, const juce::MemoryBlock& kept)
{
    auto pattern = logFile.getSiblingFile ("." + logFile.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkostemp (pattern.data(), O_CLOEXEC);

    if (fd < 0)
        return -1;

    if (::fchmod (fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0
        || ! Descriptors::writeAll (fd, kept.getData(), kept.getSize())
        || ::rename (pattern.c_str(), logFile.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (pattern.c_str());
        ::close (fd);
        return -1;
    }

    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_APPEND);
    return fd;
}
} // namespace

AppLogger::AppLogger (const juce::File& logFile)
{
    logFile.getParentDirectory().createDirectory();

    if (auto kept = keptPartOf (logFile, maximumKeptBytes))
        fileHandle = replaceWithKeptPart (logFile, *kept);

    if (fileHandle < 0)
        fileHandle = openRegularFile (logFile, O_WRONLY | O_APPEND | O_CREAT);

    juce::String welcome;
    welcome << lineEnd << juce::String::repeatedString ("*", 58) << lineEnd << "Log initialized" << lineEnd
            << "Log started: " << headerTimeStamp (juce::Time::getCurrentTime()) << lineEnd;

    AppLogger::logMessage (welcome);
}

AppLogger::~AppLogger()
{
    auto* self = this;
    currentLineLogger.compare_exchange_strong (self, nullptr);

    if (fileHandle >= 0)
        ::close (fileHandle);
}

void AppLogger::logMessage (const juce::String& message)
{
    const juce::ScopedLock sl (writeLock);

    if (fileHandle < 0)
        return;

    const auto line = message + lineEnd;
    Descriptors::writeAll (fileHandle, line.toRawUTF8(), line.getNumBytesAsUTF8());
}

void AppLogger::makeCurrent()
{
    currentLineLogger = this;
}

AppLogger* AppLogger::getCurrent() noexcept
{
    return currentLineLogger;
}

juce::String AppLogger::headerTimeStamp (juce::Time time)
{
    return time.toString (true, true, true, false);
}

juce::String AppLogger::lineTimeStamp (juce::Time time)
{
    return time.toString (true, true, true, true);
}

void logLine (const juce::String& text)
{
    if (auto* logger = AppLogger::getCurrent())
        logger->logMessage (AppLogger::lineTimeStamp (juce::Time::getCurrentTime()) + " " + text);
}
