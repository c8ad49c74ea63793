#include "platform/UserOwnership.h"

#include "core/Descriptors.h"

#include "platform/SystemFolders.h"
#include "platform/UserProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
/** Takes the user's file rights for the calling thread, for the rest of its life. Linux keeps
    file-system ids and groups per thread; the raw system calls keep the C library from
    applying them to every thread of the process (its setgroups() would). Dropping the
    file-system uid from root also drops the capabilities that pass over file modes.
*/
bool takeFileRights (const UserProcess::Identity& user)
{
    if (syscall (SYS_setgroups, user.groups.size(), user.groups.data()) != 0)
        return false;

    syscall (SYS_setfsgid, user.gid);
    syscall (SYS_setfsuid, user.uid);

    // setfsuid() answers with the previous id, even when it refuses; asking again tells.
    return (uid_t) syscall (SYS_setfsuid, (uid_t) -1) == user.uid
           && (gid_t) syscall (SYS_setfsgid, (gid_t) -1) == user.gid;
}

struct Handle
{
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close (fd);
    }
};
} // namespace

namespace UserOwnership
{
int invokingUserId()
{
    if (geteuid() != 0)
        return -1;

    // pkexec tells the program it started who asked for it.
    auto text = juce::SystemStats::getEnvironmentVariable ("PKEXEC_UID", {}).trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return -1;

    auto uid = text.getIntValue();
    return uid > 0 ? uid : -1;
}

juce::File homeFolder()
{
    auto uid = invokingUserId();

    if (uid >= 0)
        if (auto* account = getpwuid ((uid_t) uid); account != nullptr && account->pw_dir != nullptr)
            if (auto home = juce::String (juce::CharPointer_UTF8 (account->pw_dir)); juce::File::isAbsolutePath (home))
                return juce::File (home);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

bool withUsersRights (const std::function<bool()>& work)
{
    const auto uid = invokingUserId();

    if (uid < 0)
        return work();

    // The thread ends with the work, and its rights with it: nothing has to be given back.
    // The thread's error number comes back with the result, for the message that names it.
    const auto user = UserProcess::Identity::ofAccount ((uid_t) uid);
    bool result = false;
    int error = 0;
    std::thread asUser (
        [&]
        {
            result = takeFileRights (user) && work();
            error = errno;
        });
    asUser.join();
    errno = error;
    return result;
}

bool isInUsersHome (const juce::File& item)
{
    const auto& home = SystemFolders::get().homeFolder;
    return item == home || item.isAChildOf (home);
}

bool withRightsFor (const juce::File& place, const std::function<bool()>& work)
{
    return isInUsersHome (place) ? withUsersRights (work) : work();
}

bool createUserFolder (const juce::File& folder)
{
    return withRightsFor (folder, [&folder] { return folder.isDirectory() || folder.createDirectory().wasOk(); });
}

int openToReadAsInvokingUser (const juce::File& file)
{
    int fd = -1;

    // O_NONBLOCK: a pipe must not hold the window; only a regular file is kept below.
    withUsersRights (
        [&]
        {
            fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            return fd >= 0;
        });

    return Descriptors::keepRegularFile (fd);
}

bool replaceUserFile (const juce::File& target, const std::function<bool (int fileHandle)>& writeContent)
{
    const auto name = target.getFileName();

    return withRightsFor (
        target.getParentDirectory(),
        [&]
        {
            Handle folder { ::open (target.getParentDirectory().getFullPathName().toRawUTF8(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
            struct stat info;

            // The file-system uid is the user's in the home and this process's elsewhere.
            if (folder.fd < 0 || name.isEmpty() || ::fstat (folder.fd, &info) != 0
                || info.st_uid != (uid_t) syscall (SYS_setfsuid, (uid_t) -1))
                return false;

            juce::String partName;
            Handle partial;

            for (int attempt = 0; attempt < 100 && partial.fd < 0; ++attempt)
            {
                partName = "." + name + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
                partial.fd =
                    ::openat (folder.fd, partName.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);

                if (partial.fd < 0 && errno != EEXIST)
                    return false;
            }

            if (partial.fd < 0)
                return false;

            const bool ok = writeContent (partial.fd)
                            && ::renameat (folder.fd, partName.toRawUTF8(), folder.fd, name.toRawUTF8()) == 0;

            if (! ok)
                ::unlinkat (folder.fd, partName.toRawUTF8(), 0);

            return ok;
        });
}

bool writeText (int fileHandle, const juce::String& text)
{
    return Descriptors::writeAll (fileHandle, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace UserOwnership
