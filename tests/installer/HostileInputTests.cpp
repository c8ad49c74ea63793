// Package descriptions are not signed (only their digests are) and the manager runs as the
// administrator: a description must not make it write or remove anything outside the
// plug-in folders, whatever its paths say.

#include "installer/InstallTransaction.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "tests/PackageFixture.h"
#include "tests/installer/InstallerFixture.h"

class HostileInputTest : public EngineTest, protected InstallerFolders
{
protected:
    void SetUp() override
    {
        configureFormats();
        makeFile (outside.getChildFile ("canary.txt"), "untouched");
        makeFile (outside.getChildFile ("Plug.so"), "not the package's");
        outsideBefore = snapshot (outside);
    }

    /** Paths and contents below a folder. */
    static juce::StringArray snapshot (const juce::File& folder)
    {
        auto paths = listTree (folder);

        for (auto& p : paths)
            if (folder.getChildFile (p).existsAsFile())
                p << " = " << folder.getChildFile (p).loadFileAsString();

        return paths;
    }

    /** Builds VPLR r57 from the source with the given description into the packages folder. */
    void addPackage (const std::vector<PackageFixture::SourceEntry>& source, const juce::String& description)
    {
        auto work = root.getFolder().getChildFile ("work");
        PackageFixture::writeSource (work.getChildFile ("source"), source);
        PackageBuilder builder ("VPLR", 57, PackageFixture::signingKey());
        builder.setDescriptionText (description);
        packagesFolder().createDirectory();
        ASSERT_TRUE (
            builder.build (work.getChildFile ("source"), packagesFolder().getChildFile ("VPLR-package-r57.dmg"))
                .wasOk());
        work.deleteRecursively();
    }

    static juce::String signedDigestOf (const juce::String& content)
    {
        juce::TemporaryFile file;
        file.getFile().replaceWithText (content);
        return PackageBuilder::signDigest (fileDigest (file.getFile()), PackageFixture::signingKey());
    }

    juce::String install() { return EngineHarness::install (vplr); }
    void uninstall() { EngineHarness::uninstall (vplr); }

    juce::String formatFoldersTree()
    {
        auto& f = root.folders();
        juce::String all;

        for (auto* folder :
             { &f.applicationsFolder, &f.vstFolder, &f.vst3Folder, &f.auFolder, &f.rtasFolder, &f.aaxFolder })
            all << listTree (*folder).joinIntoString ("|");

        return all;
    }

    const juce::File outside = root.getFolder().getChildFile ("outside");
    juce::StringArray outsideBefore;
};

TEST_F (HostileInputTest, PathsLeadingOutOfTheirFoldersAreRefused)
{
    const auto good = "<File name=\"Good.so\" targetbase=\"OSXVST\" hashkey=\"" + signedDigestOf ("good") + "\"/>";
    const auto plugKey = signedDigestOf ("evil");
    const auto outsidePath = outside.getFullPathName();

    // A folder the user planted in a plug-in folder, leading out of it.
    outside.createSymbolicLink (root.folders().vst3Folder.getChildFile ("Linked"), true);

    struct Case
    {
        const char* name;
        juce::String entry;
    };

    const Case cases[] = {
        { "name climbing out", "<File name=\"../../../../../outside/Plug.so\" targetbase=\"OSXVST\"/>" },
        { "absolute name", "<File name=\"" + outsidePath + "/Plug.so\" targetbase=\"OSXVST\"/>" },
        { "target folder climbing out",
          "<File name=\"Plug.so\" targetbase=\"OSXVST\" targetfolder=\"../../../../../outside\"/>" },
        { "absolute target folder",
          "<File name=\"Plug.so\" targetbase=\"OSXVST\" targetfolder=\"" + outsidePath + "\"/>" },
        { "folder whose name climbs out", "<Folder name=\"..\" targetbase=\"OSXVST\" targetfolder=\"Sub\"/>" },
        { "folder without a name, which would replace the base", "<Folder name=\"\" targetbase=\"OSXVST\"/>" },
        { "folder named by a dot", "<Folder name=\".\" targetbase=\"OSXVST3\"/>" },
        { "through a planted link", "<File name=\"Plug.so\" targetbase=\"OSXVST3\" targetfolder=\"Linked\"/>" },
        { "through a planted link, as a folder",
          "<Folder name=\"Dir\" targetbase=\"OSXVST3\" targetfolder=\"Linked\"/>" },
        { "source that is a link out of the volume", "<File name=\"Escape.so\" targetbase=\"OSXVST\"/>" },
        { "source folder that is a link out of the volume", "<Folder name=\"EscapeDir\" targetbase=\"OSXVST\"/>" },
    };

    for (auto& c : cases)
    {
        auto entry = c.entry.replace ("/>", " hashkey=\"" + plugKey + "\"/>");
        addPackage ({ { "Good.so", "good" },
                      { "Plug.so", "evil" },
                      { "Dir/x", "x" },
                      { "Escape.so", "", false, outsidePath + "/canary.txt" },
                      { "EscapeDir", "", false, outsidePath } },
                    "<Package>" + good + entry + "</Package>");

        auto message = install();

        EXPECT_FALSE (engine->lastJobSucceeded()) << c.name;
        EXPECT_TRUE (message.startsWith (juce::String (InstallTransaction::rolledBackPrefix)
                                         + "Unsafe path in the package description"))
            << c.name << "\n"
            << message;
        EXPECT_EQ (snapshot (outside), outsideBefore) << c.name;
        EXPECT_EQ (formatFoldersTree(), "Linked") << c.name; // the good item was rolled back
        EXPECT_FALSE (machineInstallRecord (vplr).exists()) << c.name;

        packagesFolder().deleteRecursively();
        bodies->getInstallJournal (vplr).entries.clear();
    }
}

TEST_F (HostileInputTest, ShellMetacharactersInEveryPathAreJustCharacters)
{
    const juce::String nasty = "a b;touch injected;'\"$(touch injected)`touch injected`\\&|<>*?!#~%";
    const auto folderName = nasty + ".vst3";
    const auto fileName = nasty + ".so";

    // Plug-in folders whose own paths are just as odd.
    auto oddRoot = root.getFolder().getChildFile ("plug-ins " + nasty);
    setSetting (Settings::Keys::vstFolder, folderSettingValue (oddRoot.getChildFile ("vst")));
    setSetting (Settings::Keys::vst3Folder, folderSettingValue (oddRoot.getChildFile ("vst3")));

    auto work = root.getFolder().getChildFile ("work");
    auto built = PackageFixture::build (
        work, "VPLR", 57, { { folderName + "/Contents/" + fileName, "bundle" }, { fileName, "file" } },
        { { true, folderName, "OSXVST3", nasty }, { false, fileName, "OSXVST", nasty } });
    ASSERT_NE (built, juce::File());
    packagesFolder().createDirectory();
    built.moveFileTo (packagesFolder().getChildFile (built.getFileName()));

    EXPECT_EQ (install(), "");
    EXPECT_EQ (oddRoot.getChildFile ("vst3")
                   .getChildFile (nasty)
                   .getChildFile (folderName)
                   .getChildFile ("Contents")
                   .getChildFile (fileName)
                   .loadFileAsString(),
               "bundle");
    EXPECT_EQ (oddRoot.getChildFile ("vst").getChildFile (nasty).getChildFile (fileName).loadFileAsString(), "file");

    uninstall();
    EXPECT_EQ (engine->getLastError(), "");
    // A file's emptied folders go with it; a folder item leaves its target folder.
    EXPECT_EQ (listTree (oddRoot.getChildFile ("vst")), juce::StringArray());
    EXPECT_EQ (listTree (oddRoot.getChildFile ("vst3")), juce::StringArray (nasty));

    // No command ever ran through a shell.
    for (auto& folder : { juce::File::getCurrentWorkingDirectory(), root.getFolder(), oddRoot })
        EXPECT_FALSE (folder.getChildFile ("injected").exists()) << folder.getFullPathName();

    EXPECT_EQ (snapshot (outside), outsideBefore);
}
