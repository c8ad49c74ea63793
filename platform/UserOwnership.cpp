#include "platform/UserOwnership.h"

#include "core/Descriptors.h"

#include "platform/SystemFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Account
{
    gid_t group = 0;
    std::vector<gid_t> groups;
};

Account accountOf (uid_t uid)
{
    Account account;
    struct passwd entry, *result = nullptr;
    std::vector<char> buffer (16384);

    if (getpwuid_r (uid, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
    {
        account.group = (gid_t) uid;
        account.groups = { account.group };
        return account;
    }

    account.group = entry.pw_gid;
    int count = 64;
    account.groups.resize ((size_t) count);

    if (getgrouplist (entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0)
    {
        account.groups.resize ((size_t) count);
        getgrouplist (entry.pw_name, entry.pw_gid, account.groups.data(), &count);
    }

    account.groups.resize ((size_t) juce::jmax (count, 0));
    return account;
}

/** For as long as it lives, this thread reaches files with a user's rights: that user's
    file-system ids and groups. Linux keeps them per thread, and the raw system calls keep the
    C library from applying them to every thread of the process.
*/
class ActingAsUser
{
public:
    explicit ActingAsUser (uid_t uid)
    {
        const auto account = accountOf (uid);
        savedGroups.resize ((size_t) juce::jmax (0, getgroups (0, nullptr)));
        savedGroups.resize ((size_t) juce::jmax (0, getgroups ((int) savedGroups.size(), savedGroups.data())));

        if (syscall (SYS_setgroups, account.groups.size(), account.groups.data()) != 0)
            return;

        changed = true;
        syscall (SYS_setfsgid, account.group);
        syscall (SYS_setfsuid, uid);

        // setfsuid() answers with the previous id, even when it refuses; asking again tells.
        inEffect = (uid_t) syscall (SYS_setfsuid, (uid_t) -1) == uid
                   && (gid_t) syscall (SYS_setfsgid, (gid_t) -1) == account.group;
    }

    ~ActingAsUser()
    {
        if (! changed)
            return;

        syscall (SYS_setfsuid, geteuid());
        syscall (SYS_setfsgid, getegid());
        syscall (SYS_setgroups, savedGroups.size(), savedGroups.data());
    }

    bool isInEffect() const noexcept { return inEffect; }

private:
    std::vector<gid_t> savedGroups;
    bool changed = false, inEffect = false;
};

/** The path with every link followed, for an existing item; empty otherwise. */
juce::String realPathOf (const juce::File& item)
{
    char resolved[PATH_MAX];
    return realpath (item.getFullPathName().toRawUTF8(), resolved) != nullptr
               ? juce::String (juce::CharPointer_UTF8 (resolved))
               : juce::String();
}

bool isSameOrInside (const juce::String& path, const juce::String& folder)
{
    return path.isNotEmpty() && folder.isNotEmpty() && (path == folder || path.startsWith (folder + "/"));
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

void handToInvokingUser (const juce::File& item)
{
    auto uid = invokingUserId();

    if (uid < 0 || ! item.exists())
        return;

    if (lchown (item.getFullPathName().toRawUTF8(), (uid_t) uid, accountOf ((uid_t) uid).group) != 0)
        juce::Logger::writeToLog ("Cannot hand " + item.getFullPathName() + " to user " + juce::String (uid));
}

void handToInvokingUser (int folderHandle, const juce::File& folder, const juce::String& name)
{
    const auto uid = invokingUserId();

    if (uid < 0 || folderHandle < 0
        || ! isSameOrInside (realPathOf (folder), realPathOf (SystemFolders::get().homeFolder)))
        return;

    if (::fchownat (folderHandle, name.toRawUTF8(), (uid_t) uid, accountOf ((uid_t) uid).group, AT_SYMLINK_NOFOLLOW)
        != 0)
        juce::Logger::writeToLog ("Cannot hand " + folder.getChildFile (name).getFullPathName() + " to user "
                                  + juce::String (uid));
}

bool createUserFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    juce::Array<juce::File> missing;

    for (auto f = folder; ! f.exists() && f != f.getParentDirectory(); f = f.getParentDirectory())
        missing.insert (0, f);

    if (! folder.createDirectory())
        return false;

    // Judged by where each folder really is: a link in the home may lead anywhere.
    const auto home = realPathOf (SystemFolders::get().homeFolder);

    for (auto& f : missing)
        if (isSameOrInside (realPathOf (f), home))
            handToInvokingUser (f);

    return true;
}

int openToReadAsInvokingUser (const juce::File& file)
{
    const auto uid = invokingUserId();
    int fd = -1;

    {
        std::optional<ActingAsUser> asUser;

        if (uid >= 0 && ! asUser.emplace ((uid_t) uid).isInEffect())
            return -1;

        // O_NONBLOCK: a pipe must not hold the window; only a regular file is kept below.
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }

    return Descriptors::keepRegularFile (fd);
}

bool replaceUserFile (const juce::File& target, const std::function<bool (int fileHandle)>& writeContent)
{
    const auto uid = invokingUserId();
    const auto name = target.getFileName();

    Handle folder { ::open (target.getParentDirectory().getFullPathName().toRawUTF8(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
    struct stat info;

    if (folder.fd < 0 || name.isEmpty() || ::fstat (folder.fd, &info) != 0
        || (info.st_uid != geteuid() && (int) info.st_uid != uid))
        return false;

    juce::String partName;
    Handle partial;

    for (int attempt = 0; attempt < 100 && partial.fd < 0; ++attempt)
    {
        partName = "." + name + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        partial.fd = ::openat (folder.fd, partName.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);

        if (partial.fd < 0 && errno != EEXIST)
            return false;
    }

    if (partial.fd < 0)
        return false;

    bool ok = writeContent (partial.fd);

    if (ok && uid >= 0)
        ok = ::fchown (partial.fd, (uid_t) uid, accountOf ((uid_t) uid).group) == 0;

    ok = ok && ::renameat (folder.fd, partName.toRawUTF8(), folder.fd, name.toRawUTF8()) == 0;

    if (! ok)
        ::unlinkat (folder.fd, partName.toRawUTF8(), 0);

    return ok;
}

bool writeText (int fileHandle, const juce::String& text)
{
    return Descriptors::writeAll (fileHandle, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool copyAsInvokingUser (const juce::File& source, const juce::File& target)
{
    Handle in { openToReadAsInvokingUser (source) };

    if (in.fd < 0)
        return false;

    return replaceUserFile (target, [&in] (int out) { return Descriptors::copyAll (in.fd, out); });
}
} // namespace UserOwnership
