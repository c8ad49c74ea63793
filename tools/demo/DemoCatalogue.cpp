#include "tools/demo/DemoCatalogue.h"

#include "installer/LocalPackages.h"
#include "platform/SystemFolders.h"
#include "service/CatalogueRecords.h"
#include "settings/SettingsStore.h"
#include "tools/packager/PackageBuilder.h"

#include <vector>

namespace
{
/** The change logs of the products that have one on the web site. Newer revisions than the
    released one only show in the tooltip with the beta opt-in on. */
struct ChangeLog
{
    const char* code;
    const char* text;
};

const ChangeLog changeLogs[] = {
    { "VPLR", "- revision: 56\n- date: 2026-09-14\n- operating system: LINUX\n"
              "fix tails no longer click when the decay is changed quickly\n"
              "fix the pre-delay display rounding to whole milliseconds\n"
              "- revision: 57\n- date: 2026-11-02\n- operating system: LINUX\n"
              "new shimmer section with two pitch voices\n"
              "change the default room is smaller and darker\n"
              "- revision: 57\n- date: 2026-11-02\n- operating system: WIN\n"
              "fix a crash on hosts that resize the editor while it opens\n"
              "- revision: 58\n- date: 2026-12-01\n- operating system: LINUX\n"
              "new freeze button that holds the current tail\n"
              "remove the legacy plate algorithm\n" },
    { "DWPC", "- revision: 12\n- date: 2026-10-20\n- operating system: LINUX\n"
              "new side-chain listen switch\n"
              "fix the gain-reduction meter falling behind at high block sizes\n" },
    { "HZEQ", "- revision: 30\n- date: 2026-08-30\n- operating system: LINUX\n"
              "change band 4 reaches down to 20 Hz\n"
              "fix automation of the output gain jumping on load\n"
              "- revision: 31\n- date: 2026-12-05\n- operating system: LINUX\n"
              "new mid/side mode for every band\n" },
    { "DRZB", "- revision: 3\n- date: 2026-12-08\n- operating system: LINUX\n"
              "new first public test release\n" },
};

void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\n");
}

/** The items of a demo package: a bundle or file per plug-in format and a manual, named after
    the product as its maker would name them (blanks included). One product also brings a CLAP
    file and an LV2 bundle. */
std::vector<PackageItem> demoItems (const juce::String& code, const juce::String& name)
{
    std::vector<PackageItem> items {
        { true, name + ".vst3", "OSXVST3" }, { true, name + ".component", "OSXAU" },
        { false, name + ".so", "OSXVST" },   { true, name + ".aaxplugin", "OSXAAX" },
        { true, name + ".dpm", "OSXRTAS" },  { false, name + " Manual.txt", "APPDATA", "Manuals" }
    };

    if (code == DemoCatalogue::linuxFormatsProduct)
    {
        items.push_back ({ false, name + ".clap", "CLAP" });
        items.push_back ({ true, name + ".lv2", "LV2" });
    }

    return items;
}

/** The data of the LV2 bundle: its manifest names the plug-in, its binary and the file that
    describes it (a level control, an audio input and output, as the binary has them). */
juce::String lv2Manifest()
{
    return juce::String ("@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n<")
           + DemoCatalogue::lv2PluginUri
           + ">\n    a lv2:Plugin ;\n    lv2:binary <plugin.so> ;\n    rdfs:seeAlso <plugin.ttl> .\n";
}

juce::String lv2Description (const juce::String& name, const juce::String& label)
{
    return juce::String ("@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                         "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n<")
           + DemoCatalogue::lv2PluginUri + ">\n    a lv2:Plugin ;\n    doap:name \"" + name
           + "\" ;\n    rdfs:comment \"" + label
           + ", the demo's plug-in: it passes its input through at the chosen level.\" ;\n"
             "    lv2:optionalFeature lv2:hardRTCapable ;\n"
             "    lv2:port [\n"
             "        a lv2:InputPort , lv2:ControlPort ;\n"
             "        lv2:index 0 ; lv2:symbol \"level\" ; lv2:name \"Level\" ;\n"
             "        lv2:default 1.0 ; lv2:minimum 0.0 ; lv2:maximum 2.0\n"
             "    ] , [\n"
             "        a lv2:InputPort , lv2:AudioPort ;\n"
             "        lv2:index 1 ; lv2:symbol \"in\" ; lv2:name \"In\"\n"
             "    ] , [\n"
             "        a lv2:OutputPort , lv2:AudioPort ;\n"
             "        lv2:index 2 ; lv2:symbol \"out\" ; lv2:name \"Out\"\n"
             "    ] .\n";
}

/** Writes the files of the demo items into the source folder; their content names the revision,
    so an update can be seen in the installed files. The LV2 bundle's binary is the demo's real
    plug-in, built with the demo. */
juce::String writeDemoSource (const juce::File& source, const juce::String& code, const juce::String& name,
                              const juce::String& label)
{
    juce::StringArray files { name + ".vst3/Contents/x86_64-linux/" + name + ".so",
                              name + ".vst3/Contents/Resources/moduleinfo.json",
                              name + ".component/Contents/Info.plist",
                              name + ".component/Contents/MacOS/" + name,
                              name + ".so",
                              name + ".aaxplugin/Contents/x86_64-linux/" + name + ".aaxplugin",
                              name + ".dpm/Contents/" + name + ".dpm",
                              name + " Manual.txt" };

    if (code == DemoCatalogue::linuxFormatsProduct)
    {
        files.add (name + ".clap");

        const auto bundle = source.getChildFile (name + ".lv2");
        writeText (bundle.getChildFile ("manifest.ttl"), lv2Manifest());
        writeText (bundle.getChildFile ("plugin.ttl"), lv2Description (name, label));

        if (! juce::File (MFM_DEMO_LV2_BINARY).copyFileTo (bundle.getChildFile ("plugin.so")))
            return "cannot copy the LV2 plug-in " + juce::String (MFM_DEMO_LV2_BINARY);
    }

    for (auto& path : files)
        writeText (source.getChildFile (path), label + ": " + path + "\n");

    return {};
}
} // namespace

juce::Array<DemoCatalogue::Release> DemoCatalogue::releases()
{
    static const Release all[] = {
        { "VPLR", 57, Release::released }, { "VPLR", 58, Release::beta },        { "DWPC", 12, Release::released },
        { "HZEQ", 30, Release::released }, { "HZEQ", 31, Release::unpublished }, { "DRZB", 3, Release::beta },
        { "FRGX", 5, Release::released },  { "OVCL", 9, Release::released },     { "OVCL", 10, Release::beta },
    };

    return juce::Array<Release> (all, (int) std::size (all));
}

juce::String DemoCatalogue::buildPackage (const Release& release, const juce::File& target)
{
    if (target.existsAsFile())
        return {};

    const auto row = ProductTable::findCode (release.code);
    const juce::String name = row >= 0 ? ProductTable::getRow (row).displayName : release.code;
    const auto label =
        name + " r" + juce::String (release.revision) + (release.channel == Release::beta ? " BETA" : "");

    juce::TemporaryFile sourceFolder (target.getParentDirectory().getChildFile ("source"));
    const auto source = sourceFolder.getFile();

    if (auto error = writeDemoSource (source, release.code, name, label); error.isNotEmpty())
    {
        source.deleteRecursively();
        return error;
    }

    // The stand-in company's key, whose public half the manager checks with.
    PackageBuilder builder (release.code, release.revision,
                            PackageBuilder::readSigningKey (juce::File (MFM_SIGNING_KEY_FILE)));

    for (auto& item : demoItems (release.code, name))
        builder.addItem (item);

    target.getParentDirectory().createDirectory();
    const auto result = builder.build (source, target);
    source.deleteRecursively();

    return result.wasOk() ? juce::String() : "the package " + target.getFileName() + ": " + result.getErrorMessage();
}

juce::String DemoCatalogue::packagePath (const Release& release)
{
    return juce::String (release.channel == Release::beta ? "beta/" : "")
           + packageFileName (juce::String (release.code), release.revision);
}

juce::String DemoCatalogue::changeLogText (const juce::String& code)
{
    for (auto& log : changeLogs)
        if (code == log.code)
            return log.text;

    return {};
}

juce::String DemoCatalogue::writeCatalogue (const juce::File& catalogueFolder, bool offerManagerUpdate)
{
    auto files = catalogueFolder.getChildFile ("files");

    if (! files.createDirectory())
        return "cannot create " + files.getFullPathName();

    for (auto& release : releases())
        if (auto error = buildPackage (release, files.getChildFile (packagePath (release))); error.isNotEmpty())
            return error;

    juce::String revisions;
    revisions << "# The demo's catalogue: request code, revision, file below files/.\n"
              << "# Edits count at once; a later line for a code replaces an earlier one.\n";

    for (auto& release : releases())
    {
        if (release.channel == Release::unpublished)
            continue;

        revisions << "LINUX-" << release.code << (release.channel == Release::beta ? "-BETA " : " ") << release.revision
                  << " " << packagePath (release) << "\n";
    }

    // The manager's own package is only downloaded to the desktop and never opened.
    const auto managerRevision = offerManagerUpdate ? offeredManagerRevision : quietManagerRevision;
    const auto managerImage = "mistfold-license-manager_r" + juce::String (managerRevision) + "_amd64.deb";
    writeText (files.getChildFile (managerImage),
               "MistFold License Manager r" + juce::String (managerRevision) + ", served by the demo.\n");
    revisions << "LINUX-MFM " << managerRevision << " " << managerImage << "\n";

    writeText (catalogueFolder.getChildFile ("revisions.txt"), revisions);

    auto changeLogFolder = catalogueFolder.getChildFile ("changelogs");
    changeLogFolder.deleteRecursively();

    for (auto& log : changeLogs)
        writeText (changeLogFolder.getChildFile (juce::String (log.code) + ".txt"), log.text);

    return {};
}

juce::StringArray DemoCatalogue::prepareSystemRoot (const juce::File& systemRoot)
{
    // Every format's folder is its default below the demo's root, switched on or off as on a
    // fresh account; a folder is made at the first install into it. A person may have chosen
    // other folders or switches in the settings panel; those stay.
    SystemFolders::relocateUnder (systemRoot);
    fillDefaultSettings();
    juce::StringArray lines;

    for (auto& format : pluginFormats)
        lines.add (juce::String (format.folderKey).paddedRight (' ', 12) + getSetting (format.folderKey)
                   + (isInstallFlagOn (getSetting (format.flagKey)) ? "" : "  (switched off)"));

    return lines;
}
