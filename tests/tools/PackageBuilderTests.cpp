/*
 * Builds disk-image packages from a fixture source tree and checks what the mounted volume holds.
 * PackageFixture writes the source entries to disk. PackageBuilder, called directly or through the
 * command-line tool, adds the items and writes a .dmg, and mountedDescription mounts it and parses
 * its XML description. The tests compare each description entry's attributes and decoded hash key
 * with digests computed on the mounted volume. They also cover deliberately broken variants,
 * failed builds, rejected arguments, and names that a case-insensitive, decomposing volume would
 * merge into one.
 */
#include <gtest/gtest.h>

#include "installer/PackageDigests.h"
#include "platform/DiskImage.h"
#include "tests/PackageFixture.h"
#include "tests/TemporaryRoot.h"

class PackageBuilderTest : public ::testing::Test
{
protected:
    TemporaryRoot root;
    // Output folder for the builds; the name-collision test deletes it after each case so the
    // cases never share source files.
    juce::File work = root.getFolder().getChildFile ("work");

    // The hidden .DS_Store entry is what makes the folder digest with hidden files differ from the
    // one without, which the first test relies on to tell the two digests apart.
    const std::vector<PackageFixture::SourceEntry> source { { "Synth.vst3/Contents/binary", "binary", true },
                                                            { "Synth.vst3/Contents/.DS_Store", "junk" },
                                                            { "Synth.vst3/Contents/link", "", false, "binary" },
                                                            { "Manual.pdf", "manual" } };

    // The first field picks a Folder or File entry. The first item's target folder is a single
    // space, which the description must keep as it is. Only the third item, the one with the extra
    // true flag, is expected to carry the digest that includes hidden files, even though it names
    // the same folder as the first.
    const std::vector<PackageItem> items { { true, "Synth.vst3", "OSXVST,OSXVST3", " " },
                                           { false, "Manual.pdf", "APPDATA", "Docs/Synth" },
                                           { true, "Synth.vst3", "OSXAAX", "", true } };

    /** The description as the mounted volume holds it. */
    std::unique_ptr<juce::XmlElement> mountedDescription (const juce::File& package, int revision)
    {
        // The volume stays mounted after this returns: the tests find it again through
        // DiskImage::mountPointFor with the package code.
        const auto volume = DiskImage::mount (package);
        // Null when the file is missing or does not parse; every caller asserts against that
        // before reading it.
        return juce::XmlDocument::parse (volume.getChildFile (PackageBuilder::descriptionFileName (revision)));
    }
};

TEST_F (PackageBuilderTest, TheDescriptionListsEveryItemWithTheDigestItsInstalledCopyWillHave)
{
    // Code ABCD at revision 57 gives the file name ABCD-package-r57.dmg checked below.
    const auto package = PackageFixture::build (work, "ABCD", 57, source, items);
    ASSERT_TRUE (package.existsAsFile());
    EXPECT_EQ (package.getFileName(), "ABCD-package-r57.dmg");

    const auto description = mountedDescription (package, 57);
    ASSERT_NE (description, nullptr);
    ASSERT_TRUE (description->hasTagName ("Package"));
    // One child per item, in item order, so the same folder added twice yields two entries.
    ASSERT_EQ (description->getNumChildElements(), (int) items.size());

    const auto volume = DiskImage::mountPointFor ("ABCD");
    const auto folderWithoutHidden = folderDigest (volume.getChildFile ("Synth.vst3"), false).digest;
    const auto folderWithHidden = folderDigest (volume.getChildFile ("Synth.vst3"), true).digest;
    // If the digests were equal, the loop below could not tell which one the builder chose for
    // each item.
    ASSERT_NE (folderWithoutHidden, folderWithHidden);

    const struct
    {
        const char *tag, *name, *targetBase, *targetFolder;
        juce::String digest;
    } expected[] = { { "Folder", "Synth.vst3", "OSXVST,OSXVST3", " ", folderWithoutHidden },
                     { "File", "Manual.pdf", "APPDATA", "Docs/Synth", fileDigest (volume.getChildFile ("Manual.pdf")) },
                     { "Folder", "Synth.vst3", "OSXAAX", "", folderWithHidden } };

    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto* e = description->getChildElement (i);
        const auto& x = expected[i];
        EXPECT_EQ (e->getTagName(), x.tag);
        EXPECT_EQ (e->getStringAttribute ("name"), x.name);
        EXPECT_EQ (e->getStringAttribute ("targetbase"), x.targetBase);
        EXPECT_EQ (e->getStringAttribute ("targetfolder"), x.targetFolder);
        // The hash key is stored encoded, so it is decoded before being compared; the item name
        // labels a failure.
        EXPECT_EQ (decodeHashKey (e->getStringAttribute ("hashkey")), x.digest) << x.name;
    }
}

TEST_F (PackageBuilderTest, BrokenVariantsAreBrokenInTheirOwnWayOnly)
{
    const auto wrongDigest =
        PackageFixture::build (work.getChildFile ("digest"), "ABCD", 2, source, items, PackageFault::wrongDigest);
    const auto description = mountedDescription (wrongDigest, 2);
    ASSERT_NE (description, nullptr);

    const auto volume = DiskImage::mountPointFor ("ABCD");
    // Entry 0 is the folder item and entry 1 the file, as in the items list.
    const auto signedFolderDigest = decodeHashKey (description->getChildElement (0)->getStringAttribute ("hashkey"));
    const auto signedFileDigest = decodeHashKey (description->getChildElement (1)->getStringAttribute ("hashkey"));
    // The wrong digest still has the length of a real one, so only the comparison can reject it.
    EXPECT_EQ (signedFolderDigest.length(), 32);
    EXPECT_FALSE (digestAccepted (folderDigest (volume.getChildFile ("Synth.vst3"), false).digest, signedFolderDigest));
    EXPECT_FALSE (digestAccepted (fileDigest (volume.getChildFile ("Manual.pdf")), signedFileDigest));
    // Both packages use the code ABCD, so this volume is detached before the next one is mounted.
    DiskImage::detach (volume);

    const auto unparsable = PackageFixture::build (work.getChildFile ("xml"), "ABCD", 3, source, items,
                                                   PackageFault::unparsableDescription);
    // Read as raw text, because parsing is expected to fail; revision 3 gives the name
    // package-r3.xml.
    const auto text = DiskImage::mount (unparsable).getChildFile ("package-r3.xml").loadFileAsString();
    // The text still looks like a description, so only a real parse shows it is broken.
    EXPECT_TRUE (text.contains ("<Package"));
    juce::XmlDocument document (text);
    EXPECT_EQ (document.getDocumentElement(), nullptr);
    EXPECT_FALSE (document.getLastParseError().isEmpty());
}

TEST_F (PackageBuilderTest, AMissingItemOrSourceFailsTheBuild)
{
    PackageFixture::writeSource (work.getChildFile ("source"), source);
    PackageBuilder builder ("ABCD", 1, PackageFixture::signingKey());
    // The item names a file the source does not contain; no target folder is given.
    builder.addItem ({ false, "Absent.pdf", "APPDATA" });

    EXPECT_TRUE (builder.build (work.getChildFile ("source"), work.getChildFile ("out.dmg")).failed());
    EXPECT_TRUE (builder.build (work.getChildFile ("no-source"), work.getChildFile ("out.dmg")).failed());
    // Neither failed build may leave a partial image behind.
    EXPECT_FALSE (work.getChildFile ("out.dmg").exists());
}

TEST_F (PackageBuilderTest, TheCommandBuildsAPackageFromItsArguments)
{
    PackageFixture::writeSource (work.getChildFile ("source"), source);
    const auto out = work.getChildFile ("ABCD-package-r9.dmg");

    auto runBuild = [&] (const juce::StringArray& items, juce::String& output)
    {
        // MFM_PACKAGE_EXECUTABLE and MFM_TEST_DATA_DIR come from the build as preprocessor
        // definitions.
        juce::StringArray command {
            MFM_PACKAGE_EXECUTABLE,
            "build",
            "--code",
            "ABCD",
            "--revision",
            "9",
            "--key",
            juce::File (MFM_TEST_DATA_DIR).getChildFile ("package-signing-key.txt").getFullPathName(),
            "--source",
            work.getChildFile ("source").getFullPathName(),
            "--out",
            out.getFullPathName()
        };
        // Each item goes last as kind:name:targetbase, optionally followed by :targetfolder.
        command.addArray (items);
        juce::ChildProcess tool;
        EXPECT_TRUE (tool.start (command));
        output = tool.readAllProcessOutput();

        // Its output ends before the process does; an exit code asked for earlier reads 0.
        EXPECT_TRUE (tool.waitForProcessToFinish (30000));
        return tool.getExitCode();
    };

    // A target base the manager does not know would be skipped there without a word.
    juce::String output;
    // OSXVST3 is accepted but VST3 is not, so exit code 2 names the unknown base and no image is
    // written.
    EXPECT_EQ (runBuild ({ "folder:Synth.vst3:OSXVST3,VST3" }, output), 2u);
    EXPECT_TRUE (output.contains ("Unknown target base \"VST3\"")) << output;
    EXPECT_FALSE (out.exists());

    // CLAP and LV2 are known bases, and the file item's fourth field becomes its target folder.
    EXPECT_EQ (runBuild ({ "folder:Synth.vst3:OSXVST3,CLAP,LV2", "file:Manual.pdf:APPDATA:Docs" }, output), 0u)
        << output;

    const auto description = mountedDescription (out, 9);
    ASSERT_NE (description, nullptr);
    // The comma-separated base list reaches the description exactly as it was given.
    EXPECT_EQ (description->getChildElement (0)->getStringAttribute ("targetbase"), "OSXVST3,CLAP,LV2");
    EXPECT_EQ (description->getChildElement (1)->getStringAttribute ("targetfolder"), "Docs");
}

TEST_F (PackageBuilderTest, NamesTheVolumeKeepsAsOneAreRefusedNamingBoth)
{
    // HFS+ keeps names decomposed and ignores case: one of two such names would be missing.
    const juce::String composed (juce::CharPointer_UTF8 ("Caf\xc3\xa9.so")),
        decomposed (juce::CharPointer_UTF8 ("Cafe\xcc\x81.so"));

    struct Case
    {
        const char* name;
        std::vector<PackageFixture::SourceEntry> source;
        std::vector<PackageItem> items;
        juce::String first, second;
    };

    // Each case names the two colliding paths, and both must appear in the error message.
    const Case cases[] = {
        { "items in two cases",
          { { "Foo.vst3/x", "a" }, { "foo.vst3/x", "b" } },
          { { true, "Foo.vst3", "OSXVST3" }, { true, "foo.vst3", "OSXVST3" } },
          "Foo.vst3",
          "foo.vst3" },
        { "items in two Unicode forms",
          { { composed, "a" }, { decomposed, "b" } },
          { { false, composed, "OSXVST3" }, { false, decomposed, "OSXVST3" } },
          composed,
          decomposed },
        { "entries inside an item",
          { { "Synth.vst3/Contents/readme.txt", "a" }, { "Synth.vst3/Contents/README.txt", "b" } },
          { { true, "Synth.vst3", "OSXVST3" } },
          "Synth.vst3/Contents/readme.txt",
          "Synth.vst3/Contents/README.txt" },
    };

    for (auto& c : cases)
    {
        PackageFixture::writeSource (work.getChildFile ("source"), c.source);
        PackageBuilder builder ("ABCD", 1, PackageFixture::signingKey());

        for (auto& item : c.items)
            builder.addItem (item);

        const auto result = builder.build (work.getChildFile ("source"), work.getChildFile ("out.dmg"));
        EXPECT_TRUE (result.failed()) << c.name;
        // quoted() wraps each name in double quotes, so the message must name both colliding paths
        // in quotes.
        EXPECT_TRUE (result.getErrorMessage().contains (c.first.quoted()))
            << c.name << ": " << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.second.quoted()))
            << c.name << ": " << result.getErrorMessage();
        EXPECT_FALSE (work.getChildFile ("out.dmg").exists()) << c.name;
        // Clears the source and output so the next case starts from an empty folder.
        work.deleteRecursively();
    }

    // A name alone in its form is kept, decomposed, as the installer finds it.
    const auto package =
        PackageFixture::build (work, "ABCD", 4, { { composed, "a" } }, { { false, composed, "OSXVST3" } });
    ASSERT_TRUE (package.existsAsFile());
    const auto volume = DiskImage::mount (package);
    // A composed name that collides with nothing is stored on the volume in decomposed form.
    EXPECT_TRUE (volume.getChildFile (decomposed).existsAsFile());
    EXPECT_FALSE (volume.getChildFile (composed).exists());
}
