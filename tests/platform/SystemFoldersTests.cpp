/*
 * Tests where SystemFolders places the data, settings, runtime, package and desktop folders in the
 * machine scope and in the current user's scope, how it reads the desktop from the user's
 * user-dirs file, and whose home it uses when run through pkexec. Most checks build the layout
 * under a temporary root, so each path can be compared relative to it.
 */
#include <gtest/gtest.h>

#include "platform/InstallScope.h"
#include "platform/SystemFolders.h"
#include "tests/TemporaryRoot.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives the path of f below root, such as "var/lib/MistFold", so expectations read the same
// whatever the temporary folder is.
juce::String below (const juce::File& root, const juce::File& f)
{
    return f.getRelativePathFrom (root);
}
} // namespace

TEST (SystemFolders, RootKeepsItsSettingsInItsDataFolderAndTheUsersOwnScopeKeepsEverythingInTheHome)
{
    TemporaryRoot root;
    const auto& r = root.getFolder();

    struct Case
    {
        InstallScope::Scope scope;
        juce::StringArray expected; // data, settings, volumes, lock, packages
        juce::StringArray otherScopes;
    };

    // In the machine scope the settings share the data folder and the other scope is the user's
    // data folder; in the user scope all five lie under home, and the machine data and cache
    // folders are the others.
    const Case cases[] = {
        { InstallScope::Scope::machine,
          { "var/lib/MistFold", "var/lib/MistFold", "var/lib/MistFold/Volumes", "run/MistFold",
            "var/cache/MistFold/packages" },
          { "home/.local/share/MistFold" } },
        { InstallScope::Scope::currentUser,
          { "home/.local/share/MistFold", "home/.config/MistFold/user", "home/.local/share/MistFold/Volumes",
            "home/.local/share/MistFold/run", "home/.local/share/MistFold/packages" },
          { "var/lib/MistFold", "var/cache/MistFold" } },
    };

    for (auto& c : cases)
    {
        InstallScope::ScopedScope scope (c.scope);
        auto f = SystemFolders::under (r);

        juce::StringArray actual { below (r, f.machineDataFolder), below (r, f.settingsFolder),
                                   below (r, f.volumesFolder), below (r, f.runtimeFolder),
                                   below (r, f.getDefaultPackagesFolder()) };
        // StringArray equality is ordered, so each folder must sit in its own place in the
        // expected list.
        EXPECT_EQ (actual, c.expected) << (int) c.scope;
        EXPECT_EQ (f.scope, c.scope);

        juce::StringArray others;
        for (auto& other : f.otherScopeFolders)
            others.add (below (r, other));
        EXPECT_EQ (others, c.otherScopes) << (int) c.scope;

        // The user's own data folder and the desktop are named in both scopes.
        EXPECT_EQ (below (r, f.userDataFolder), "home/.local/share/MistFold");
        EXPECT_EQ (below (r, f.desktopFolder), "home/Desktop");
    }
}

TEST (SystemFolders, TheDesktopIsTheOneTheUserNamedAsLongAsItLiesInTheirHome)
{
    TemporaryRoot root;
    const auto home = root.getFolder().getChildFile ("home");
    const auto dirs = home.getChildFile (".config/user-dirs.dirs");
    dirs.getParentDirectory().createDirectory();

    // Expected values are relative to home: "$HOME/" names home itself, shown as ".", while an
    // absolute path outside home, a way out through "..", a path without $HOME, or a file with no
    // desktop entry all fall back to "Desktop". Comment lines and surrounding spaces are skipped.
    const std::pair<const char*, const char*> cases[] = {
        { "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch" },
        { "# written by xdg-user-dirs-update\n  XDG_DESKTOP_DIR=\"$HOME/My Desk\"  \n", "My Desk" },
        { "XDG_DESKTOP_DIR=\"$HOME/\"\n", "" },
        { "XDG_DESKTOP_DIR=\"/etc\"\n", "Desktop" },
        { "XDG_DESKTOP_DIR=\"$HOME/../../../etc\"\n", "Desktop" },
        { "XDG_DESKTOP_DIR=\"Desk\"\n", "Desktop" },
        { "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "Desktop" },
    };

    for (auto& [text, expected] : cases)
    {
        dirs.replaceWithText (text);
        EXPECT_EQ (SystemFolders::under (root.getFolder()).desktopFolder.getRelativePathFrom (home),
                   juce::String (expected).isEmpty() ? "." : expected)
            << text;
    }

    // A named absolute path inside the home folder counts as well.
    dirs.replaceWithText ("XDG_DESKTOP_DIR=\"" + home.getChildFile ("Desk").getFullPathName() + "\"\n");
    EXPECT_EQ (SystemFolders::under (root.getFolder()).desktopFolder, home.getChildFile ("Desk"));

    // A link or a pipe in place of the file is not read (a pipe would hold the start forever).
    const auto elsewhere = root.getFolder().getChildFile ("elsewhere.dirs");
    // This text would give "Linked" if the link were followed, so getting Desktop shows it was
    // not.
    elsewhere.replaceWithText ("XDG_DESKTOP_DIR=\"$HOME/Linked\"\n");
    dirs.deleteFile();
    ASSERT_TRUE (elsewhere.createSymbolicLink (dirs, true));
    EXPECT_EQ (SystemFolders::under (root.getFolder()).desktopFolder, home.getChildFile ("Desktop"));

    dirs.deleteFile();
    ASSERT_EQ (mkfifo (dirs.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (SystemFolders::under (root.getFolder()).desktopFolder, home.getChildFile ("Desktop"));
}

TEST (SystemFolders, ThroughPkexecTheUsersFoldersAreThoseOfTheInvokingAccountNotOfHome)
{
    // pkexec hands the program root's HOME and names the user in PKEXEC_UID; as root, as CI runs.
    ASSERT_EQ (geteuid(), 0u) << "the privileged copy runs as root";

    auto* nobody = getpwnam ("nobody");
    ASSERT_NE (nobody, nullptr);
    const juce::File home (nobody->pw_dir);

    const auto savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // forThisSystem reads HOME and PKEXEC_UID when called, so both are put back right after it.
    setenv ("HOME", "/root", 1);
    setenv ("PKEXEC_UID", juce::String ((int) nobody->pw_uid).toRawUTF8(), 1);
    auto f = SystemFolders::forThisSystem();
    unsetenv ("PKEXEC_UID");
    setenv ("HOME", savedHome.toRawUTF8(), 1);

    EXPECT_EQ (f.userDataFolder, home.getChildFile (".local/share/MistFold"));
    EXPECT_EQ (f.desktopFolder, home.getChildFile ("Desktop"));
    // The machine folders match the machine case of the first test, while the user's folders come
    // from the account PKEXEC_UID names rather than from HOME.
    EXPECT_EQ (f.machineDataFolder, juce::File ("/var/lib/MistFold"));
    EXPECT_EQ (f.settingsFolder, juce::File ("/var/lib/MistFold"));

    // Without pkexec's word the user is the one HOME names.
    EXPECT_EQ (SystemFolders::forThisSystem().userDataFolder,
               juce::File (savedHome).getChildFile (".local/share/MistFold"));
}
