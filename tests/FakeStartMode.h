#pragma once

#include "platform/PrivilegedLauncher.h"

//==============================================================================
/**
    Replaces what the start-mode decision asks of the system for as long as it lives:
    the parameters, the rights, and what a failure, a quit request or a start of the program
    for the current user only does (they are counted or kept). A relaunch goes to a pkexec that
    does not exist unless a test names another; the running program counts as the installed one.
*/
class FakeStartMode
{
public:
    explicit FakeStartMode (const juce::File& scratchFolder) : saved (PrivilegedLauncher::currentHooks())
    {
        auto& h = hooks();
        h.parameters = [this] { return parameters; };
        h.hasAdministratorRights = [this] { return isRoot; };
        h.authorisedProgram = h.executable;
        h.pkexecProgram = scratchFolder.getChildFile ("no-such-pkexec").getFullPathName();
        h.showFailure = [this] (const juce::String& message)
        {
            ++failuresShown;
            failuresSeen.add (message);
            return choosesForMeOnly;
        };
        h.startProgram = [this] (const juce::StringArray& command)
        {
            startedPrograms.add (command.joinIntoString ("|"));
            return true;
        };
        h.requestQuit = [this] { ++quitRequests; };
    }

    ~FakeStartMode() { PrivilegedLauncher::currentHooks() = saved; }

    static PrivilegedLauncher::Hooks& hooks() { return PrivilegedLauncher::currentHooks(); }

    juce::StringArray parameters;
    bool isRoot = false;
    int failuresShown = 0, quitRequests = 0;

    /** What the failure message answers: true for "Install for me only". */
    bool choosesForMeOnly = false;

    /** The failure messages shown, and the programs started (their words joined by "|"). */
    juce::StringArray failuresSeen, startedPrograms;

private:
    PrivilegedLauncher::Hooks saved;
    JUCE_DECLARE_NON_COPYABLE (FakeStartMode)
};
