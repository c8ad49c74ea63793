#include <gtest/gtest.h>

#include "platform/InstallScope.h"
#include "platform/PrivilegedLauncher.h"
#include "tests/FakeStartMode.h"
#include "tests/TemporaryRoot.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>

namespace
{
juce::File writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    auto script = folder.getChildFile (name);
    script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    script.setExecutePermission (true);
    return script;
}
} // namespace

/** Runs the start-mode decision against a fake pkexec and a copy that records its arguments
    and its process id, then runs until the test releases it. The test ends it either way. */
class StartModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& hooks = FakeStartMode::hooks();
        hooks.executable = writeScript (folder.getFolder(), "copy",
                                        "echo $$ > \"$0.pid\"; printf '%s\\n' \"$@\" > \"$0.args\"\n"
                                        "while [ ! -e \"$0.release\" ]; do sleep 0.05; done; touch \"$0.ended\"\n"
                                        "echo \"the copy ends\" >&2")
                               .getFullPathName();
        hooks.authorisedProgram = hooks.executable;
        hooks.pkexecProgram = writeScript (folder.getFolder(), "pkexec", "exec \"$@\"").getFullPathName();
    }

    void TearDown() override { EXPECT_TRUE (endCopy()); }

    /** Releases a copy that was started and waits until it has ended; kills it when it does
        not end. pkexec replaces itself with the copy, so the copy is this process's own child.
        False when it had to be killed. */
    bool endCopy()
    {
        if (! copyWasStarted)
            return true;

        copyWasStarted = false;
        const juce::File copy (FakeStartMode::hooks().executable);
        const auto pidFile = copy.getSiblingFile ("copy.pid");

        for (int i = 0; i < 200 && pidFile.loadFileAsString().getIntValue() <= 0; ++i)
            juce::Thread::sleep (10);

        const auto pid = (pid_t) pidFile.loadFileAsString().getIntValue();

        if (pid <= 0)
            return false;

        copy.getSiblingFile ("copy.release").create();

        for (int i = 0; i < 500; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return true;

            juce::Thread::sleep (10);
        }

        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        return false;
    }

    juce::StringArray readCopyArguments()
    {
        juce::StringArray lines;
        juce::File (FakeStartMode::hooks().executable + ".args").readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }

    TemporaryRoot folder;
    FakeStartMode startMode { folder.getFolder() };
    bool copyWasStarted = false;
};

TEST (PrivilegedLauncherMarker, OnlyTheWholeExactParameterCounts)
{
    const std::pair<juce::StringArray, bool> cases[] = {
        { { "privelage" }, true },
        { { "song.dmg", "privelage" }, true },
        { { "Privelage" }, false },
        { { "xprivelage" }, false },
        { { "privelage2" }, false },
        { { "privilege" }, false },
        { {}, false },
    };

    for (auto& [parameters, expected] : cases)
        EXPECT_EQ (PrivilegedLauncher::hasMarker (parameters), expected) << parameters.joinIntoString (" ");
}

TEST_F (StartModeTest, TheMarkerRootRightsOrTheUsersOwnScopeStartNormallyWithoutAsking)
{
    startMode.parameters = { "install", "privelage" };
    EXPECT_TRUE (relaunchWithPrivileges());

    startMode.parameters = {};
    startMode.isRoot = true;
    EXPECT_TRUE (relaunchWithPrivileges());

    startMode.parameters = { InstallScope::userOption };
    startMode.isRoot = false;
    {
        InstallScope::ScopedScope forMeOnly (InstallScope::Scope::currentUser);
        EXPECT_TRUE (relaunchWithPrivileges());
    }

    EXPECT_EQ (startMode.quitRequests, 0);
    EXPECT_EQ (startMode.failuresShown, 0);
    EXPECT_TRUE (readCopyArguments().isEmpty());
}

TEST_F (StartModeTest, TheRelaunchRunsTheProgramItselfThroughPkexecWithEveryParameterInOrder)
{
    // No wrapper between pkexec and the program: pkexec's polkit action names the program.
    auto& hooks = FakeStartMode::hooks();
    auto command = PrivilegedLauncher::buildRelaunchCommand (hooks, { "/home/ann/a b.dmg", "quit" });
    juce::StringArray expected { hooks.pkexecProgram, hooks.executable, "privelage", "/home/ann/a b.dmg", "quit" };
    EXPECT_EQ (command, expected);
}

TEST_F (StartModeTest, AnAgreedRelaunchStartsThePrivilegedCopyAndQuitsWithoutWaitingForIt)
{
    const auto unicode = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \"Bar\" $HOME.dmg"));
    startMode.parameters = { "install", unicode, "--service-url=https://127.0.0.1:1/" };

    // What the copy writes on its standard error after the hand-over still arrives on this
    // process's, though pkexec's own went through a pipe.
    const auto errorOutput = folder.getFolder().getChildFile ("stderr.txt");
    const int savedError = ::dup (STDERR_FILENO);
    const int errorFile = ::open (errorOutput.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2 (errorFile, STDERR_FILENO);
    ::close (errorFile);

    EXPECT_FALSE (relaunchWithPrivileges());
    copyWasStarted = true;
    EXPECT_EQ (startMode.failuresShown, 0);
    EXPECT_EQ (startMode.quitRequests, 1);

    // The copy is still running, waiting to be released: this instance did not wait for it.
    auto copy = juce::File (FakeStartMode::hooks().executable);
    EXPECT_FALSE (copy.getSiblingFile ("copy.ended").exists());

    for (int i = 0; i < 100 && readCopyArguments().size() < 3; ++i)
        juce::Thread::sleep (20);

    juce::StringArray expected { "privelage", "install", unicode, "--service-url=https://127.0.0.1:1/" };
    EXPECT_EQ (readCopyArguments(), expected);

    EXPECT_TRUE (endCopy());
    EXPECT_TRUE (copy.getSiblingFile ("copy.ended").exists());

    for (int i = 0; i < 100 && ! errorOutput.loadFileAsString().contains ("the copy ends"); ++i)
        juce::Thread::sleep (20);

    ::dup2 (savedError, STDERR_FILENO);
    ::close (savedError);
    EXPECT_EQ (errorOutput.loadFileAsString(), "the copy ends\n");
}

TEST_F (StartModeTest, WhatTheUsersCopyPreparesBeforeHandingOverIsWhatThePrivilegedCopyGets)
{
    startMode.parameters = { "song.dmg", "quit" };
    juce::StringArray seen;

    EXPECT_FALSE (relaunchWithPrivileges (
        [&seen] (const juce::StringArray& parameters)
        {
            seen = parameters;
            return juce::StringArray { "/home/ann/packages/song.dmg", "quit" };
        }));
    copyWasStarted = true;

    EXPECT_EQ (seen, startMode.parameters);

    for (int i = 0; i < 100 && readCopyArguments().size() < 3; ++i)
        juce::Thread::sleep (20);

    EXPECT_EQ (readCopyArguments(), juce::StringArray ({ "privelage", "/home/ann/packages/song.dmg", "quit" }));

    // The privileged instance itself prepares nothing.
    startMode.parameters = { "privelage", "song.dmg" };
    seen.clear();
    EXPECT_TRUE (relaunchWithPrivileges ([&seen] (const juce::StringArray& p) { return seen = p; }));
    EXPECT_TRUE (seen.isEmpty());
}

// pkexec says why it did not start the copy through its exit status and standard error: the
// message says it after "Authorization Failed" and offers the way that needs no password.
TEST_F (StartModeTest, AFailedRelaunchSaysWhyOnceOffersInstallingForMeOnlyAndQuits)
{
    auto& hooks = FakeStartMode::hooks();
    const auto pkexecSaying = [this] (const char* name, const char* words, int status)
    {
        return writeScript (folder.getFolder(), name,
                            "sleep 0.2; printf '" + juce::String (words) + "' >&2; exit " + juce::String (status))
            .getFullPathName();
    };

    struct Case
    {
        juce::String pkexec;
        const char* reason;
    };

    const Case cases[] = {
        { pkexecSaying ("pkexec-dismissed", "Error executing command as another user: Request dismissed\\n", 126),
          "The request for the administrator's password was dismissed." },
        { pkexecSaying ("pkexec-no-agent", "Error executing command as another user: No authentication agent found.\\n",
                        127),
          "No authentication agent is running, so nothing could ask for the administrator's password." },
        { pkexecSaying ("pkexec-refused",
                        "Error executing command as another user: Not authorized\\n\\nThis incident has been "
                        "reported.\\n",
                        127),
          "The password was not accepted, or this account may not install for all users." },
        { pkexecSaying ("pkexec-broken", "pkexec must be setuid root\\n", 127), "pkexec must be setuid root" },
        { folder.getFolder().getChildFile ("no-such-pkexec").getFullPathName(),
          "pkexec, which asks for the administrator's password, could not be started." },
    };

    startMode.parameters = { "install", "VPLR" };

    for (auto& c : cases)
    {
        for (bool forMeOnly : { false, true })
        {
            startMode.failuresShown = startMode.quitRequests = 0;
            startMode.failuresSeen.clear();
            startMode.startedPrograms.clear();
            startMode.choosesForMeOnly = forMeOnly;
            hooks.pkexecProgram = c.pkexec;

            EXPECT_FALSE (relaunchWithPrivileges()) << c.pkexec;
            EXPECT_EQ (startMode.failuresShown, 1) << c.pkexec;
            EXPECT_EQ (startMode.quitRequests, 1) << c.pkexec;
            EXPECT_TRUE (readCopyArguments().isEmpty()) << c.pkexec;
            EXPECT_EQ (startMode.failuresSeen[0],
                       juce::String ("Authorization Failed\n") + c.reason
                           + "\n\n\"Install for me only\" installs into your own plug-in folders and needs no "
                             "password.");

            // "Install for me only" starts this program for the user alone, with the same words.
            EXPECT_EQ (startMode.startedPrograms,
                       forMeOnly ? juce::StringArray (hooks.executable + "|--user|install|VPLR") : juce::StringArray())
                << c.pkexec;
        }
    }
}

// pkexec runs the program its polkit action names, with the display, and nothing else should
// be run as root for this start: another copy of the program, or an address for the service
// that only the user gave, is refused before any password is asked for.
TEST_F (StartModeTest, NoPasswordIsAskedForAnotherProgramOrForAnAddressOnlyTheUserGave)
{
    auto& hooks = FakeStartMode::hooks();
    const auto ran = folder.getFolder().getChildFile ("pkexec-ran");
    hooks.pkexecProgram =
        writeScript (folder.getFolder(), "recording-pkexec", "touch \"" + ran.getFullPathName() + "\"")
            .getFullPathName();
    const juce::StringArray userOnly { "--service-url=", "--site-url=" };

    struct Case
    {
        juce::StringArray parameters;
        juce::String authorisedProgram;
        juce::String reason;
    };

    const Case cases[] = {
        { { "install" },
          "/usr/bin/mistfold-license-manager",
          "Administrator rights are given only to the installed program /usr/bin/mistfold-license-manager; this "
          "one is "
              + hooks.executable + "." },
        { { "--service-url=https://127.0.0.1:1", "quit" },
          hooks.executable,
          "--service-url is not handed to the administrator's instance, which talks only to MistFold's own "
          "service." },
        { { "quit", "--site-url=https://127.0.0.1:1" },
          hooks.executable,
          "--site-url is not handed to the administrator's instance, which talks only to MistFold's own service." },
    };

    for (auto& c : cases)
    {
        startMode.failuresSeen.clear();
        startMode.parameters = c.parameters;
        hooks.authorisedProgram = c.authorisedProgram;

        EXPECT_FALSE (relaunchWithPrivileges ({}, userOnly)) << c.reason;
        ASSERT_EQ (startMode.failuresSeen.size(), 1) << c.reason;
        EXPECT_TRUE (startMode.failuresSeen[0].startsWith ("Authorization Failed\n" + c.reason + "\n"))
            << startMode.failuresSeen[0];
        EXPECT_FALSE (ran.exists()) << c.reason;
    }

    // The user's own run takes the address.
    InstallScope::ScopedScope forMeOnly (InstallScope::Scope::currentUser);
    EXPECT_TRUE (relaunchWithPrivileges ({}, userOnly));
}
