/*
 * Starts the invoking user's desktop programs as that user. takeDisplayCookie reads the X cookie
 * with the user's rights, puts it in an in-memory file that XAUTHORITY then names, and records the
 * cookie's path in a function-local static. programOptions builds the child's identity, working
 * folder and a fresh, small environment from that path and a few of this process's variables, and
 * chooseFolder and reveal start zenity and xdg-open with it. takeDisplayCookie has to run first
 * for the user's programs to get XAUTHORITY. Without an invoking user, programs keep this
 * process's identity and environment.
 */
#include "platform/UserSession.h"

#include "core/Descriptors.h"
#include "platform/DataFile.h"
#include "platform/UserOwnership.h"

#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** The cookie file the user's session names, for the user's own programs. */
juce::String& usersCookiePath()
{
    // Empty until takeDisplayCookie records a path; programOptions passes XAUTHORITY only when it
    // is set.
    static juce::String path;
    return path;
}

juce::StringArray thisProcessesEnvironment()
{
    juce::StringArray entries;

    // A null environ gives an empty list rather than a crash.
    for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries.add (juce::String (juce::CharPointer_UTF8 (*entry)));

    return entries;
}

bool isOwnedBy (const juce::String& path, uid_t uid, mode_t kind)
{
    struct stat info;
    // lstat judges a link itself, not its target, so a link to the user's folder fails; a failed
    // lstat also gives false.
    return ::lstat (path.toRawUTF8(), &info) == 0 && (info.st_mode & S_IFMT) == kind && info.st_uid == uid;
}
} // namespace

namespace UserSession
{
void takeDisplayCookie()
{
    // Without an invoking user, XAUTHORITY is left exactly as this process got it.
    if (UserOwnership::invokingUserId() < 0)
        return;

    const auto named = juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {});
    // An empty or relative XAUTHORITY falls back to the user's ~/.Xauthority.
    const auto cookie = juce::File::isAbsolutePath (named) ? juce::File (named)
                                                           : UserOwnership::homeFolder().getChildFile (".Xauthority");
    usersCookiePath() = cookie.getFullPathName();

    // The user may link the cookie anywhere; read as the user, a link leads only to what the
    // user may read anyway.
    DataFile::Rules rules;
    rules.maximumBytes = 64 * 1024;
    rules.followFinalLink = true;
    DataFile::Contents content;
    UserOwnership::withUsersRights (
        [&]
        {
            content = DataFile::read (cookie, rules);
            return content.ok;
        });

    // The descriptor is never closed, so the /proc path stays valid for this process's life;
    // MFD_CLOEXEC keeps it out of programs this process execs.
    const int memory = content.ok ? ::memfd_create ("MistFold X cookie", MFD_CLOEXEC) : -1;

    if (memory < 0 || ! Descriptors::writeAll (memory, content.bytes.getData(), content.bytes.getSize()))
    {
        // Then Xlib looks for root's own cookie, in root's home.
        ::unsetenv ("XAUTHORITY");
        return;
    }

    ::setenv ("XAUTHORITY", ("/proc/self/fd/" + juce::String (memory)).toRawUTF8(), 1);
}

UserProcess::Options programOptions()
{
    UserProcess::Options options;
    const auto uid = UserOwnership::invokingUserId();

    if (uid < 0)
    {
        options.environment = thisProcessesEnvironment();
        return options;
    }

    // No environment of this process is inherited from here on; each entry is added explicitly.
    options.identity = UserProcess::Identity::ofAccount ((uid_t) uid);
    const auto home = UserOwnership::homeFolder();
    options.workingFolder = home;

    auto& environment = options.environment;
    environment.add ("HOME=" + home.getFullPathName());
    environment.add ("PATH=/usr/local/bin:/usr/bin:/bin");

    if (auto* account = ::getpwuid ((uid_t) uid); account != nullptr && account->pw_name != nullptr)
    {
        environment.add ("USER=" + juce::String (juce::CharPointer_UTF8 (account->pw_name)));
        environment.add ("LOGNAME=" + juce::String (juce::CharPointer_UTF8 (account->pw_name)));
    }

    // The user's own cookie path, not the in-memory one: the child runs as the user and reads its
    // own file.
    if (usersCookiePath().isNotEmpty())
        environment.add ("XAUTHORITY=" + usersCookiePath());

    // Only display and locale settings pass through, e.g. "LC_ALL=C" is kept while any other
    // variable of this process is dropped.
    for (auto& entry : thisProcessesEnvironment())
        if (entry.startsWith ("DISPLAY=") || entry.startsWith ("LANG=") || entry.startsWith ("LANGUAGE=")
            || entry.startsWith ("LC_"))
            environment.add (entry);

    // The session's own folder and message bus, where the file manager is found.
    const auto runtime = "/run/user/" + juce::String (uid);

    // The bus is offered only when the runtime folder is a real directory the user owns and the
    // bus inside is a socket the user owns.
    if (isOwnedBy (runtime, (uid_t) uid, S_IFDIR))
    {
        environment.add ("XDG_RUNTIME_DIR=" + runtime);

        if (isOwnedBy (runtime + "/bus", (uid_t) uid, S_IFSOCK))
            environment.add ("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
    }

    return options;
}

std::optional<juce::File> chooseFolder (const juce::String& title, const juce::File& startFolder)
{
    auto options = programOptions();
    options.captureOutput = true;
    UserProcess chooser;

    // Trimming then adding one "/" makes zenity open inside the folder, e.g. "/home/a/" stays
    // "/home/a/". Failing to start means no chooser here.
    if (! chooser.start ({ "zenity", "--file-selection", "--directory", "--title=" + title,
                           "--filename=" + startFolder.getFullPathName().trimCharactersAtEnd ("/") + "/" },
                         options))
        return std::nullopt;

    const auto result = chooser.waitForOutput (true);
    const auto answer = result.output.trimCharactersAtEnd ("\n");
    // zenity ends its path with a newline; cancelling gives a non-zero status, and that or
    // non-absolute output gives an invalid File.
    return result.status == 0 && juce::File::isAbsolutePath (answer) ? juce::File (answer) : juce::File();
}

bool reveal (const juce::File& item)
{
    const auto folder = item.isDirectory() ? item : item.getParentDirectory();
    auto options = programOptions();
    // The file manager outlives this process.
    options.endsWithThisProcess = false;
    return UserProcess::startDetached ({ "xdg-open", folder.getFullPathName() }, options);
}
} // namespace UserSession
