// Package descriptions are not signed (only their digests are) and the manager runs as the
// administrator: a description must not make it write or remove anything outside the
// plug-in folders, whatever its paths say.

#include "installer/InstallTransaction.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "installer/PathSafety.h"
#include "tests/OutsideSnapshot.h"
#include "tests/PackageFixture.h"
#include "tests/installer/InstallerFixture.h"

// Fixture for cases in which a package description, a record or a setting tries to make the
// manager act outside the plug-in folders. Each case compares a snapshot of everything under the
// test root, minus the folders it may change, with the state after the job.
class HostileInputTest : public EngineTest, protected InstallerFolders
{
protected:
    // The order matters: the canary files and the folders are made before takeSnapshot, so they
    // count as the untouched starting state, and any later change to them or removal of them shows
    // as a difference.
    void SetUp() override
    {
        configureFormats();
        // canary.txt is the file that hostile entries aim at. Later checks that it still exists or
        // still reads "untouched" show that nothing was written or removed through an escape.
        makeFile (outside.getChildFile ("canary.txt"), "untouched");
        // This file has the same name as the package's hostile item, so an escaped write would
        // overwrite an existing file rather than add a new one, and the snapshot still reports it.
        makeFile (outside.getChildFile ("Plug.so"), "not the package's");
        // The folders a started manager has made already.
        root.folders().volumesFolder.createDirectory();
        packagesFolder().createDirectory();
        takeSnapshot();
    }

    /** Notes everything outside the folders a case may change, to compare with afterwards. */
    void takeSnapshot (const juce::Array<juce::File>& alsoMayChange = {})
    {
        // The extra folders are kept in a field because changesOutside calls mayChange again later
        // and must leave out the same folders that were left out here; otherwise they would show
        // up as changes.
        extraChanges = alsoMayChange;
        // A new snapshot replaces the earlier one, so a case that calls this again is compared
        // only with the state at that moment.
        outsideBefore = std::make_unique<OutsideSnapshot> (root.getFolder(), mayChange());
    }

    /** What a case may change: the format folders, the packages, the log and the unpacked
        volumes (which are gone again after each install). */
    juce::Array<juce::File> mayChange() const
    {
        auto& f = root.folders();
        // "work" is listed because addPackage builds in it and then deletes it, which would
        // otherwise show up as a change.
        juce::Array<juce::File> folders { f.getLogFile(), f.volumesFolder, packagesFolder(),
                                          root.getFolder().getChildFile ("work") };
        folders.addArray (extraChanges);

        // The fixture's own format folders; a case that configures others names them itself.
        for (auto& format : pluginFormats)
            folders.add (defaultFolderOf (format));

        return folders;
    }

    /** What changed outside the folders a case may change, since the test's start. */
    juce::String changesOutside() const
    {
        // The returned text describes each difference, so the cases print it when they expect no
        // change and something did change.
        return OutsideSnapshot (root.getFolder(), mayChange()).differencesFrom (*outsideBefore);
    }

    /** Builds VPLR r57 from the source with the given description into the packages folder. */
    void addPackage (const std::vector<PackageFixture::SourceEntry>& source, const juce::String& description)
    {
        // The source tree is written to the excluded work folder and removed once the package
        // exists.
        auto work = root.getFolder().getChildFile ("work");
        PackageFixture::writeSource (work.getChildFile ("source"), source);
        // Every package here is VPLR revision 57 signed with the fixture key, so only the
        // description and the source differ between cases.
        PackageBuilder builder ("VPLR", 57, PackageFixture::signingKey());
        builder.setDescriptionText (description);
        packagesFolder().createDirectory();
        // An ASSERT inside this helper returns from the helper only, so a failed build is reported
        // while the calling test goes on.
        ASSERT_TRUE (
            builder.build (work.getChildFile ("source"), packagesFolder().getChildFile ("VPLR-package-r57.dmg"))
                .wasOk());
        work.deleteRecursively();
    }

    // Writes content to a temporary file and signs that file's digest. The result is the hashkey
    // that an item whose bytes equal content must carry; for example, "good" matches the Good.so
    // source entry.
    static juce::String signedDigestOf (const juce::String& content)
    {
        juce::TemporaryFile file;
        file.getFile().replaceWithText (content);
        return PackageBuilder::signDigest (fileDigest (file.getFile()), PackageFixture::signingKey());
    }

    // Returns the job's message; the successful cases below expect it to be empty.
    juce::String install() { return EngineHarness::install (vplr); }
    void uninstall() { EngineHarness::uninstall (vplr); }

    // Joins each format folder's tree with "|" and concatenates the folders with no separator.
    // "Linked" therefore means the planted link is the only entry left in any of them.
    juce::String formatFoldersTree()
    {
        juce::String all;

        for (auto& format : pluginFormats)
            all << listTree (defaultFolderOf (format)).joinIntoString ("|");

        return all;
    }

    // This folder is under the test root but not in mayChange, so anything written there appears
    // in changesOutside.
    const juce::File outside = root.getFolder().getChildFile ("outside");
    std::unique_ptr<OutsideSnapshot> outsideBefore;
    juce::Array<juce::File> extraChanges;
};

TEST_F (HostileInputTest, PathsLeadingOutOfTheirFoldersAreRefused)
{
    // Good.so comes first in every description, so each case also shows that a refusal of a later
    // item undoes an item that was already copied.
    const auto good = "<File name=\"Good.so\" targetbase=\"OSXVST\" hashkey=\"" + signedDigestOf ("good") + "\"/>";
    const auto plugKey = signedDigestOf ("evil");
    const auto outsidePath = outside.getFullPathName();

    // A folder the user planted in a plug-in folder, leading out of it.
    outside.createSymbolicLink (defaultFolderOf ("OSXVST3").getChildFile ("Linked"), true);

    struct Case
    {
        const char* name;
        juce::String entry;
    };

    // Every entry gets the same valid digest at the next step, so a refusal can come only from the
    // path rules and not from a missing or wrong hashkey.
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
        // Inserts the key before the closing tag. For example, `<File name="Plug.so"
        // targetbase="OSXVST"/>` becomes `... targetbase="OSXVST" hashkey="…"/>`, and that key is
        // the digest of "evil", which is Plug.so's content.
        auto entry = c.entry.replace ("/>", " hashkey=\"" + plugKey + "\"/>");
        // The same source goes into every case. The last two entries are, going by the case names,
        // links in the volume to the outside canary and to the outside folder, and only the last
        // two cases refer to them.
        addPackage ({ { "Good.so", "good" },
                      { "Plug.so", "evil" },
                      { "Dir/x", "x" },
                      { "Escape.so", "", false, outsidePath + "/canary.txt" },
                      { "EscapeDir", "", false, outsidePath } },
                    "<Package>" + good + entry + "</Package>");

        auto message = install();

        EXPECT_FALSE (engine->lastJobSucceeded()) << c.name;
        // The message must carry the rolled-back prefix and then the unsafe-path text. This shows
        // both that the path check caused the refusal and that the transaction undid Good.so.
        EXPECT_TRUE (message.startsWith (juce::String (InstallTransaction::rolledBackPrefix)
                                         + "Unsafe path in the package description"))
            << c.name << "\n"
            << message;
        EXPECT_EQ (changesOutside(), "") << c.name;
        EXPECT_EQ (formatFoldersTree(), "Linked") << c.name; // the good item was rolled back
        EXPECT_FALSE (machineInstallRecord (vplr).exists()) << c.name;

        // Clears the packages folder so the next case finds only its own package; addPackage makes
        // the folder again.
        packagesFolder().deleteRecursively();
    }
}

TEST_F (HostileInputTest, ShellMetacharactersInEveryPathAreJustCharacters)
{
    // The name holds characters that a shell would interpret: spaces, separators, quotes, command
    // substitution, redirection, globs and a tilde. Each embedded touch would create a file named
    // "injected" if any path passed through a shell.
    const juce::String nasty = "a b;touch injected;'\"$(touch injected)`touch injected`\\&|<>*?!#~%";
    const auto folderName = nasty + ".vst3";
    const auto fileName = nasty + ".so";

    // Plug-in folders whose own paths are just as odd.
    auto oddRoot = root.getFolder().getChildFile ("plug-ins " + nasty);
    setSetting (Settings::Keys::vstFolder, folderSettingValue (oddRoot.getChildFile ("vst")));
    setSetting (Settings::Keys::vst3Folder, folderSettingValue (oddRoot.getChildFile ("vst3")));
    oddRoot.getChildFile ("vst").createDirectory();
    oddRoot.getChildFile ("vst3").createDirectory();
    // These folders are not among the fixture's defaults, so they are named as allowed to change;
    // takeSnapshot stores them for changesOutside.
    takeSnapshot ({ oddRoot.getChildFile ("vst"), oddRoot.getChildFile ("vst3") });

    auto work = root.getFolder().getChildFile ("work");
    // A folder item and a file item, both with nasty as their target folder, so the string appears
    // as a folder level, in the item names and in the bundle's inner file.
    auto built = PackageFixture::build (
        work, "VPLR", 57, { { folderName + "/Contents/" + fileName, "bundle" }, { fileName, "file" } },
        { { true, folderName, "OSXVST3", nasty }, { false, fileName, "OSXVST", nasty } });
    ASSERT_NE (built, juce::File());
    packagesFolder().createDirectory();
    built.moveFileTo (packagesFolder().getChildFile (built.getFileName()));

    EXPECT_EQ (install(), "");
    // The expected path is vst3/nasty/folderName/Contents/fileName: base, then target folder, then
    // item.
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

    EXPECT_EQ (changesOutside(), "");
}

TEST_F (HostileInputTest, NamesThatBeginWithATildeAreJustNames)
{
    // juce::File reads "~" and "~root" as home folders; a package's names are only names.
    auto work = root.getFolder().getChildFile ("work");
    auto built =
        PackageFixture::build (work, "VPLR", 57, { { "~Synth.vst3/Contents/x", "bundle" }, { "~root", "file" } },
                               { { true, "~Synth.vst3", "OSXVST3" }, { false, "~root", "OSXVST", "~" } });
    ASSERT_NE (built, juce::File());
    packagesFolder().createDirectory();
    built.moveFileTo (packagesFolder().getChildFile (built.getFileName()));

    EXPECT_EQ (install(), "");
    // The expected path is built by appending to the full path string, so the tilde stays an
    // ordinary path segment instead of being read as a home folder, as the comment above warns.
    EXPECT_EQ (
        juce::File (defaultFolderOf ("OSXVST3").getFullPathName() + "/~Synth.vst3/Contents/x").loadFileAsString(),
        "bundle");
    EXPECT_EQ (juce::File (defaultFolderOf ("OSXVST").getFullPathName() + "/~/~root").loadFileAsString(), "file");

    uninstall();
    EXPECT_EQ (engine->getLastError(), "");
    // Empty after the uninstall: the "~" target folder went together with its emptied file.
    EXPECT_EQ (formatFoldersTree(), "");
    EXPECT_EQ (changesOutside(), "");
}

TEST_F (HostileInputTest, PackagesRecordsAndSettingsThatWouldTurnTheAdministratorAgainstTheMachine)
{
    auto& f = root.folders();
    // The test root's path, used to point a format setting at a fake system folder under that
    // root.
    const auto scratch = root.getFolder().getFullPathName();
    const auto victim = outside.getChildFile ("canary.txt");
    const auto signedGood = signedDigestOf ("good");

    struct Case
    {
        const char* name;
        std::function<void()> prepare; // settings, records and planted files; a package or not
        bool installs;                 // the case runs an install, else an uninstall
        const char* expected;          // a text the message must contain; empty for none
    };

    const Case cases[] = {
        { "an unsigned item written as the product's record, naming the root folder",
          [&]
          {
              // The item has an empty hashkey and would land in the APPDATA base as the product's
              // record, with content naming the outside folder under root "/"; the expected
              // message is the refusal to replace the manager's data.
              addPackage ({ { "VPLR.inst",
                              "<Files><Folder root=\"/\" filePath=\"" + outside.getFullPathName() + "\"/></Files>" } },
                          "<Package><File name=\"VPLR.inst\" targetbase=\"APPDATA\" hashkey=\"\"/></Package>");
          },
          true, "It would replace the manager's own data." },
        { "an item written over the log through a sub-folder of the data folder",
          [&]
          {
              // This item is properly signed, so the refusal must come from its destination, the
              // log's name in the data folder, and not from its digest.
              addPackage ({ { "MFM-LOG.txt", "good" } },
                          "<Package><File name=\"MFM-LOG.txt\" targetbase=\"APPDATA\" hashkey=\"" + signedGood
                              + "\"/></Package>");
          },
          true, "It would replace the manager's own data." },
        { "a format folder set to a system folder, and an unsigned folder item in it",
          [&]
          {
              // The fake libc.so is made before the snapshot, so it belongs to the baseline. The
              // VST setting then points at its parent folder, with a trailing slash, where the
              // folder item "lib" would merge.
              makeFile (root.getFolder().getChildFile ("usr/lib/libc.so"), "system");
              setSetting (Settings::Keys::vstFolder, scratch + "/usr/");
              addPackage ({ { "lib/evil.so", "evil" } },
                          "<Package><Folder name=\"lib\" targetbase=\"OSXVST\"/></Package>");
          },
          true, "" },
        { "the format folder set to the system's root",
          [&]
          {
              // The item is a file named tmp in a format folder set to "/". This case expects no
              // particular text and is judged by the other checks.
              setSetting (Settings::Keys::vst3Folder, "/");
              addPackage ({ { "tmp", "evil" } }, "<Package><File name=\"tmp\" targetbase=\"OSXVST3\" hashkey=\""
                                                     + signedDigestOf ("evil") + "\"/></Package>");
          },
          true, "" },
        { "a name with a newline",
          [&]
          {
              // &#10; is the XML character reference for a newline, so the parsed name is
              // "Plug\n.so", which matches the source entry.
              addPackage ({ { "Plug\n.so", "good" } },
                          "<Package><File name=\"Plug&#10;.so\" targetbase=\"OSXVST\" hashkey=\"" + signedGood
                              + "\"/></Package>");
          },
          true, "The name cannot be used" },
        { "a name longer than the file system allows",
          [&]
          {
              // Three hundred characters in a single target-folder level, so the name itself is
              // valid and only the folder segment is too long.
              const auto name = juce::String::repeatedString ("n", 300);
              addPackage ({ { "Plug.so", "good" } },
                          "<Package><File name=\"Plug.so\" targetbase=\"OSXVST\" targetfolder=\"" + name
                              + "\" hashkey=\"" + signedGood + "\"/></Package>");
          },
          true, "The name cannot be used" },
        { "a record that is a link to a device, and a description that is one",
          [&]
          {
              machineInstallRecord (vplr).getParentDirectory().createDirectory();
              // The product's record becomes a link to /dev/zero, and the volume's package-r57.xml
              // becomes another such link. Reading either one yields zeros without end.
              ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (machineInstallRecord (vplr), true));
              addPackage ({ { "package-r57.xml", "", false, "/dev/zero" } }, "<Package/>");
          },
          true, "" },
        { "two links to \".\" in the packages folder",
          [&]
          {
              auto sub = packagesFolder().getChildFile ("Sub");
              sub.createDirectory();

              // Both links point back at Sub itself, so a search of the packages folder that
              // followed links would never end. No package is added, so the expected result is the
              // no-package text.
              for (auto* name : { "here", "again" })
                  ASSERT_EQ (::symlink (".", sub.getChildFile (name).getFullPathName().toRawUTF8()), 0);
          },
          true, InstallTransaction::noPackageText },
        { "a record listing another product's files",
          [&]
          {
              // Others.so belongs to product 1, recorded at revision "3". VPLR's record claims
              // that file and also product 1's record, and the uninstall must leave both because
              // another product's record lists them.
              auto others = makeFile (defaultFolderOf ("OSXVST").getChildFile ("Others.so"), "DWPC's");
              writeRecord (machineInstallRecord (1), "3",
                           { { defaultFolderOf ("OSXVST").getFullPathName(), others.getFullPathName(), false } });
              writeRecord (
                  machineInstallRecord (vplr), "57",
                  { RecordedItem { defaultFolderOf ("OSXVST").getFullPathName(), others.getFullPathName(), false },
                    RecordedItem { f.machineDataFolder.getFullPathName(), machineInstallRecord (1).getFullPathName(),
                                   false } });
          },
          false, "another product's record lists it" },
        { "a machine-wide record that others may write, naming a file outside",
          [&]
          {
              // The record names the outside canary under root "/". The chmod to 0666 then makes
              // the record writable by any user, and the expected message says it is not used.
              writeRecord (machineInstallRecord (vplr), "57", { { "/", victim.getFullPathName(), false } });
              ::chmod (machineInstallRecord (vplr).getFullPathName().toRawUTF8(), 0666);
          },
          false, "not used" },
    };

    for (auto& c : cases)
    {
        // Preparation runs before the snapshot, so what it plants counts as the starting state and
        // only the job's own changes are compared.
        c.prepare();

        // An uninstall removes the product's record, whatever it says.
        if (c.installs)
            takeSnapshot();
        else
            takeSnapshot ({ machineInstallRecord (vplr) });

        // Read before the job, so the cases that plant a record for product 1 can check that its
        // revision stays the same.
        const auto revisionBefore = readInstalledRevision (1);

        juce::String message;

        if (c.installs)
            message = install();
        else
        {
            uninstall();
            message = engine->getLastError();
        }

        EXPECT_EQ (changesOutside(), "") << c.name;
        EXPECT_TRUE (message.contains (c.expected)) << c.name << "\n" << message;
        EXPECT_TRUE (victim.existsAsFile()) << c.name;
        EXPECT_EQ (readInstalledRevision (1), revisionBefore) << c.name;

        if (c.installs)
        {
            // Every install case must leave VPLR uninstalled.
            EXPECT_EQ (readInstalledRevision (vplr), 0) << c.name << "\n" << message;
        }

        // Back to the plain state of the fixture.
        for (auto& record : { machineInstallRecord (vplr), machineInstallRecord (1) })
            record.deleteFile();

        packagesFolder().deleteRecursively();
        packagesFolder().createDirectory();
        // Restores the format settings that some cases point elsewhere.
        configureFormats();
    }
}

TEST_F (HostileInputTest, LinksPlantedAtADestinationDuringTheCopyRedirectNothing)
{
    // A format folder the user may write into, as a folder in the home is.
    const auto victim = outside.getChildFile ("canary.txt");
    // The digest of "good" matches Good.so, which each description places in two bases.
    const auto plugKey = signedDigestOf ("good");

    struct Case
    {
        const char* name;
        juce::String description;
        std::function<void()> plant; // runs while the items are being copied
        bool installs;
    };

    const Case cases[] = {
        { "a link at a file's destination",
          "<Package><File name=\"Good.so\" targetbase=\"OSXVST\" hashkey=\"" + plugKey
              + "\"/><File name=\"Good.so\" targetbase=\"OSXVST3\" hashkey=\"" + plugKey + "\"/></Package>",
          [&] { victim.createSymbolicLink (defaultFolderOf ("OSXVST").getChildFile ("Good.so"), true); }, true },
        { "a link in place of a destination's folder",
          "<Package><File name=\"Good.so\" targetbase=\"OSXVST\" targetfolder=\"MistFold\" hashkey=\"" + plugKey
              + "\"/><File name=\"Good.so\" targetbase=\"OSXVST3\" hashkey=\"" + plugKey + "\"/></Package>",
          [&] { outside.createSymbolicLink (defaultFolderOf ("OSXVST").getChildFile ("MistFold"), true); }, false },
    };

    for (auto& c : cases)
    {
        addPackage ({ { "Good.so", "good" } }, c.description);
        takeSnapshot();

        bool planted = false;
        // The planted flag makes the plant run once, even though progress reports keep arriving
        // inside the window.
        listener.onReport = [&] (JobKind kind, float progress)
        {
            // After the first item's copy, before the second's.
            if (kind == JobKind::install && progress > 0.41f && progress < 0.95f && ! planted)
            {
                planted = true;
                c.plant();
            }
        };

        auto message = install();
        // Cleared here so the reports from the uninstall that follows cannot run the plant again.
        listener.onReport = nullptr;

        // Without this check, a case whose plant never ran would pass without the race having
        // happened.
        EXPECT_TRUE (planted) << c.name;
        EXPECT_EQ (engine->lastJobSucceeded(), c.installs) << c.name << "\n" << message;
        EXPECT_EQ (victim.loadFileAsString(), "untouched") << c.name;

        if (c.installs)
        {
            // The package's file replaced the link itself.
            EXPECT_FALSE (defaultFolderOf ("OSXVST").getChildFile ("Good.so").isSymbolicLink()) << c.name;
            EXPECT_EQ (defaultFolderOf ("OSXVST").getChildFile ("Good.so").loadFileAsString(), "good") << c.name;
            uninstall();
        }
        else
        {
            // When MistFold turns into a link, the install must stop and roll back, so the OSXVST3
            // copy is gone and VPLR stays uninstalled.
            EXPECT_TRUE (message.startsWith (InstallTransaction::rolledBackPrefix)) << c.name << "\n" << message;
            EXPECT_EQ (readInstalledRevision (vplr), 0) << c.name;
            EXPECT_FALSE (defaultFolderOf ("OSXVST3").getChildFile ("Good.so").exists()) << c.name;
        }

        EXPECT_EQ (changesOutside(), "") << c.name;

        // Removes each top-level entry in both format folders, including planted links, so the
        // next case starts from empty folders.
        for (auto& folder : { defaultFolderOf ("OSXVST"), defaultFolderOf ("OSXVST3") })
            for (auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                child.deleteFile();

        packagesFolder().deleteRecursively();
        packagesFolder().createDirectory();
    }
}
