// Installs of packages that the package builder makes at test time, from the packages folder.

#include <sys/mount.h>
#include <sys/stat.h>

#include "installer/InstallTransaction.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "tests/PackageFixture.h"
#include "tests/installer/InstallerFixture.h"

namespace
{
// Messages of installs that were undone start with this prefix; the tests join it with the
// expected cause, as in rolledBack + cancelledText, so each check also confirms that a rollback
// took place.
const juce::String rolledBack = InstallTransaction::rolledBackPrefix;
}

// Each test builds its packages at run time with the package builder and puts them straight into
// the packages folder, where install() picks them up. Results are then read back from the format
// folders, the machine-wide record and the volumes folder.
class InstallTransactionTest : public EngineTest, protected InstallerFolders
{
protected:
    void SetUp() override { configureFormats(); }

    /** Builds a package of VPLR into the packages folder. */
    juce::File addPackage (int revision, const std::vector<PackageFixture::SourceEntry>& source,
                           const std::vector<PackageItem>& items, PackageFault fault = PackageFault::none,
                           const juce::RSAKey& key = PackageFixture::signingKey())
    {
        // Each revision gets its own work folder, named for example "build-r57". Two builds in one
        // test therefore never share sources, and the folder is removed once the package has been
        // moved out.
        auto work = root.getFolder().getChildFile ("build-r" + juce::String (revision));
        auto built = PackageFixture::build (work, "VPLR", revision, source, items, fault, key);
        // Googletest's ASSERT macros need a function that returns void, so a builder failure is
        // only reported here and does not stop the test.
        EXPECT_NE (built, juce::File()) << "the package builder failed";

        // The package keeps the file name the builder gave it. Its parent is created on each call
        // because tests delete the packages folder between cases.
        auto stored = packagesFolder().getChildFile (built.getFileName());
        stored.getParentDirectory().createDirectory();
        built.moveFileTo (stored);
        work.deleteRecursively();
        return stored;
    }

    // An empty string means the install succeeded. Passing beta = true installs from the beta
    // channel instead of the released one.
    juce::String install (bool beta = false) { return EngineHarness::install (vplr, beta); }
    void uninstall() { EngineHarness::uninstall (vplr); }

    /** The service's answers as the engine already knows them, so no request is made. */
    void knowRevisions (int released, const juce::File& releasedPackage, int betaRevision = 55)
    {
        // Fills the engine's cached answers for both channels, stamped with the test clock's
        // present time. The released entry carries the digest of the local package file and an
        // address on the loopback at port 1. The beta entry has a revision only, with no digest or
        // address.
        engine->setOnline (true);
        auto now = clock.now->load();
        engine->getCaches().revision (vplr, Channel::released) = { released, fileDigest (releasedPackage),
                                                                   "https://127.0.0.1:1/r.dmg", now };
        engine->getCaches().revision (vplr, Channel::beta) = { betaRevision, "", "", now };
    }

    // Joins the relative paths under a folder with "|", so a whole folder compares as one string.
    // A folder holding only Plug.so gives "Plug.so", and an empty folder gives "".
    static juce::String tree (const juce::File& folder) { return listTree (folder).joinIntoString ("|"); }

    // Lists every entry of the product's record except Version as its tag name plus its filePath
    // relative to the temporary root. For example, a folder at <root>/usr/local/lib/vst3/Plug.vst3
    // becomes "Folder usr/local/lib/vst3/Plug.vst3". A record that does not parse gives an empty
    // list.
    juce::StringArray recordedPaths()
    {
        juce::StringArray paths;
        juce::String error;

        if (auto record = parseInstallRecord (machineInstallRecord (vplr), error))
            for (auto* child : record->getChildIterator())
                if (! child->hasTagName ("Version"))
                    paths.add (child->getTagName() + " "
                               + child->getStringAttribute ("filePath")
                                     .fromFirstOccurrenceOf (root.getFolder().getFullPathName() + "/", false, false));

        return paths;
    }

    // The default folders of the three formats that the tests place into and compare.
    const juce::File vst = defaultFolderOf ("OSXVST");
    const juce::File vst3 = defaultFolderOf ("OSXVST3");
    const juce::File au = defaultFolderOf ("OSXAU");

    // A VST3 bundle with an executable binary, a resource, and "current", which the fourth field
    // makes a symbolic link to "x86_64-linux". The first test checks that the link survives the
    // copy.
    const std::vector<PackageFixture::SourceEntry> bundle = {
        { "Plug.vst3/Contents/x86_64-linux/Plug.so", "binary", true },
        { "Plug.vst3/Contents/Resources/preset.xml", "<preset/>" },
        { "Plug.vst3/Contents/current", "", false, "x86_64-linux" },
    };
};

// A targetbase that lists two formats, "OSXVST,OSXVST3", makes one complete copy of the item in
// each folder and one Folder entry per copy in the record.
TEST_F (InstallTransactionTest, EveryTokenOfTargetBaseGetsItsOwnVerifiedCopy)
{
    addPackage (57, bundle, { { true, "Plug.vst3", "OSXVST,OSXVST3" } });

    EXPECT_EQ (install(), "");
    EXPECT_TRUE (engine->lastJobSucceeded());

    for (auto& base : { vst, vst3 })
    {
        EXPECT_EQ (listTree (base),
                   juce::StringArray ({ "Plug.vst3", "Plug.vst3/Contents", "Plug.vst3/Contents/Resources",
                                        "Plug.vst3/Contents/Resources/preset.xml", "Plug.vst3/Contents/current",
                                        "Plug.vst3/Contents/x86_64-linux", "Plug.vst3/Contents/x86_64-linux/Plug.so" }))
            << base.getFullPathName();
        EXPECT_TRUE (base.getChildFile ("Plug.vst3/Contents/current").isSymbolicLink());
    }

    EXPECT_EQ (readInstalledRevision (vplr), 57);
    EXPECT_EQ (recordedPaths(),
               juce::StringArray ({ "Folder usr/local/lib/vst/Plug.vst3", "Folder usr/local/lib/vst3/Plug.vst3" }));

    // Progress for the install starts at 0.01 and never falls. It ends with two reports of 1.0,
    // and there are at least four reports in all.
    auto reports = listener.reportsFor (JobKind::install);
    ASSERT_GE (reports.size(), 4u);
    EXPECT_EQ (reports.front(), 0.01f);
    EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()));
    EXPECT_EQ (std::vector<float> (reports.end() - 2, reports.end()), (std::vector<float> { 1.0f, 1.0f }));

    // The volume is gone again.
    EXPECT_EQ (listTree (root.folders().volumesFolder), juce::StringArray());
}

// Each case installs one item and compares the three trees. Tokens of targetbase are matched
// exactly: " OSXVST3" with its leading blank and the lower-case "osxvst3" match no base. A
// sub-folder of a single blank is ignored for a folder item, but for a file item it becomes a
// folder named " ".
TEST_F (InstallTransactionTest, WhereItemsGo)
{
    struct Case
    {
        const char* name;
        PackageItem item;
        const char* vstTree;
        const char* vst3Tree;
        const char* auTree;
    };

    const std::vector<PackageFixture::SourceEntry> source = { { "Plug.so", "binary", true },
                                                              { "Dir/inner.txt", "inner" } };

    const Case cases[] = {
        { "a blank after the comma matches no base", { false, "Plug.so", "OSXVST, OSXVST3" }, "Plug.so", "", "" },
        { "a folder's single-blank sub-folder is none", { true, "Dir", "OSXAU", " " }, "", "", "Dir|Dir/inner.txt" },
        { "a file's single-blank sub-folder is a folder", { false, "Plug.so", "OSXAU", " " }, "", "", " | /Plug.so" },
        { "sub-folders below the base",
          { false, "Plug.so", "OSXVST3", "MistFold/Effects" },
          "",
          "MistFold|MistFold/Effects|MistFold/Effects/Plug.so",
          "" },
        { "unknown and disabled bases are skipped",
          { false, "Plug.so", "OSXVST2,osxvst3,OSXRTAS,OSXVST" },
          "Plug.so",
          "",
          "" },
    };

    // With RTAS switched off in the settings, the OSXRTAS token of the last case is skipped like
    // the unknown OSXVST2. Only OSXVST receives Plug.so.
    setSetting (Settings::Keys::rtasInstall, "0");

    for (auto& c : cases)
    {
        // Every case installs revision 57 afresh. Uninstalling and deleting the packages folder
        // afterwards lets the next case start from empty folders and no record.
        addPackage (57, source, { c.item });
        EXPECT_EQ (install(), "") << c.name;

        EXPECT_EQ (tree (vst), c.vstTree) << c.name;
        EXPECT_EQ (tree (vst3), c.vst3Tree) << c.name;
        EXPECT_EQ (tree (au), c.auTree) << c.name;
        EXPECT_EQ (tree (defaultFolderOf ("OSXRTAS")), "") << c.name;

        uninstall();
        EXPECT_EQ (tree (vst) + tree (vst3) + tree (au), "") << c.name;
        packagesFolder().deleteRecursively();
    }
}

// Another product's record claims vst3/Plug.vst3. Any install whose destination is that item, or
// lies inside it, is refused, and the message names the conflicting path and the owner's display
// name.
TEST_F (InstallTransactionTest, AnItemAnotherProductsRecordListsIsNeverReplaced)
{
    // Another product installed a plug-in of the same name into the VST3 folder.
    const int other = 2; // "HZEQ", Hazefield EQ
    const auto othersPlug = vst3.getChildFile ("Plug.vst3");
    makeFile (othersPlug.getChildFile ("Contents/x86_64-linux/Plug.so"), "the other's");
    // The other product's record lists its Plug.vst3 as a folder under the VST3 base. The record
    // text and the folder tree are kept so the test can show that neither changes.
    ASSERT_TRUE (writeInstallRecord (other, "30", { { vst3.getFullPathName(), othersPlug.getFullPathName(), true } }));
    const auto othersRecord = machineInstallRecord (other).loadFileAsString();
    const auto othersTree = tree (vst3);

    // Plug.so is added at the top level of the source so the second case has a file to place
    // inside the other product's bundle.
    auto source = bundle;
    source.push_back ({ "Plug.so", "binary", true });

    struct Case
    {
        const char* name;
        PackageItem item;
        juce::File conflicting;
    };

    // The first case also targets OSXVST, yet the VST folder stays empty. The conflict stops the
    // whole install before any item is placed.
    const Case cases[] = {
        { "the same item", { true, "Plug.vst3", "OSXVST,OSXVST3" }, othersPlug },
        { "a file inside the other's folder",
          { false, "Plug.so", "OSXVST3", "Plug.vst3/Contents" },
          othersPlug.getChildFile ("Contents/Plug.so") },
    };

    for (auto& c : cases)
    {
        addPackage (57, source, { c.item });

        EXPECT_EQ (install(), juce::String (InstallTransaction::ownedByAnotherText) + c.conflicting.getFullPathName()
                                  + "\nbelongs to " + ProductTable::getRow (other).displayName
                                  + ". Nothing was changed.")
            << c.name;

        // Nothing changed: not the other's files or record, not even the folder beside them.
        EXPECT_EQ (tree (vst3), othersTree) << c.name;
        EXPECT_EQ (tree (vst), "") << c.name;
        EXPECT_EQ (machineInstallRecord (other).loadFileAsString(), othersRecord) << c.name;
        EXPECT_FALSE (machineInstallRecord (vplr).exists()) << c.name;
        packagesFolder().deleteRecursively();
    }

    // The same name in another format's folder belongs to nobody else, and an update of the
    // product replaces its own item.
    for (int revision : { 57, 58 })
    {
        // Placed only in the VST folder, where the name is nobody else's. Revision 58 then
        // replaces the product's own r57 copy there.
        addPackage (revision, source, { { true, "Plug.vst3", "OSXVST" } });
        EXPECT_EQ (install(), "") << revision;
        EXPECT_EQ (readInstalledRevision (vplr), revision);
    }

    EXPECT_EQ (tree (vst3), othersTree);
    EXPECT_EQ (machineInstallRecord (other).loadFileAsString(), othersRecord);
}

// cafe and uber are the composed forms of their names. The decomposed "Cafe" followed by a
// combining accent is the twin that the third case pairs with cafe.
TEST_F (InstallTransactionTest, NamesMatchAcrossUnicodeFormsAndCaseTwinsAreRefused)
{
    // The volume is HFS+: it gives names back decomposed, and renames one of two names that
    // differ only in case.
    const juce::String cafe (juce::CharPointer_UTF8 ("Caf\xc3\xa9")), uber (juce::CharPointer_UTF8 ("\xc3\x9c"
                                                                                                    "ber"));

    struct Case
    {
        const char* name;
        std::vector<PackageFixture::SourceEntry> source;
        std::vector<PackageItem> items;
        juce::String message, vst3Tree, recorded;
    };

    const Case cases[] = {
        { "a composed name over the volume's decomposed one is placed as the description writes it",
          { { cafe + ".vst3/Contents/x86_64-linux/Plug.so", "binary", true }, { uber + "/Plug.clap", "clap" } },
          { { true, cafe + ".vst3", "OSXVST3" }, { false, uber + "/Plug.clap", "OSXVST3" } },
          "",
          cafe + ".vst3|" + cafe + ".vst3/Contents|" + cafe + ".vst3/Contents/x86_64-linux|" + cafe
              + ".vst3/Contents/x86_64-linux/Plug.so|" + uber + "|" + uber + "/Plug.clap",
          "Folder usr/local/lib/vst3/" + cafe + ".vst3|File usr/local/lib/vst3/" + uber + "/Plug.clap" },
        { "names in two cases are refused before any change",
          { { "Foo.vst3/Plug.so", "a" }, { "foo.vst3/Plug.so", "b" } },
          { { true, "Foo.vst3", "OSXVST3" }, { true, "foo.vst3", "OSXVST3" } },
          juce::String (InstallTransaction::twinNamesText) + "\"Foo.vst3\"\n\"foo.vst3\"\nNothing was changed.",
          "",
          "" },
        { "names in two Unicode forms are refused before any change",
          { { cafe + ".so", "a" }, { juce::String (juce::CharPointer_UTF8 ("Cafe\xcc\x81.so")), "b" } },
          { { false, cafe + ".so", "OSXVST3" },
            { false, juce::String (juce::CharPointer_UTF8 ("Cafe\xcc\x81.so")), "OSXVST3" } },
          juce::String (InstallTransaction::twinNamesText) + (cafe + ".so").quoted() + "\n"
              + juce::String (juce::CharPointer_UTF8 ("Cafe\xcc\x81.so")).quoted() + "\nNothing was changed.",
          "",
          "" },
    };

    for (auto& c : cases)
    {
        // Cases that expect a refusal build with PackageFault::twinNames; the accepted case builds
        // a normal package.
        addPackage (57, c.source, c.items, c.message.isEmpty() ? PackageFault::none : PackageFault::twinNames);

        EXPECT_EQ (install(), c.message) << c.name;
        EXPECT_EQ (tree (vst3), c.vst3Tree) << c.name;
        EXPECT_EQ (recordedPaths().joinIntoString ("|"), c.recorded) << c.name;
        EXPECT_EQ (tree (vst) + tree (au), "") << c.name;
        EXPECT_EQ (listTree (root.folders().volumesFolder), juce::StringArray()) << c.name;
        // A record exists only after a successful install. Refused twins leave no record and no
        // files.
        EXPECT_EQ (machineInstallRecord (vplr).exists(), c.message.isEmpty()) << c.name;

        uninstall();
        packagesFolder().deleteRecursively();
    }
}

// Items for switched-off formats are neither copied nor written into the record. When no item is
// left, the install still succeeds and writes no record file at all.
TEST_F (InstallTransactionTest, DisabledFormatsAreNeitherCopiedNorRecorded)
{
    addPackage (57, bundle, { { true, "Plug.vst3", "OSXVST3" }, { true, "Plug.vst3", "OSXVST" } });
    setSetting (Settings::Keys::vst3Install, "0");

    EXPECT_EQ (install(), "");
    EXPECT_EQ (tree (vst3), "");
    EXPECT_EQ (recordedPaths(), juce::StringArray ({ "Folder usr/local/lib/vst/Plug.vst3" }));

    // With every item switched off the install succeeds and records nothing.
    uninstall();
    setSetting (Settings::Keys::vstInstall, "0");
    EXPECT_EQ (install(), "");
    EXPECT_TRUE (engine->lastJobSucceeded());
    EXPECT_EQ (tree (vst) + tree (vst3), "");
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
}

TEST_F (InstallTransactionTest, CopiesKeepPermissionsAndReplaceWhatWasThere)
{
    // A file that is not in the package inside an existing bundle, and an older Plug.so, stand at
    // the destinations. The folder item replaces the bundle as a whole, so old-file goes away,
    // while the file item overwrites Plug.so with "binary".
    auto stale = makeFile (vst3.getChildFile ("Plug.vst3/Contents/old-file"));
    auto oldFile = makeFile (vst.getChildFile ("Plug.so"), "old");
    addPackage (57, { { "Plug.so", "binary", true }, { "Plug.vst3/Contents/x86_64-linux/Plug.so", "b", true } },
                { { false, "Plug.so", "OSXVST" }, { true, "Plug.vst3", "OSXVST3" } });

    EXPECT_EQ (install(), "");
    EXPECT_FALSE (stale.exists());
    EXPECT_EQ (oldFile.loadFileAsString(), "binary");

    for (auto& file : { oldFile, vst3.getChildFile ("Plug.vst3/Contents/x86_64-linux/Plug.so") })
    {
        struct stat info;
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        // The mask 07777 also keeps the setuid, setgid and sticky bits, so the comparison fails if
        // any of them were set. The third field of each source entry asked for an executable file.
        EXPECT_EQ (info.st_mode & 07777, 0755u) << file.getFullPathName();
    }
}

// Each case stages an earlier revision 3 whose files lie at the very destinations of the update,
// then installs a package whose digests cannot match. The update must be rolled back leaving
// trees, contents and record exactly as before.
TEST_F (InstallTransactionTest, FailedVerificationLeavesThePreviousRevisionAsItWas)
{
    struct Case
    {
        const char* name;
        std::vector<PackageFixture::SourceEntry> source;
        std::vector<PackageItem> items;
        PackageFault fault;
        juce::String messageStart;
    };

    const Case cases[] = {
        { "a digest over hidden files, which the copy leaves out",
          { { "Plug.vst3/Contents/Plug.so", "b" }, { "Plug.vst3/Contents/.DS_Store", "hidden" } },
          { { true, "Plug.vst3", "OSXVST3", {}, true } },
          PackageFault::none,
          "File validation failed (2)\n" },
        { "a folder digest that does not match",
          { { "Plug.vst3/Contents/Plug.so", "b" } },
          { { true, "Plug.vst3", "OSXVST3" } },
          PackageFault::wrongDigest,
          "File validation failed (2)\n" },
        { "a file digest that does not match",
          { { "Plug.so", "b" } },
          { { false, "Plug.so", "OSXVST" } },
          PackageFault::wrongDigest,
          "File validation failed (2)\n" },
        { "many digests that do not match, digested side by side: the first item is named",
          { { "A.so", "a" }, { "Plug.vst3/Contents/Plug.so", "b" }, { "C.so", "c" }, { "D.so", "d" }, { "E.so", "e" } },
          { { false, "A.so", "OSXVST" },
            { true, "Plug.vst3", "OSXVST3" },
            { false, "C.so", "OSXVST" },
            { false, "D.so", "OSXVST" },
            { false, "E.so", "OSXVST" } },
          PackageFault::wrongDigest,
          "File validation failed (2)\n" + vst.getChildFile ("A.so").getFullPathName() + "\n" },
    };

    for (auto& c : cases)
    {
        // An earlier installation, at the very destinations of the update among others.
        auto earlier = makeFile (au.getChildFile ("Earlier.component"), "r3");
        auto earlierPlug = makeFile (vst.getChildFile ("Plug.so"), "r3 plug");
        makeFile (vst3.getChildFile ("Plug.vst3/Contents/Plug.so"), "r3 bundle");
        writeRecord (
            machineInstallRecord (vplr), "3",
            { RecordedItem { au.getFullPathName(), earlier.getFullPathName(), false },
              RecordedItem { vst.getFullPathName(), earlierPlug.getFullPathName(), false },
              RecordedItem { vst3.getFullPathName(), vst3.getChildFile ("Plug.vst3").getFullPathName(), true } });
        const auto before = tree (vst) + tree (vst3) + tree (au);
        const auto recordBefore = machineInstallRecord (vplr).loadFileAsString();

        addPackage (57, c.source, c.items, c.fault);
        auto message = install();

        EXPECT_FALSE (engine->lastJobSucceeded()) << c.name;
        // The message starts with the rollback prefix and the cause. In the case with five failing
        // items, the next line names A.so, the first item in the description.
        EXPECT_TRUE (message.startsWith (rolledBack + c.messageStart)) << c.name << "\n" << message;
        EXPECT_EQ (tree (vst) + tree (vst3) + tree (au), before) << c.name;
        EXPECT_EQ (vst3.getChildFile ("Plug.vst3/Contents/Plug.so").loadFileAsString(), "r3 bundle") << c.name;
        EXPECT_EQ (earlierPlug.loadFileAsString(), "r3 plug") << c.name;
        EXPECT_EQ (machineInstallRecord (vplr).loadFileAsString(), recordBefore) << c.name;

        // Clears the packages and every child of the three format folders so the next case stages
        // from scratch. The record is left, because writeRecord replaces it at the start of the
        // next case.
        packagesFolder().deleteRecursively();
        for (auto* folder : { &vst, &vst3, &au })
            for (auto& child : folder->findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                child.deleteRecursively();
    }

    // A valid package installed after the failures leaves a record with only its own item. The r3
    // entries still listed in the record are gone, because the record is replaced as a whole.
    addPackage (58, bundle, { { true, "Plug.vst3", "OSXVST" } });
    EXPECT_EQ (install(), "");
    EXPECT_EQ (recordedPaths(), juce::StringArray ({ "Folder usr/local/lib/vst/Plug.vst3" }));
}

// Cancelling while an item is being copied does not cut the copy short. The transaction then rolls
// everything back, leaving both folders empty, no record and no volume.
TEST_F (InstallTransactionTest, CancelDuringACopyLetsItFinishThenPlacesNothing)
{
    addPackage (57, bundle, { { true, "Plug.vst3", "OSXVST" }, { true, "Plug.vst3", "OSXVST3" } });

    // The first item's progress comes after its copy has ended.
    listener.onReport = [this] (JobKind kind, float progress)
    {
        // Reports strictly between 0.41 and 0.95 fall after the first item and before the end.
        // signalThreadShouldExit asks the engine's thread to stop at that point.
        if (kind == JobKind::install && progress > 0.41f && progress < 0.95f)
            engine->signalThreadShouldExit();
    };

    auto message = install();
    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_EQ (message, rolledBack + InstallTransaction::cancelledText);
    EXPECT_EQ (tree (vst) + tree (vst3), "");
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
    EXPECT_EQ (listTree (root.folders().volumesFolder), juce::StringArray());
}

TEST_F (InstallTransactionTest, AFormatFolderWithoutRoomSaysSoAndChangesNothing)
{
    // The VST3 folder becomes a small file system in the test's private mount namespace (the
    // test wrapper makes one for every test, as root or in a user namespace): too few bytes for
    // the items, which the check before staging finds, or too few files, which the copy meets.
    addPackage (57,
                { { "Plug.vst3/Contents/Plug.so", juce::String::repeatedString ("x", 512 * 1024) },
                  { "Plug.vst3/Contents/Resources/a.txt", "a" },
                  { "Plug.vst3/Contents/Resources/b.txt", "b" } },
                { { true, "Plug.vst3", "OSXVST3" } });
    // The copy's source is the unpacked volume under the volumes folder. The second case's message
    // names this path and the destination bundle.
    const auto folder = vst3.getFullPathName();
    const auto source = root.folders().volumesFolder.getChildFile ("VPLR/Plug.vst3").getFullPathName();

    struct Case
    {
        const char* options;
        juce::String message;
    };

    // The binary alone is 512 * 1024 bytes, so a 256 KB tmpfs fails the size check before anything
    // is staged. A 4 MB tmpfs with only four inodes has room for the bytes but not for the files,
    // so the copy itself fails with "No space left on device".
    const Case cases[] = {
        { "size=256k", rolledBack + "No space left on device in " + folder
                           + ": 512 KB needed for the package's items, 256 KB free." },
        { "size=4m,nr_inodes=4", rolledBack + "Could not copy file\n" + source + " to " + folder
                                     + "/Plug.vst3\nNo space left on device in " + folder + "." },
    };

    for (auto& c : cases)
    {
        ASSERT_EQ (::mount ("tmpfs", folder.toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                            (juce::String (c.options) + ",mode=0755").toRawUTF8()),
                   0)
            << "a tmpfs could not be mounted: " << strerror (errno);

        const auto message = install();
        // The tree is read before unmounting, because after the tmpfs is detached the path shows
        // the empty folder beneath it again.
        const auto left = tree (vst3);
        ::umount2 (folder.toRawUTF8(), MNT_DETACH);

        EXPECT_FALSE (engine->lastJobSucceeded()) << c.options;
        EXPECT_EQ (message, c.message) << c.options;
        EXPECT_EQ (left, "") << c.options;
        EXPECT_FALSE (machineInstallRecord (vplr).exists()) << c.options;
    }
}

TEST_F (InstallTransactionTest, ReleaseAndBetaChooseDifferentPackages)
{
    // Three revisions of Plug.so lie side by side. With the released revision known as 57 and the
    // beta one as 55, the released install takes r57 and the beta install takes r60. r50 is never
    // chosen.
    auto released = addPackage (57, { { "Plug.so", "r57" } }, { { false, "Plug.so", "OSXVST" } });
    addPackage (60, { { "Plug.so", "r60" } }, { { false, "Plug.so", "OSXVST" } });
    addPackage (50, { { "Plug.so", "r50" } }, { { false, "Plug.so", "OSXVST" } });

    struct Case
    {
        bool beta;
        const char* content;
        int revision;
    };

    for (auto c : { Case { false, "r57", 57 }, Case { true, "r60", 60 } })
    {
        // The cached answers are set anew before each install and each uninstall follows it, so
        // both channels start from nothing installed.
        knowRevisions (57, released);
        EXPECT_EQ (install (c.beta), "") << c.beta;
        EXPECT_EQ (vst.getChildFile ("Plug.so").loadFileAsString(), c.content) << c.beta;
        EXPECT_EQ (readInstalledRevision (vplr), c.revision) << c.beta;
        uninstall();
    }

    // Nothing newer than what is installed.
    knowRevisions (57, released);
    // The first install places r57. The second finds no revision newer than the installed 57,
    // fails with noPackageText and an explanation, and leaves r57 and its record in place.
    EXPECT_EQ (install(), "");
    EXPECT_EQ (install(), juce::String (InstallTransaction::noPackageText)
                              + "\nThe service offers no revision newer than the installed r57.");
    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_EQ (readInstalledRevision (vplr), 57);
}

TEST_F (InstallTransactionTest, APackageThatCannotBeUnpackedSaysWhyAndChangesNothing)
{
    // The volumes folder becomes a small file system in the test's private mount namespace, as
    // for the format folders above; 7-Zip goes missing with a PATH that does not hold it.
    const auto package = addPackage (57,
                                     { { "Plug.vst3/Contents/Plug.so", juce::String::repeatedString ("x", 512 * 1024) },
                                       { "Plug.vst3/Contents/Resources/a.txt", "a" } },
                                     { { true, "Plug.vst3", "OSXVST3" } });
    // PATH is pointed at this empty folder to make 7zz unreachable. The volumes folder is created
    // so the tmpfs cases have a mount point.
    const auto volumes = root.folders().volumesFolder;
    const auto emptyFolder = root.getFolder().getChildFile ("no-tools");
    ASSERT_TRUE (emptyFolder.createDirectory());
    volumes.createDirectory();

    struct Case
    {
        const char* name;
        const char* volumesOptions; // a tmpfs on the volumes folder when set
        bool without7zz;
        juce::String cause; // the line after the first
    };

    const Case cases[] = {
        { "7-Zip is not installed", nullptr, true,
          "7-Zip (7zz) is not installed; the Debian package \"7zip\" provides it." },
        { "the volume does not fit", "size=256k", false,
          "No space left on device in " + volumes.getFullPathName() + ": 512 KB needed for the unpacked image, "
              + "256 KB free." },
        { "7-Zip runs out of files", "size=4m,nr_inodes=3", false,
          "7-Zip could not unpack " + package.getFullPathName() + ": No space left on device in "
              + volumes.getFullPathName() + "." },
    };

    for (auto& c : cases)
    {
        if (c.volumesOptions != nullptr)
        {
            ASSERT_EQ (::mount ("tmpfs", volumes.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                                (juce::String (c.volumesOptions) + ",mode=0755").toRawUTF8()),
                       0)
                << "a tmpfs could not be mounted: " << strerror (errno);
        }

        // The caller's PATH is saved and put back right after the install, so later cases and
        // tests find their tools again.
        const juce::String path (std::getenv ("PATH"));

        if (c.without7zz)
            ::setenv ("PATH", emptyFolder.getFullPathName().toRawUTF8(), 1);

        const auto message = install();
        ::setenv ("PATH", path.toRawUTF8(), 1);
        // Read before unmounting, for the same reason as in the test above: detaching the tmpfs
        // would hide whatever 7-Zip left there.
        const auto leftInVolumes = tree (volumes);

        if (c.volumesOptions != nullptr)
            ::umount2 (volumes.getFullPathName().toRawUTF8(), MNT_DETACH);

        EXPECT_FALSE (engine->lastJobSucceeded()) << c.name;
        EXPECT_EQ (message, InstallTransaction::notLoadableText + c.cause) << c.name;
        EXPECT_EQ (leftInVolumes, "") << c.name;
        EXPECT_EQ (tree (vst3), "") << c.name;
        EXPECT_FALSE (machineInstallRecord (vplr).exists()) << c.name;
        // A package that cannot be unpacked stays in the packages folder rather than being
        // deleted.
        EXPECT_TRUE (package.existsAsFile()) << c.name;
    }
}

// Packages whose image or description cannot be used. Each case stages revision 3 first and shows
// that nothing is placed, the volume is removed, and the revision 3 record and file stay.
TEST_F (InstallTransactionTest, DescriptionsThatCannotBeInstalled)
{
    struct Case
    {
        const char* name;
        PackageFault fault;
        const char* description; // replaces the generated one when set
        const char* message;     // the whole text, or its start when it ends in "*"
    };

    const Case cases[] = {
        { "not a disk image", PackageFault::notADiskImage, nullptr,
          "Installation failed! (4) rolling it back. Could not load package file\n7-Zip could not read *" },
        { "another volume name", PackageFault::wrongVolumeName, nullptr,
          "Installation failed! (4) rolling it back. Could not load package file\nThe image holds the volume *" },
        { "no XML", PackageFault::unparsableDescription, nullptr,
          "Installation failed! (1) rolling it back.\nNo package file found\n*" },
        { "another root element", PackageFault::none, "<Files><File name=\"Plug.so\" targetbase=\"OSXVST\"/></Files>",
          InstallTransaction::malformedText },
    };

    for (auto& c : cases)
    {
        auto earlier = makeFile (au.getChildFile ("Earlier.component"));
        writeRecord (machineInstallRecord (vplr), "3", { { au.getFullPathName(), earlier.getFullPathName(), false } });

        // Built by hand rather than through addPackage, so the builder can be given a fault or a
        // replacement description text. The result is written straight to a fixed name in the
        // packages folder.
        auto work = root.getFolder().getChildFile ("work");
        PackageFixture::writeSource (work.getChildFile ("source"), { { "Plug.so", "b" } });
        PackageBuilder builder ("VPLR", 57, PackageFixture::signingKey());
        builder.addItem ({ false, "Plug.so", "OSXVST" });
        builder.setFault (c.fault);

        if (c.description != nullptr)
            builder.setDescriptionText (c.description);

        auto package = packagesFolder().getChildFile ("VPLR-package-r57.dmg");
        packagesFolder().createDirectory();
        ASSERT_TRUE (builder.build (work.getChildFile ("source"), package).wasOk()) << c.name;

        auto message = install();
        juce::String expected (c.message);

        EXPECT_FALSE (engine->lastJobSucceeded()) << c.name;

        // A trailing "*" marks a prefix: "...could not read *" is compared as "...could not read
        // ". The malformedText case has no star and is checked with startsWith too.
        if (expected.endsWithChar ('*'))
            EXPECT_TRUE (message.startsWith (expected.dropLastCharacters (1))) << c.name << "\n" << message;
        else
            EXPECT_TRUE (message.startsWith (expected)) << c.name << "\n" << message;

        EXPECT_EQ (tree (vst), "") << c.name;
        EXPECT_EQ (listTree (root.folders().volumesFolder), juce::StringArray()) << c.name;

        // Nothing was placed, so the earlier installation stays with its record.
        EXPECT_TRUE (earlier.existsAsFile()) << c.name;
        EXPECT_EQ (readInstalledRevision (vplr), 3) << c.name;

        work.deleteRecursively();
        packagesFolder().deleteRecursively();
    }
}

// The record cannot be written, so the install fails after its items were placed. The rollback
// prefix and an empty VST folder show that the placed bundle was removed again.
TEST_F (InstallTransactionTest, FailedRecordWriteFailsTheInstall)
{
    addPackage (57, bundle, { { true, "Plug.vst3", "OSXVST" } });

    // A folder that holds something, where the record should be: no file can replace it.
    makeFile (machineInstallRecord (vplr).getChildFile ("in the way"));

    auto message = install();
    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_TRUE (message.startsWith (rolledBack + "Could not write the installation record\n")) << message;
    EXPECT_EQ (tree (vst), "");
}

//==============================================================================
/** The private half of the key pair whose public half this build checks packages with: the
    stand-in company's, unless the build was given another public key and MFM_BUILD_SIGNING_KEY
    names a key file with its private half (scripts/check-release-key.sh builds so). */
static juce::RSAKey buildsSigningKey()
{
    // Without MFM_BUILD_SIGNING_KEY the fixture's key signs. With it, the private key is read from
    // the file the variable names.
    auto keyFile = juce::SystemStats::getEnvironmentVariable ("MFM_BUILD_SIGNING_KEY", {});
    return keyFile.isEmpty() ? PackageFixture::signingKey() : PackageBuilder::readSigningKey (juce::File (keyFile));
}

/** A key of another pair: the stand-in company's for a build with its own key, else a new one. */
static juce::RSAKey anotherSigningKey()
{
    // When the build uses its own key, the fixture's key is the wrong one. Otherwise a fresh
    // 1024-bit pair is made and its private half returned.
    if (juce::SystemStats::getEnvironmentVariable ("MFM_BUILD_SIGNING_KEY", {}).isNotEmpty())
        return PackageFixture::signingKey();

    juce::RSAKey publicKey, privateKey;
    juce::RSAKey::createKeyPair (publicKey, privateKey, 1024);
    return privateKey;
}

TEST_F (InstallTransactionTest, OnlyPackagesSignedForTheKeyThisBuildChecksWithInstall)
{
    // Both keys must be usable and differ, or the refusal below would prove nothing.
    const auto buildsKey = buildsSigningKey(), otherKey = anotherSigningKey();
    ASSERT_TRUE (buildsKey.isValid());
    ASSERT_TRUE (otherKey.isValid());
    ASSERT_NE (buildsKey, otherKey);

    // A package signed with the wrong key fails validation after rollback. Nothing is placed and
    // no record is written, so the installed revision reads 0.
    addPackage (57, bundle, { { true, "Plug.vst3", "OSXVST3" } }, PackageFault::none, otherKey);
    auto refused = install();
    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_TRUE (refused.startsWith (rolledBack + "File validation failed")) << refused;
    EXPECT_EQ (tree (vst3), "");
    EXPECT_EQ (readInstalledRevision (vplr), 0);
    // Cleared so the next install finds only the correctly signed r58 package.
    packagesFolder().deleteRecursively();

    addPackage (58, bundle, { { true, "Plug.vst3", "OSXVST3" } }, PackageFault::none, buildsKey);
    EXPECT_EQ (install(), "");
    EXPECT_TRUE (engine->lastJobSucceeded());
    EXPECT_EQ (readInstalledRevision (vplr), 58);
    EXPECT_EQ (vst3.getChildFile ("Plug.vst3/Contents/x86_64-linux/Plug.so").loadFileAsString(), "binary");
}
