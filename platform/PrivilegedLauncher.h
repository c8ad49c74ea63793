#pragma once

#include <functional>
#include <juce_core/juce_core.h>

//==============================================================================
/**
    Decides how this process starts: as the privileged instance that does the work, or
    as the user's copy that hands over to a privileged one and quits.

    The privileged copy is started as "pkexec PROGRAM privelage PARAMETERS...". The package's
    polkit action for the program lets pkexec keep DISPLAY and XAUTHORITY and names the
    manager in the password prompt; the copy finds the user's own folders from the account
    pkexec names in PKEXEC_UID (SystemFolders), so nothing else needs to travel. Paths among
    the parameters are absolute by then (pkexec starts the copy in root's home folder).
    In the current user's install scope there is no relaunch at all. Every system call it
    makes goes through Hooks, so tests can decide the rights, the programs and what happens
    on failure.
*/
class PrivilegedLauncher
{
public:
    /** The marker parameter that selects the privileged start. */
    static constexpr const char* marker = "privelage";

    /** The message shown on any failure to obtain the rights. */
    static constexpr const char* failureMessage = "Authorization Failed";

    /** What the launcher needs of the system. */
    struct Hooks
    {
        std::function<juce::StringArray()> parameters; // this process's command-line parameters
        std::function<bool()> hasAdministratorRights;  // already running as root
        juce::String executable;                       // the program to start again
        juce::String pkexecProgram = "pkexec";
        std::function<void()> showFailure; // the native "Authorization Failed" box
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

    /** Starts the privileged copy and returns once pkexec has handed over to it (true)
        or has failed, been refused or cancelled (false).
    */
    static bool startPrivilegedCopy (const Hooks& hooks, const juce::StringArray& command);
};

/** True when this process does the work itself instead of handing over to a privileged copy:
    it carries the marker, runs as root, or installs for the current user only.
*/
bool worksInThisProcess();

/** Returns true when this instance should carry on with its normal start: it has the
    marker, runs as root, or installs for the current user only. Otherwise it has
    started the privileged copy (or shown "Authorization Failed" once) and asked the
    application to quit; the caller stops its own start-up at once. Before it hands over,
    `prepareHandOver` (when given) does what needs the user's own rights and returns the
    parameters to pass on in place of this instance's.
*/
bool relaunchWithPrivileges (
    const std::function<juce::StringArray (const juce::StringArray& parameters)>& prepareHandOver = {});

/** In the privileged copy, before the display is opened: when the user's session left
    XAUTHORITY unset, the X server's cookie is the one in the invoking user's home, where
    root's Xlib would not look.
*/
void findInvokingUsersDisplayCookie();
