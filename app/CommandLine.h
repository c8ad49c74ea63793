#pragma once

#include <juce_core/juce_core.h>

/** Splits a command line at spaces; a stretch between double quotes or apostrophes stays
    one token, and the enclosing quotes are taken off. Empty tokens are dropped.
*/
juce::StringArray tokeniseCommandLine (const juce::String& commandLine);

//==============================================================================
/** What the program's arguments ask for before the window is started. */
struct ProgramOptions
{
    /** The option that moves every file-system location below one folder, for tests and demos. */
    static constexpr const char* systemRootOption = "--system-root=";

    enum class Action
    {
        start,              ///< start the manager
        showHelp,           ///< "--help" or "-h": print the usage and exit
        showVersion,        ///< "--version": print the name and version and exit
        reportUnknownOption ///< an option the program does not know: usage on standard error, status 2
    };

    Action action = Action::start;
    juce::String unknownOption;

    /** The exit status of a run that ends with an unknown option. */
    static constexpr int unknownOptionStatus = 2;

    /** Reads the options among the arguments (words that start with "-"). An unknown option
        decides first, then "--help", then "--version".
    */
    static ProgramOptions read (const juce::StringArray& arguments);

    /** The text of "--help", naming the program as it was called. */
    static juce::String usage (const juce::String& programName);

    /** The line of "--version". */
    static juce::String versionLine();
};

/** The arguments with the paths among them made absolute against the working folder: the
    disk images named as words and the folder of "--system-root=". Other words stay as they
    are, even when a file of their name happens to exist.
*/
juce::StringArray withAbsolutePaths (const juce::StringArray& arguments, const juce::File& workingFolder);
