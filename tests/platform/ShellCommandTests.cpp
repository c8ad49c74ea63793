#include <gtest/gtest.h>

#include "platform/ShellCommand.h"
#include "tests/TemporaryRoot.h"

TEST (ShellCommandText, LogLinesShowTheToolsWordsWithQuotedPaths)
{
    EXPECT_EQ (ShellCommand::copyItem ("/Volumes/ABCD/Synth.vst3", "/usr/local/lib/vst3").commandLine,
               "rsync -av -l --exclude=\".*\" --exclude \".*/\" \"/Volumes/ABCD/Synth.vst3\" \"/usr/local/lib/vst3/\"");
    EXPECT_EQ (ShellCommand::removeItem ("/opt/My App").commandLine, "rm -rf \"/opt/My App\"");
    EXPECT_EQ (ShellCommand::extractArchive ("/p/-ABCD.dmg", "/v/.unpacking").commandLine,
               "7zz x -y -snld -bd -p- -o\"/v/.unpacking\" -- \"/p/-ABCD.dmg\"");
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
    item.getChildFile (".hidden").replaceWithText ("secret");
    item.getChildFile ("Contents/.DS_Store").replaceWithText ("junk");
    item.getChildFile ("Contents/binary").createSymbolicLink (item.getChildFile ("Contents/link"), false);
    destination.createDirectory();

    runShellCommand (ShellCommand::copyItem (item.getFullPathName(), destination.getFullPathName()));

    auto copy = destination.getChildFile (awkwardName);
    EXPECT_EQ (copy.getChildFile ("Contents/binary").loadFileAsString(), "payload");
    EXPECT_FALSE (copy.getChildFile (".hidden").exists());
    EXPECT_FALSE (copy.getChildFile ("Contents/.DS_Store").exists());
    EXPECT_TRUE (copy.getChildFile ("Contents/link").isSymbolicLink());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    // Removing it takes the item and nothing beside it.
    auto neighbour = destination.getChildFile ("a");
    neighbour.replaceWithText ("keep");
    runShellCommand (ShellCommand::removeItem (copy.getFullPathName()));
    EXPECT_FALSE (copy.exists());
    EXPECT_TRUE (neighbour.existsAsFile());
}

TEST_F (ShellCommandTest, AFailingCommandReturnsAndLeavesTheJudgementToTheCaller)
{
    runShellCommand (
        ShellCommand::copyItem (source.getChildFile ("missing").getFullPathName(), destination.getFullPathName()));
    EXPECT_FALSE (destination.getChildFile ("missing").exists());

    runShellCommand ({ { "no-such-tool-here", "x" }, "no-such-tool-here x" });
}
