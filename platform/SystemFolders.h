#pragma once

#include <juce_core/juce_core.h>

#include "platform/InstallScope.h"

//==============================================================================
/**
    Every file-system location the manager uses, named in one place; the plug-in formats'
    default folders are named with the formats themselves (settings/PluginFormats).

    The manager writes into machine-wide folders (its data folder, the plug-in folders)
    and into the user's own folders (settings, packages). Tests point the whole layout
    at a temporary folder with ScopedRoot, so no test ever touches a real one.
*/
struct SystemFolders
{
    /** The mode the layout is for: the plug-in formats' default folders follow it (they are
        named with the formats, in settings/PluginFormats). */
    InstallScope::Scope scope = InstallScope::Scope::machine;

    /** The folder the layout hangs below: "/" for this system, a test's own folder otherwise. */
    juce::File systemRoot;

    /** The data folder of this scope: the log, the settings, the installation records, the
        APPDATA target base. The administrator's own (root's) for all users, the user's with
        "--user". */
    juce::File machineDataFolder;

    /** The home folder of the user the manager works for; only folders created inside it are
        handed to that user. */
    juce::File homeFolder;

    /** The user's own data folder ("--user" keeps its data there); the administrator's
        instance never reads or writes it. */
    juce::File userDataFolder;

    /** Root's own cache for all users, where its packages folder lies; the data folder with
        "--user". */
    juce::File cacheFolder;

    /** The data folders of the other scope (root's data and cache for "--user"; the
        administrator's own "--user" data for all users): neither scope uses a folder of the
        other's, so the two never share a packages folder or a download's partial file. */
    juce::Array<juce::File> otherScopeFolders;

    /** Folder of the settings file "MFM.settings": the data folder for all users, so that
        only root's own file steers root; the user's own folder with "--user". */
    juce::File settingsFolder;

    /** Folder of the lock and the socket of the one working instance; root's alone. */
    juce::File runtimeFolder;

    /** Private folder under which package images are unpacked, one subfolder per volume. */
    juce::File volumesFolder;

    /** Where the manager's own update image is saved. */
    juce::File desktopFolder;

    /** The file that names this system's distribution and version. */
    juce::File osReleaseFile;

    //==============================================================================
    /** The log file "MFM-LOG.txt" in the machine-wide data folder. */
    juce::File getLogFile() const;

    /** The settings file "MFM.settings". */
    juce::File getSettingsFile() const;

    /** The default packages folder: "packages" in the cache folder. */
    juce::File getDefaultPackagesFolder() const;

    //==============================================================================
    /** The real locations of this system. */
    static SystemFolders forThisSystem();

    /** The same layout, every location moved below the given folder. */
    static SystemFolders under (const juce::File& root);

    /** The layout in force for this process. */
    static const SystemFolders& get();

    /** Moves every location below the given folder for the rest of the process. */
    static void relocateUnder (const juce::File& root);

    /** Replaces the layout in force for as long as it lives; for tests. */
    class ScopedRoot
    {
    public:
        explicit ScopedRoot (const juce::File& root);
        ~ScopedRoot();

    private:
        std::unique_ptr<SystemFolders> previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedRoot)
    };
};

/** A folder value as settings store it: an absolute path that ends with "/". */
juce::String folderSettingValue (const juce::File& folder);
