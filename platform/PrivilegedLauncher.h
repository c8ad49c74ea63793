#pragma once

#include <functional>
#include <juce_core/juce_core.h>

//==============================================================================
/**
    Decides how this process starts: as the privileged instance that does the work, or
    as the user's copy that hands over to a privileged one and quits.

    The privileged copy is started as "pkexec PROGRAM privelage PARAMETERS...", where PROGRAM
    is the running program as the kernel knows it (/proc/self/exe), never argv[0] or anything
    found in the current folder. Only the installed program is named by the package's polkit
    action, which lets pkexec keep DISPLAY and XAUTHORITY and names the manager in the password
    prompt; another copy is not relaunched. The privileged copy finds the user's own folders
    from the account pkexec names in PKEXEC_UID (SystemFolders), so nothing else needs to
    travel. Paths among the parameters are absolute by then (pkexec starts the copy in root's
    home folder). In the current user's install scope there is no relaunch at all.

    When no privileged copy starts, the message says why (pkexec's exit status and what it
    wrote on standard error tell) and offers "Install for me only", which needs no password.
    Every system call it makes goes through Hooks, so tests can decide the rights, the programs
    and what happens on failure.
*/
class PrivilegedLauncher
{
public:
    /** The marker parameter that selects the privileged start. */
    static constexpr const char* marker = "privelage";

    /** The first line of the message shown on any failure to obtain the rights. */
    static constexpr const char* failureMessage = "Authorization Failed";

    /** The button of that message that starts the manager for the current user only. */
    static constexpr const char* forMeOnlyButton = "Install for me only";

    /** Why no privileged copy took over. */
    enum class Refusal
    {
        none,                   ///< the privileged copy runs
        notTheInstalledProgram, ///< this copy is not the program the polkit action names
        optionForTheUserOnly,   ///< a parameter that the administrator's instance does not take
        pkexecMissing,          ///< pkexec could not be started
        noAuthenticationAgent,  ///< nothing could ask for the password
        dismissed,              ///< the password request was dismissed
        notAuthorised,          ///< a wrong password, or an account that may not do it
        otherError              ///< pkexec or the copy failed otherwise; `said` tells how
    };

    /** What became of a relaunch. */
    struct Outcome
    {
        Refusal refusal = Refusal::none;

        /** The last line pkexec (or the copy it started) wrote on standard error, or the
            parameter that was refused. */
        juce::String said;
    };

    /** What the launcher needs of the system. */
    struct Hooks
    {
        std::function<juce::StringArray()> parameters; // this process's command-line parameters
        std::function<bool()> hasAdministratorRights;  // already running as root
        juce::String executable;                       // the running program (/proc/self/exe)
        juce::String authorisedProgram;                // the program the polkit action names
        juce::String pkexecProgram = "pkexec";

        /** Shows the failure message; true when the user chose "Install for me only". */
        std::function<bool (const juce::String& message)> showFailure;

        /** Starts a program with its arguments and leaves it running; false when it cannot. */
        std::function<bool (const juce::StringArray& command)> startProgram;

        std::function<void()> requestQuit; // the application's quit
    };

    /** The hooks of the real system. */
    static Hooks systemHooks();

    /** The hooks in force for this process; tests replace them. */
    static Hooks& currentHooks();

    //==============================================================================
    /** True when the parameters contain the marker as one whole, case-sensitive parameter. */
    static bool hasMarker (const juce::StringArray& parameters);

    /** The argument list of the relaunch: pkexec, the executable, the marker, then the
        original parameters in their order.
    */
    static juce::StringArray buildRelaunchCommand (const Hooks& hooks, const juce::StringArray& parameters);

    /** The argument list that starts this program for the current user only, with the
        original parameters. */
    static juce::StringArray buildForMeOnlyCommand (const Hooks& hooks, const juce::StringArray& parameters);

    /** Starts the privileged copy and returns once pkexec has handed over to it, or has failed,
        been refused or dismissed (with the reason). What pkexec writes on standard error goes
        on to this process's, and after the hand-over the copy's does too.
    */
    static Outcome startPrivilegedCopy (const Hooks& hooks, const juce::StringArray& command);

    /** Why pkexec ended without handing over, from its exit status and its standard error. */
    static Outcome readPkexecFailure (int exitStatus, const juce::String& errorOutput);

    /** The failure message: "Authorization Failed", the reason, and the way without a password. */
    static juce::String failureText (const Outcome& outcome, const Hooks& hooks);
};

/** The program this process runs, as the kernel knows it: never argv[0] resolved against the
    current folder. */
juce::String runningProgramPath();

/** True when this process does the work itself instead of handing over to a privileged copy:
    it carries the marker, runs as root, or installs for the current user only.
*/
bool worksInThisProcess();

/** Returns true when this instance should carry on with its normal start: it has the
    marker, runs as root, or installs for the current user only. Otherwise it has
    started the privileged copy (or shown why not, once, and possibly started the manager for
    the current user only) and asked the application to quit; the caller stops its own
    start-up at once. Parameters that begin with one of `optionsForTheUserOnly` are not handed
    to the administrator's instance: the relaunch is refused with the reason. Before it hands
    over, `prepareHandOver` (when given) does what needs the user's own rights and returns the
    parameters to pass on in place of this instance's.
*/
bool relaunchWithPrivileges (
    const std::function<juce::StringArray (const juce::StringArray& parameters)>& prepareHandOver = {},
    const juce::StringArray& optionsForTheUserOnly = {});
