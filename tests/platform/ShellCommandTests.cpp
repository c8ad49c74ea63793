#include <gtest/gtest.h>

#include "platform/ShellCommand.h"
#include "tests/TemporaryRoot.h"

TEST (ShellCommandText, LogLinesShowTheToolsWordsWithQuotedPaths)
{
    EXPECT_EQ (ShellCommand::removeItem ("/opt/My App").commandLine, "rm -rf \"/opt/My App\"");
    EXPECT_EQ (ShellCommand::extractArchive ("/p/-ABCD.dmg", "/v/.unpacking").commandLine,
               "7zz x -y -snld -bd -bse1 -p- -o\"/v/.unpacking\" -- \"/p/-ABCD.dmg\"");
}

TEST (ShellCommandOutput, CollectsTheOutputAndExitCode)
{
    const struct
    {
        ShellCommand command;
        bool started;
        int exitCode;
        juce::String output;
    } cases[] = { { { { "sh", "-c", "echo out; echo err >&2; exit 3" }, "" }, true, 3, "out\n" },
                  { { { "printf", "%s", "a $HOME `b`" }, "" }, true, 0, "a $HOME `b`" },
                  { { { "no-such-tool-here" }, "" }, true, 255, "" } }; // the child cannot start the tool

    for (auto& c : cases)
    {
        const auto result = runShellCommandForOutput (c.command);
        EXPECT_EQ (result.started, c.started) << c.command.arguments[0];
        EXPECT_EQ (result.exitCode, c.exitCode) << c.command.arguments[0];
        EXPECT_EQ (result.output, c.output) << c.command.arguments[0];
    }
}

class ShellCommandTest : public ::testing::Test
{
protected:
    // Each of these would be changed or split by a shell.
    /** A copy of a file or folder into a folder, links kept as links. */
    static ShellCommand copy (const juce::File& item, const juce::File& folder)
    {
        return { { "cp", "-R", item.getFullPathName(), folder.getFullPathName() + "/" }, "" };
    }

    const juce::String awkwardName { "a \"quoted\" $HOME `touch pwned` \\back 'x'" };

    TemporaryRoot root;
    juce::File source = root.getFolder().getChildFile ("source");
    juce::File destination = root.getFolder().getChildFile ("dest ination");
};

TEST_F (ShellCommandTest, AwkwardPathsReachTheToolUnchanged)
{
    auto item = source.getChildFile (awkwardName);
    item.getChildFile ("Contents/binary").create();
    item.getChildFile ("Contents/binary").replaceWithText ("payload");
    item.getChildFile ("Contents/binary").createSymbolicLink (item.getChildFile ("Contents/link"), false);
    destination.createDirectory();

    runShellCommand (copy (item, destination));

    auto copied = destination.getChildFile (awkwardName);
    EXPECT_EQ (copied.getChildFile ("Contents/binary").loadFileAsString(), "payload");
    EXPECT_TRUE (copied.getChildFile ("Contents/link").isSymbolicLink());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    // Removing it takes the item and nothing beside it.
    auto neighbour = destination.getChildFile ("a");
    neighbour.replaceWithText ("keep");
    runShellCommand (ShellCommand::removeItem (copied.getFullPathName()));
    EXPECT_FALSE (copied.exists());
    EXPECT_TRUE (neighbour.existsAsFile());
}

TEST_F (ShellCommandTest, AFailingCommandReturnsAndLeavesTheJudgementToTheCaller)
{
    runShellCommand (copy (source.getChildFile ("missing"), destination));
    EXPECT_FALSE (destination.getChildFile ("missing").exists());

    runShellCommand ({ { "no-such-tool-here", "x" }, "no-such-tool-here x" });
}
