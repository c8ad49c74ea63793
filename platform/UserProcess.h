#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>
#include <vector>

//==============================================================================
/**
    A program started as a child process with an identity of its own: a user's ids and groups
    (uid, gid and supplementary groups, all of them, never root's), an environment built for it
    rather than this process's, and no open file of this process but the ones it is given.

    The administrator's instance runs the desktop user's own programs this way (the folder
    chooser, the file manager) and the unpacker of untrusted images under an identity nobody
    else has. The child drops to the identity between fork and exec with the raw system calls,
    so nothing of this process runs with mixed rights.
*/
class UserProcess
{
public:
    /** Whom the child runs as. */
    struct Identity
    {
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;

        /** The account's primary group and its supplementary groups; the uid alone (as its
            own group) when there is no account. */
        static Identity ofAccount (uid_t uid);
    };

    /** How the child is set up. */
    struct Options
    {
        /** The identity to take; none keeps this process's. */
        std::optional<Identity> identity;

        /** The child's whole environment, "NAME=value" each. */
        juce::StringArray environment;

        /** The folder it starts in: an open folder handle when given, else this path ("/" when
            empty). */
        int workingFolderHandle = -1;
        juce::File workingFolder;

        /** Its standard output goes into a pipe that waitForOutput() reads; otherwise, like its
            standard error, to /dev/null. */
        bool captureOutput = false;

        /** The child can never gain rights through a set-user-ID program (no_new_privs). */
        bool noNewPrivileges = false;

        /** When 0 or more: the child may create, change or remove files only below this open
            folder (Landlock, where the kernel has it). */
        int onlyWritableFolderHandle = -1;

        /** The child is killed when this process ends. */
        bool endsWithThisProcess = true;

        /** When 0 or more: an open file the child gets as its handle 3 (/proc/self/fd/3). */
        int inputHandle = -1;
    };

    UserProcess() = default;

    /** A child that still runs is killed and reaped. */
    ~UserProcess();

    /** Starts the program (arguments[0], looked up in PATH when it has no "/"); false when it
        could not be started. */
    bool start (const juce::StringArray& arguments, const Options& options);

    /** How a child ended, and what it wrote on its standard output. */
    struct Result
    {
        /** Its exit status, or 128 + the signal that ended it, or -1. */
        int status = -1;
        juce::String output;

        /** The wait was told to stop and killed the child. */
        bool stopped = false;
    };

    /** Waits for the child to end, collecting its standard output meanwhile; a process it left
        behind holding the pipe does not hold the wait. On the message thread the message loop
        keeps running while it waits when pumpMessages is set. When shouldStop, asked every few
        milliseconds, answers true, the child is killed and the wait ends at once. */
    Result waitForOutput (bool pumpMessages = false, const std::function<bool()>& shouldStop = {});

    /** Kills the child and reaps it. */
    void kill();

    pid_t getPid() const noexcept { return pid; }

    //==============================================================================
    /** Starts the program and lets it run on its own: this process neither waits for it nor
        ends it. */
    static bool startDetached (const juce::StringArray& arguments, const Options& options);

    /** Ends every process that runs as the user (as its real or saved uid), also those a
        child started and left behind; true when none is left. For an identity nobody else has. */
    static bool endAllProcessesOf (uid_t uid);

    /** True when a running process (not one that has ended) has the id among its user or
        group ids. */
    static bool isUsedByAnyProcess (uid_t id);

    /** The Landlock ABI this kernel offers, 0 when none: whether onlyWritableFolderHandle
        confines a child here. */
    static int writeConfinementVersion();

    /** Where start() finds the program: the name itself when it has a "/", else the first
        executable of the name in this process's PATH; an invalid File when there is none. */
    static juce::File findProgram (const juce::String& program);

private:
    pid_t pid = -1;
    int outputFd = -1;

    JUCE_DECLARE_NON_COPYABLE (UserProcess)
};
