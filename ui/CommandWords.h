#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    What the words of a command line or the paths of a drop ask for: disk images to copy
    into the packages folder, products to install (with "install", their codes and "BETA")
    and whether to quit afterwards. Words are compared in any letter case; options
    ("--name=value") are the application's and are passed over.
*/
struct CommandWords
{
    /** The disk images (".dmg" in any letter case) in the order named; a relative name lies
        below the working folder. */
    juce::Array<juce::File> packages;

    /** The products to install, in the order of the product table; empty without "install". */
    juce::Array<int> installs;

    /** The installs take the beta channel. */
    bool beta = false;

    /** "quit" was among the words. */
    bool quit = false;

    //==============================================================================
    /** Reads the items of a command line or a drop. */
    static CommandWords read (const juce::StringArray& items, const juce::File& workingFolder);
};
