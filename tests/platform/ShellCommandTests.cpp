/*
 * Tests that shell commands are built from separate argument words: their log text quotes paths,
 * and running them passes each word to the tool unchanged, collecting standard output and the exit
 * code.
 */
#include <gtest/gtest.h>

#include "platform/ShellCommand.h"
#include "tests/TemporaryRoot.h"

TEST (ShellCommandText, LogLinesShowTheToolsWordsWithQuotedPaths)
{
    // "--" comes before the archive, so a name starting with a dash, such as "-ABCD.dmg", is not
    // taken as an option, and a path with a space stays one quoted word.
    EXPECT_EQ (ShellCommand::listArchive ("/p/My -ABCD.dmg").commandLine, "7zz l -slt -- \"/p/My -ABCD.dmg\"");
    EXPECT_EQ (ShellCommand::extractArchive ("/p/-ABCD.dmg", "/v/.unpacking").commandLine,
               "7zz x -y -snld -bd -bse1 -p- -o\"/v/.unpacking\" -- \"/p/-ABCD.dmg\"");
}

TEST (ShellCommandOutput, CollectsTheOutputAndExitCode)
{
    // Only standard output is collected: "err" goes to stderr and is absent, and printf receives
    // "$HOME" and the backticks literally, as no shell expands them.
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

TEST (ShellCommandOutput, AwkwardPathsReachTheToolUnchanged)
{
    // Each of these would be changed or split by a shell.
    const juce::String awkwardName { "a \"quoted\" $HOME `touch pwned` \\back 'x'" };
    TemporaryRoot root;
    const auto source = root.getFolder().getChildFile ("source");
    const auto destination = root.getFolder().getChildFile ("dest ination");

    auto item = source.getChildFile (awkwardName);
    item.getChildFile ("Contents/binary").create();
    item.getChildFile ("Contents/binary").replaceWithText ("payload");
    item.getChildFile ("Contents/binary").createSymbolicLink (item.getChildFile ("Contents/link"), false);
    destination.createDirectory();

    // A copy of the folder into a folder, links kept as links.
    const auto copy =
        runShellCommandForOutput ({ { "cp", "-R", item.getFullPathName(), destination.getFullPathName() + "/" }, "" });
    EXPECT_EQ (copy.exitCode, 0);

    auto copied = destination.getChildFile (awkwardName);
    EXPECT_EQ (copied.getChildFile ("Contents/binary").loadFileAsString(), "payload");
    EXPECT_TRUE (copied.getChildFile ("Contents/link").isSymbolicLink());
    // Had any shell read the name, its backtick part would have made this file in the working
    // directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}
