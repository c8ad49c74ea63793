/*
 * Checks the plugin-format table and the folder rules. whyFolderIsRefused returns an empty text
 * for a folder it accepts and a reason otherwise. The defaults written by fillDefaultSettings must
 * equal defaultFolderOf for every row of the table, and usableFormatFolder combines a row's folder
 * setting, the refusal check and its install flag. The scope tests switch InstallScope and check
 * that each mode refuses the data folders of both modes while allowing its own default packages
 * folder. Paths below the TemporaryRoot folder are judged like the system paths they end in, as
 * the cases show.
 */
#include <gtest/gtest.h>

#include "platform/InstallScope.h"
#include "settings/PluginFormats.h"
#include "settings/SettingsStore.h"
#include "tests/TemporaryRoot.h"

class PluginFormatsTest : public ::testing::Test
{
protected:
    TemporaryRoot root;
    // The cases build system-like paths below this folder, and the folder itself is among the
    // refused ones.
    const juce::String scratch = root.getFolder().getFullPathName();
};

TEST_F (PluginFormatsTest, FolderCheckRefusesTheSystemsOwnFoldersAndAcceptsTheDefaultsAndTheirInsides)
{
    // The cases refuse the file system root, the scratch root, top system folders, folders above a
    // default plugin or data folder, relative and empty paths, and paths holding "..". They accept
    // the default folders and the folders inside them.
    const struct
    {
        juce::String value;
        bool refused;
    } cases[] = {
        { "/", true },
        { "//", true },
        { scratch, true },
        { scratch + "/", true },
        { "/usr", true },
        { "/usr/", true },
        { "/etc", true },
        { scratch + "/usr", true },
        { scratch + "/etc/", true },
        { scratch + "/usr/local", true },      // above the default VST folders
        { scratch + "/usr/local/lib/", true }, // likewise
        { scratch + "/var/lib", true },        // above the manager's data folder
        { scratch + "/var/lib/MistFold", true },
        { scratch + "/var/lib/MistFold/Volumes", true },
        { scratch + "/usr/local/lib/../lib/vst", true },
        { "relative/folder", true },
        { "", true },
        { scratch + "/opt", false }, // the default folder of applications, although a top folder
        { scratch + "/opt/", false },
        { scratch + "/usr/local/lib/vst3/", false },
        { scratch + "//usr/local/lib/vst3", false },
        { scratch + "/usr/local/lib/vst3/MistFold", false },
        { scratch + "/home/studio/plug-ins", false },
        { scratch + "/usr/lib/lv2-like", false },
        { scratch + "/usr/lib", true }, // above the default CLAP folder
        { scratch + "/usr/lib/clap", false },
        { scratch + "/usr/local/lib/lv2/", false },
    };

    // A refusal is any non-empty reason; the exact wording is checked only in the scope tests.
    for (auto& c : cases)
        EXPECT_EQ (whyFolderIsRefused (c.value).isNotEmpty(), c.refused) << c.value;
}

TEST_F (PluginFormatsTest, DefaultsFilledFromTheTableAndARefusedOrSwitchedOffFolderIsNotUsable)
{
    // Writes each format's default folder and flag into the settings file under the temporary
    // root.
    fillDefaultSettings();

    // Each row names its own format: no token, key or label twice.
    juce::StringArray names;
    for (auto& format : pluginFormats)
    {
        EXPECT_EQ (getSetting (format.folderKey), folderSettingValue (defaultFolderOf (format))) << format.label;
        EXPECT_EQ (findPluginFormat (format.token), &format) << format.label;
        // Each name carries a prefix for its kind, so a token that equals a label is not taken as
        // a duplicate; only a repeat within one kind reduces the count below four per row.
        names.addArray ({ "token " + juce::String (format.token), "folder " + juce::String (format.folderKey),
                          "flag " + juce::String (format.flagKey), "label " + juce::String (format.label) });
    }

    EXPECT_EQ (findPluginFormat ("VST3"), nullptr);
    EXPECT_EQ (findPluginFormat ("lv2"), nullptr) << "tokens are compared exactly";
    names.removeDuplicates (false);
    EXPECT_EQ (names.size(), 4 * (int) std::size (pluginFormats));

    // The test depends on VST being the third row; the ASSERT stops it if the table order changes.
    const auto& vst = pluginFormats[2];
    ASSERT_STREQ (vst.token, "OSXVST");
    EXPECT_EQ (usableFormatFolder (vst), defaultFolderOf ("OSXVST"));

    setSetting (vst.folderKey, scratch + "/usr/");
    // /usr is refused, so the format has no usable folder and an empty File comes back.
    EXPECT_EQ (usableFormatFolder (vst), juce::File());

    setSetting (vst.folderKey, scratch + "/plugins//vst/");
    // A folder that is accepted comes back with the doubled slash and trailing slash gone.
    EXPECT_EQ (usableFormatFolder (vst), juce::File (scratch + "/plugins/vst"));

    // The flag "0" switches the format off even though its folder is accepted.
    setSetting (vst.flagKey, "0");
    EXPECT_EQ (usableFormatFolder (vst), juce::File());
}

TEST (PluginFormatsScopes, InTheUsersOwnScopeTheDefaultPackagesFolderInsideTheDataFolderIsAllowed)
{
    // In the user's own scope the default packages folder lies inside the data folder, which is
    // refused as a whole, so the packages folder must be allowed as an exception.
    InstallScope::ScopedScope scope (InstallScope::Scope::currentUser);
    TemporaryRoot root;
    const auto& f = root.folders();
    ASSERT_TRUE (f.getDefaultPackagesFolder().isAChildOf (f.machineDataFolder));

    EXPECT_EQ (whyFolderIsRefused (f.getDefaultPackagesFolder().getFullPathName()), "");
    EXPECT_EQ (whyFolderIsRefused (defaultFolderOf ("OSXVST3").getFullPathName()), "");
    EXPECT_EQ (whyFolderIsRefused (f.machineDataFolder.getFullPathName()), "it holds the manager's own data");
    EXPECT_EQ (whyFolderIsRefused (f.volumesFolder.getFullPathName()), "it holds the manager's own data");
}

TEST (PluginFormatsScopes, NeitherModeTakesAFolderOfTheOthersDataSoTheyNeverShareADownload)
{
    // Root's instance and a "--user" instance of the same account must not download into one
    // packages folder (one partial file, one "clear cache").
    const std::pair<InstallScope::Scope, const char*> cases[][3] = {
        { { InstallScope::Scope::machine, "home/.local/share/MistFold/packages" },
          { InstallScope::Scope::machine, "home/.local/share/MistFold" },
          { InstallScope::Scope::machine, "home/.local" } },
        { { InstallScope::Scope::currentUser, "var/cache/MistFold/packages" },
          { InstallScope::Scope::currentUser, "var/lib/MistFold" },
          { InstallScope::Scope::currentUser, "var/cache/MistFold/packages/sub" } },
    };

    for (auto& scopeCases : cases)
    {
        InstallScope::ScopedScope scope (scopeCases[0].first);
        TemporaryRoot root;

        for (auto& [ignored, path] : scopeCases)
            EXPECT_EQ (whyFolderIsRefused (root.getFolder().getChildFile (path).getFullPathName()),
                       "it holds the data of the manager's other mode")
                << path;

        // The mode's own default packages folder stays accepted next to the refused folders of the
        // other mode.
        EXPECT_EQ (whyFolderIsRefused (root.folders().getDefaultPackagesFolder().getFullPathName()), "");
    }
}
