/*
 * Tests the settings store, whose getSetting, setSetting, getAllSettings and fillDefaultSettings
 * read and write a PROPERTIES XML file at the place TemporaryRoot's folders give. The tests check
 * escaping and case-sensitive keys, and that writing an unchanged value leaves the file alone. An
 * unreadable, oversized or non-plain document must read as empty, and links, pipes and folders at
 * the file's place must be neither followed nor waited on. Further tests cover the default folders
 * and flags in both install scopes, how flag values are read, and that root reads only a file it
 * owns that no one else can write.
 */
#include <gtest/gtest.h>

#include "platform/InstallScope.h"
#include "settings/SettingsStore.h"
#include "tests/TemporaryRoot.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** True when the user id is mapped into this process's user namespace (always, outside one). */
bool userExistsHere (int uid)
{
    juce::StringArray lines;
    // Each line of uid_map holds the first id inside, the first id outside and a count.
    juce::File ("/proc/self/uid_map").readLines (lines);

    for (auto& line : lines)
    {
        auto fields = juce::StringArray::fromTokens (line, true);
        fields.removeEmptyStrings();

        // The end of a range is summed in 64 bits, since outside any namespace the map is "0 0
        // 4294967295", which an int cannot hold.
        if (fields.size() == 3 && uid >= fields[0].getIntValue()
            && (juce::int64) uid < fields[0].getLargeIntValue() + fields[2].getLargeIntValue())
            return true;
    }

    // No matching line, or no readable map, means the id is not mapped.
    return false;
}
} // namespace

class SettingsStoreTest : public ::testing::Test
{
protected:
    TemporaryRoot root;
    // Every test works on the settings file under its own temporary root.
    juce::File settingsFile = root.folders().getSettingsFile();
};

TEST_F (SettingsStoreTest, ValuesRoundTripAndQuotesAreStoredEscaped)
{
    EXPECT_EQ (getSetting ("vst-folder"), "");

    // The value holds real quotes and a literal "&quot;" text.
    const juce::String value ("/Volumes/My \"Plug\" Ins/&quot;x");
    setSetting ("vst-folder", value);

    // A stored "&quot;" cannot be told apart from an escaped quote, so it reads back as one.
    EXPECT_EQ (getSetting ("vst-folder"), "/Volumes/My \"Plug\" Ins/\"x");
    EXPECT_EQ (getAllSettings().getValue ("vst-folder", {}), getSetting ("vst-folder"));
    EXPECT_EQ (settingsFile.getParentDirectory(), root.folders().settingsFolder);

    auto xml = juce::parseXML (settingsFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    auto* element = xml->getChildByAttribute ("name", "vst-folder");
    ASSERT_NE (element, nullptr);
    // parseXML removes the XML writer's escaping, which leaves the store's own &quot; escape; in
    // the raw file that escape is escaped again, as &amp;quot;.
    EXPECT_EQ (element->getStringAttribute ("val"), "/Volumes/My &quot;Plug&quot; Ins/&quot;x");
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("My &amp;quot;Plug&amp;quot; Ins"));
}

TEST_F (SettingsStoreTest, KeysAreCaseSensitive)
{
    setSetting ("VST3-install", "1");
    EXPECT_EQ (getSetting ("VST3-install"), "1");
    EXPECT_EQ (getSetting ("vst3-install"), "");
    EXPECT_EQ (getAllSettings().getValue ("VST3-install", {}), "1");
    EXPECT_EQ (getAllSettings().getValue ("vst3-install", {}), "");
}

TEST_F (SettingsStoreTest, WritingTheSameValueLeavesTheFileUntouched)
{
    setSetting ("beta-toggle", "1");
    auto oldTime = juce::Time (2001, 0, 1, 0, 0);
    // Setting an old time makes any rewrite show up as a changed modification time.
    ASSERT_TRUE (settingsFile.setLastModificationTime (oldTime));

    setSetting ("beta-toggle", "1");
    // Writing the value the file already holds leaves the modification time unchanged.
    EXPECT_EQ (settingsFile.getLastModificationTime(), oldTime);

    setSetting ("beta-toggle", "0");
    EXPECT_NE (settingsFile.getLastModificationTime(), oldTime);
    EXPECT_EQ (getSetting ("beta-toggle"), "0");
}

TEST_F (SettingsStoreTest, AnUnreadableFileReadsEmptyAndIsReplacedByTheNextWrite)
{
    settingsFile.create();
    // The XML is cut off in the middle of an attribute, so the document does not parse.
    settingsFile.replaceWithText ("<PROPERTIES><VALUE name=\"app-folder\" val=");

    EXPECT_EQ (getSetting ("app-folder"), "");

    setSetting ("AU-install", "0");
    EXPECT_EQ (getSetting ("AU-install"), "0");
    // The next write replaces the broken file with a parseable document instead of failing on it.
    EXPECT_NE (juce::parseXML (settingsFile), nullptr);
}

TEST_F (SettingsStoreTest, OnlyAPlainSettingsDocumentOfBoundedSizeIsRead)
{
    // The file is the user's, the reader is root: nothing in it may pull in another file.
    auto secret = root.getFolder().getChildFile ("secret.txt");
    secret.replaceWithText ("<!ENTITY leak \"root-only\">");

    struct Case
    {
        const char* name;
        juce::String content;
        const char* betaToggle;
    };

    // Only the first form yields "1"; the last case repeats a 25-character element maximumFileSize
    // / 20 times, about 1.25 times the limit, although its first value is valid.
    const Case cases[] = {
        { "as this program writes it", "<PROPERTIES><VALUE name=\"beta-toggle\" val=\"1\"/></PROPERTIES>", "1" },
        // The framework's writer crashed turning such an element back into text.
        { "a value as an element of its own",
          "<PROPERTIES><VALUE name=\"beta-toggle\"><a>t<b><c/></b></a></VALUE></PROPERTIES>", "" },
        { "an external document type",
          "<!DOCTYPE PROPERTIES SYSTEM \"" + secret.getFullPathName()
              + "\"><PROPERTIES><VALUE name=\"beta-toggle\" val=\"&leak;\"/></PROPERTIES>",
          "" },
        { "entities that expand",
          "<!DOCTYPE p [<!ENTITY a \"1\">]><PROPERTIES><VALUE name=\"beta-toggle\" val=\"&a;\"/></PROPERTIES>", "" },
        { "a processing instruction the parser would never leave",
          "<PROPERTIES><VALUE name=\"beta-toggle\" val=\"1\"/> <?x?>b</PROPERTIES>", "" },
        { "larger than a settings file can be",
          "<PROPERTIES><VALUE name=\"beta-toggle\" val=\"1\"/>"
              + juce::String::repeatedString ("<VALUE name=\"x\" val=\"y\"/>", (int) Settings::maximumFileSize / 20)
              + "</PROPERTIES>",
          "" },
    };

    for (auto& c : cases)
    {
        // Created again on every pass, since a case may leave the folder missing.
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.replaceWithText (c.content);
        EXPECT_EQ (getSetting ("beta-toggle"), c.betaToggle) << c.name;
    }
}

TEST_F (SettingsStoreTest, NothingAtTheSettingsFilesPlaceIsFollowedOrWaitedFor)
{
    auto elsewhere = root.getFolder().getChildFile ("elsewhere.settings");
    const juce::String planted ("<PROPERTIES><VALUE name=\"beta-toggle\" val=\"1\"/></PROPERTIES>");

    struct Case
    {
        const char* name;
        std::function<void()> plant;
        bool replacedByAWrite;
    };

    // Links to a real settings file and to /dev/zero, a FIFO and a folder are planted; reading the
    // device would never end, and opening the pipe would block until a writer came.
    const Case cases[] = {
        { "link to a settings file", [&] { elsewhere.createSymbolicLink (settingsFile, true); }, true },
        { "link to a device",
          [&] { ASSERT_EQ (::symlink ("/dev/zero", settingsFile.getFullPathName().toRawUTF8()), 0); }, true },
        { "pipe", [&] { ASSERT_EQ (::mkfifo (settingsFile.getFullPathName().toRawUTF8(), 0666), 0); }, true },
        { "folder", [&] { settingsFile.createDirectory(); }, false },
    };

    for (auto& c : cases)
    {
        elsewhere.replaceWithText (planted);
        settingsFile.getParentDirectory().createDirectory();
        c.plant();

        // Nothing planted is read: neither the linked document nor the device or pipe.
        EXPECT_EQ (getSetting ("beta-toggle"), "") << c.name;

        setSetting ("beta-toggle", "0");
        // A write replaces a link or pipe with a regular file, but a folder stays in place, so the
        // value still reads empty.
        EXPECT_EQ (getSetting ("beta-toggle"), c.replacedByAWrite ? "0" : "") << c.name;
        // The write never goes through the link, so the file it points to keeps its planted text.
        EXPECT_EQ (elsewhere.loadFileAsString(), planted) << c.name;

        ::unlink (settingsFile.getFullPathName().toRawUTF8());
        // unlink removes a link or pipe without following it; deleteRecursively removes the
        // folder.
        settingsFile.deleteRecursively();
    }
}

TEST (SettingsDefaults, AFreshAccountInstallsWhereLinuxHostsLookInBothModes)
{
    // Key, folder for all users, folder for me only (below the home), flag. Only the formats
    // Linux hosts load are on; none of the folders exists yet.
    struct Expected
    {
        const char* folderKey;
        const char* forAllUsers;
        const char* forMeOnly;
        const char* flagKey;
        const char* flag;
    };

    const Expected expected[] = {
        { "app-folder", "opt", ".local/opt", "APP-install", "1" },
        { "au-folder", "usr/local/lib/components", ".local/lib/components", "AU-install", "0" },
        { "vst-folder", "usr/local/lib/vst", ".vst", "VST-install", "1" },
        { "vst3-folder", "usr/local/lib/vst3", ".vst3", "VST3-install", "1" },
        { "clap-folder", "usr/lib/clap", ".clap", "CLAP-install", "1" },
        { "lv2-folder", "usr/local/lib/lv2", ".lv2", "LV2-install", "1" },
        { "rtas-folder", "usr/local/lib/rtas", ".local/lib/rtas", "RTAS-install", "0" },
        { "aax-folder", "usr/local/lib/aax", ".local/lib/aax", "AAX-install", "0" },
    };

    for (auto scope : { InstallScope::Scope::machine, InstallScope::Scope::currentUser })
    {
        // Each scope gets a fresh root, so the defaults of one mode never see files left by the
        // other.
        InstallScope::ScopedScope inScope (scope);
        TemporaryRoot root;
        const bool forMeOnly = scope == InstallScope::Scope::currentUser;
        // Folders for the current user lie below the home folder, and folders for all users below
        // the root.
        const auto base = forMeOnly ? root.folders().homeFolder : root.getFolder();

        fillDefaultSettings();

        for (auto& e : expected)
        {
            SCOPED_TRACE (juce::String (e.folderKey) + (forMeOnly ? " for me only" : " for all users"));
            EXPECT_EQ (getSetting (e.folderKey),
                       base.getChildFile (forMeOnly ? e.forMeOnly : e.forAllUsers).getFullPathName() + "/");
            EXPECT_EQ (getSetting (e.flagKey), e.flag);
            // Filling in the defaults records the folders without creating them.
            EXPECT_FALSE (juce::File (getSetting (e.folderKey)).exists()) << "made at the first install, not before";
        }

        EXPECT_EQ (getSetting ("packages-folder"), folderSettingValue (root.folders().getDefaultPackagesFolder()));
        EXPECT_EQ (getSetting ("beta-toggle"), "0");

        // What the user set stays, also against the defaults of this release; an empty value is
        // no choice and gets its default.
        const std::pair<const char*, const char*> chosen[] = {
            { "VST3-install", "0" },      { "AU-install", "1" },   { "AAX-install", "yes" },
            { "CLAP-install", "0" },      { "LV2-install", "00" }, { "clap-folder", "/srv/clap" },
            { "lv2-folder", "/srv/lv2" }, { "beta-toggle", "1" },
        };

        // The chosen values include "yes" and "00", which are not "0" and so count as on; they
        // must still be kept exactly as written.
        for (auto& [key, value] : chosen)
            setSetting (key, value);

        // An empty folder value is no choice, so the next fill puts the default back.
        setSetting ("vst-folder", "");
        fillDefaultSettings();
        // A second fill must leave every value as the first fill left it.
        fillDefaultSettings();

        for (auto& [key, value] : chosen)
            EXPECT_EQ (getSetting (key), value) << key;

        EXPECT_EQ (getSetting ("vst-folder"),
                   folderSettingValue (base.getChildFile (forMeOnly ? ".vst" : "usr/local/lib/vst")));
    }
}

TEST (SettingsDefaults, DefaultFoldersAreTheSystemsPluginFolders)
{
    InstallScope::ScopedScope scope (InstallScope::Scope::machine);
    // forThisSystem gives the real system paths rather than paths below a temporary root.
    const auto system = SystemFolders::forThisSystem();

    const std::pair<const char*, const char*> expected[] = {
        { "OSXVST", "/usr/local/lib/vst/" },
        { "OSXVST3", "/usr/local/lib/vst3/" },
        { "CLAP", "/usr/lib/clap/" },
        { "LV2", "/usr/local/lib/lv2/" },
        { "OSXAPP", "/opt/" },
        { "OSXAAX", "/usr/local/lib/aax/" },
    };

    for (auto& [token, folder] : expected)
        EXPECT_EQ (folderSettingValue (defaultFolderOf (*findPluginFormat (token), system)), folder) << token;

    EXPECT_EQ (system.getLogFile().getFullPathName(), "/var/lib/MistFold/MFM-LOG.txt");
    EXPECT_EQ (system.getSettingsFile().getFullPathName(), "/var/lib/MistFold/MFM.settings");
    EXPECT_EQ (system.getDefaultPackagesFolder().getFullPathName(), "/var/cache/MistFold/packages");
}

TEST (SettingsFlags, OnlyZeroSwitchesAFormatOffAndBetaReadsLikeAtoi)
{
    // Only the exact text "0" switches a format off; an empty value, "00" and " 0" leave it on.
    const std::pair<const char*, bool> installFlags[] = {
        { "1", true }, { "0", false }, { "", true }, { "yes", true }, { "00", true }, { " 0", true },
    };

    for (auto& [value, on] : installFlags)
        EXPECT_EQ (isInstallFlagOn (value), on) << "'" << value << "'";

    // The beta toggle is on when the value's leading number, read like atoi, is positive: " 3x" is
    // on, while "x1" and "-1" are off.
    const std::pair<const char*, bool> betaValues[] = {
        { "1", true },    { "2", true },   { " 3x", true }, { "0", false },          { "", false },
        { "abc", false }, { "-1", false }, { "x1", false }, { "99999999999", true },
    };

    for (auto& [value, on] : betaValues)
        EXPECT_EQ (isBetaToggleOn (value), on) << "'" << value << "'";
}

TEST_F (SettingsStoreTest, RootsSettingsAreItsOwnAndNoUsersFileSteersIt)
{
    const int nobody = 65534;
    // Files owned by another user can only be made by root.
    ASSERT_EQ (geteuid(), 0u) << "files of another user need root (or root in a user namespace)";
    ASSERT_TRUE (userExistsHere (nobody))
        << "user " << nobody << " does not exist in this user namespace: give the user running the tests "
        << "subordinate ids (/etc/subuid, /etc/subgid) and install uidmap, or run the tests as root";

    // The settings file an earlier release kept in the user's home, and one the user may write
    // in root's place: neither is read.
    const auto home = root.folders().homeFolder;
    const juce::String planted ("<PROPERTIES><VALUE name=\"vst3-folder\" val=\"/etc\"/>"
                                "<VALUE name=\"beta-toggle\" val=\"1\"/></PROPERTIES>");
    const auto earlier = home.getChildFile (".config/MistFold/MFM.settings");
    earlier.getParentDirectory().createDirectory();
    earlier.replaceWithText (planted);
    ASSERT_EQ (chown (earlier.getFullPathName().toRawUTF8(), nobody, nobody), 0);

    // pkexec sets PKEXEC_UID to the id of the user who called it; setting it here makes the store
    // run as root started for that user.
    setenv ("PKEXEC_UID", juce::String (nobody).toRawUTF8(), 1);

    struct Case
    {
        const char* name;
        int owner;
        mode_t mode;
    };

    // A file owned by that user, one writable by its group and one writable by everyone are all
    // refused, even when the owner is root.
    const Case notRoots[] = {
        { "the user's file", nobody, 0644 },
        { "writable by its group", 0, 0664 },
        { "writable by all", 0, 0646 },
    };

    for (auto& c : notRoots)
    {
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.replaceWithText (planted);
        ASSERT_EQ (chown (settingsFile.getFullPathName().toRawUTF8(), c.owner, c.owner), 0);
        ASSERT_EQ (chmod (settingsFile.getFullPathName().toRawUTF8(), c.mode), 0);
        EXPECT_EQ (getSetting ("beta-toggle"), "") << c.name;
    }

    // With the file gone, fillDefaultSettings writes a fresh one, which must use the defaults and
    // not the planted /etc folder or beta value.
    settingsFile.deleteFile();
    fillDefaultSettings();
    EXPECT_EQ (getSetting ("beta-toggle"), "0");
    EXPECT_EQ (getSetting ("vst3-folder"), folderSettingValue (defaultFolderOf ("OSXVST3")));
    unsetenv ("PKEXEC_UID");

    // Written as root's, beside its records; the home is as the user left it.
    EXPECT_EQ (settingsFile.getParentDirectory(), root.folders().machineDataFolder);
    struct stat info
    {
    };
    ASSERT_EQ (stat (settingsFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ ((int) info.st_uid, 0);
    // The new file belongs to root with mode 0644, so no other user can write it.
    EXPECT_EQ (info.st_mode & 07777, 0644u);
    EXPECT_EQ (earlier.loadFileAsString(), planted);
    // The home still holds just .config, its MistFold folder and the earlier file, so nothing was
    // written there.
    EXPECT_EQ (home.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 3);
}
