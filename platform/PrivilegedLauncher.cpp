#include "platform/PrivilegedLauncher.h"

#include "core/ProductInfo.h"
#include "core/TextOfBytes.h"
#include "platform/InstallScope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef MFM_INSTALLED_PROGRAM
#error "MFM_INSTALLED_PROGRAM names the program the package's polkit action runs"
#endif

namespace
{
/** The argument list a running process was started with, read from /proc. */
juce::StringArray processArguments (pid_t pid)
{
    juce::MemoryBlock data;
    juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsData (data);

    juce::StringArray arguments;
    auto* text = static_cast<const char*> (data.getData());

    for (size_t start = 0, i = 0; i < data.getSize(); ++i)
    {
        if (text[i] == 0)
        {
            arguments.add (textOfBytes (text + start, i - start));
            start = i + 1;
        }
    }

    return arguments;
}

bool showAuthorizationFailed (const juce::String& message)
{
    juce::AlertWindow box (ProductInfo::applicationName, message, juce::MessageBoxIconType::InfoIcon);
    box.addButton (PrivilegedLauncher::forMeOnlyButton, 1, juce::KeyPress (juce::KeyPress::returnKey));
    box.addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return box.runModalLoop() == 1;
}

/** Starts a program and leaves it running, its standard streams those of this process. */
bool startDetached (const juce::StringArray& command)
{
    std::vector<char*> argv;

    for (auto& word : command)
        argv.push_back (const_cast<char*> (word.toRawUTF8()));

    argv.push_back (nullptr);
    pid_t pid = 0;
    return posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

/** A pipe whose two ends close when the object goes (unless taken). */
struct Pipe
{
    int readEnd = -1, writeEnd = -1;

    Pipe()
    {
        int ends[2];

        if (::pipe2 (ends, O_CLOEXEC) == 0)
        {
            readEnd = ends[0];
            writeEnd = ends[1];
        }
    }

    ~Pipe()
    {
        for (auto fd : { readEnd, writeEnd })
            if (fd >= 0)
                ::close (fd);
    }

    static void closeEnd (int& fd)
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }
};

/** Moves what pkexec wrote so far on to this process's standard error, keeping a copy; true
    while the pipe is open. */
bool passOnErrorOutput (int readEnd, juce::MemoryOutputStream& kept, int waitMs)
{
    pollfd watched { readEnd, POLLIN, 0 };

    if (::poll (&watched, 1, waitMs) <= 0)
        return true;

    char buffer[4096];
    const auto n = ::read (readEnd, buffer, sizeof (buffer));

    if (n < 0)
        return errno == EINTR || errno == EAGAIN;

    if (n == 0)
        return false;

    kept.write (buffer, (size_t) n);
    [[maybe_unused]] auto written = ::write (STDERR_FILENO, buffer, (size_t) n);
    return true;
}

/** After the hand-over the privileged copy writes into the pipe this process reads; a small
    program carries it on to this process's standard error until the copy ends. */
void keepPassingOnErrorOutput (int readEnd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, readEnd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);

    char cat[] = "cat";
    char* argv[] = { cat, nullptr };
    pid_t pid = 0;
    posix_spawnp (&pid, "cat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
}

juce::String lastLineOf (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text.trim());
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1].trim();
}
} // namespace

//==============================================================================
juce::String runningProgramPath()
{
    char path[PATH_MAX + 1];
    const auto length = ::readlink ("/proc/self/exe", path, PATH_MAX);

    if (length <= 0)
        return {};

    // A program replaced while it runs (an update of the package) is named as " (deleted)";
    // its path then names the new program, which is the one to start.
    return textOfBytes (path, (size_t) length).upToLastOccurrenceOf (" (deleted)", false, false);
}

PrivilegedLauncher::Hooks PrivilegedLauncher::systemHooks()
{
    Hooks h;
    h.parameters = [] { return juce::JUCEApplicationBase::getCommandLineParameterArray(); };
    h.hasAdministratorRights = [] { return geteuid() == 0; };
    h.executable = runningProgramPath();
    h.authorisedProgram = MFM_INSTALLED_PROGRAM;
    h.showFailure = showAuthorizationFailed;
    h.startProgram = startDetached;
    h.requestQuit = [] { juce::JUCEApplicationBase::quit(); };
    return h;
}

PrivilegedLauncher::Hooks& PrivilegedLauncher::currentHooks()
{
    static Hooks hooks = systemHooks();
    return hooks;
}

bool PrivilegedLauncher::hasMarker (const juce::StringArray& parameters)
{
    return parameters.contains (marker, false);
}

juce::StringArray PrivilegedLauncher::buildRelaunchCommand (const Hooks& hooks, const juce::StringArray& parameters)
{
    juce::StringArray command { hooks.pkexecProgram, hooks.executable, marker };
    command.addArray (parameters);
    return command;
}

juce::StringArray PrivilegedLauncher::buildForMeOnlyCommand (const Hooks& hooks, const juce::StringArray& parameters)
{
    juce::StringArray command { hooks.executable, InstallScope::userOption };

    for (auto& parameter : parameters)
        if (parameter != InstallScope::userOption)
            command.add (parameter);

    return command;
}

PrivilegedLauncher::Outcome PrivilegedLauncher::startPrivilegedCopy (const Hooks& hooks,
                                                                     const juce::StringArray& command)
{
    std::vector<char*> argv;

    for (auto& word : command)
        argv.push_back (const_cast<char*> (word.toRawUTF8()));

    argv.push_back (nullptr);

    // pkexec says why it failed only on its standard error, so that goes through a pipe.
    Pipe errors;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    if (errors.writeEnd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, errors.writeEnd, STDERR_FILENO);

    pid_t pid = 0;
    const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    Pipe::closeEnd (errors.writeEnd);

    if (spawned != 0)
        return { Refusal::pkexecMissing, {} };

    juce::MemoryOutputStream said;
    bool pipeOpen = errors.readEnd >= 0;

    // pkexec asks for the password, then replaces itself with the privileged copy. Once the
    // process no longer runs pkexec (its argument list does not name it), the hand-over is
    // done and this instance leaves the copy running. If pkexec ends first, it was refused,
    // dismissed or failed, unless the copy already ran to its end.
    for (;;)
    {
        if (pipeOpen)
            pipeOpen = passOnErrorOutput (errors.readEnd, said, 20);
        else
            juce::Thread::sleep (20);

        int status = 0;
        const auto waited = waitpid (pid, &status, WNOHANG);

        if (waited == pid)
        {
            while (pipeOpen)
                pipeOpen = passOnErrorOutput (errors.readEnd, said, 100);

            const auto text = textOfBytes (said.getData(), said.getDataSize());

            if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
                return {};

            return readPkexecFailure (WIFEXITED (status) ? WEXITSTATUS (status) : -1, text);
        }

        if (waited < 0 && errno != EINTR)
            return { Refusal::otherError, {} };

        const auto running = processArguments (pid);

        if (! running.isEmpty() && ! running.contains (hooks.pkexecProgram))
        {
            if (pipeOpen)
                keepPassingOnErrorOutput (errors.readEnd);

            return {};
        }
    }
}

PrivilegedLauncher::Outcome PrivilegedLauncher::readPkexecFailure (int exitStatus, const juce::String& errorOutput)
{
    // pkexec ends with 126 when the request was dismissed and with 127 for every other refusal
    // or error; its message tells those apart.
    if (exitStatus == 126)
        return { Refusal::dismissed, {} };

    if (exitStatus == 127 && errorOutput.contains ("No authentication agent found"))
        return { Refusal::noAuthenticationAgent, {} };

    if (exitStatus == 127 && errorOutput.contains ("Not authorized"))
        return { Refusal::notAuthorised, {} };

    const auto last = lastLineOf (errorOutput);
    return { Refusal::otherError, last.isNotEmpty() ? last : "pkexec ended with status " + juce::String (exitStatus) };
}

juce::String PrivilegedLauncher::failureText (const Outcome& outcome, const Hooks& hooks)
{
    juce::String why;

    switch (outcome.refusal)
    {
        case Refusal::none:
            return {};

        case Refusal::notTheInstalledProgram:
            why = "Administrator rights are given only to the installed program " + hooks.authorisedProgram
                  + "; this one is " + hooks.executable + ".";
            break;

        case Refusal::optionForTheUserOnly:
            why = outcome.said.upToFirstOccurrenceOf ("=", false, false)
                  + " is not handed to the administrator's instance, which talks only to MistFold's own service.";
            break;

        case Refusal::pkexecMissing:
            why = "pkexec, which asks for the administrator's password, could not be started.";
            break;

        case Refusal::noAuthenticationAgent:
            why = "No authentication agent is running, so nothing could ask for the administrator's password.";
            break;

        case Refusal::dismissed:
            why = "The request for the administrator's password was dismissed.";
            break;

        case Refusal::notAuthorised:
            why = "The password was not accepted, or this account may not install for all users.";
            break;

        case Refusal::otherError:
            why = outcome.said;
            break;
    }

    return juce::String (failureMessage) + "\n" + why + "\n\n\"" + forMeOnlyButton
           + "\" installs into your own plug-in folders and needs no password.";
}

//==============================================================================
bool worksInThisProcess()
{
    auto& hooks = PrivilegedLauncher::currentHooks();
    return PrivilegedLauncher::hasMarker (hooks.parameters()) || hooks.hasAdministratorRights()
           || InstallScope::isCurrentUserOnly();
}

bool relaunchWithPrivileges (const std::function<juce::StringArray (const juce::StringArray&)>& prepareHandOver,
                             const juce::StringArray& optionsForTheUserOnly)
{
    using Refusal = PrivilegedLauncher::Refusal;
    auto& hooks = PrivilegedLauncher::currentHooks();
    const auto parameters = hooks.parameters();

    if (worksInThisProcess())
        return true;

    PrivilegedLauncher::Outcome outcome;

    for (auto& parameter : parameters)
        for (auto& option : optionsForTheUserOnly)
            if (parameter.startsWith (option))
                outcome = { Refusal::optionForTheUserOnly, parameter };

    // pkexec would run another program than the one its action names, without the display.
    if (outcome.refusal == Refusal::none && hooks.executable != hooks.authorisedProgram)
        outcome.refusal = Refusal::notTheInstalledProgram;

    if (outcome.refusal == Refusal::none)
    {
        const auto handedOn = prepareHandOver != nullptr ? prepareHandOver (parameters) : parameters;
        outcome =
            PrivilegedLauncher::startPrivilegedCopy (hooks, PrivilegedLauncher::buildRelaunchCommand (hooks, handedOn));
    }

    if (outcome.refusal != Refusal::none && hooks.showFailure (PrivilegedLauncher::failureText (outcome, hooks)))
        hooks.startProgram (PrivilegedLauncher::buildForMeOnlyCommand (hooks, parameters));

    hooks.requestQuit();
    return false;
}
