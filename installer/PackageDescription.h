#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** One item a package installs: a file or a whole folder of the volume's root. */
struct PackageEntry
{
    bool isFolder = false;
    juce::String name;             // in the volume's root, and at the destination
    juce::StringArray targetBases; // tokens of "targetbase" as written, blanks kept
    juce::String targetFolder;     // sub-path below each base; empty for none
    juce::String hashKey;          // the signed digest, still encoded
};

/**
    The package description: the XML file in a package volume's root that lists the items
    to install. Element names are read in any letter case, attribute names only as written.
    The document is read from text, so nothing outside it is ever loaded.
*/
struct PackageDescription
{
    /** False when the text is not a usable XML document; parseError then says why. */
    bool parsed = false;
    juce::String parseError;

    /** The root element is "Package". */
    bool isPackage = false;

    /** Its "Folder" and "File" children in document order. */
    juce::Array<PackageEntry> entries;

    //==============================================================================
    /** The first "package-r*.xml" file in the volume's root, or an invalid File. */
    static juce::File find (const juce::File& volume);

    /** Reads a description's text. */
    static PackageDescription parse (const juce::String& text);

    /** Reads a description from the bytes of its file. */
    static PackageDescription parse (const juce::MemoryBlock& bytes);

    /** Reads a description file: a regular file, not reached through a link, of at most
        maximumSize bytes. */
    static PackageDescription read (const juce::File& file);

    /** Descriptions are small; a larger file is refused rather than loaded. */
    static constexpr juce::int64 maximumSize = 4 * 1024 * 1024;
};
