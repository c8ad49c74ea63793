#include "platform/ShellCommand.h"

#include "core/TextOfBytes.h"

namespace
{
juce::String quotedPath (const juce::String& path)
{
    return "\"" + path + "\"";
}
} // namespace

ShellCommand ShellCommand::listArchive (const juce::String& archive)
{
    ShellCommand c;
    c.arguments = { "7zz", "l", "-slt", "--", archive };
    c.commandLine = "7zz l -slt -- " + quotedPath (archive);
    return c;
}

ShellCommand ShellCommand::extractArchive (const juce::String& archive, const juce::String& destinationFolder)
{
    // -snld keeps links whose target climbs out with "..": they are resolved inside the
    // unpacked tree later, never by 7-Zip. -p- answers a password question so that an
    // encrypted image fails instead of waiting for input that never comes. -bse1 puts its error
    // messages on the standard output, where a failed write's error number can be read.
    ShellCommand c;
    c.arguments = { "7zz", "x", "-y", "-snld", "-bd", "-bse1", "-p-", "-o" + destinationFolder, "--", archive };
    c.commandLine = "7zz x -y -snld -bd -bse1 -p- -o" + quotedPath (destinationFolder) + " -- " + quotedPath (archive);
    return c;
}

ShellCommandOutput runShellCommandForOutput (const ShellCommand& command)
{
    ShellCommandOutput result;
    juce::ChildProcess process;

    if (! process.start (command.arguments, juce::ChildProcess::wantStdOut))
        return result;

    result.started = true;
    juce::MemoryOutputStream output;
    char buffer[4096];

    for (int n; (n = process.readProcessOutput (buffer, (int) sizeof (buffer))) > 0;)
        output.write (buffer, (size_t) n);

    result.output = textOfBytes (output.getData(), output.getDataSize());
    process.waitForProcessToFinish (-1);
    result.exitCode = (int) process.getExitCode();
    return result;
}
