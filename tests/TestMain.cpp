#include <gtest/gtest.h>

#include "app/MistFoldManagerApplication.h"

#include <csignal>
#include <dirent.h>
#include <iostream>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
juce::JUCEApplicationBase* createApplication()
{
    return new MistFoldManagerApplication();
}

bool onlyListing (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith ("--gtest_list_tests"))
            return true;

    return false;
}

//==============================================================================
/** The children of this process that still run, with their command lines. This process is
    the subreaper of everything it starts, so a grandchild whose parent has ended is listed
    too. Children that have ended are reaped on the way. */
std::map<pid_t, juce::String> runningChildren()
{
    while (waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }

    std::map<pid_t, juce::String> children;
    auto* proc = opendir ("/proc");

    if (proc == nullptr)
        return children;

    while (auto* entry = readdir (proc))
    {
        const juce::String name (entry->d_name);

        if (! name.containsOnly ("0123456789"))
            continue;

        // "pid (command) state ppid ...": the command may hold blanks and brackets.
        const auto stat = juce::File ("/proc/" + name + "/stat").loadFileAsString();
        auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() < 2 || fields[0] == "Z" || fields[1].getIntValue() != (int) getpid())
            continue;

        // The arguments are separated by zero bytes.
        juce::MemoryBlock arguments;
        juce::File ("/proc/" + name + "/cmdline").loadFileAsData (arguments);

        for (size_t i = 0; i < arguments.getSize(); ++i)
            if (arguments[i] == 0)
                arguments[i] = ' ';

        children[(pid_t) name.getIntValue()] = arguments.toString().trim();
    }

    closedir (proc);
    return children;
}

/**
    Holds every test to the two rules of this suite: a test that is skipped has failed (it
    says why it could not run), and a test ends every process it started. What a test left
    running is named, then killed, and the test has failed.
*/
class TestRules : public testing::EmptyTestEventListener
{
public:
    void OnTestEnd (const testing::TestInfo& test) override
    {
        const auto name = juce::String (test.test_suite_name()) + "." + test.name();

        if (test.result()->Skipped())
            fail (name + " was skipped, and a skipped test counts as failed: it says above what it needed");

        // A process that was just told to end gets a moment to go.
        auto children = runningChildren();

        for (int i = 0; i < 100 && ! children.empty(); ++i)
        {
            juce::Thread::sleep (10);
            children = runningChildren();
        }

        // Killing one may hand its own children over to this process, so it looks again.
        for (int round = 0; round < 20 && ! children.empty(); ++round)
        {
            for (auto& [pid, commandLine] : children)
            {
                fail (name + " left a process running: " + juce::String (pid) + " " + commandLine);
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }

            juce::Thread::sleep (10);
            children = runningChildren();
        }
    }

    bool anyFailed() const noexcept { return failed; }

private:
    void fail (const juce::String& message)
    {
        std::cerr << "[  FAILED  ] " << message << std::endl;
        failed = true;
    }

    bool failed = false;
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (onlyListing (argc, argv))
        return RUN_ALL_TESTS();

    // Orphaned grandchildren come to this process instead of init, so none escapes the check.
    prctl (PR_SET_CHILD_SUBREAPER, 1);
    auto* rules = new TestRules();
    testing::UnitTest::GetInstance()->listeners().Append (rules); // owned by the list

    // Without a factory, JUCE leaves out its X error handlers and the first window aborts
    // the process under Xvfb. The factory is never called: tests build what they need.
    juce::JUCEApplicationBase::createInstance = &createApplication;
    juce::ScopedJuceInitialiser_GUI juce;

    const auto result = RUN_ALL_TESTS();
    return result != 0 || rules->anyFailed() ? 1 : 0;
}
