/*
 * Opens a folder by walking its absolute path one part at a time with handles that never follow
 * links, requiring each folder on the way to be a real folder owned by a trusted user and not
 * writable by group or others. A link or ".." is not followed by the kernel: Walk turns it into
 * new path text and restarts from the top, so every folder of the target is checked too.
 * problemWithLayoutRoot applies a stricter, root-only check from "/".
 */
#include "platform/SecurePath.h"

#include "platform/InstallScope.h"
#include "platform/SystemFolders.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/** As many links as the kernel follows in one path; more is a loop or a trap. */
constexpr int maximumLinks = 40;

/** The users whose folders and links may lie on the way: root, and with "--user" the process's
    own user. */
bool isTrustedOwner (uid_t owner)
{
    // Outside the current-user scope only root counts, whoever runs the process.
    return owner == 0 || (InstallScope::isCurrentUserOnly() && owner == ::geteuid());
}

juce::String nameOfUser (uid_t uid)
{
    // A reentrant lookup; when the account cannot be found the number is shown instead, as "user
    // 1000".
    struct passwd entry, *found = nullptr;
    std::vector<char> buffer (16384);

    if (getpwuid_r (uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_name != nullptr)
        return "user " + juce::String (juce::CharPointer_UTF8 (found->pw_name));

    return "user " + juce::String ((int) uid);
}

juce::String trustedOwners()
{
    // Running as root in the user scope names only root, since the process's own user is root
    // then.
    return InstallScope::isCurrentUserOnly() && ::geteuid() != 0 ? "root or " + nameOfUser (::geteuid()) : "root";
}

/** Why an opened part of the path breaks the rule, or an empty string. */
juce::String problemOfFolder (int fd, const juce::String& path)
{
    struct stat info;

    if (::fstat (fd, &info) != 0 || ! S_ISDIR (info.st_mode))
        return path + " is not a folder";

    if (! isTrustedOwner (info.st_uid))
        return path + " belongs to " + nameOfUser (info.st_uid) + ", not to " + trustedOwners();

    // Unlike problemWithLayoutRoot, a sticky bit does not excuse a group- or world-writable folder
    // here.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " may be changed by other users";

    return {};
}

juce::StringArray partsOf (const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (path, "/", "");
    parts.removeEmptyStrings();
    return parts;
}

juce::String joined (const juce::String& folder, const juce::String& rest)
{
    return folder.trimCharactersAtEnd ("/") + "/" + rest;
}

/** Where a walk of the path starts: the layout's root for a path inside it, else "/". */
juce::String startOf (const juce::String& path)
{
    const auto top = SystemFolders::get().systemRoot.getFullPathName().trimCharactersAtEnd ("/");
    // For a layout root "/opt/r", "/opt/r/a" starts at "/opt/r" while "/opt/rx" starts at "/";
    // folders above the start are not examined by this walk.
    return top.isNotEmpty() && (path == top || path.startsWith (top + "/")) ? top : juce::String ("/");
}

class Walk
{
public:
    explicit Walk (bool makeMissing) : createMissing (makeMissing) {}

    SecurePath::Outcome run (juce::String path)
    {
        // Each link or ".." restarts the walk from the top with the path it leads to, so every
        // folder of that path is checked again, in its own right.
        for (int restarts = 0; restarts <= 4 * maximumLinks; ++restarts)
        {
            if (! path.startsWithChar ('/'))
                return refused (path + " is not an absolute path");

            const auto next = walkOnce (path);

            if (next.isEmpty())
                return std::move (outcome);

            path = next;
        }

        return refused ("it passes through too many links");
    }

private:
    /** Walks the path; returns the path to walk instead when a link or ".." is met, else an
        empty string with the outcome set. */
    juce::String walkOnce (const juce::String& path)
    {
        juce::String resolved = startOf (path);
        // With start "/" the whole path is split; otherwise only what follows the start, so
        // "/opt/r/a" gives the single part "a".
        auto parts = partsOf (path.substring (resolved == "/" ? 0 : resolved.length()));
        auto current = FolderHandle::adopt (::open (resolved.toRawUTF8(), folderFlags));

        if (! current.isValid())
            return refuse (resolved + " cannot be opened (" + juce::String (std::strerror (errno)) + ")");

        if (auto problem = problemOfFolder (current.getDescriptor(), resolved); problem.isNotEmpty())
            return refuse (problem);

        for (int i = 0; i < parts.size(); ++i)
        {
            const auto& name = parts[i];
            // For parts "a", "b", "c" at i == 0 this gives "b/c"; it is appended to wherever a
            // link or ".." leads.
            const auto rest = juce::StringArray (parts.begin() + i + 1, parts.size() - i - 1).joinIntoString ("/");
            const auto here = joined (resolved, name);

            if (name == ".")
                continue;

            // Every part so far is a real folder, so the parent as text is the real parent.
            if (name == "..")
                return joined (resolved == "/" ? resolved : resolved.upToLastOccurrenceOf ("/", false, false), rest);

            struct stat info;
            bool created = false;

            if (::fstatat (current.getDescriptor(), name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            {
                if (errno != ENOENT)
                    return refuse (here + " cannot be examined (" + juce::String (std::strerror (errno)) + ")");

                // The problem stays empty and no folder is set, so problemWith reports nothing for
                // a path whose missing part lies under checked folders, while open returns no
                // handle.
                if (! createMissing)
                    return finish ({}); // the rest would be made along the rule

                created = ::mkdirat (current.getDescriptor(), name.toRawUTF8(), 0755) == 0;

                // EEXIST means something appeared between fstatat and mkdirat; the fstatat below
                // examines whatever is there now, which the link test then handles.
                if (! created && errno != EEXIST)
                    return refuse (here + " cannot be created (" + juce::String (std::strerror (errno)) + ")");

                if (::fstatat (current.getDescriptor(), name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return refuse (here + " cannot be examined (" + juce::String (std::strerror (errno)) + ")");
            }

            if (S_ISLNK (info.st_mode))
            {
                if (! isTrustedOwner (info.st_uid))
                    return refuse (here + " is a link of " + nameOfUser (info.st_uid));

                // links is a member, so the limit of 40 holds across all restarts of one run.
                if (++links > maximumLinks)
                    return refuse ("it passes through too many links");

                char target[PATH_MAX];
                const auto length = ::readlinkat (current.getDescriptor(), name.toRawUTF8(), target, sizeof (target));

                // readlinkat neither terminates nor reports truncation, so a target that fills the
                // buffer is refused rather than cut.
                if (length <= 0 || length >= (ssize_t) sizeof (target))
                    return refuse (here + " is a link that cannot be read");

                const auto to = juce::String::fromUTF8 (target, (int) length);
                // A relative target is read from the folder holding the link: link "/a/l" to "x"
                // with rest "y" becomes "/a/x/y".
                const auto leadsTo = to.startsWithChar ('/') ? to : joined (resolved, to);
                return rest.isEmpty() ? leadsTo : joined (leadsTo, rest);
            }

            // If a link replaced the entry after fstatat, O_NOFOLLOW makes this open fail instead
            // of following it.
            auto child = FolderHandle::adopt (::openat (current.getDescriptor(), name.toRawUTF8(), folderFlags));

            if (! child.isValid())
                return refuse (here
                               + (errno == ENOTDIR
                                      ? juce::String (" is not a folder")
                                      : " cannot be opened (" + juce::String (std::strerror (errno)) + ")"));

            // Readable by all, whatever the umask: hosts of every user look into format folders.
            if (created)
                ::fchmod (child.getDescriptor(), 0755);

            if (auto problem = problemOfFolder (child.getDescriptor(), here); problem.isNotEmpty())
                return refuse (problem);

            current = std::move (child);
            resolved = here;
        }

        return finish (std::move (current));
    }

    juce::String refuse (const juce::String& problem)
    {
        outcome = refused (problem);
        return {};
    }

    juce::String finish (FolderHandle folder)
    {
        outcome.folder = std::move (folder);
        return {};
    }

    static SecurePath::Outcome refused (const juce::String& problem)
    {
        SecurePath::Outcome refusal;
        refusal.problem = problem;
        return refusal;
    }

    const bool createMissing;
    int links = 0;
    SecurePath::Outcome outcome;
};
} // namespace

namespace SecurePath
{
juce::String problemWith (const juce::File& folder)
{
    // Creates nothing; an empty result can also mean that part of the path does not exist yet.
    return Walk (false).run (folder.getFullPathName()).problem;
}

Outcome open (const juce::File& folder, bool createMissing)
{
    return Walk (createMissing).run (folder.getFullPathName());
}

juce::String problemWithLayoutRoot (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    const auto parts = partsOf (path);

    // "." and ".." are refused rather than resolved, and the opens below refuse links, so the text
    // names the real folders.
    if (! path.startsWithChar ('/') || parts.contains (".") || parts.contains (".."))
        return path + " is not a plain absolute path";

    auto current = FolderHandle::adopt (::open ("/", folderFlags));
    juce::String here;

    // The pass with i == -1 checks "/" itself before any part is opened.
    for (int i = -1; i < parts.size(); ++i)
    {
        if (i >= 0)
        {
            here = joined (here, parts[i]);
            current = FolderHandle::adopt (::openat (current.getDescriptor(), parts[i].toRawUTF8(), folderFlags));
        }

        const auto shown = here.isEmpty() ? juce::String ("/") : here;
        struct stat info;

        if (! current.isValid() || ::fstat (current.getDescriptor(), &info) != 0)
            return shown
                   + (errno == ELOOP || errno == ENOTDIR
                          ? juce::String (" is a link or not a folder")
                          : " cannot be opened (" + juce::String (std::strerror (errno)) + ")");

        // Here only root may own a folder, whatever the install scope.
        if (info.st_uid != 0)
            return shown + " belongs to " + nameOfUser (info.st_uid) + ", not to root";

        const bool last = i == parts.size() - 1;

        // A writable folder with the sticky bit, made like /tmp, is allowed on the way but never
        // as the last part.
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (last || (info.st_mode & S_ISVTX) == 0))
            return shown + " may be changed by other users";
    }

    return {};
}
} // namespace SecurePath
