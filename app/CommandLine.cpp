/*
 * Reads the program's arguments before the framework starts. tokeniseCommandLine splits a
 * command-line string into words. ProgramOptions::read decides whether the run shows help, shows
 * the version, reports an unknown option or starts. withAbsolutePaths rewrites disk-image paths
 * and the "--system-root=" folder against a working folder. The helpers share one test for an
 * option: a word longer than one character that starts with "-".
 */
#include "app/CommandLine.h"

#include "core/ProductInfo.h"
#include "platform/InstallScope.h"
#include "service/ServiceAddresses.h"

namespace
{
constexpr const char* helpOption = "--help";
constexpr const char* shortHelpOption = "-h";
constexpr const char* versionOption = "--version";

/** Options that take a value after "=". */
const char* const valueOptions[] = { ProgramOptions::systemRootOption, ServiceAddresses::serviceOption,
                                     ServiceAddresses::siteOption };

bool isOption (const juce::String& argument)
{
    // A lone "-" is not an option, so it passes as a plain word instead of being reported as
    // unknown.
    return argument.length() > 1 && argument.startsWithChar ('-');
}

bool isKnownOption (const juce::String& argument)
{
    if (argument == helpOption || argument == shortHelpOption || argument == versionOption
        || argument == InstallScope::userOption)
        return true;

    // Value options match by prefix, because their value follows in the same word: a word that
    // starts with one of them is known, whatever value follows. The flag options above must match
    // exactly, so "--help=1" counts as unknown.
    for (auto* option : valueOptions)
        if (argument.startsWith (option))
            return true;

    return false;
}

juce::String absoluteAgainst (const juce::String& path, const juce::File& workingFolder)
{
    // Empty and absolute paths come back unchanged; for example "a.dmg" against the working folder
    // /home/u becomes /home/u/a.dmg.
    return path.isEmpty() || juce::File::isAbsolutePath (path) ? path
                                                               : workingFolder.getChildFile (path).getFullPathName();
}
} // namespace

juce::StringArray tokeniseCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;

    for (auto& token : juce::StringArray::fromTokens (commandLine, " ", "\"'"))
    {
        // The framework quotes a parameter that holds a space; the quotes are not part of it,
        // or a file name with a blank would never end in ".dmg".
        auto enclosedInQuotes =
            token.length() >= 2 && (token[0] == '"' || token[0] == '\'') && token.getLastCharacter() == token[0];
        // For example, the token "My Plug.dmg" in double quotes becomes My Plug.dmg. A token of a
        // single quote character is shorter than two, so it stays as it is.
        auto word = enclosedInQuotes ? token.substring (1, token.length() - 1) : token;

        // A pair of quotes around nothing leaves an empty word, which is dropped here.
        if (word.isNotEmpty())
            tokens.add (word);
    }

    return tokens;
}

//==============================================================================
ProgramOptions ProgramOptions::read (const juce::StringArray& arguments)
{
    ProgramOptions options;

    // Every argument is checked for an unknown option first, so "--help --bogus" reports --bogus
    // instead of showing help.
    for (auto& argument : arguments)
    {
        if (isOption (argument) && ! isKnownOption (argument))
        {
            options.action = Action::reportUnknownOption;
            options.unknownOption = argument;
            return options;
        }
    }

    // Help wins when both help and version are given.
    if (arguments.contains (helpOption) || arguments.contains (shortHelpOption))
        options.action = Action::showHelp;
    else if (arguments.contains (versionOption))
        options.action = Action::showVersion;

    return options;
}

juce::String ProgramOptions::usage (const juce::String& programName)
{
    return "Usage: " + programName
           + " [OPTION]... [PACKAGE.dmg]... [install CODE... [BETA]] [quit]\n"
             "Installs, updates and removes MistFold's audio plug-ins.\n"
             "\n"
             "Started by a user, it asks for administrator rights and installs for every user of\n"
             "this machine.\n"
             "\n"
             "  --user                install for you only, into your own plug-in folders, without\n"
             "                        administrator rights\n"
             "  --system-root=FOLDER  keep every file the manager reads or writes below FOLDER\n"
             "  --service-url=URL     ask this address instead of the company's service\n"
             "  --site-url=URL        fetch change logs and open pages from this address\n"
             "  -h, --help            print this help and exit\n"
             "  --version             print the name and version and exit\n"
             "\n"
             "Disk images named on the command line are copied into the packages folder.\n"
             "\"install\" with product codes installs those products (\"BETA\": their betas);\n"
             "\"quit\" quits afterwards.\n";
}

juce::String ProgramOptions::versionLine()
{
    return juce::String (ProductInfo::applicationName) + " " + ProductInfo::applicationVersion + "\n";
}

//==============================================================================
juce::StringArray withAbsolutePaths (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    const juce::String systemRootOption (ProgramOptions::systemRootOption);
    juce::StringArray result;

    for (auto& argument : arguments)
    {
        // The prefix is kept and only its value is made absolute. For example,
        // "--system-root=demo" with working folder /w becomes "--system-root=/w/demo", while an
        // empty value stays empty.
        if (argument.startsWith (systemRootOption))
            result.add (systemRootOption
                        + absoluteAgainst (argument.substring (systemRootOption.length()), workingFolder));
        else if (! isOption (argument) && argument.endsWithIgnoreCase (".dmg"))
            result.add (absoluteAgainst (argument, workingFolder));
        else
            result.add (argument);
    }

    return result;
}
