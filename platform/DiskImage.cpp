#include "platform/DiskImage.h"

#include "core/Descriptors.h"
#include "platform/DataFile.h"
#include "platform/DiskSpace.h"
#include "platform/FolderHandle.h"
#include "platform/SystemFolders.h"
#include "platform/UserOwnership.h"
#include "platform/UserProcess.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace
{
/** ISO 9660 keeps the volume name in its primary volume descriptor. */
constexpr juce::int64 isoVolumeNameOffset = 32768 + 40;

/** Where 7-Zip unpacks before the volume is moved to its mount point, so that a half-unpacked
    image never appears as a volume. It belongs to the unpacker while it runs. */
const juce::String unpackingName = ".unpacking";

/** A copy of an image that the unpacker could not read otherwise. */
const juce::String inputCopyName = ".unpacking-input";

/** How the unpacker opens the image it is given as its handle 3. */
const juce::String inputPath = "/proc/self/fd/3";

/** The ids the unpacker may take, from the block Debian keeps free of every package and
    account; the first one that nothing on this machine uses is taken. */
constexpr uid_t firstUnpackerId = 65000, lastUnpackerId = 65099;

/** An image opened for the unpacker; closed when it goes. */
struct OpenImage
{
    int fd = -1;

    ~OpenImage()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

juce::File stagingFolder()
{
    return SystemFolders::get().volumesFolder.getChildFile (unpackingName);
}

juce::StringArray childNames (const juce::String& folderPath)
{
    juce::StringArray names;

    if (auto* dir = opendir (folderPath.toRawUTF8()))
    {
        while (auto* entry = readdir (dir))
        {
            const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

            if (name != "." && name != "..")
                names.add (name);
        }

        closedir (dir);
    }

    return names;
}

/** The volumes folder, held without following a link: a link put in its place is never
    followed, so nothing it points to is ever emptied. */
FolderHandle volumesFolder()
{
    return FolderHandle::open (SystemFolders::get().volumesFolder, false);
}

/** 7-Zip writes an absolute link target below the folder it unpacks into; the link is set back
    to the target the image holds. */
void restoreAbsoluteLinks (const juce::String& path, const juce::String& extractionFolder)
{
    struct stat info;

    if (lstat (path.toRawUTF8(), &info) != 0)
        return;

    if (S_ISDIR (info.st_mode))
    {
        for (auto& name : childNames (path))
            restoreAbsoluteLinks (path + "/" + name, extractionFolder);

        return;
    }

    if (! S_ISLNK (info.st_mode))
        return;

    char buffer[PATH_MAX + 1];
    auto length = readlink (path.toRawUTF8(), buffer, PATH_MAX);

    if (length <= 0)
        return;

    const juce::String target (juce::CharPointer_UTF8 (buffer), (size_t) length);
    const auto prefix = extractionFolder + "/";

    if (! target.startsWith (prefix))
        return;

    const auto restored = target.substring (prefix.length() - 1);

    if (unlink (path.toRawUTF8()) != 0 || symlink (restored.toRawUTF8(), path.toRawUTF8()) != 0)
        juce::Logger::writeToLog ("Could not restore the link " + path);
}

juce::String isoVolumeName (int image)
{
    juce::MemoryBlock field ((size_t) DiskImage::isoVolumeNameLength, true);

    if (::pread (image, field.getData(), field.getSize(), isoVolumeNameOffset) != (ssize_t) field.getSize())
        return {};

    return DiskImage::volumeNameFromIsoField (field);
}

/** 7-Zip ends with 1 for warnings such as trailing data; 2 and above mean the image could
    not be read completely. */
bool toolSucceeded (int exitCode)
{
    return exitCode >= 0 && exitCode <= 1;
}

/** True when a line of /etc/subuid or /etc/subgid ("name:first:count") hands the id to
    someone's user namespaces. */
bool isSubordinateId (const juce::File& ranges, uid_t id)
{
    const auto content = DataFile::read (ranges, {});

    for (auto& line : juce::StringArray::fromLines (content.asText()))
    {
        const auto fields = juce::StringArray::fromTokens (line, ":", "");

        if (fields.size() == 3)
        {
            const auto first = fields[1].getLargeIntValue(), count = fields[2].getLargeIntValue();

            if ((juce::int64) id >= first && (juce::int64) id < first + count)
                return true;
        }
    }

    return false;
}

//==============================================================================
/**
    Holds one unpacker id for this process while it unpacks: an abstract socket of the id's name,
    bound and listening, which the kernel releases when the process ends. Managers (and tests)
    running side by side so take different ids; a name that another user bound is no manager's
    claim (only root can run as the id), so it does not keep the id from being used.
*/
class IdentityClaim
{
public:
    IdentityClaim() = default;
    IdentityClaim (IdentityClaim&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    IdentityClaim& operator= (IdentityClaim&& other) noexcept
    {
        std::swap (fd, other.fd);
        return *this;
    }

    ~IdentityClaim()
    {
        if (fd >= 0)
            ::close (fd);
    }

    /** True when this process may use the id: it holds the claim now, or the name is held by
        no other manager. */
    bool claim (uid_t id)
    {
        const auto address = addressOf (id);
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd >= 0 && ::bind (fd, (const sockaddr*) &address, sizeof (address)) == 0 && ::listen (fd, SOMAXCONN) == 0)
            return true;

        if (fd >= 0)
            ::close (fd);

        fd = -1;
        return ! isHeldByAManager (address);
    }

private:
    static sockaddr_un addressOf (uid_t id)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto name = "MistFold-unpacker-" + std::to_string (id);
        std::memcpy (address.sun_path + 1, name.data(), name.size());
        return address;
    }

    /** A manager's claim listens and is root's. The probe never waits: a claim whose queue
        of unanswered probes is full counts as a manager's. */
    static bool isHeldByAManager (const sockaddr_un& address)
    {
        const int probe = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

        if (probe < 0)
            return true;

        ucred peer {};
        socklen_t length = sizeof (peer);
        bool held = true;

        if (::connect (probe, (const sockaddr*) &address, sizeof (address)) == 0)
            held = ::getsockopt (probe, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == 0;
        else if (errno != EAGAIN)
            held = false; // bound but not listening: nobody's claim

        ::close (probe);
        return held;
    }

    int fd = -1;
};

/**
    Who unpacks images when the manager runs as root: a uid and gid that no account, no
    group, no user namespace and no running process has, and that owns nothing but the
    unpacking folder, as the package manager fetches as a user of its own. Without root's
    rights the manager's own user unpacks, confined to the folder all the same.
*/
std::optional<UserProcess::Identity> unpackerIdentity (IdentityClaim& claim)
{
    for (auto id = firstUnpackerId; id <= lastUnpackerId; ++id)
    {
        if (::getpwuid (id) != nullptr || ::getgrgid (id) != nullptr || isSubordinateId (juce::File ("/etc/subuid"), id)
            || isSubordinateId (juce::File ("/etc/subgid"), id))
            continue;

        IdentityClaim candidate;

        // Claimed first, so that no other manager starts a process of the id after the check.
        if (! candidate.claim (id) || UserProcess::isUsedByAnyProcess (id))
            continue;

        claim = std::move (candidate);
        return UserProcess::Identity { id, id, { id } };
    }

    return std::nullopt;
}

/**
    One run of the unpacker on one image: the image is handed over as an open file, readable
    by the unpacker's group for as long as it runs (or as a private copy when it is not root's
    to lend), and the unpacker writes only into the unpacking folder, which it owns meanwhile.
    When it is over, no process of the unpacker's is left and the image is as it was.
*/
class Unpacker
{
public:
    Unpacker (const FolderHandle& volumesToUse, int imageFd) : volumes (volumesToUse), image (imageFd)
    {
        if (::geteuid() == 0 && ! (identity = unpackerIdentity (claim)).has_value())
        {
            whyNotReady = "No identity is free to unpack the image as (ids " + juce::String (firstUnpackerId) + " to "
                          + juce::String (lastUnpackerId) + " are all in use).";
            return;
        }

        volumes.removeItem (unpackingName);
        volumes.removeItem (inputCopyName);
        output = volumes.makeFolder (unpackingName, 0700);

        if (! output.isValid())
            fail ("Could not make the folder " + stagingFolder().getFullPathName());
        else if (! lendImage())
            fail ("Could not hand the image to 7-Zip in " + SystemFolders::get().volumesFolder.getFullPathName());
        else if (identity.has_value() && ::fchown (output.getDescriptor(), identity->uid, identity->gid) != 0)
            fail ("Could not give the folder " + stagingFolder().getFullPathName() + " to 7-Zip");
        else
            ready = true;
    }

    ~Unpacker()
    {
        if (identity.has_value())
            UserProcess::endAllProcessesOf (identity->uid);

        if (lent)
        {
            [[maybe_unused]] auto restoredOwner = ::fchown (image, (uid_t) -1, lentFrom.st_gid);
            ::fchmod (image, lentFrom.st_mode & 07777);
        }

        if (inputCopy >= 0)
            ::close (inputCopy);

        volumes.removeItem (inputCopyName);
        volumes.removeItem (unpackingName);
    }

    bool isReady() const noexcept { return ready; }

    /** Why it is not ready, in words. */
    const juce::String& getWhyNotReady() const noexcept { return whyNotReady; }

    /** A run was ended because its thread was asked to exit. */
    bool wasStopped() const noexcept { return stopped; }

    /** Starts 7-Zip on the image as the unpacker; false when it could not be started. */
    bool start (UserProcess& process, const ShellCommand& command)
    {
        UserProcess::Options options;
        options.identity = identity;
        options.environment = { "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "HOME=/nonexistent" };
        options.workingFolderHandle = output.getDescriptor();
        options.onlyWritableFolderHandle = output.getDescriptor();
        options.noNewPrivileges = true;
        options.captureOutput = true;
        options.inputHandle = inputCopy >= 0 ? inputCopy : image;
        return process.start (command.arguments, options);
    }

    /** Waits for a run that start() began: its exit status and standard output. A thread asked
        to exit (the manager is closing) does not wait for a large image: the run is ended, and
        what it unpacked so far goes with the folder. */
    std::pair<int, juce::String> wait (UserProcess& process, const std::function<void()>& meanwhile = {})
    {
        const auto result = process.waitForOutput (false,
                                                   [&meanwhile]
                                                   {
                                                       if (meanwhile)
                                                           meanwhile();

                                                       return juce::Thread::currentThreadShouldExit();
                                                   });
        stopped = stopped || result.stopped;
        return { result.status, result.output };
    }

    /** Ends whatever the unpacker started, before anything it wrote is looked at; false when a
        process of it is left. */
    bool endAll() { return ! identity.has_value() || UserProcess::endAllProcessesOf (identity->uid); }

    /** The folder it unpacks into. */
    const FolderHandle& getOutput() const noexcept { return output; }

private:
    /** Says why, with the error of the call that failed. */
    void fail (const juce::String& what)
    {
        whyNotReady = what + ": " + DiskSpace::errorText (errno, SystemFolders::get().volumesFolder) + ".";
    }

    /** Lets the unpacker read the image: root's own image through its group for the time of
        the run, anyone else's as a private copy of root's. */
    bool lendImage()
    {
        struct stat info;

        if (! identity.has_value() || ::fstat (image, &info) != 0)
            return ::fstat (image, &info) == 0;

        if (info.st_uid == ::geteuid() && info.st_nlink == 1)
        {
            lentFrom = info;
            lent = ::fchown (image, (uid_t) -1, identity->gid) == 0
                   && ::fchmod (image, (info.st_mode & S_IRWXU) | S_IRGRP) == 0;
            return lent;
        }

        inputCopy = ::openat (volumes.getDescriptor(), inputCopyName.toRawUTF8(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        return inputCopy >= 0 && ::lseek (image, 0, SEEK_SET) == 0 && Descriptors::copyAll (image, inputCopy)
               && ::fchown (inputCopy, (uid_t) -1, identity->gid) == 0 && ::fchmod (inputCopy, 0640) == 0;
    }

    const FolderHandle& volumes;
    const int image;
    IdentityClaim claim;
    std::optional<UserProcess::Identity> identity;
    FolderHandle output;
    int inputCopy = -1;
    bool lent = false, ready = false, stopped = false;
    struct stat lentFrom = {};
    juce::String whyNotReady;
};

/** A size the listing states added to a sum, which stops at the largest number rather than
    wrapping round: the image chooses the numbers. */
juce::int64 addSize (juce::int64 sum, const juce::String& size)
{
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    const auto bytes =
        (juce::int64) juce::jlimit (0LL, (long long) largest, std::strtoll (size.toRawUTF8(), nullptr, 10));
    return bytes > largest - sum ? largest : sum + bytes;
}

/** How much of the free space the unpacking may take before the listing has shown that the
    image fits: a few times the image itself (what it unpacks to is usually about its size), and
    never more than half of what is free; 0 when the free space is not known. */
juce::int64 earlyUnpackingLimit (juce::int64 imageBytes, juce::int64 freeBytes)
{
    constexpr juce::int64 timesTheImage = 4, slack = 64 << 20;
    return freeBytes > 0 ? juce::jmin (timesTheImage * imageBytes + slack, freeBytes / 2) : 0;
}

/** 7-Zip's words for a failed system call ("errno=28 : No space left on device") name the error
    by its number; the number is read and said in this system's words. 0 when there is none. */
int errorNumberIn (const juce::String& output)
{
    for (auto& line : juce::StringArray::fromLines (output))
        if (const auto at = line.indexOf ("errno="); at >= 0)
            if (const auto number = line.substring (at + 6).getIntValue(); number > 0)
                return number;

    return 0;
}
} // namespace

namespace DiskImage
{
Listing readListing (const juce::String& listing)
{
    Listing result;
    bool inItems = false;

    for (auto& line : juce::StringArray::fromLines (listing))
    {
        if (! inItems)
        {
            if (line == "----------")
                inItems = true;
            else if (line.startsWith ("Type = ") && result.type.isEmpty())
                result.type = line.fromFirstOccurrenceOf ("Type = ", false, false);

            if (line == "Type = Iso")
                result.isIso = true;

            continue;
        }

        if (line.startsWith ("Path = ") && result.volumeName.isEmpty())
            result.volumeName =
                line.fromFirstOccurrenceOf ("Path = ", false, false).upToFirstOccurrenceOf ("/", false, false);
        else if (line.startsWith ("Size = "))
            result.unpackedBytes = addSize (result.unpackedBytes, line.substring (7));
    }

    return result;
}

bool isDiskImageType (const juce::String& type)
{
    return type == "Dmg" || type == "HFS" || type == "Iso";
}

bool isUsableVolumeName (const juce::String& name)
{
    // juce::File reads a leading "~" as a home folder: "~" would be the user's home, "~root"
    // root's, and the mount point is emptied before the volume moves there.
    return name.isNotEmpty() && ! name.startsWith (".") && ! name.startsWith ("~") && ! name.containsAnyOf ("/\\")
           && name.length() <= 255;
}

juce::String volumeNameFromIsoField (const juce::MemoryBlock& field)
{
    const auto size = juce::jmin ((size_t) isoVolumeNameLength, field.getSize());
    return juce::String (static_cast<const char*> (field.getData()), size)
        .trimCharactersAtEnd (juce::String::charToString (0) + " ");
}

ShellCommand mountCommand (const juce::File& image)
{
    return ShellCommand::extractArchive (image.getFullPathName(), stagingFolder().getFullPathName());
}

juce::File mountPointFor (const juce::String& volumeName)
{
    return SystemFolders::get().volumesFolder.getChildFile (volumeName);
}

juce::File mount (const juce::File& image, juce::String* whyNot)
{
    juce::String unused;
    auto& why = whyNot != nullptr ? *whyNot : unused;
    const auto& volumesPath = SystemFolders::get().volumesFolder;

    // Opened with the rights of whoever may read it where it lies (the user, in the user's
    // home); only a regular file, never through a final link.
    int fd = -1;
    UserOwnership::withRightsFor (image,
                                  [&]
                                  {
                                      fd = ::open (image.getFullPathName().toRawUTF8(),
                                                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
                                      return fd >= 0;
                                  });
    const auto openError = errno;
    const OpenImage imageFile { Descriptors::keepRegularFile (fd) };

    if (imageFile.fd < 0)
    {
        why = "Could not open " + image.getFullPathName() + ": "
              + (fd < 0 ? juce::String (std::strerror (openError)) : juce::String ("not a regular file")) + ".";
        return {};
    }

    if (UserProcess::findProgram (unpackerProgram) == juce::File())
    {
        why = juce::String ("7-Zip (") + unpackerProgram + ") is not installed; the Debian package \"" + unpackerPackage
              + "\" provides it.";
        return {};
    }

    volumesPath.createDirectory();
    const auto volumes = volumesFolder();

    if (! volumes.isValid())
    {
        why =
            "Could not open " + volumesPath.getFullPathName() + ": " + DiskSpace::errorText (errno, volumesPath) + ".";
        return {};
    }

    // 7-Zip lists and unpacks the image as the unpacker, never as root.
    Unpacker unpacker (volumes, imageFile.fd);

    if (! unpacker.isReady())
    {
        why = unpacker.getWhyNotReady();
        return {};
    }

    // 7-Zip reads the whole image for its listing (it checks the image's checksums), which takes
    // about half as long as unpacking it: the unpacking runs beside the listing from the start
    // and is ended unused when the listing refuses the image.
    struct stat imageInfo;
    const auto imageBytes = ::fstat (imageFile.fd, &imageInfo) == 0 ? (juce::int64) imageInfo.st_size : 0;
    const auto freeAtStart =
        DiskSpace::availableAt (unpacker.getOutput().getDescriptor(), DiskSpace::Writer::unprivileged);
    const auto earlyLimit = earlyUnpackingLimit (imageBytes, freeAtStart);
    // Into its working folder, the unpacking folder it is started in by a handle: no path
    // through the manager's folders is taken, which its identity need not be able to pass.
    const auto extractCommand = ShellCommand::extractArchive (inputPath, ".");

    UserProcess lister, extraction;
    bool extracting = earlyLimit > 0 && unpacker.start (extraction, extractCommand);

    // Until the listing is checked, the unpacking may take only that bounded share of the free
    // space; a run that takes more is ended here and begun again once the image is known to fit.
    auto limitEarlyUnpacking = [&]
    {
        if (! extracting)
            return;

        const auto available =
            DiskSpace::availableAt (unpacker.getOutput().getDescriptor(), DiskSpace::Writer::unprivileged);

        if (available < 0 || freeAtStart - available > earlyLimit)
        {
            extraction.kill();
            extracting = false;
        }
    };

    const auto [listed, listing] = unpacker.start (lister, ShellCommand::listArchive (inputPath))
                                       ? unpacker.wait (lister, limitEarlyUnpacking)
                                       : std::pair<int, juce::String> { -1, {} };

    if (unpacker.wasStopped())
    {
        why = stoppedText;
        return {};
    }

    if (! toolSucceeded (listed))
    {
        why = "7-Zip could not read " + image.getFullPathName() + " (exit status " + juce::String (listed) + ").";
        return {};
    }

    auto found = readListing (listing);

    if (found.isIso)
        found.volumeName = isoVolumeName (imageFile.fd);

    if (! isDiskImageType (found.type))
    {
        why = image.getFullPathName() + " is not a disk image"
              + (found.type.isNotEmpty() ? " (7-Zip reads it as " + found.type.quoted() + ")" : juce::String()) + ".";
        return {};
    }

    if (! isUsableVolumeName (found.volumeName))
    {
        why = "The image's volume name " + found.volumeName.quoted() + " cannot be used as a folder name.";
        return {};
    }

    // Unpacked, the items take at least what the listing says; a volume that cannot fit (in
    // the space there was before the unpacking began) is not unpacked. What 7-Zip meets on the
    // way (a quota, a disk filled meanwhile) is read from it. The unpacker is never root, so
    // the blocks kept for root are not its to use.
    if (freeAtStart >= 0 && found.unpackedBytes > freeAtStart)
    {
        why = DiskSpace::shortageText (volumesPath, "the unpacked image", found.unpackedBytes, freeAtStart);
        return {};
    }

    if (! extracting)
    {
        extraction.kill();

        if (! unpacker.endAll() || ! unpacker.getOutput().removeAllItems()
            || ! unpacker.start (extraction, extractCommand))
        {
            why = "7-Zip could not be started to unpack " + image.getFullPathName() + ".";
            return {};
        }
    }

    auto [extracted, unpackOutput] = unpacker.wait (extraction);

    if (unpacker.wasStopped())
    {
        why = stoppedText;
        return {};
    }

    // Whatever it started is ended before anything it wrote is looked at.
    if (! unpacker.endAll())
        extracted = -1;

    if (! toolSucceeded (extracted))
    {
        const auto error = errorNumberIn (unpackOutput);
        why = "7-Zip could not unpack " + image.getFullPathName()
              + (error != 0 ? ": " + DiskSpace::errorText (error, volumesPath)
                            : " (exit status " + juce::String (extracted) + ")")
              + ".";
    }
    const auto staging = volumes.openFolder (unpackingName);
    const auto mountPoint = mountPointFor (found.volumeName);
    struct stat info;

    if (toolSucceeded (extracted) && staging.isValid()
        && (found.isIso || (staging.statItem (found.volumeName, info) && S_ISDIR (info.st_mode))))
    {
        const auto unpacked = found.isIso ? stagingFolder() : stagingFolder().getChildFile (found.volumeName);
        restoreAbsoluteLinks (unpacked.getFullPathName(), stagingFolder().getFullPathName());
        volumes.removeItem (found.volumeName);

        const bool moved = found.isIso ? volumes.moveItem (unpackingName, volumes, found.volumeName)
                                       : staging.moveItem (found.volumeName, volumes, found.volumeName);

        if (moved)
        {
            volumes.removeItem (unpackingName);
            return mountPoint;
        }

        why = "Could not move the volume to " + mountPoint.getFullPathName() + ": "
              + DiskSpace::errorText (errno, volumesPath) + ".";
    }
    else if (why.isEmpty())
    {
        why = "7-Zip unpacked no volume named " + found.volumeName.quoted() + " from " + image.getFullPathName() + ".";
    }

    volumes.removeItem (unpackingName);
    return {};
}

void detach (const juce::File& mountPoint)
{
    // Only what lies directly in the volumes folder is ever removed, whatever a caller passes.
    if (mountPoint.getParentDirectory() == SystemFolders::get().volumesFolder)
        volumesFolder().removeItem (mountPoint.getFileName());
}

void removeLeftovers()
{
    volumesFolder().removeAllItems();
}
} // namespace DiskImage
