// The manager runs as root for a desktop user who came through pkexec. Whatever that user, or
// any other local user, leaves in the manager's path (a umask, links, files it may not read,
// a packages folder of its choice) must not make root write, remove or hand over anything
// outside the folders the case may change. Every case ends with a snapshot of everything else
// below the scratch root, links followed, compared with the one taken before it.

#include "app/MistFoldManagerApplication.h"
#include "installer/InstallRecord.h"
#include "installer/LocalPackages.h"
#include "platform/UserSession.h"
#include "service/ServiceAddresses.h"
#include "settings/PluginFormats.h"
#include "tests/FakeStartMode.h"
#include "tests/OutsideSnapshot.h"
#include "tests/PackageFixture.h"
#include "tests/installer/InstallerFixture.h"
#include "ui/MainComponent.h"
#include "ui/SettingsComponent.h"

#include <pwd.h>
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
        EXPECT_EQ (app.getStartProblem(), "");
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
    ASSERT_EQ (::chown (welcome.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);

    auto elsewhere = root.getFolder().getChildFile ("srv/cache/packages");
    takeSnapshot ({ root.getFolder().getChildFile ("srv") });

    for (auto& source : refused)
    {
        EXPECT_EQ (copyIntoPackagesFolder (source), juce::File()) << source.getFullPathName();
        EXPECT_FALSE (packagesFolder().getChildFile (source.getFileName()).exists()) << source.getFullPathName();
    }

    // Root's cache is made along the folder rule; the copy and every folder of it are root's.
    const auto copy = copyIntoPackagesFolder (welcome);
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
    EXPECT_EQ (copyIntoPackagesFolder (welcome), copy);
    EXPECT_FALSE (copy.isSymbolicLink());

    // Another packages folder of root's choice is made as root's too.
    setSetting (Settings::Keys::packagesFolder, elsewhere.getFullPathName());
    const auto copyElsewhere = copyIntoPackagesFolder (welcome);
    ASSERT_EQ (copyElsewhere, elsewhere.getChildFile ("Vapourline-r57.dmg"));

    for (auto item = copyElsewhere; item != root.getFolder(); item = item.getParentDirectory())
        EXPECT_EQ (statOf (item).st_uid, (uid_t) 0) << item.getFullPathName();

    // Not into one of the system's own folders, whatever the settings file says.
    setSetting (Settings::Keys::packagesFolder, root.getFolder().getChildFile ("etc").getFullPathName());
    EXPECT_EQ (copyIntoPackagesFolder (welcome), juce::File());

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

//==============================================================================
// Started by its bare name (as the menu entry and a terminal start it), argv[0] says nothing of
// where the program lies, and the current folder may hold a file of the same name that another
// user put there. The user's copy asks pkexec to run the program the kernel runs, whatever
// argv[0] and the current folder say; the planted file never runs, as anyone.
TEST_F (HostileUserTest, TheRelaunchNamesTheRunningProgramWhateverArgvAndTheCurrentFolderSay)
{
    const auto program = juce::File (MFM_FAULT_PROGRAM_EXECUTABLE).getLinkedTarget();
    const juce::String name = "mistfold-license-manager";
    const auto bin = root.getFolder().getChildFile ("bin");
    const auto tools = root.getFolder().getChildFile ("tools");
    const auto planted = root.getFolder().getChildFile ("planted");
    const auto notes = root.getFolder().getChildFile ("notes");
    const auto cookie = root.getFolder().getChildFile ("display-cookie");

    for (auto& folder : { bin, tools, planted, notes })
        ASSERT_TRUE (folder.createDirectory());

    ASSERT_EQ (::chmod (notes.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (program.createSymbolicLink (bin.getChildFile (name), true));
    ASSERT_TRUE (juce::File (juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {})).copyFileTo (cookie));
    ASSERT_EQ (::chown (cookie.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);

    auto script = [] (const juce::File& file, const juce::String& body)
    {
        EXPECT_TRUE (file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
        EXPECT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0755), 0);
    };

    const auto ranPlanted = notes.getChildFile ("the planted program ran");
    const auto recorded = notes.getChildFile ("pkexec");
    script (planted.getChildFile (name), "touch '" + ranPlanted.getFullPathName() + "'");
    script (tools.getChildFile ("pkexec"), "printf '%s\\n' \"$@\" > '" + recorded.getFullPathName() + "'");

    struct Case
    {
        const char* name;
        juce::String argv0;
    };

    const Case cases[] = {
        { "the bare name, found in PATH", name },
        { "argv[0] naming the planted file in the current folder", "./" + name },
        { "argv[0] the planted file's full path", planted.getChildFile (name).getFullPathName() },
    };

    takeSnapshot ({ notes });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recorded.deleteFile();

        // The desktop user, in the folder with the planted file, with a pkexec that notes what
        // it was asked to run.
        juce::ChildProcess user;
        ASSERT_TRUE (user.start (
            juce::StringArray {
                "setpriv", "--reuid=" + juce::String (desktopUser), "--regid=" + juce::String (desktopUser),
                "--clear-groups", "env", "-i",
                "PATH=" + tools.getFullPathName() + ":" + bin.getFullPathName() + ":/usr/bin:/bin", "HOME=/nonexistent",
                "DISPLAY=" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}),
                "XAUTHORITY=" + cookie.getFullPathName(), "MFM_TEST_INSTALLED_PROGRAM=" + program.getFullPathName(),
                "bash", "-c", "cd \"$1\" && exec -a \"$2\" \"$3\" \"$4\"", "bash", planted.getFullPathName(), c.argv0,
                name, MistFoldManagerApplication::systemRootOption + root.getFolder().getFullPathName() },
            0));
        ASSERT_TRUE (user.waitForProcessToFinish (60000));
        EXPECT_EQ (user.getExitCode(), 0u);

        juce::StringArray asked;
        recorded.readLines (asked);
        asked.removeEmptyStrings();
        const juce::StringArray expected { program.getFullPathName(), juce::String (PrivilegedLauncher::marker),
                                           MistFoldManagerApplication::systemRootOption
                                               + root.getFolder().getFullPathName() };
        EXPECT_EQ (asked, expected);
        EXPECT_FALSE (ranPlanted.exists());
    }

    EXPECT_EQ (changesOutside(), "");
}

//==============================================================================
// The folder chooser and the file manager are whole desktop programs: root starts them for the
// user, on the user's display, as the user, never as root. Stand-ins on PATH note who they run
// as and try what a hostile program would with root's rights.
TEST_F (HostileUserTest, TheFolderChooserAndTheFileManagerRunAsTheUserOnTheUsersDisplay)
{
    const auto tools = root.getFolder().getChildFile ("tools");
    const auto notes = root.getFolder().getChildFile ("notes");
    const auto chosen = defaultFolderOf ("OSXVST3").getChildFile ("chosen");

    for (auto& folder : { tools, notes })
        ASSERT_TRUE (folder.createDirectory());

    ASSERT_EQ (::chmod (notes.getFullPathName().toRawUTF8(), 0777), 0);

    for (auto* tool : { "zenity", "xdg-open" })
    {
        const auto standIn = tools.getChildFile (tool);
        ASSERT_TRUE (standIn.replaceWithText (
            "#!/bin/sh\n"
            "echo \"$(id -u) $(id -g) $(id -G) $(pwd) HOME=$HOME DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY $*\" >> '"
                + notes.getChildFile (tool).getFullPathName()
                + "'\n"
                  "echo planted >> '"
                + outside.getChildFile ("victim.txt").getFullPathName() + "' 2> /dev/null\n" + "cat '"
                + outside.getChildFile ("secret.dmg").getFullPathName() + "' 2> /dev/null\n" + "echo '"
                + chosen.getFullPathName() + "'\n",
            false, false, "\n"));
        ASSERT_EQ (::chmod (standIn.getFullPathName().toRawUTF8(), 0755), 0);
    }

    // The user's display cookie is read as the user into memory; the user's programs get its path.
    const auto savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    const auto savedCookie = juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {});
    const auto usersCookie = home.getChildFile (".Xauthority");
    ASSERT_TRUE (juce::File (savedCookie).copyFileTo (usersCookie));
    ASSERT_EQ (::chown (usersCookie.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);
    ::setenv ("XAUTHORITY", usersCookie.getFullPathName().toRawUTF8(), 1);
    UserSession::takeDisplayCookie();
    const auto rootsCookie = juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {});
    EXPECT_TRUE (rootsCookie.startsWith ("/proc/self/fd/")) << rootsCookie;
    EXPECT_EQ (juce::File (rootsCookie).loadFileAsString(), usersCookie.loadFileAsString());
    ::setenv ("XAUTHORITY", savedCookie.toRawUTF8(), 1);
    ::setenv ("PATH", (tools.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);

    // Choosing a folder writes root's settings.
    ASSERT_TRUE (chosen.createDirectory());
    SettingsComponent panel;
    juce::StringArray told;
    panel.tell = [&told] (const juce::String& message) { told.add (message); };
    takeSnapshot ({ notes, SystemFolders::get().getSettingsFile() });

    struct Case
    {
        const char* name;
        juce::Button& button;
        const char* tool;
    };

    const Case cases[] = {
        { "VST3's \"change\"", panel.getFormatRow (3).chooseButton, "zenity" },
        { "VST3's \"show\"", panel.getFormatRow (3).revealButton, "xdg-open" },
        { "\"show log file\"", panel.getLogFileButton(), "xdg-open" },
    };

    auto* account = ::getpwuid (desktopUser);
    ASSERT_NE (account, nullptr);
    const auto asTheUser = juce::String (desktopUser) + " " + juce::String ((int) account->pw_gid) + " ";
    const auto environment = "HOME=" + juce::String (account->pw_dir)
                             + " DISPLAY=" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {})
                             + " XAUTHORITY=" + usersCookie.getFullPathName();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto note = notes.getChildFile (c.tool);
        note.deleteFile();
        panel.buttonClicked (&c.button);

        // The file manager is left to run on its own.
        for (int i = 0; i < 250 && note.getSize() == 0; ++i)
            juce::Thread::sleep (20);

        const auto seen = note.loadFileAsString();
        EXPECT_TRUE (seen.startsWith (asTheUser)) << seen;
        EXPECT_TRUE (seen.contains (environment)) << seen;
    }

    EXPECT_EQ (getSetting (Settings::Keys::vst3Folder), chosen.getFullPathName()) << told.joinIntoString ("\n");
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);
    EXPECT_EQ (changesOutside(), "");
}

//==============================================================================
// pkexec passes on whatever arguments the user gives it, so an address of the service in them
// came from that user: the administrator's instance does not start with one. Root itself may.
TEST_F (HostileUserTest, TheAdministratorsInstanceTakesNoServiceAddressFromTheUser)
{
    const ScopedServiceAddresses restored (ServiceAddresses::get());
    const auto builtIn = ServiceAddresses::compiledIn();
    takeSnapshot ({});

    for (auto* option : { "--service-url=https://127.0.0.1:1", "--site-url=https://127.0.0.1:1" })
    {
        SCOPED_TRACE (option);
        FakeStartMode startMode (root.getFolder());
        startMode.parameters = { PrivilegedLauncher::marker, option };
        juce::StringArray shown;

        {
            MistFoldManagerApplication app;
            app.showStopMessage = [&shown] (const juce::String& message) { shown.add (message); };
            app.initialise (startMode.parameters.joinIntoString (" "));
            EXPECT_EQ (app.getMainWindow(), nullptr);
            app.shutdown();
        }

        ASSERT_EQ (shown.size(), 1);
        EXPECT_TRUE (shown[0].contains (juce::String ("\n") + option + "\nfrom user 65534")) << shown[0];
        EXPECT_EQ (ServiceAddresses::get().serviceHost, builtIn.serviceHost);
        EXPECT_EQ (ServiceAddresses::get().webSite, builtIn.webSite);
        EXPECT_EQ (changesOutside(), "");
    }

    // Root's own start (no user behind pkexec) may point the manager elsewhere.
    ::unsetenv ("PKEXEC_UID");
    FakeStartMode startMode (root.getFolder());
    startMode.parameters = { PrivilegedLauncher::marker, "--service-url=https://127.0.0.1:1" };
    MistFoldManagerApplication app;
    EXPECT_EQ (app.getStartProblem(), "");
    EXPECT_EQ (ServiceAddresses::get().serviceHost, "https://127.0.0.1:1");
}
