/*
 * Turns a package volume's description file into a PackageDescription: read loads the file under
 * DataFile's size limit, the byte overload turns it into text, and the text overload parses the
 * XML and collects its entries. find picks the description file by name.
 */
#include "installer/PackageDescription.h"

#include "core/UntrustedXml.h"
#include "platform/DataFile.h"

namespace
{
/** Splits at every comma, keeping blanks and empty tokens as they are. */
juce::StringArray splitTargetBases (const juce::String& value)
{
    juce::StringArray tokens;
    auto rest = value;

    // Each pass cuts off the text before the next comma, so "a,,b " gives "a", "", "b ". A
    // trailing comma leaves an empty last token, and empty input gives one empty token.
    for (;;)
    {
        auto comma = rest.indexOfChar (',');

        if (comma < 0)
            break;

        tokens.add (rest.substring (0, comma));
        rest = rest.substring (comma + 1);
    }

    tokens.add (rest);
    return tokens;
}
} // namespace

juce::File PackageDescription::find (const juce::File& volume)
{
    auto matches = volume.findChildFiles (juce::File::findFiles, false, "package-r*.xml");
    // Sorting makes the choice independent of listing order; it compares as text, so
    // "package-r10.xml" comes before "package-r9.xml".
    matches.sort();
    return matches.isEmpty() ? juce::File() : matches.getFirst();
}

PackageDescription PackageDescription::parse (const juce::String& text)
{
    PackageDescription description;

    auto root = parseUntrustedXml (text, description.parseError, "the document is empty");

    if (root == nullptr)
        return description;

    // Set before the tag check, so any other root element counts as parsed but leaves isPackage
    // false and entries empty.
    description.parsed = true;
    description.isPackage = root->getTagName().equalsIgnoreCase ("Package");

    if (! description.isPackage)
        return description;

    for (auto* child : root->getChildIterator())
    {
        const auto tag = child->getTagName();
        const bool isFolder = tag.equalsIgnoreCase ("Folder");

        // Children with any other tag add no entry.
        if (! isFolder && ! tag.equalsIgnoreCase ("File"))
            continue;

        PackageEntry entry;
        entry.isFolder = isFolder;
        entry.name = child->getStringAttribute ("name");
        entry.targetBases = splitTargetBases (child->getStringAttribute ("targetbase"));
        entry.targetFolder = child->getStringAttribute ("targetfolder");
        entry.hashKey = child->getStringAttribute ("hashkey");

        // A single blank means "no sub-folder" for a folder only; a file goes into a
        // sub-folder named by the blank.
        if (isFolder && entry.targetFolder == " ")
            entry.targetFolder.clear();

        description.entries.add (entry);
    }

    return description;
}

PackageDescription PackageDescription::parse (const juce::MemoryBlock& bytes)
{
    return parse (textOfBytes (bytes));
}

PackageDescription PackageDescription::read (const juce::File& file)
{
    DataFile::Rules rules;
    rules.maximumBytes = maximumSize;
    const auto contents = DataFile::read (file, rules);

    // A failed read returns a description with parsed false and the read error in parseError.
    if (! contents.ok)
    {
        PackageDescription description;
        description.parseError = "the package description is not read: " + contents.error;
        return description;
    }

    return parse (contents.bytes);
}
