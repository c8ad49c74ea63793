/*
 * Tests PackageDescription. parse turns package XML into entries, each with file or folder, name,
 * target bases split on commas, target folder and hash key. It also flags whether the text parsed
 * and whether its root is a Package. find locates a "package-r" XML description at the top of a
 * volume folder. read loads one from disk, refusing oversized files and symbolic links. describe
 * renders each entry as one line so a whole result compares as a single string.
 */
#include <gtest/gtest.h>

#include "installer/PackageDescription.h"
#include "tests/TemporaryRoot.h"

namespace
{
// Joins bases with "|" so that empty tokens and leading blanks stay visible; for example "OSXVST,"
// shows as "OSXVST|".
juce::String describe (const juce::Array<PackageEntry>& entries)
{
    juce::StringArray lines;

    for (auto& e : entries)
        lines.add (juce::String (e.isFolder ? "Folder" : "File") + " [" + e.name + "] bases ["
                   + e.targetBases.joinIntoString ("|") + "] in [" + e.targetFolder + "] key [" + e.hashKey + "]");

    return lines.joinIntoString ("\n");
}
} // namespace

TEST (PackageDescription, EntriesAsTheInstallerSeesThem)
{
    struct Case
    {
        const char* name;
        const char* xml;
        const char* entries;
    };

    // targetbase is split on commas without trimming. A blank targetfolder is dropped for a folder
    // but kept for a file. Element names match in any case, attribute names only in lower case,
    // and elements other than File and Folder are skipped while document order is kept.
    const Case cases[] = {
        { "two bases, each token exact",
          "<Package><Folder name=\"A.vst3\" targetbase=\"OSXVST,OSXVST3\" hashkey=\"k\"/></Package>",
          "Folder [A.vst3] bases [OSXVST|OSXVST3] in [] key [k]" },
        { "a blank after the comma stays in the token",
          "<Package><File name=\"a\" targetbase=\"OSXVST, OSXVST3\"/></Package>",
          "File [a] bases [OSXVST| OSXVST3] in [] key []" },
        { "a single blank is no sub-folder for a folder",
          "<Package><Folder name=\"a\" targetbase=\"OSXAU\" targetfolder=\" \"/></Package>",
          "Folder [a] bases [OSXAU] in [] key []" },
        { "but a sub-folder named by the blank for a file",
          "<Package><File name=\"a\" targetbase=\"OSXAU\" targetfolder=\" \"/></Package>",
          "File [a] bases [OSXAU] in [ ] key []" },
        { "element names in any case, other elements ignored, document order kept",
          "<package><FILE name=\"1\" targetbase=\"APPDATA\"/><Shortcut name=\"x\"/><folder name=\"2\" "
          "targetbase=\"\"/></package>",
          "File [1] bases [APPDATA] in [] key []\nFolder [2] bases [] in [] key []" },
        { "attribute names only as written",
          "<Package><File NAME=\"a\" TargetBase=\"OSXVST\" targetfolder=\"Sub/Deeper\" hashkey=\"k==\"/></Package>",
          "File [] bases [] in [Sub/Deeper] key [k==]" },
        { "a trailing comma gives an empty token", "<Package><File name=\"a\" targetbase=\"OSXVST,\"/></Package>",
          "File [a] bases [OSXVST|] in [] key []" },
    };

    for (auto& c : cases)
    {
        // Every row is a well-formed Package, so parsed and isPackage must both be true before the
        // entries are compared.
        auto description = PackageDescription::parse (c.xml);
        EXPECT_TRUE (description.parsed) << c.name;
        EXPECT_TRUE (description.isPackage) << c.name;
        EXPECT_EQ (describe (description.entries), c.entries) << c.name;
    }
}

TEST (PackageDescription, DocumentsThatDescribeNoPackage)
{
    struct Case
    {
        const char* name;
        const char* xml;
        bool parsed, isPackage;
    };

    // Only "another root" and the empty Package parse, and only the latter counts as a package. A
    // document type with internal or external entities is rejected outright rather than expanded.
    const Case cases[] = {
        { "another root", "<Files><File name=\"a\" targetbase=\"OSXVST\"/></Files>", true, false },
        { "a package without entries", "<Package/>", true, true },
        { "no XML", "this is not a description", false, false },
        { "an unclosed element", "<Package><File name=\"a\"></Package>", false, false },
        { "empty", "", false, false },
        // Entities that refer to each other would expand without end; a file entity would
        // read whatever file it names.
        { "a document type with entities",
          "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"&a;&a;\">]><Package><File name=\"&a;\"/></Package>", false,
          false },
        { "an external entity",
          "<!DOCTYPE p SYSTEM \"/etc/passwd\"><Package><File name=\"&x;\" targetbase=\"OSXVST\"/></Package>", false,
          false },
        // The parser would never return from it.
        { "a processing instruction followed by text", "<Package><?x?>b</Package>", false, false },
        // The parser would read beyond the text's end.
        { "a character reference cut off by the end", "<Package>&#x", false, false },
        { "an unknown entity the parser would read as markup", "<Package>&<File name=\"a\";</Package>", false, false },
    };

    for (auto& c : cases)
    {
        auto description = PackageDescription::parse (c.xml);
        EXPECT_EQ (description.parsed, c.parsed) << c.name;
        EXPECT_EQ (description.isPackage, c.isPackage) << c.name;
        // No row yields entries, including the Package without children.
        EXPECT_TRUE (description.entries.isEmpty()) << c.name;
        // parseError is set exactly when parsing failed, so either one signals a rejection.
        EXPECT_EQ (description.parseError.isNotEmpty(), ! c.parsed) << c.name;
    }
}

TEST (PackageDescription, FoundInTheVolumeRootOnly)
{
    TemporaryRoot root;
    auto volume = root.getFolder().getChildFile ("VPLR");
    // Decoys: a description in a sub-folder and a name with the wrong extension. find returns an
    // empty File until a top-level package-r57.xml exists.
    volume.getChildFile ("sub/package-r1.xml").create();
    volume.getChildFile ("package-r57.txt").create();
    EXPECT_EQ (PackageDescription::find (volume), juce::File());

    volume.getChildFile ("package-r57.xml").replaceWithText ("<Package><File name=\"a\"/></Package>");
    EXPECT_EQ (PackageDescription::find (volume), volume.getChildFile ("package-r57.xml"));
    EXPECT_EQ (PackageDescription::read (volume.getChildFile ("package-r57.xml")).entries.size(), 1);

    // A description the size of a payload is not read into memory.
    juce::FileOutputStream huge (volume.getChildFile ("package-r58.xml"));
    juce::MemoryBlock block (1024 * 1024, true);

    // Writes maximumSize divided by 1 MiB, plus one, blocks of zeros, so the file is larger than
    // maximumSize. If the limit were 4 MiB, that would be five blocks.
    for (int i = 0; i <= PackageDescription::maximumSize / (1024 * 1024); ++i)
        huge.write (block.getData(), block.getSize());

    huge.flush();
    // read must reject the file by its size, so parsed is false.
    EXPECT_FALSE (PackageDescription::read (volume.getChildFile ("package-r58.xml")).parsed);
}

TEST (PackageDescription, LinksAndDevicesAreNoDescription)
{
    TemporaryRoot root;
    auto volume = root.getFolder().getChildFile ("VPLR");
    auto real = volume.getChildFile ("real.xml");
    volume.createDirectory();
    real.replaceWithText ("<Package><File name=\"a\"/></Package>");

    // One link points to a regular description and one to a device. Both are refused with an error
    // naming the symbolic link, so the target's type makes no difference.
    for (auto& target : { real, juce::File ("/dev/zero") })
    {
        auto link = volume.getChildFile ("package-r57.xml");
        link.deleteFile();
        ASSERT_TRUE (target.createSymbolicLink (link, true));

        const auto description = PackageDescription::read (link);
        EXPECT_FALSE (description.parsed) << target.getFullPathName();
        EXPECT_TRUE (description.parseError.contains ("symbolic link")) << description.parseError;
    }
}
