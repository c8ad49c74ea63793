#include "app/ManagerJobBodies.h"
#include "engine/ApplicationManager.h"
#include "installer/InstallRecord.h"
#include "settings/PluginFormats.h"
#include "tests/ServiceFixture.h"
#include "tools/demo/DemoCatalogue.h"

//==============================================================================
/** The demo that scripts/start.sh serves: its settings keep every plug-in below the demo's
    root, and its packages (items named with blanks, formats switched off, a manual for the
    machine-wide data folder, a CLAP file and a real LV2 bundle) install there through the real
    engine. */
class DemoCatalogueTest : public ServiceFixture
{
protected:
    /** Every file below the folder, relative to it, sorted. */
    static juce::StringArray filesBelow (const juce::File& folder)
    {
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            paths.add (entry.getFile().getRelativePathFrom (folder));

        paths.sort (false);
        return paths;
    }
};

TEST_F (DemoCatalogueTest, ADemoPackageInstallsIntoTheDemoFoldersOnly)
{
    EXPECT_EQ (DemoCatalogue::prepareSystemRoot (root.getFolder()).size(), (int) std::size (pluginFormats));

    const DemoCatalogue::Release release { "VPLR", 57, DemoCatalogue::Release::released };
    const auto path = DemoCatalogue::packagePath (release);
    ASSERT_EQ (DemoCatalogue::buildPackage (release, catalogue.getChildFile ("files").getChildFile (path)), "");
    addRevision ("LINUX-VPLR", 57, path);

    ApplicationManager engine (std::make_unique<ManagerJobBodies>());
    engine.setOnline (true);
    engine.startJob (JobKind::install, juce::Array<juce::var> { 0, false });
    ASSERT_TRUE (engine.waitForThreadToExit (60000));
    ASSERT_TRUE (engine.lastJobSucceeded()) << engine.getLastError();

    // The demo's settings are a fresh account's: the formats Linux hosts load, in their default
    // folders below the demo's root. Audio Units, AAX and RTAS are off, and no item is an
    // application.
    EXPECT_EQ (
        filesBelow (root.getFolder().getChildFile ("usr")),
        juce::StringArray ({ "lib/clap/Vapourline Reverb.clap", "local/lib/lv2/Vapourline Reverb.lv2/manifest.ttl",
                             "local/lib/lv2/Vapourline Reverb.lv2/plugin.so",
                             "local/lib/lv2/Vapourline Reverb.lv2/plugin.ttl", "local/lib/vst/Vapourline Reverb.so",
                             "local/lib/vst3/Vapourline Reverb.vst3/Contents/Resources/moduleinfo.json",
                             "local/lib/vst3/Vapourline Reverb.vst3/Contents/x86_64-linux/Vapourline Reverb.so" }));
    EXPECT_EQ (filesBelow (root.getFolder().getChildFile ("opt")), juce::StringArray());
    EXPECT_EQ (defaultFolderOf ("OSXVST").getChildFile ("Vapourline Reverb.so").loadFileAsString(),
               "Vapourline Reverb r57: Vapourline Reverb.so\n");
    EXPECT_TRUE (
        SystemFolders::get().machineDataFolder.getChildFile ("Manuals/Vapourline Reverb Manual.txt").existsAsFile());
    EXPECT_EQ (readInstalledRevision (0), 57);

    // An LV2 host pointed at the folder finds the installed bundle's plug-in, and loads and runs
    // its binary.
    const auto lv2Path = "LV2_PATH=" + defaultFolderOf ("LV2").getFullPathName();
    juce::ChildProcess lv2ls;
    ASSERT_TRUE (lv2ls.start (juce::StringArray { "env", lv2Path, "lv2ls" }));
    EXPECT_EQ (lv2ls.readAllProcessOutput().trim(), DemoCatalogue::lv2PluginUri)
        << "scripts/install-dependencies.sh installs lv2ls (lilv-utils)";

    juce::ChildProcess lv2bench;
    ASSERT_TRUE (
        lv2bench.start (juce::StringArray { "env", lv2Path, "lv2bench", "-n", "4096", DemoCatalogue::lv2PluginUri }));
    const auto benchOutput = lv2bench.readAllProcessOutput();
    ASSERT_TRUE (lv2bench.waitForProcessToFinish (30000));
    EXPECT_EQ (lv2bench.getExitCode(), 0u) << benchOutput;
    EXPECT_TRUE (benchOutput.contains (DemoCatalogue::lv2PluginUri)) << benchOutput;
}

TEST_F (DemoCatalogueTest, TheCatalogueNamesOnlyFilesItServes)
{
    // Packages are left out here: building all of them is the start script's work.
    const auto files = catalogue.getChildFile ("files");

    for (auto& release : DemoCatalogue::releases())
        files.getChildFile (DemoCatalogue::packagePath (release)).create();

    for (bool offer : { false, true })
    {
        ASSERT_EQ (DemoCatalogue::writeCatalogue (catalogue, offer), "");

        juce::StringArray codes;

        for (auto& line : juce::StringArray::fromLines (catalogue.getChildFile ("revisions.txt").loadFileAsString()))
        {
            if (line.startsWith ("#") || line.trim().isEmpty())
                continue;

            auto fields = juce::StringArray::fromTokens (line, " ", "");
            ASSERT_EQ (fields.size(), 3) << line;
            EXPECT_TRUE (files.getChildFile (fields[2]).existsAsFile()) << line;
            codes.add (fields[0] + " " + fields[1]);
        }

        EXPECT_TRUE (codes.contains (offer ? "LINUX-MFM 401" : "LINUX-MFM 399")) << codes.joinIntoString (", ");
        EXPECT_FALSE (codes.contains ("LINUX-HZEQ 31")) << "the update to try by hand is already published";

        for (auto* code : { "VPLR", "DWPC", "HZEQ", "DRZB" })
            EXPECT_EQ (
                catalogue.getChildFile ("changelogs").getChildFile (juce::String (code) + ".txt").loadFileAsString(),
                DemoCatalogue::changeLogText (code));
    }
}
