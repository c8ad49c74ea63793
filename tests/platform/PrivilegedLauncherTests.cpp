#include <gtest/gtest.h>

#include "platform/InstallScope.h"
#include "platform/PrivilegedLauncher.h"
#include "tests/FakeStartMode.h"
#include "tests/TemporaryRoot.h"

#include <csignal>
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
                                        "while [ ! -e \"$0.release\" ]; do sleep 0.05; done; touch \"$0.ended\"")
                               .getFullPathName();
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

TEST_F (StartModeTest, ARefusedCancelledOrMissingPkexecShowsTheFailureOnceAndQuits)
{
    auto& hooks = FakeStartMode::hooks();

    const juce::String refusals[] = {
        writeScript (folder.getFolder(), "pkexec-dismissed", "exit 126").getFullPathName(),
        writeScript (folder.getFolder(), "pkexec-refused", "sleep 0.3; exit 127").getFullPathName(),
        folder.getFolder().getChildFile ("no-such-pkexec").getFullPathName(),
    };

    for (auto& program : refusals)
    {
        startMode.failuresShown = startMode.quitRequests = 0;
        hooks.pkexecProgram = program;

        EXPECT_FALSE (relaunchWithPrivileges()) << program;
        EXPECT_EQ (startMode.failuresShown, 1) << program;
        EXPECT_EQ (startMode.quitRequests, 1) << program;
        EXPECT_TRUE (readCopyArguments().isEmpty()) << program;
    }
}
