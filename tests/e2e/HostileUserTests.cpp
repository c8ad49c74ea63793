// The manager runs as root for a desktop user who came through pkexec. Whatever that user, or
// any other local user, leaves in the manager's path (a umask, links, files it may not read,
// a packages folder of its choice) must not make root write, remove or hand over anything
// outside the folders the case may change. Every case ends with a snapshot of everything else
// below the scratch root, links followed, compared with the one taken before it.

#include "app/MistFoldManagerApplication.h"
#include "installer/InstallRecord.h"
#include "settings/PluginFormats.h"
#include "tests/FakeStartMode.h"
#include "tests/OutsideSnapshot.h"
#include "tests/PackageFixture.h"
#include "tests/installer/InstallerFixture.h"
#include "ui/MainComponent.h"
#include "ui/SettingsComponent.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int desktopUser = 65534;

struct stat statOf (const juce::File& item)
{
    struct stat info = {};
    ::lstat (item.getFullPathName().toRawUTF8(), &info);
    return info;
}

/** Every item below the folder (the folder included) that its group or others may write;
    links are left out, since their own mode means nothing. */
juce::StringArray writableByOthers (const juce::File& folder)
{
    juce::StringArray found;
    auto check = [&found] (const juce::File& item)
    {
        const auto info = statOf (item);

        if (! S_ISLNK (info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            found.add (item.getFullPathName() + " "
                       + juce::String::formatted ("%o", (unsigned) (info.st_mode & 07777)));
    };

    check (folder);

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        check (entry.getFile());

    return found;
}
} // namespace

//==============================================================================
class HostileUserTest : public EngineTest, protected InstallerFolders
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the administrator's part runs as root";

        configureFormats();
        fillDefaultSettings();

        // The system's folders that every machine has, the desktop user's home, and root's files
        // elsewhere that the user must not reach.
        for (auto* path : { "var/lib", "var/cache" })
            root.getFolder().getChildFile (path).createDirectory();

        home.createDirectory();
        ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);
        makePrivate (makeFile (outside.getChildFile ("secret.dmg"), "root's own"));
        makeFile (outside.getChildFile ("victim.txt"), "untouched");
        makeFile (outside.getChildFile ("Other-r1.dmg"), "not in the packages folder");

        ::setenv ("PKEXEC_UID", juce::String (desktopUser).toRawUTF8(), 1);
    }

    void TearDown() override { ::unsetenv ("PKEXEC_UID"); }

    static void makePrivate (const juce::File& item)
    {
        ASSERT_EQ (::chmod (item.getFullPathName().toRawUTF8(), item.isDirectory() ? 0700 : 0600), 0);
    }

    /** Notes everything outside the folders the case may change: besides those given, the
        format folders and root's own data and cache folders (settings, records, packages). */
    void takeSnapshot (juce::Array<juce::File> mayChange)
    {
        for (auto& format : pluginFormats)
            mayChange.add (juce::File (getSetting (format.folderKey).trimCharactersAtEnd ("/")));

        mayChange.add (root.folders().machineDataFolder);
        mayChange.add (root.folders().cacheFolder);

        changeable = mayChange;
        before = std::make_unique<OutsideSnapshot> (root.getFolder(), changeable);
    }

    juce::String changesOutside() const
    {
        return OutsideSnapshot (root.getFolder(), changeable).differencesFrom (*before);
    }

    juce::File packagesFolder() const { return juce::File (getSetting (Settings::Keys::packagesFolder)); }

    const juce::File home = root.folders().homeFolder;
    const juce::File outside = root.getFolder().getChildFile ("outside");
    juce::Array<juce::File> changeable;
    std::unique_ptr<OutsideSnapshot> before;
};

//==============================================================================
// An earlier run under a umask of 0 left everything writable by every local user, who could
// then plant a record, swap the volumes folder for a link or link the log file elsewhere.
TEST_F (HostileUserTest, AUmaskOfZeroLeavesNothingThatOthersMayWrite)
{
    auto& f = root.folders();
    const auto previousMask = ::umask (0);
    // The data folder and the folders above it are made at the start; work holds the package.
    takeSnapshot ({ root.getFolder().getChildFile ("var"), root.getFolder().getChildFile ("work") });

    {
        FakeStartMode startMode (root.getFolder());
        startMode.parameters = { PrivilegedLauncher::marker };
        MistFoldManagerApplication app;
        EXPECT_EQ (app.getFolderProblem(), "");
    }

    // An install after the start creates folders, files and the record under the same mask.
    auto package = PackageFixture::build (
        root.getFolder().getChildFile ("work"), "VPLR", 57,
        { { "Plug.vst3/Contents/binary", "payload", true }, { "Plug.so", "file" } },
        { { true, "Plug.vst3", "OSXVST3", "MistFold" }, { false, "Plug.so", "OSXVST", "MistFold/Sub" } });
    ASSERT_NE (package, juce::File());
    packagesFolder().createDirectory();
    ASSERT_TRUE (package.moveFileTo (packagesFolder().getChildFile (package.getFileName())));
    EXPECT_EQ (install (vplr), "");
    ASSERT_TRUE (machineInstallRecord (vplr).existsAsFile());

    for (auto& folder : { f.machineDataFolder, defaultFolderOf ("OSXVST"), defaultFolderOf ("OSXVST3") })
        EXPECT_EQ (writableByOthers (folder), juce::StringArray()) << folder.getFullPathName();

    ::umask (previousMask);
    EXPECT_EQ (changesOutside(), "");
}

TEST_F (HostileUserTest, OwnFoldersLeftOpenByAnEarlierRunAreNotUsed)
{
    auto& f = root.folders();
    auto record = makeFile (f.machineDataFolder.getChildFile ("VPLR.inst"), "<planted/>");

    struct Case
    {
        const char* name;
        std::function<void()> plant;
    };

    const Case cases[] = {
        { "data folder writable by all, with a planted record",
          [&] { ::chmod (f.machineDataFolder.getFullPathName().toRawUTF8(), 0777); } },
        { "volumes folder swapped for a link by its group",
          [&]
          {
              ::chmod (f.machineDataFolder.getFullPathName().toRawUTF8(), 0775);
              outside.createSymbolicLink (f.volumesFolder, true);
          } },
        { "volumes folder writable by all, the log a link to root's file",
          [&]
          {
              f.volumesFolder.createDirectory();
              ::chmod (f.volumesFolder.getFullPathName().toRawUTF8(), 0777);
              outside.getChildFile ("victim.txt").createSymbolicLink (f.getLogFile(), true);
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ::chmod (f.machineDataFolder.getFullPathName().toRawUTF8(), 0755);
        ::unlink (f.volumesFolder.getFullPathName().toRawUTF8());
        f.volumesFolder.deleteRecursively();
        f.getLogFile().deleteFile();
        c.plant();
        takeSnapshot ({});

        FakeStartMode startMode (root.getFolder());
        startMode.parameters = { PrivilegedLauncher::marker };
        juce::StringArray shown;

        {
            MistFoldManagerApplication app;
            app.showStopMessage = [&shown] (const juce::String& message) { shown.add (message); };
            app.initialise (PrivilegedLauncher::marker);
            EXPECT_EQ (app.getMainWindow(), nullptr);
            app.shutdown();
        }

        ASSERT_EQ (shown.size(), 1);
        EXPECT_TRUE (shown[0].contains ("does not use its folder")) << shown[0];
        EXPECT_EQ (record.loadFileAsString(), "<planted/>");
        EXPECT_EQ (changesOutside(), "");
    }
}

//==============================================================================
// A package named on the command line or dropped on the window is read with the rights of the
// user who gave it: a link to root's file, root's file itself, or anything but a plain file
// is not copied. What is copied is root's own, in root's packages folder: nothing in the home
// changes.
TEST_F (HostileUserTest, DroppedPackagesAreReadWithTheUsersRightsAndCopiedIntoRootsOwnFolder)
{
    auto downloads = home.getChildFile ("Downloads");
    downloads.createDirectory();
    auto locked = outside.getChildFile ("locked");
    makeFile (locked.getChildFile ("Inside-r1.dmg"), "behind a closed door");
    makePrivate (locked);

    auto link = [&downloads] (const juce::String& name, const juce::String& target)
    {
        const auto place = downloads.getChildFile (name);
        EXPECT_EQ (::symlink (target.toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
        return place;
    };

    const auto pipe = downloads.getChildFile ("Pipe-r1.dmg");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0666), 0);

    const juce::File refused[] = {
        link ("song.dmg", outside.getChildFile ("secret.dmg").getFullPathName()),
        outside.getChildFile ("secret.dmg"),
        locked.getChildFile ("Inside-r1.dmg"),
        link ("Zero-r1.dmg", "/dev/zero"),
        pipe,
    };

    auto welcome = makeFile (downloads.getChildFile ("Vapourline-r57.dmg"), "the user's own image");
    ::chown (welcome.getFullPathName().toRawUTF8(), desktopUser, desktopUser);

    auto elsewhere = root.getFolder().getChildFile ("srv/cache/packages");
    takeSnapshot ({ root.getFolder().getChildFile ("srv") });

    for (auto& source : refused)
    {
        EXPECT_EQ (MainComponent::copyPackage (source), juce::File()) << source.getFullPathName();
        EXPECT_FALSE (packagesFolder().getChildFile (source.getFileName()).exists()) << source.getFullPathName();
    }

    // Root's cache is made along the folder rule; the copy and every folder of it are root's.
    const auto copy = MainComponent::copyPackage (welcome);
    ASSERT_EQ (copy, root.folders().getDefaultPackagesFolder().getChildFile ("Vapourline-r57.dmg"));
    EXPECT_EQ (copy.loadFileAsString(), "the user's own image");

    for (auto item = copy; item != root.getFolder(); item = item.getParentDirectory())
    {
        EXPECT_EQ (statOf (item).st_uid, (uid_t) 0) << item.getFullPathName();
        EXPECT_EQ (statOf (item).st_mode & (S_IWGRP | S_IWOTH), 0u) << item.getFullPathName();
    }

    // A link at the copy's place is replaced, not written through.
    copy.deleteFile();
    ASSERT_TRUE (outside.getChildFile ("victim.txt").createSymbolicLink (copy, true));
    EXPECT_EQ (MainComponent::copyPackage (welcome), copy);
    EXPECT_FALSE (copy.isSymbolicLink());

    // Another packages folder of root's choice is made as root's too.
    setSetting (Settings::Keys::packagesFolder, elsewhere.getFullPathName());
    const auto copyElsewhere = MainComponent::copyPackage (welcome);
    ASSERT_EQ (copyElsewhere, elsewhere.getChildFile ("Vapourline-r57.dmg"));

    for (auto item = copyElsewhere; item != root.getFolder(); item = item.getParentDirectory())
        EXPECT_EQ (statOf (item).st_uid, (uid_t) 0) << item.getFullPathName();

    // Not into one of the system's own folders, whatever the settings file says.
    setSetting (Settings::Keys::packagesFolder, root.getFolder().getChildFile ("etc").getFullPathName());
    EXPECT_EQ (MainComponent::copyPackage (welcome), juce::File());

    setSetting (Settings::Keys::packagesFolder, folderSettingValue (root.folders().getDefaultPackagesFolder()));
    EXPECT_EQ (changesOutside(), "");
}

//==============================================================================
// "clear cache" removes as root; it removes only regular disk images inside a packages folder
// that is not one of the system's own, never through a link, also one swapped in while the
// question is open, and its question says what it is about to remove.
TEST_F (HostileUserTest, ClearCacheRemovesOnlyThePackagesInItsFolderAndSaysWhich)
{
    SettingsComponent panel;
    juce::StringArray told, questions;
    panel.tell = [&told] (const juce::String& message) { told.add (message); };

    auto clearCache = [&panel]
    {
        panel.buttonClicked (&panel.getClearCacheButton());

        for (int i = 0; i < 2000 && panel.isClearingCache(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        EXPECT_FALSE (panel.isClearingCache());
    };

    // Packages folders written into the settings file by hand.
    const juce::File refusedFolders[] = {
        root.getFolder().getChildFile ("usr"),
        root.folders().machineDataFolder,
        root.getFolder(),
    };

    for (auto& folder : refusedFolders)
        makeFile (folder.getChildFile ("Old-r1.dmg"), "not the user's to clear");

    auto kept = makeFile (packagesFolder().getChildFile ("old/Dewpoint-r3.dmg"), "moved away");
    auto single = makeFile (packagesFolder().getChildFile ("Vapourline-r12.dmg"), "swapped for a link");
    auto plain = makeFile (packagesFolder().getChildFile ("Hazefield-r7.DMG"), "removed");
    ASSERT_TRUE (
        outside.getChildFile ("Other-r1.dmg").createSymbolicLink (packagesFolder().getChildFile ("L.dmg"), true));
    ASSERT_TRUE (outside.createSymbolicLink (packagesFolder().getChildFile ("linked"), true));
    const auto total = kept.getSize() + single.getSize() + plain.getSize();
    takeSnapshot ({});

    panel.confirm = [&questions] (const juce::String& question)
    {
        questions.add (question);
        return true;
    };

    for (auto& folder : refusedFolders)
    {
        told.clear();
        setSetting (Settings::Keys::packagesFolder, folder.getFullPathName());
        clearCache();
        EXPECT_EQ (told.size(), 1) << folder.getFullPathName();
        EXPECT_TRUE (told[0].startsWith ("The folder\n" + folder.getFullPathName() + "\ncannot be the packages folder"))
            << told[0];
        EXPECT_TRUE (folder.getChildFile ("Old-r1.dmg").existsAsFile()) << folder.getFullPathName();
    }

    EXPECT_TRUE (questions.isEmpty());

    // Root's own folder: while the question is open, a subfolder and a package are swapped for
    // links out of it.
    setSetting (Settings::Keys::packagesFolder, folderSettingValue (root.folders().getDefaultPackagesFolder()));
    panel.confirm = [&] (const juce::String& question)
    {
        questions.add (question);
        kept.getParentDirectory().moveFileTo (packagesFolder().getChildFile ("moved"));
        outside.createSymbolicLink (packagesFolder().getChildFile ("old"), true);
        single.deleteFile();
        outside.getChildFile ("victim.txt").createSymbolicLink (single, true);
        return true;
    };

    clearCache();

    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], SettingsComponent::clearCacheQuestion (total, 3, packagesFolder()));
    EXPECT_FALSE (plain.exists());
    EXPECT_TRUE (packagesFolder().getChildFile ("moved/Dewpoint-r3.dmg").existsAsFile());
    EXPECT_TRUE (single.isSymbolicLink());
    EXPECT_EQ (changesOutside(), "");
}
