/*
 * Tests findLocalPackage, which walks the packages folder, including sub-folders, for disk images
 * named code, "-package-r", digits and ".dmg", and picks one by revision. In release mode it takes
 * exactly the revision the service released. In beta mode, or offline, it takes the highest.
 * Packages are plain files written through addPackage, and knowReleasedRevision seeds the engine's
 * revision cache so no request is made. The ignored names in the first test share the folder with
 * the real ones, so every row must skip them.
 */
#include "installer/LocalPackages.h"
#include "service/ServiceAddresses.h"
#include "settings/SettingsStore.h"
#include "tests/engine/EngineFixture.h"

#include <unistd.h>

namespace
{
constexpr int vplr = 0; // code "VPLR"
constexpr int dwpc = 1; // code "DWPC"
} // namespace

class LocalPackagesTest : public EngineTest
{
protected:
    // Creates the file and any sub-folders below packagesFolder(). Only the name and the place
    // count, not the content.
    juce::File addPackage (const juce::String& relativePath)
    {
        auto file = packagesFolder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("image");
        return file;
    }

    /** The service's released revision as the engine already knows it, so no request is made. */
    void knowReleasedRevision (int revision)
    {
        engine->setOnline (true);
        // The cache entry is stamped with the fixture clock's current time.
        engine->getCaches().revision (vplr, Channel::released) = { revision, "c", "u", clock.now->load() };
    }
};

TEST_F (LocalPackagesTest, ReleaseModeTakesExactlyTheReleasedRevisionAndBetaModeTheNewest)
{
    struct Case
    {
        int releasedRevision; // 0: the service names none
        bool beta;
        const char* expectedFile;
        int expectedRevision;
    };

    // With 57 released in release mode, the test expects r57 although r60 exists. Beta mode
    // expects r60 from the sub-folder, so the walk descends. With 58 released, the test expects an
    // empty path and revision 0: only a ".dmg.part" names r58, and release mode takes no other
    // revision.
    const Case cases[] = {
        { 57, false, "VPLR-package-r57.dmg", 57 },
        { 57, true, "sub/VPLR-package-r60.dmg", 60 },
        { 0, false, "sub/VPLR-package-r60.dmg", 60 },
        { 0, true, "sub/VPLR-package-r60.dmg", 60 },
        { 58, false, "", 0 },
    };

    addPackage ("VPLR-package-r50.dmg");
    addPackage ("VPLR-package-r57.dmg");
    addPackage ("sub/VPLR-package-r60.dmg");
    addPackage ("DWPC-package-r99.dmg");       // another product
    addPackage ("VPLR-package-r.dmg");         // no digits
    addPackage ("vplr-package-r70.dmg");       // the code is case-sensitive
    addPackage ("VPLR-package-r80.txt");       // not an image
    addPackage ("VPLR-packagefile-r90.dmg");   // no "package-r" in the name
    addPackage ("VPLR-package-r58x.dmg.part"); // not an image

    for (auto& c : cases)
    {
        if (c.releasedRevision > 0)
            knowReleasedRevision (c.releasedRevision);
        else
            engine->setOnline (false);

        // Starts at -1 so that the last row shows the revision is written as 0 even when nothing
        // is found.
        int revision = -1;
        auto path = findLocalPackage (*engine, vplr, c.beta, revision);

        auto expected = juce::String (c.expectedFile).isEmpty()
                            ? juce::String()
                            : packagesFolder().getChildFile (c.expectedFile).getFullPathName();
        EXPECT_EQ (path, expected) << c.releasedRevision << " " << c.beta;
        EXPECT_EQ (revision, c.expectedRevision) << c.releasedRevision << " " << c.beta;
    }
}

TEST_F (LocalPackagesTest, ExtensionInAnyCaseAndTheSettingsFolder)
{
    auto chosen = root.getFolder().getChildFile ("chosen packages");
    // Moves the packages folder by setting, and addPackage follows it. The upper-case ".DMG"
    // extension is still taken, with revision 12.
    setSetting (Settings::Keys::packagesFolder, folderSettingValue (chosen));
    addPackage ("DWPC-package-r12.DMG");

    int revision = 0;
    EXPECT_EQ (findLocalPackage (*engine, dwpc, true, revision),
               chosen.getChildFile ("DWPC-package-r12.DMG").getFullPathName());
    EXPECT_EQ (revision, 12);
}

TEST_F (LocalPackagesTest, NothingFoundGivesAnEmptyPathAndRevisionZero)
{
    // Starts non-zero to show that a miss resets it to 0. packageFileName produces the naming the
    // finder parses: code 0 with 57 gives "VPLR-package-r57.dmg".
    int revision = 5;
    EXPECT_EQ (findLocalPackage (*engine, vplr, true, revision), "");
    EXPECT_EQ (revision, 0);
    EXPECT_EQ (packageFileName (vplr, 57), "VPLR-package-r57.dmg");
}

TEST_F (LocalPackagesTest, LinksAreNeitherFollowedNorTakenAndACancelEndsTheWalk)
{
    // Two links to "." once made the walk endless.
    auto folder = packagesFolder();
    addPackage ("Sub/VPLR-package-r3.dmg");
    // Both links point at Sub itself, so following either would revisit Sub without end.
    for (auto* name : { "Sub/here", "Sub/again" })
        ASSERT_EQ (::symlink (".", folder.getChildFile (name).getFullPathName().toRawUTF8()), 0);
    auto elsewhere = root.getFolder().getChildFile ("elsewhere/VPLR-package-r9.dmg");
    elsewhere.getParentDirectory().createDirectory();
    elsewhere.replaceWithText ("image");
    // Links to an outside image and an outside folder both hold r9, higher than r3. In beta mode
    // the expected r3 shows that neither link is taken.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("VPLR-package-r9.dmg"), true));
    ASSERT_TRUE (elsewhere.getParentDirectory().createSymbolicLink (folder.getChildFile ("linked"), true));

    int revision = 0;
    EXPECT_EQ (findLocalPackage (*engine, vplr, true, revision),
               folder.getChildFile ("Sub/VPLR-package-r3.dmg").getFullPathName());
    EXPECT_EQ (revision, 3);

    // Once the engine thread is asked to exit, the same search gives an empty path and revision 0,
    // so the walk checks for the cancel.
    engine->signalThreadShouldExit();
    EXPECT_EQ (findLocalPackage (*engine, vplr, true, revision), "");
    EXPECT_EQ (revision, 0);
}
