/*
 * Checks, table by table, three steps of reading the program's arguments: splitting a command line
 * into words, turning the word list into an action along with any unrecognised option, and making
 * file paths absolute against a working folder. Each row pairs an input with its expected result.
 * The input is streamed into the failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

TEST (CommandLine, SplitsAtBlanksAndKeepsQuotedStretchesTogether)
{
    // The rows cover an empty line giving no words and runs of blanks collapsing. They also cover
    // double and single quotes each protecting the other kind, quotes inside a word kept as
    // written, and a tab that does not split.
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "", {} },
        { "privelage", { "privelage" } },
        { "install  ABCD   quit", { "install", "ABCD", "quit" } },
        { "privelage \"/tmp/My Synth r12.dmg\" install", { "privelage", "/tmp/My Synth r12.dmg", "install" } },
        { "'/tmp/it is.dmg' BETA", { "/tmp/it is.dmg", "BETA" } },
        { "\"a 'b' c\" 'd \"e\"'", { "a 'b' c", "d \"e\"" } },
        { "--site-url=\"x y\" z", { "--site-url=\"x y\"", "z" } },
        { "tab\tstays", { "tab\tstays" } },
    };

    for (auto& [line, expected] : cases)
        EXPECT_EQ (tokeniseCommandLine (line), expected) << line;
}

TEST (ProgramOptions, AnUnknownOptionDecidesBeforeHelpAndHelpBeforeVersion)
{
    using Action = ProgramOptions::Action;
    // Each row gives the arguments, the expected action and the option reported as unknown, which
    // is empty when there is none. Any unknown option wins over help and help wins over version,
    // wherever they stand. Plain words such as install, and a lone dash, never count as options.
    const std::tuple<juce::StringArray, Action, const char*> cases[] = {
        { {}, Action::start, "" },
        { { "install", "VPLR", "BETA", "quit", "privelage", "-" }, Action::start, "" },
        { { "--user", "--system-root=/tmp/x", "--service-url=https://a", "--site-url=https://b" }, Action::start, "" },
        { { "--version" }, Action::showVersion, "" },
        { { "--version", "--help" }, Action::showHelp, "" },
        { { "install", "-h" }, Action::showHelp, "" },
        { { "-h", "-x" }, Action::reportUnknownOption, "-x" },
        { { "--help", "--bogus" }, Action::reportUnknownOption, "--bogus" },
        { { "install", "-x" }, Action::reportUnknownOption, "-x" },
        // Options are whole words: a prefix or another letter case is no option of ours.
        { { "--users" }, Action::reportUnknownOption, "--users" },
        { { "--Help" }, Action::reportUnknownOption, "--Help" },
        { { "-H" }, Action::reportUnknownOption, "-H" },
        { { "-help" }, Action::reportUnknownOption, "-help" },
        { { "--system-root" }, Action::reportUnknownOption, "--system-root" },
    };

    for (auto& [arguments, action, unknown] : cases)
    {
        auto options = ProgramOptions::read (arguments);
        EXPECT_EQ (options.action, action) << arguments.joinIntoString (" ");
        EXPECT_EQ (options.unknownOption, unknown) << arguments.joinIntoString (" ");
    }
}

TEST (ProgramOptions, PathsBecomeAbsoluteAndWordsStayWordsEvenWhenAFileHasTheirName)
{
    const juce::File work ("/home/ann/Downloads");
    // Names ending in .dmg, in any letter case, resolve against work, so ../up.dmg climbs out of
    // Downloads into its parent. A relative --system-root value is resolved the same way, while an
    // absolute one or an empty one is kept. Words, the URL and notes.txt pass through unchanged.
    const std::pair<juce::StringArray, juce::StringArray> cases[] = {
        { { "Synth r12.dmg", "sub/B.DMG", "../up.dmg" },
          { "/home/ann/Downloads/Synth r12.dmg", "/home/ann/Downloads/sub/B.DMG", "/home/ann/up.dmg" } },
        { { "/tmp/abs.dmg", "--system-root=demo", "--system-root=/srv/r" },
          { "/tmp/abs.dmg", "--system-root=/home/ann/Downloads/demo", "--system-root=/srv/r" } },
        { { "install", "VPLR", "quit", "--service-url=https://127.0.0.1:1", "privelage", "notes.txt" },
          { "install", "VPLR", "quit", "--service-url=https://127.0.0.1:1", "privelage", "notes.txt" } },
        { { "--system-root=" }, { "--system-root=" } },
    };

    for (auto& [arguments, expected] : cases)
        EXPECT_EQ (withAbsolutePaths (arguments, work), expected) << arguments.joinIntoString (" ");
}
