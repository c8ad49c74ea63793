#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    One call of a command-line tool, as an argument list.

    The tool is started directly, never through a shell, so a path with a quote,
    a dollar sign, a backquote or a backslash reaches it unchanged. The command-line
    text is what log lines show: the tool's words with every path between double quotes.
*/
struct ShellCommand
{
    /** The program followed by its arguments. */
    juce::StringArray arguments;

    /** The call as it is written into the log. */
    juce::String commandLine;

    /** Lists an archive or disk image with every item's technical details. */
    static ShellCommand listArchive (const juce::String& archive);

    /** Unpacks an archive or disk image into a folder, keeping links as they are stored. */
    static ShellCommand extractArchive (const juce::String& archive, const juce::String& destinationFolder);
};

/** How a command that was run for its output ended. */
struct ShellCommandOutput
{
    /** False when the tool could not be started at all. */
    bool started = false;
    int exitCode = -1;

    /** What the tool wrote to its standard output. */
    juce::String output;
};

/** Runs the command, collecting its standard output, and waits until it ends. For tools
    whose answer is their output, such as an archive listing.
*/
ShellCommandOutput runShellCommandForOutput (const ShellCommand& command);
