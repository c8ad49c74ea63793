/*
 * Runs the uninstall job through the engine against install records written by hand, then checks
 * which files went, which stayed, the job's message, its progress reports and whether the record
 * remains. Each test builds files under the default VST and VST3 folders, under `outside` or under
 * the manager's own folders. It writes a record of entries, each a root, a path and a folder flag,
 * and calls uninstallJob. The cases cover duplicate and linked entries, unusable or foreign
 * records, entries that escape their root or name another product's items, cancelling, and items
 * that cannot be removed.
 */
#include "installer/PathSafety.h"
#include "installer/Uninstall.h"
#include "tests/installer/InstallerFixture.h"

class UninstallTest : public EngineTest, protected InstallerFolders
{
protected:
    // Formats are configured before each test body runs. The fields below are initialised at
    // construction, which comes earlier.
    void SetUp() override { configureFormats(); }

    const juce::File vst = defaultFolderOf ("OSXVST");
    const juce::File vst3 = defaultFolderOf ("OSXVST3");
    // This folder lies in the temporary root but is not a plug-in folder. Things placed here must
    // survive every uninstall.
    const juce::File outside = root.getFolder().getChildFile ("outside");

    static RecordedItem fileEntry (const juce::File& base, const juce::File& file)
    {
        // The third value is the folder flag; for example, the record entry { "/", path, false }
        // below builds one inline.
        return { base.getFullPathName(), file.getFullPathName(), false };
    }

    static RecordedItem folderEntry (const juce::File& base, const juce::File& folder)
    {
        return { base.getFullPathName(), folder.getFullPathName(), true };
    }

    juce::String uninstallJob()
    {
        // An empty result means the job reported no error.
        runJob (JobKind::uninstall);
        return engine->getLastError();
    }

    void runJob (JobKind kind)
    {
        engine->startJob (kind, juce::Array<juce::var> { vplr });
        // The job gets up to 60 seconds. An ASSERT in this helper only leaves the helper, so the
        // calling test goes on.
        ASSERT_TRUE (engine->waitForThreadToExit (60000));
    }
};

TEST_F (UninstallTest, RemovesWhatTheRecordListsThenTheRecord)
{
    auto plug = makeFile (vst.getChildFile ("MistFold/Effects/Plug.so"));
    auto keptBeside = makeFile (vst.getChildFile ("Other/keep.so"));
    auto bundle = vst3.getChildFile ("Plug.vst3");
    makeFile (bundle.getChildFile ("Contents/x86_64-linux/Plug.so"));
    makeFile (bundle.getChildFile ("Contents/.hidden"));
    auto direct = makeFile (vst.getChildFile ("Direct.so"));

    // A signature that is a link goes itself; its target stays.
    auto target = makeFile (outside.getChildFile ("signature"));
    auto signature = vst.getChildFile ("Sig/codesign.dsig");
    signature.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (signature, true));

    // The plug is listed twice; the second entry finds it already gone and must not make the job
    // fail.
    writeRecord (machineInstallRecord (vplr), "57",
                 { folderEntry (vst3, bundle), fileEntry (vst, plug), fileEntry (vst, plug), fileEntry (vst, direct),
                   fileEntry (vst, signature) });

    EXPECT_EQ (uninstallJob(), "");
    EXPECT_TRUE (engine->lastJobSucceeded());

    // The emptied folders went up to, but not including, the base folder.
    EXPECT_EQ (listTree (vst), juce::StringArray ({ "Other", "Other/keep.so" }));
    EXPECT_EQ (listTree (vst3), juce::StringArray());
    // Both base folders remain even though the VST3 one is now empty.
    EXPECT_TRUE (vst.isDirectory() && vst3.isDirectory());
    EXPECT_TRUE (keptBeside.existsAsFile() && target.existsAsFile());
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
    EXPECT_EQ (readInstalledRevision (vplr), 0);

    // One step per child of the record (the version included), the record itself counted once.
    EXPECT_EQ (listener.reportsFor (JobKind::uninstall),
               (std::vector<float> { 0.01f, 0.0f, 1.0f / 7, 2.0f / 7, 3.0f / 7, 4.0f / 7, 5.0f / 7, 1.0f, 1.0f }));
    EXPECT_EQ (*clock.pausedMilliseconds, 2000);
}

TEST_F (UninstallTest, CleanUpStopsAtAFolderThatStillHoldsAFile)
{
    auto plug = makeFile (vst.getChildFile ("A/B/C/Plug.so"));
    // keep.txt holds A in any case, independent of what happens to B.
    makeFile (vst.getChildFile ("A/keep.txt"));
    vst.getChildFile ("A/B/Empty").createDirectory();
    writeRecord (machineInstallRecord (vplr), "3", { fileEntry (vst, plug) });

    uninstallJob();
    // C went; B held only an empty folder, so its removal failed and the walk stopped at A.
    EXPECT_EQ (listTree (vst), juce::StringArray ({ "A", "A/B", "A/B/Empty", "A/keep.txt" }));
}

TEST_F (UninstallTest, RecordsThatCannotBeUsed)
{
    struct Case
    {
        const char* name;
        const char* content; // nullptr: no record at all
        const char* message;
        bool recordRemains;
    };

    // A message of "*" accepts any non-empty text. "another root" uses a root tag other than the
    // expected one; it yields no message, but the record is still removed and nothing it names is
    // touched.
    const Case cases[] = {
        { "no record", nullptr, "\ninstall file does not exist !", false },
        { "not XML", "<Files><Folder root=", "*", false },
        { "another root", "<Record><File root=\"ROOT\" filePath=\"ROOT/Plug.so\"/></Record>", "", false },
        { "a document type", "<!DOCTYPE Files [<!ENTITY x \"y\">]><Files/>", "*", false },
    };

    // The data folder is made once, so the "no record" case finds the folder but no file in it.
    root.folders().machineDataFolder.createDirectory();

    for (auto& c : cases)
    {
        // The file is remade in every round; it is expected to survive each one.
        auto plug = makeFile (vst.getChildFile ("Plug.so"));

        if (c.content != nullptr)
            machineInstallRecord (vplr).replaceWithText (
                juce::String (c.content).replace ("ROOT", vst.getFullPathName()));

        auto message = uninstallJob();

        if (juce::String (c.message) == "*")
            EXPECT_TRUE (message.isNotEmpty()) << c.name;
        else
            EXPECT_EQ (message, c.message) << c.name;

        // An unusable record does not make the job fail; it only leaves the plug untouched.
        EXPECT_TRUE (engine->lastJobSucceeded()) << c.name;
        EXPECT_TRUE (plug.existsAsFile()) << c.name;
        EXPECT_EQ (machineInstallRecord (vplr).exists(), c.recordRemains) << c.name;
    }
}

TEST_F (UninstallTest, MachineRecordsCountOnlyWhenNobodyElseCouldHaveWrittenThem)
{
    // Handing the record to user 1000 with chown requires root privileges.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a record to another user";

    struct Case
    {
        const char* name;
        std::function<void (const juce::File& record, const juce::File& goodRecord)> spoil;
    };

    const Case cases[] = {
        { "writable by the group", [] (auto& record, auto&) { ::chmod (record.getFullPathName().toRawUTF8(), 0664); } },
        { "writable by others", [] (auto& record, auto&) { ::chmod (record.getFullPathName().toRawUTF8(), 0646); } },
        { "owned by another user",
          [] (auto& record, auto&) { ASSERT_EQ (::chown (record.getFullPathName().toRawUTF8(), 1000, 1000), 0); } },
        { "a link to a record elsewhere",
          [] (auto& record, auto& good)
          {
              // The link points to a record that is well formed and lists the same plug; reaching
              // it through a link is what makes it unusable.
              record.deleteFile();
              ASSERT_TRUE (good.createSymbolicLink (record, true));
          } },
        { "a link to a device",
          [] (auto& record, auto&)
          {
              record.deleteFile();
              ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (record, true));
          } },
    };

    auto good = root.getFolder().getChildFile ("good.inst");

    for (auto& c : cases)
    {
        auto plug = makeFile (vst.getChildFile ("Plug.so"));
        writeRecord (machineInstallRecord (vplr), "57", { fileEntry (vst, plug) });
        writeRecord (good, "57", { fileEntry (vst, plug) });
        // Spoiled after both records are written, so the only difference from a usable record is
        // this case's flaw.
        c.spoil (machineInstallRecord (vplr), good);

        // A spoiled record gives no installed revision either.
        EXPECT_EQ (readInstalledRevision (vplr), 0) << c.name;
        auto message = uninstallJob();

        EXPECT_TRUE (plug.existsAsFile()) << c.name;
        EXPECT_TRUE (message.contains ("not used")) << c.name << ": " << message;
        // isPresent is used so that a dangling link or a link to a device still counts as present.
        EXPECT_FALSE (PathSafety::isPresent (machineInstallRecord (vplr))) << c.name; // the record itself went
        EXPECT_TRUE (juce::File ("/dev/zero").exists());
    }
}

TEST_F (UninstallTest, RecordsCannotNameTheManagersOwnFilesOrAnotherProductsItems)
{
    auto& data = root.folders().machineDataFolder;
    auto plug = makeFile (vst.getChildFile ("Plug.so"));
    // othersPlug and othersInShared belong to product 1, whose record is written just below.
    auto othersPlug = makeFile (vst.getChildFile ("Others.so"));
    auto log = makeFile (root.folders().getLogFile(), "log");
    auto volume = makeFile (root.folders().volumesFolder.getChildFile ("DWPC/x"), "volume");
    const auto shared = vst.getChildFile ("Shared");
    auto othersInShared = makeFile (shared.getChildFile ("dwpc.so"));
    writeRecord (machineInstallRecord (1), "3",
                 { fileEntry (vst, othersPlug), fileEntry (vst, othersInShared) }); // DWPC's own record

    {
        const auto place = machineInstallRecord (vplr);
        // Only the first entry may go. The others name product 1's items or a folder holding one,
        // the manager's record, log and volumes folder, and a product record reached from the
        // temporary root or from "/".
        writeRecord (place, "57",
                     { fileEntry (vst, plug),
                       fileEntry (vst, othersPlug),
                       folderEntry (vst, shared), // holds an item of DWPC's
                       fileEntry (data, machineInstallRecord (1)),
                       fileEntry (data, log),
                       folderEntry (data, root.folders().volumesFolder),
                       fileEntry (root.getFolder(), machineInstallRecord (1)),
                       { "/", othersPlug.getFullPathName(), false } });

        auto message = uninstallJob();

        EXPECT_FALSE (plug.exists());
        EXPECT_TRUE (othersPlug.existsAsFile());
        EXPECT_TRUE (othersInShared.existsAsFile());
        EXPECT_TRUE (message.contains ("another product's record lists it: " + shared.getFullPathName())) << message;
        EXPECT_TRUE (machineInstallRecord (1).existsAsFile());
        EXPECT_TRUE (log.existsAsFile());
        EXPECT_TRUE (volume.existsAsFile());
        EXPECT_TRUE (message.contains ("another product's record lists it: " + othersPlug.getFullPathName()))
            << message;
        // Product 1's record is still read with its revision 3 intact.
        EXPECT_EQ (readInstalledRevision (1), 3);
        // The refused entries are not kept; the record is deleted anyway.
        EXPECT_FALSE (place.exists());
        makeFile (plug);
    }
}

TEST_F (UninstallTest, RecordDrivesRemovalOnlyInsidePlugInFoldersAndNoUsersRecordDrivesAny)
{
    auto plug = makeFile (vst.getChildFile ("Plug.so"));
    auto data = makeFile (root.folders().machineDataFolder.getChildFile ("VPLR/presets.xml"));
    auto foreign = makeFile (outside.getChildFile ("important/file.txt"));
    auto foreignFolder = outside.getChildFile ("important");

    const juce::Array<RecordedItem> entries { fileEntry (vst, plug),
                                              fileEntry (root.folders().machineDataFolder, data),
                                              fileEntry (outside, foreign),
                                              folderEntry (outside, foreignFolder),
                                              { "/", vst.getFullPathName(), true } };

    // A record in the user's own data folder is not the administrator's: nothing is installed
    // and nothing is removed, the record itself included.
    const auto usersRecord = root.folders().userDataFolder.getChildFile ("VPLR.inst");
    // This record has the same entries as the machine record below, but it lies in the user's data
    // folder. It is ignored: no revision is read from it, and it is neither used nor removed.
    writeRecord (usersRecord, "9", entries);
    EXPECT_EQ (readInstalledRevision (vplr), 0);
    EXPECT_TRUE (uninstallJob().contains ("install file does not exist"));
    EXPECT_TRUE (plug.existsAsFile());
    EXPECT_TRUE (data.existsAsFile());
    EXPECT_TRUE (usersRecord.existsAsFile());

    writeRecord (machineInstallRecord (vplr), "9", entries);
    EXPECT_EQ (readInstalledRevision (vplr), 9);

    auto message = uninstallJob();

    EXPECT_FALSE (plug.exists());
    // The data file goes because it lies under the machine data folder given as its root.
    EXPECT_FALSE (data.exists());
    EXPECT_TRUE (foreign.existsAsFile());
    // The entry with root "/" naming the VST folder itself removes nothing.
    EXPECT_TRUE (vst.isDirectory());
    EXPECT_TRUE (message.contains (foreign.getFullPathName())) << message;
    EXPECT_TRUE (message.contains (foreignFolder.getFullPathName())) << message;
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
}

TEST_F (UninstallTest, MachineRecordRemovesOnlyInsideTheFoldersConfiguredNow)
{
    // A root that is no longer a format folder, and roots that the folder check refuses.
    auto oldFolder = root.getFolder().getChildFile ("old vst");
    auto plug = makeFile (oldFolder.getChildFile ("Plug.so"));
    auto usrLib = root.getFolder().getChildFile ("usr/lib");
    makeFile (usrLib.getChildFile ("libc.so"));
    // root/usr becomes the VST3 folder, yet the message below shows the folder check still refuses
    // it as a root.
    setSetting (Settings::Keys::vst3Folder, folderSettingValue (root.getFolder().getChildFile ("usr")));

    writeRecord (machineInstallRecord (vplr), "9",
                 { fileEntry (oldFolder, plug),
                   folderEntry (root.getFolder().getChildFile ("usr"), usrLib),
                   { "/", plug.getFullPathName(), false } });

    auto message = uninstallJob();
    EXPECT_TRUE (plug.existsAsFile());
    EXPECT_TRUE (usrLib.getChildFile ("libc.so").existsAsFile());
    EXPECT_TRUE (message.contains ("its folder is not a plug-in folder: " + plug.getFullPathName())) << message;
    EXPECT_TRUE (message.contains ("its folder is not a plug-in folder: " + usrLib.getFullPathName())) << message;

    // Once the folder is configured again, the same kind of record removes the item.
    setSetting (Settings::Keys::vstFolder, folderSettingValue (oldFolder));
    writeRecord (machineInstallRecord (vplr), "9", { fileEntry (oldFolder, plug) });
    EXPECT_EQ (uninstallJob(), "");
    EXPECT_FALSE (plug.exists());
    // The root folder itself stays after its last item goes.
    EXPECT_TRUE (oldFolder.isDirectory());
}

TEST_F (UninstallTest, NothingOutsideItsRootIsRemoved)
{
    auto victim = makeFile (outside.getChildFile ("victim.txt"));
    auto victimFolder = outside.getChildFile ("folder");
    makeFile (victimFolder.getChildFile ("inside.txt"));
    outside.createSymbolicLink (vst.getChildFile ("LinkOut"), true);
    auto inLinkedFolder = vst.getChildFile ("LinkOut/victim.txt");
    auto viaDots = vst.getFullPathName() + "/../outside/victim.txt";

    // The entries try to escape by naming outside paths directly, by going through the LinkOut
    // link, by using ".." in the path, by naming the root itself, and by using a root that
    // contains "..".
    writeRecord (machineInstallRecord (vplr), "9",
                 { fileEntry (vst, victim),
                   folderEntry (vst, victimFolder),
                   fileEntry (vst, inLinkedFolder),
                   folderEntry (vst, vst.getChildFile ("LinkOut/folder")),
                   { vst.getFullPathName(), viaDots, false },
                   { vst.getFullPathName(), viaDots, true },
                   folderEntry (vst, vst), // the root itself
                   { vst.getFullPathName() + "/../outside", victim.getFullPathName(), false } });

    auto message = uninstallJob();

    EXPECT_TRUE (victim.existsAsFile());
    EXPECT_TRUE (victimFolder.getChildFile ("inside.txt").existsAsFile());
    EXPECT_TRUE (vst.isDirectory());
    // The link inside vst is itself kept, because no entry named it.
    EXPECT_TRUE (vst.getChildFile ("LinkOut").isSymbolicLink());

    // Each escaping path is named in the job's message.
    for (auto& named :
         { victim.getFullPathName(), victimFolder.getFullPathName(), inLinkedFolder.getFullPathName(), viaDots })
        EXPECT_TRUE (message.contains (named)) << named;

    // Refused entries are not ours; the record does not keep them.
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
}

TEST_F (UninstallTest, CancelLeavesTheRecordForALaterUninstall)
{
    auto plug = makeFile (vst.getChildFile ("Plug.so"));
    writeRecord (machineInstallRecord (vplr), "9", { fileEntry (vst, plug) });

    listener.onReport = [this] (JobKind, float progress)
    {
        // The first report is 0.01, so the job is told to stop before it removes anything.
        if (progress < 0.05f)
            engine->signalThreadShouldExit();
    };

    uninstallJob();
    EXPECT_TRUE (plug.existsAsFile());
    EXPECT_TRUE (machineInstallRecord (vplr).existsAsFile());
    // After cancelling, the job jumps straight to its final 1.0 reports.
    EXPECT_EQ (listener.reportsFor (JobKind::uninstall), (std::vector<float> { 0.01f, 1.0f, 1.0f }));

    listener.onReport = nullptr;
    // With no listener, the same untouched record now drives a full removal.
    uninstallJob();
    EXPECT_FALSE (plug.exists());
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
}

TEST_F (UninstallTest, ItemsThatCannotBeRemovedStayInTheRecord)
{
    auto bundle = vst3.getChildFile ("Plug.vst3");
    auto pinnedFile = makeFile (bundle.getChildFile ("Contents/Plug.so"));
    auto plug = makeFile (vst.getChildFile ("Plug.so"));
    writeRecord (machineInstallRecord (vplr), "12", { folderEntry (vst3, bundle), fileEntry (vst, plug) });

    UnremovableFile pin (pinnedFile);

    // The test stops here if the file could not be pinned, since nothing after this would then be
    // tested.
    ASSERT_TRUE (pin.isPinned()) << pin.whyNotPinned();

    uninstallJob();
    EXPECT_FALSE (plug.exists());
    EXPECT_TRUE (pinnedFile.existsAsFile());

    // What is left stays recorded, with the revision it had.
    juce::String error;
    auto record = parseInstallRecord (machineInstallRecord (vplr), error);
    ASSERT_NE (record, nullptr) << error;
    // Two children remain: the version, with its old revision, and the bundle entry. The plug's
    // entry is dropped because its file went.
    EXPECT_EQ (record->getNumChildElements(), 2);
    EXPECT_EQ (record->getChildElement (0)->getStringAttribute ("rev"), "12");
    EXPECT_EQ (record->getChildElement (1)->getStringAttribute ("filePath"), bundle.getFullPathName());
    EXPECT_TRUE (record->getChildElement (1)->hasTagName ("Folder"));
}
