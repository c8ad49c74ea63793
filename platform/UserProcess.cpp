#include "platform/UserProcess.h"

#include "core/TextOfBytes.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/landlock.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace
{
/** Every kind of change to the file system that Landlock's first ABI can refuse. */
constexpr __u64 fileSystemChanges = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
                                    | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR
                                    | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG
                                    | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO
                                    | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

/** A Landlock rule set that allows changes below the folder only, as an open handle, or -1. */
int confinementTo (int folderHandle)
{
    if (UserProcess::writeConfinementVersion() < 1)
        return -1;

    landlock_ruleset_attr attributes {};
    attributes.handled_access_fs = fileSystemChanges;
    const auto ruleset = (int) syscall (SYS_landlock_create_ruleset, &attributes, sizeof (attributes), 0);

    if (ruleset < 0)
        return -1;

    landlock_path_beneath_attr beneath {};
    beneath.allowed_access = fileSystemChanges;
    beneath.parent_fd = folderHandle;

    if (syscall (SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
    {
        ::close (ruleset);
        return -1;
    }

    return ruleset;
}

/** The handle moved above the ones the child sets up (0 to 3), so that setting those up never
    replaces it; -1 stays -1. */
int aboveStandardHandles (int fd)
{
    if (fd < 0 || fd > 3)
        return fd;

    const auto moved = ::fcntl (fd, F_DUPFD_CLOEXEC, 4);
    ::close (fd);
    return moved;
}

/** The program's path: as given when it names a folder, else the first match in PATH. */
std::string programPath (const juce::String& program)
{
    if (program.containsChar ('/'))
        return program.toStdString();

    const auto found = UserProcess::findProgram (program);
    return found != juce::File() ? found.getFullPathName().toStdString() : std::string();
}

/** Text kept alive as the zero-terminated array of pointers that execve() takes. */
struct WordList
{
    explicit WordList (const juce::StringArray& words)
    {
        for (auto& word : words)
            storage.push_back (word.toStdString());

        for (auto& word : storage)
            pointers.push_back (word.data());

        pointers.push_back (nullptr);
    }

    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

/** What the child does between fork and exec, prepared before the fork: only system calls
    that are safe in the child of a process with threads. Never returns. */
struct ChildSetUp
{
    ChildSetUp (const juce::StringArray& words, const UserProcess::Options& options)
        : program (programPath (words[0])), arguments (words), environment (options.environment),
          workingFolder (options.workingFolder == juce::File() ? std::string ("/")
                                                               : options.workingFolder.getFullPathName().toStdString()),
          workingFolderHandle (options.workingFolderHandle), identity (options.identity),
          noNewPrivileges (options.noNewPrivileges), endsWithParent (options.endsWithThisProcess),
          inputFd (options.inputHandle), parent (getpid())
    {
    }

    std::string program;
    WordList arguments, environment;
    std::string workingFolder;
    int workingFolderHandle = -1;
    std::optional<UserProcess::Identity> identity;
    bool noNewPrivileges = false, endsWithParent = false;
    int ruleset = -1, outputFd = -1, inputFd = -1;
    pid_t parent = 0;

    [[noreturn]] void run() const
    {
        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);
        signal (SIGPIPE, SIG_DFL);

        // The standard handles and the input first: once confined, /dev/null cannot be opened.
        const int nothing = open ("/dev/null", O_RDWR);

        if (nothing < 0 || dup2 (nothing, STDIN_FILENO) < 0
            || dup2 (outputFd >= 0 ? outputFd : nothing, STDOUT_FILENO) < 0 || dup2 (nothing, STDERR_FILENO) < 0)
            _exit (126);

        if (inputFd >= 0 && (inputFd == 3 ? fcntl (3, F_SETFD, 0) : dup2 (inputFd, 3)) < 0)
            _exit (126);

        // Groups first, then the group, then the user: after that nothing can be taken back.
        if (identity.has_value()
            && (syscall (SYS_setgroups, identity->groups.size(), identity->groups.data()) != 0
                || syscall (SYS_setresgid, identity->gid, identity->gid, identity->gid) != 0
                || syscall (SYS_setresuid, identity->uid, identity->uid, identity->uid) != 0))
            _exit (126);

        // Set after the ids changed, which clears it; the parent may have gone meanwhile.
        if (endsWithParent && (prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
            _exit (126);

        if ((noNewPrivileges || ruleset >= 0) && prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            _exit (126);

        if (ruleset >= 0 && syscall (SYS_landlock_restrict_self, ruleset, 0) != 0)
            _exit (126);

        // A home that is not there (an account such as nobody's) leaves the program in "/".
        if (workingFolderHandle >= 0 ? fchdir (workingFolderHandle) != 0
                                     : chdir (workingFolder.c_str()) != 0 && chdir ("/") != 0)
            _exit (126);

        // Everything else of this process's closes, the rule set and the folder included.
        const unsigned firstClosed = inputFd >= 0 ? 4u : 3u;

        if (syscall (SYS_close_range, firstClosed, ~0u, 0u) != 0)
            for (int fd = (int) firstClosed; fd < 4096; ++fd)
                close (fd);

        execve (program.c_str(), arguments.pointers.data(), environment.pointers.data());
        _exit (127);
    }
};
} // namespace

//==============================================================================
UserProcess::Identity UserProcess::Identity::ofAccount (uid_t uid)
{
    Identity identity;
    identity.uid = uid;
    identity.gid = (gid_t) uid;

    struct passwd entry, *found = nullptr;
    std::vector<char> buffer (16384);

    if (getpwuid_r (uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    {
        identity.groups = { identity.gid };
        return identity;
    }

    identity.gid = entry.pw_gid;
    int count = 64;
    identity.groups.resize ((size_t) count);

    if (getgrouplist (entry.pw_name, entry.pw_gid, identity.groups.data(), &count) < 0)
    {
        identity.groups.resize ((size_t) count);
        getgrouplist (entry.pw_name, entry.pw_gid, identity.groups.data(), &count);
    }

    identity.groups.resize ((size_t) juce::jmax (count, 0));
    return identity;
}

//==============================================================================
UserProcess::~UserProcess()
{
    kill();

    if (outputFd >= 0)
        ::close (outputFd);
}

bool UserProcess::start (const juce::StringArray& arguments, const Options& options)
{
    jassert (pid < 0 && ! arguments.isEmpty());

    // What an earlier child of this object wrote is no longer wanted.
    if (outputFd >= 0)
        ::close (std::exchange (outputFd, -1));

    ChildSetUp setUp (arguments, options);

    if (setUp.program.empty())
        return false;

    if (options.onlyWritableFolderHandle >= 0)
    {
        setUp.ruleset = aboveStandardHandles (confinementTo (options.onlyWritableFolderHandle));

        // A child that was to be confined is not started unconfined where the kernel can confine.
        if (setUp.ruleset < 0 && writeConfinementVersion() > 0)
            return false;
    }

    setUp.workingFolderHandle = aboveStandardHandles (::fcntl (options.workingFolderHandle, F_DUPFD_CLOEXEC, 0));
    int output[2] = { -1, -1 };

    if (options.captureOutput && ::pipe2 (output, O_CLOEXEC) != 0)
        return false;

    setUp.outputFd = output[1];
    pid = fork();

    if (pid == 0)
        setUp.run();

    for (auto fd : { setUp.ruleset, setUp.workingFolderHandle, output[1] })
        if (fd >= 0)
            ::close (fd);

    if (pid < 0)
    {
        if (output[0] >= 0)
            ::close (output[0]);

        return false;
    }

    outputFd = output[0];
    return true;
}

UserProcess::Result UserProcess::waitForOutput (bool pumpMessages, const std::function<bool()>& shouldStop)
{
    Result result;

    if (pid < 0)
        return result;

    juce::MemoryOutputStream output;
    char buffer[8192];
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    const bool pump = pumpMessages && messages != nullptr && messages->isThisTheMessageThread();

    // Reads what is there; false once the pipe is closed or fails.
    auto readSome = [&]
    {
        const auto n = ::read (outputFd, buffer, sizeof (buffer));

        if (n > 0)
            output.write (buffer, (size_t) n);

        return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
    };

    if (outputFd >= 0)
        ::fcntl (outputFd, F_SETFL, ::fcntl (outputFd, F_GETFL) | O_NONBLOCK);

    // A handle of the child, readable once it has ended, so that its end is heard at once
    // rather than at the next look; without one (an old kernel) it is looked for every 20 ms.
    const auto processFd = (int) syscall (SYS_pidfd_open, pid, 0);

    for (bool open = outputFd >= 0;;)
    {
        int status = 0;
        const auto waited = waitpid (pid, &status, WNOHANG);

        if (waited == pid)
        {
            result.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            break;
        }

        if (waited < 0 && errno != EINTR)
            break;

        if (shouldStop && shouldStop())
        {
            ::kill (pid, SIGKILL);

            while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
            {
            }

            result.stopped = true;
            break;
        }

        pollfd watched[2];
        nfds_t count = 0;

        if (open)
            watched[count++] = { outputFd, POLLIN, 0 };

        if (processFd >= 0)
            watched[count++] = { processFd, POLLIN, 0 };

        if (count > 0 && ::poll (watched, count, pump ? 0 : 20) > 0 && open && watched[0].revents != 0)
            open = readSome();

        if (pump)
            messages->runDispatchLoopUntil (20);
        else if (count == 0)
            juce::Thread::sleep (20);
    }

    if (processFd >= 0)
        ::close (processFd);

    // What the child wrote before it ended is in the pipe; nothing waits for more.
    while (outputFd >= 0)
    {
        const auto n = ::read (outputFd, buffer, sizeof (buffer));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        output.write (buffer, (size_t) n);
    }

    pid = -1;
    result.output = textOfBytes (output.getData(), output.getDataSize());
    return result;
}

void UserProcess::kill()
{
    if (pid < 0)
        return;

    ::kill (pid, SIGKILL);

    while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }

    pid = -1;
}

bool UserProcess::startDetached (const juce::StringArray& arguments, const Options& options)
{
    jassert (! options.endsWithThisProcess && options.onlyWritableFolderHandle < 0);
    ChildSetUp setUp (arguments, options);

    if (setUp.program.empty())
        return false;

    // The go-between ends at once, so the program belongs to the system's reaper, not to us.
    const auto between = fork();

    if (between == 0)
    {
        if (fork() == 0)
            setUp.run();

        _exit (0);
    }

    if (between < 0)
        return false;

    int status = 0;

    while (waitpid (between, &status, 0) < 0 && errno == EINTR)
    {
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool UserProcess::endAllProcessesOf (uid_t uid)
{
    jassert (uid != 0);

    // A process of that uid may signal every other one (kill -1), and the kernel lets none of
    // them start a new one while the signal goes round.
    for (int round = 0; round < 10 && isUsedByAnyProcess (uid); ++round)
    {
        const auto killer = fork();

        if (killer == 0)
        {
            if (uid == 0 || syscall (SYS_setresuid, uid, uid, uid) != 0)
                _exit (2);

            ::kill (-1, SIGKILL);
            _exit (0);
        }

        if (killer < 0)
            return false;

        while (waitpid (killer, nullptr, 0) < 0 && errno == EINTR)
        {
        }

        // What was killed is gone once its parent (or the system) has reaped it.
        for (int wait = 0; wait < 50 && isUsedByAnyProcess (uid); ++wait)
            juce::Thread::sleep (2);
    }

    return ! isUsedByAnyProcess (uid);
}

bool UserProcess::isUsedByAnyProcess (uid_t id)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        if (! entry.getFile().getFileName().containsOnly ("0123456789"))
            continue;

        // "Uid:" and "Gid:" list the real, effective, saved and file-system ids.
        juce::StringArray lines;
        entry.getFile().getChildFile ("status").readLines (lines);
        bool running = true, uses = false;

        for (auto& line : lines)
        {
            if (line.startsWith ("State:"))
                running = ! line.fromFirstOccurrenceOf (":", false, false).trim().startsWithChar ('Z');

            if (line.startsWith ("Uid:") || line.startsWith ("Gid:"))
                for (auto& value :
                     juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false), " \t", ""))
                    uses = uses || (value.isNotEmpty() && (uid_t) value.getLargeIntValue() == id);
        }

        if (running && uses)
            return true;
    }

    return false;
}

int UserProcess::writeConfinementVersion()
{
    static const int version =
        juce::jmax (0, (int) syscall (SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
    return version;
}

juce::File UserProcess::findProgram (const juce::String& program)
{
    if (program.containsChar ('/'))
        return juce::File::isAbsolutePath (program) ? juce::File (program) : juce::File();

    auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    for (auto& folder : juce::StringArray::fromTokens (path, ":", ""))
    {
        const auto candidate =
            juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (program) : juce::File();

        if (candidate != juce::File() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}
