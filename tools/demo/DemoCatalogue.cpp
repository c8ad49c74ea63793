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
    the product as its maker would name them (blanks included). */
std::vector<PackageItem> demoItems (const juce::String& name)
{
    return { { true, name + ".vst3", "OSXVST3" }, { true, name + ".component", "OSXAU" },
             { false, name + ".so", "OSXVST" },   { true, name + ".aaxplugin", "OSXAAX" },
             { true, name + ".dpm", "OSXRTAS" },  { false, name + " Manual.txt", "APPDATA", "Manuals" } };
}

/** Writes the files of the demo items into the source folder; their content names the revision,
    so an update can be seen in the installed files. */
void writeDemoSource (const juce::File& source, const juce::String& name, const juce::String& label)
{
    const juce::StringArray files { name + ".vst3/Contents/x86_64-linux/" + name + ".so",
                                    name + ".vst3/Contents/Resources/moduleinfo.json",
                                    name + ".component/Contents/Info.plist",
                                    name + ".component/Contents/MacOS/" + name,
                                    name + ".so",
                                    name + ".aaxplugin/Contents/x86_64-linux/" + name + ".aaxplugin",
                                    name + ".dpm/Contents/" + name + ".dpm",
                                    name + " Manual.txt" };

    for (auto& path : files)
        writeText (source.getChildFile (path), label + ": " + path + "\n");
}

/** The format folders of the demo: setting keys, the flag that enables them and the folder
    below the system root. RTAS starts switched off, so the settings show a disabled format. */
struct FormatFolder
{
    const char* folderKey;
    const char* flagKey;
    const char* relativePath;
    const char* initialFlag;
};

const FormatFolder formatFolders[] = {
    { Settings::Keys::appFolder, Settings::Keys::appInstall, "Applications", "1" },
    { Settings::Keys::auFolder, Settings::Keys::auInstall, "Plug-Ins/Components", "1" },
    { Settings::Keys::vstFolder, Settings::Keys::vstInstall, "Plug-Ins/VST", "1" },
    { Settings::Keys::vst3Folder, Settings::Keys::vst3Install, "Plug-Ins/VST3", "1" },
    { Settings::Keys::rtasFolder, Settings::Keys::rtasInstall, "Plug-Ins/RTAS", "0" },
    { Settings::Keys::aaxFolder, Settings::Keys::aaxInstall, "Plug-Ins/AAX", "1" },
};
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
    writeDemoSource (source, name, label);

    // The stand-in company's key, whose public half the manager checks with.
    PackageBuilder builder (release.code, release.revision,
                            PackageBuilder::readSigningKey (juce::File (MFM_SIGNING_KEY_FILE)));

    for (auto& item : demoItems (name))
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
    SystemFolders::relocateUnder (systemRoot);
    juce::StringArray lines;

    for (auto& format : formatFolders)
    {
        // A person may have chosen other folders in the settings panel; those stay.
        if (getSetting (format.folderKey).isEmpty())
            setSetting (format.folderKey, folderSettingValue (systemRoot.getChildFile (format.relativePath)));

        if (getSetting (format.flagKey).isEmpty())
            setSetting (format.flagKey, format.initialFlag);

        juce::File (getSetting (format.folderKey)).createDirectory();
        lines.add (juce::String (format.folderKey).paddedRight (' ', 12) + getSetting (format.folderKey)
                   + (isInstallFlagOn (getSetting (format.flagKey)) ? "" : "  (switched off)"));
    }

    return lines;
}
