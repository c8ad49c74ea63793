/*
 * Keeps a single working instance. acquire makes and checks the runtime folder, takes an exclusive
 * flock on a lock file, then binds a local stream socket beside it and starts a Listener thread. A
 * later start calls handOver, which connects to that socket and sends its parameters framed by
 * encode. The Listener checks the peer's user id against the PeerRule, reads and decodes the
 * frame, answers one byte and posts the parameters to the message thread. The callback is shared
 * and the listener reaches it only through a weak pointer, so a command line that arrives while
 * the lock is torn down is dropped rather than delivered.
 */
#include "platform/InstanceLock.h"

#include "core/Descriptors.h"
#include "core/TextOfBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "platform/UserOwnership.h"

namespace
{
constexpr const char* lockFileName = "MFM.lock";
constexpr const char* socketFileName = "MFM.socket";
constexpr int answerTimeoutMs = 5000;  // a running instance answers at once, from its own thread
constexpr int messageTimeoutMs = 2000; // a client that dawdles is dropped
// The single byte the listener sends back once it has read a whole command line; handOver treats
// any other byte, or none, as failure.
constexpr char acceptedAnswer = '1';

/** A descriptor closed when it goes out of scope. */
struct Descriptor
{
    int fd = -1;
    explicit Descriptor (int d) : fd (d) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
};

/** The folder is a real folder (no link) that belongs to root or to this process's user and
    that nobody else may write into. */
bool isTrustedFolder (const juce::File& folder, bool rootMayOwnIt)
{
    struct stat info;

    // lstat, not stat: a link in place of the folder is seen as a link and refused by the S_ISDIR
    // test.
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;

    // rootMayOwnIt is true only in handOver, so a start can reach an instance that runs as root;
    // acquire demands the folder be this process's own.
    const bool ownerTrusted = info.st_uid == ::geteuid() || (rootMayOwnIt && info.st_uid == 0);
    return ownerTrusted && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool socketAddressFor (const juce::File& socketFile, sockaddr_un& address)
{
    const auto path = socketFile.getFullPathName();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    // sun_path must keep room for the terminating zero left by the memset, so a path whose UTF-8
    // bytes fill the whole field is refused rather than cut short.
    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.toRawUTF8(), path.getNumBytesAsUTF8());
    return true;
}

/** Waits for the descriptor to be ready for the given events. */
bool waitFor (int fd, short events, int timeoutMs)
{
    pollfd p { fd, events, 0 };

    for (;;)
    {
        const auto n = ::poll (&p, 1, timeoutMs);

        if (n < 0 && errno == EINTR)
            continue;

        // A timeout (0) or an error gives false; true only when at least one of the requested
        // events is reported.
        return n > 0 && (p.revents & events) != 0;
    }
}

bool readExactly (int fd, void* buffer, size_t size, int timeoutMs)
{
    auto* bytes = static_cast<char*> (buffer);

    while (size > 0)
    {
        // The timeout bounds each wait, not the whole read, so a peer that sends a byte at a time
        // keeps the read going.
        if (! waitFor (fd, POLLIN, timeoutMs))
            return false;

        const auto n = ::read (fd, bytes, size);

        if (n < 0 && errno == EINTR)
            continue;

        // A read of 0 means the peer closed before all bytes came, which fails like an error.
        if (n <= 0)
            return false;

        bytes += n;
        size -= (size_t) n;
    }

    return true;
}

bool writeAll (int fd, const void* buffer, size_t size)
{
    // Never a signal that kills the process when the other side has gone.
    return Descriptors::writeAll (
        buffer, size, [fd] (const char* bytes, size_t count) { return ::send (fd, bytes, count, MSG_NOSIGNAL); });
}

/** A command line travels as its length (4 bytes, big-endian) and its parameters, each ended
    by a zero byte. */
juce::MemoryBlock encode (const juce::StringArray& parameters)
{
    juce::MemoryOutputStream body;

    for (auto& p : parameters)
    {
        body.write (p.toRawUTF8(), p.getNumBytesAsUTF8());
        body.writeByte (0);
    }

    juce::MemoryOutputStream message;
    // For example {"a","bc"} gives the 5-byte body a\0bc\0, so the message is 00 00 00 05 followed
    // by those 5 bytes, 9 in all.
    message.writeIntBigEndian ((int) body.getDataSize());
    message << body.getMemoryBlock();
    return message.getMemoryBlock();
}

juce::StringArray decode (const char* data, size_t size)
{
    juce::StringArray parameters;
    size_t start = 0;

    for (size_t i = 0; i < size; ++i)
    {
        // Each zero byte closes one parameter; bytes after the last zero are dropped, and two
        // adjacent zeros give an empty parameter.
        if (data[i] == 0)
        {
            parameters.add (textOfBytes (data + start, i - start));
            start = i + 1;
        }
    }

    return parameters;
}
} // namespace

//==============================================================================
/** Takes the command lines that later starts hand over, one connection at a time. */
class InstanceLock::Listener : public juce::Thread
{
public:
    Listener (int socketFd, PeerRule rule, std::weak_ptr<ArgumentsCallback> cb)
        : juce::Thread ("instance listener"), fd (socketFd), peerRule (std::move (rule)), callback (std::move (cb))
    {
    }

    ~Listener() override
    {
        // stopThread(-1) waits without limit; run checks the exit flag at least every 100 ms, and
        // the socket is closed only after the thread has ended.
        stopThread (-1);
        ::close (fd);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            // Polling with a 100 ms limit rather than blocking in accept lets the loop check
            // threadShouldExit regularly.
            if (! waitFor (fd, POLLIN, 100))
                continue;

            // Connections are served one after another on this thread; Descriptor closes the
            // client whichever way serve returns.
            Descriptor client (::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC));

            if (client.fd >= 0)
                serve (client.fd);
        }
    }

private:
    void serve (int client)
    {
        ucred peer {};
        socklen_t peerSize = sizeof (peer);

        // SO_PEERCRED gives the user id the kernel recorded for the connecting process, so the
        // check rests on nothing the client sends.
        if (::getsockopt (client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || ! peerRule ((int) peer.uid))
        {
            juce::Logger::writeToLog ("Refused a command line from user " + juce::String ((int) peer.uid));
            return;
        }

        unsigned char lengthBytes[4];

        if (! readExactly (client, lengthBytes, sizeof (lengthBytes), messageTimeoutMs))
            return;

        const auto length = (size_t) juce::ByteOrder::bigEndianInt (lengthBytes);

        // A length above maximumMessageBytes is dropped before any allocation, so the buffer below
        // never exceeds 64 KiB plus one byte.
        if (length > (size_t) maximumMessageBytes)
            return;

        juce::HeapBlock<char> body (length + 1);

        if (! readExactly (client, body, length, messageTimeoutMs))
            return;

        auto parameters = decode (body, length);
        // The answer goes out before the callback runs and means only that the command line
        // arrived whole; a failed send is ignored.
        writeAll (client, &acceptedAnswer, 1);

        // The parameters are copied into the lambda; weak.lock() fails once the InstanceLock has
        // reset its callback, so nothing is delivered after teardown.
        juce::MessageManager::callAsync (
            [weak = callback, parameters]
            {
                if (auto cb = weak.lock())
                    (*cb) (parameters);
            });
    }

    int fd;
    PeerRule peerRule;
    std::weak_ptr<ArgumentsCallback> callback;
};

//==============================================================================
InstanceLock::InstanceLock (PeerRule rule) : peerRule (std::move (rule))
{
    // Without a rule of its own, the lock accepts root, its own user and the user
    // UserOwnership::invokingUserId reports, asked afresh for each connection.
    if (! peerRule)
        peerRule = [] (int peerUserId) { return acceptsPeer (peerUserId, UserOwnership::invokingUserId()); };
}

InstanceLock::~InstanceLock()
{
    // The listener goes first, which joins its thread and closes the listening socket, before the
    // callback and the socket file are removed.
    listener = nullptr;
    callback = nullptr;

    if (lockFd >= 0)
    {
        // The socket goes while the lock is still held, so it never removes a successor's.
        ::unlink (socketFile.getFullPathName().toRawUTF8());
        ::close (lockFd);
    }
}

InstanceLock::Outcome InstanceLock::acquire (const juce::File& runtimeFolder, ArgumentsCallback onArguments)
{
    // One acquire per object is expected; the assertion catches a second call in debug builds.
    jassert (lockFd < 0);

    // The parent is made first because mkdir creates only the last part; mkdir failing on an
    // existing folder is ignored, and isTrustedFolder then decides.
    runtimeFolder.getParentDirectory().createDirectory();
    ::mkdir (runtimeFolder.getFullPathName().toRawUTF8(), 0755);

    if (! isTrustedFolder (runtimeFolder, false))
        return Outcome::folderUnusable;

    const auto lockPath = runtimeFolder.getChildFile (lockFileName).getFullPathName();
    // O_NOFOLLOW refuses a link at the lock file's name; the file is never removed, so the lock is
    // the flock on it, not its existence.
    const int fd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return Outcome::folderUnusable;

    // LOCK_NB turns a held lock into an immediate EWOULDBLOCK (heldByAnother) instead of a wait;
    // any other error means the folder cannot be used.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return errno == EWOULDBLOCK ? Outcome::heldByAnother : Outcome::folderUnusable;
    }

    // From here the lock is held and is kept even if listening fails below.
    lockFd = fd;
    socketFile = runtimeFolder.getChildFile (socketFileName);
    callback = std::make_shared<ArgumentsCallback> (std::move (onArguments));

    // Whoever held the lock before may have left its socket; only the holder replaces it.
    ::unlink (socketFile.getFullPathName().toRawUTF8());

    sockaddr_un address;
    Descriptor socketFd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

    // The socket is made mode 0666 so starts run by other users can connect; whom to accept is
    // decided per connection by the peer rule.
    if (socketFd.fd < 0 || ! socketAddressFor (socketFile, address)
        || ::bind (socketFd.fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::chmod (socketFile.getFullPathName().toRawUTF8(), 0666) != 0 || ::listen (socketFd.fd, 8) != 0)
    {
        // The lock alone still keeps a second engine away; later starts then simply end.
        juce::Logger::writeToLog ("Cannot listen for other starts at " + socketFile.getFullPathName());
        return Outcome::acquired;
    }

    // The listener now owns the listening descriptor; exchange leaves -1 behind so the local
    // Descriptor does not close it.
    listener = std::make_unique<Listener> (std::exchange (socketFd.fd, -1), peerRule, callback);
    listener->startThread();
    return Outcome::acquired;
}

bool InstanceLock::handOver (const juce::File& runtimeFolder, const juce::StringArray& parameters)
{
    sockaddr_un address;

    if (! isTrustedFolder (runtimeFolder, true)
        || ! socketAddressFor (runtimeFolder.getChildFile (socketFileName), address))
        return false;

    const auto message = encode (parameters);

    // This mirrors the listener's limit of 4 length bytes plus maximumMessageBytes, so an
    // oversized command line fails here instead of being dropped unanswered.
    if (message.getSize() > (size_t) maximumMessageBytes + 4)
        return false;

    Descriptor fd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

    if (fd.fd < 0 || ::connect (fd.fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        return false;

    char answer = 0;
    // True only when the whole message was sent and the acceptedAnswer byte came back within
    // answerTimeoutMs (5 s).
    return writeAll (fd.fd, message.getData(), message.getSize()) && readExactly (fd.fd, &answer, 1, answerTimeoutMs)
           && answer == acceptedAnswer;
}

bool InstanceLock::acceptsPeer (int peerUserId, int invokingUserId)
{
    // A negative invokingUserId means none is known, leaving root and this process's user. For
    // example, a process running as 0 with invoking user 1000 accepts 0 and 1000 and refuses 1001.
    return peerUserId == 0 || peerUserId == (int) ::geteuid() || (invokingUserId >= 0 && peerUserId == invokingUserId);
}
