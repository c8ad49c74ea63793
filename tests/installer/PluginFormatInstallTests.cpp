// The formats as a new user meets them: a fresh account's defaults, CLAP and LV2 items
// installed, recorded, verified and uninstalled through the real engine, in both modes.

#include <sys/stat.h>
#include <unistd.h>

#include "installer/InstallRecord.h"
#include "installer/InstallTransaction.h"
#include "installer/LocalPackages.h"
#include "platform/InstallScope.h"
#include "settings/SettingsStore.h"
#include "tests/FileTree.h"
#include "tests/PackageFixture.h"
#include "tests/engine/EngineFixture.h"

namespace
{
/** Where a mode's default folders lie, relative to the test's system root. */
struct ModeFolders
{
    InstallScope::Scope scope;
    const char* name;
    const char* clap;
    const char* lv2;
    const char* vst3;
    const char* au;
};

const ModeFolders modes[] = {
    { InstallScope::Scope::machine, "ForAllUsers", "usr/lib/clap", "usr/local/lib/lv2", "usr/local/lib/vst3",
      "usr/local/lib/components" },
    { InstallScope::Scope::currentUser, "ForMeOnly", "home/.clap", "home/.lv2", "home/.vst3",
      "home/.local/lib/components" },
};

/** The mode's name in a failure's message, not the parameter's bytes. */
void PrintTo (const ModeFolders& m, std::ostream* out)
{
    *out << m.name;
}

constexpr int vplr = 0;
} // namespace

class PluginFormatInstallTest : public ::testing::TestWithParam<ModeFolders>
{
protected:
    juce::File folder (const char* relative) const { return root.getFolder().getChildFile (relative); }

    /** Builds a package of VPLR into the packages folder. */
    void addPackage (int revision, const std::vector<PackageItem>& items, PackageFault fault = PackageFault::none)
    {
        const std::vector<PackageFixture::SourceEntry> source = {
            { "Plug.clap", "clap r" + juce::String (revision), true },
            { "Plug.lv2/manifest.ttl", "<urn:mistfold:plug> a <http://lv2plug.in/ns/lv2core#Plugin> .\n" },
            { "Plug.lv2/plug.ttl", "r" + juce::String (revision) },
            { "Plug.lv2/plug.so", "lv2 r" + juce::String (revision), true },
            { "Plug.vst3/Contents/x86_64-linux/Plug.so", "vst3", true },
            { "Plug.component/Contents/Info.plist", "<plist/>" },
        };

        auto work = root.getFolder().getChildFile ("build-r" + juce::String (revision));
        auto built = PackageFixture::build (work, "VPLR", revision, source, items, fault);
        ASSERT_NE (built, juce::File()) << "the package builder failed";
        packagesFolder().createDirectory();
        ASSERT_TRUE (built.moveFileTo (packagesFolder().getChildFile (built.getFileName())));
        work.deleteRecursively();
    }

    /** The record's entries as "Tag root: path", both relative to the system root. */
    juce::StringArray recorded() const
    {
        juce::StringArray entries;
        juce::String error;
        const auto prefix = root.getFolder().getFullPathName() + "/";

        if (auto record = parseInstallRecord (machineInstallRecord (vplr), error))
            for (auto* child : record->getChildIterator())
                if (! child->hasTagName ("Version"))
                    entries.add (child->getTagName() + " "
                                 + child->getStringAttribute ("root").fromFirstOccurrenceOf (prefix, false, false)
                                 + ": "
                                 + child->getStringAttribute ("filePath").fromFirstOccurrenceOf (prefix, false, false));

        entries.sort (false);
        return entries;
    }

    InstallScope::ScopedScope scope { GetParam().scope };
    TemporaryRoot root;
    EngineHarness harness;

    const std::vector<PackageItem> linuxItems = { { false, "Plug.clap", "CLAP" },
                                                  { true, "Plug.lv2", "LV2" },
                                                  { true, "Plug.vst3", "OSXVST3" },
                                                  { true, "Plug.component", "OSXAU" } };
};

TEST_P (PluginFormatInstallTest, ClapAndLv2ItemsInstallVerifyAndUninstallWhereLinuxHostsLook)
{
    const auto& m = GetParam();

    // A fresh account: the defaults the window writes at its start, no plug-in folder yet.
    fillDefaultSettings();

    for (auto* relative : { m.clap, m.lv2, m.vst3, m.au })
        ASSERT_FALSE (folder (relative).exists()) << relative;

    addPackage (57, linuxItems);
    ASSERT_EQ (harness.install (vplr), "");
    EXPECT_EQ (readInstalledRevision (vplr), 57);

    // The first install made the folders of the formats that are on, as the mode's own, writable
    // by nobody else; Audio Units are off, so nothing went where no Linux host looks.
    for (auto* relative : { m.clap, m.lv2, m.vst3 })
    {
        struct stat info;
        ASSERT_EQ (::stat (folder (relative).getFullPathName().toRawUTF8(), &info), 0) << relative;
        EXPECT_EQ (info.st_uid, ::geteuid()) << relative;
        EXPECT_EQ (info.st_mode & 07777, 0755u) << relative;
    }

    EXPECT_FALSE (folder (m.au).exists());
    EXPECT_EQ (listTree (folder (m.clap)), juce::StringArray ({ "Plug.clap" }));
    EXPECT_EQ (folder (m.clap).getChildFile ("Plug.clap").loadFileAsString(), "clap r57");
    EXPECT_EQ (listTree (folder (m.lv2)),
               juce::StringArray ({ "Plug.lv2", "Plug.lv2/manifest.ttl", "Plug.lv2/plug.so", "Plug.lv2/plug.ttl" }));

    const auto clap = juce::String (m.clap), lv2 = juce::String (m.lv2), vst3 = juce::String (m.vst3);
    EXPECT_EQ (recorded(), juce::StringArray ("File " + clap + ": " + clap + "/Plug.clap",
                                              "Folder " + lv2 + ": " + lv2 + "/Plug.lv2",
                                              "Folder " + vst3 + ": " + vst3 + "/Plug.vst3"));

    // Verified against the signed digests: an update whose CLAP file and LV2 bundle do not match
    // theirs fails and leaves r57 as it was.
    addPackage (58, { { false, "Plug.clap", "CLAP" }, { true, "Plug.lv2", "LV2" } }, PackageFault::wrongDigest);
    EXPECT_TRUE (harness.install (vplr).startsWith (InstallTransaction::rolledBackPrefix));
    EXPECT_EQ (readInstalledRevision (vplr), 57);
    EXPECT_EQ (folder (m.clap).getChildFile ("Plug.clap").loadFileAsString(), "clap r57");
    EXPECT_EQ (folder (m.lv2).getChildFile ("Plug.lv2/plug.ttl").loadFileAsString(), "r57");
    packagesFolder().getChildFile (packageFileName ("VPLR", 58)).deleteFile();

    // A format that is off by default still installs once the user switches it on.
    setSetting (Settings::Keys::auInstall, "1");
    addPackage (59, linuxItems);
    ASSERT_EQ (harness.install (vplr), "");
    EXPECT_EQ (folder (m.lv2).getChildFile ("Plug.lv2/plug.ttl").loadFileAsString(), "r59");
    EXPECT_EQ (listTree (folder (m.au)), juce::StringArray ({ "Plug.component", "Plug.component/Contents",
                                                              "Plug.component/Contents/Info.plist" }));
    EXPECT_EQ (recorded().size(), 4);

    harness.uninstall (vplr);
    EXPECT_EQ (readInstalledRevision (vplr), 0);
    EXPECT_FALSE (machineInstallRecord (vplr).exists());

    for (auto* relative : { m.clap, m.lv2, m.vst3, m.au })
        EXPECT_EQ (listTree (folder (relative)), juce::StringArray()) << relative;
}

TEST_P (PluginFormatInstallTest, AFolderOnAWayOthersMayChangeIsNeverMade)
{
    const auto& m = GetParam();
    fillDefaultSettings();

    // The folder above the CLAP folder is one everybody may write (for me only, the home itself).
    const auto above = folder (m.clap).getParentDirectory();
    ASSERT_TRUE (above.createDirectory());
    ASSERT_EQ (::chmod (above.getFullPathName().toRawUTF8(), 0777), 0);

    addPackage (57, { { false, "Plug.clap", "CLAP" }, { true, "Plug.lv2", "LV2" } });
    harness.install (vplr);

    EXPECT_FALSE (folder (m.clap).exists());
    EXPECT_EQ (recorded().joinIntoString ("|").contains ("Plug.clap"), false);
    ::chmod (above.getFullPathName().toRawUTF8(), 0755);
}

INSTANTIATE_TEST_SUITE_P (BothModes, PluginFormatInstallTest, ::testing::ValuesIn (modes),
                          [] (const auto& info) { return std::string (info.param.name); });
