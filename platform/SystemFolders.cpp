#include "platform/SystemFolders.h"

#include "platform/DataFile.h"
#include "platform/InstallScope.h"
#include "platform/UserOwnership.h"

#include <pwd.h>
#include <unistd.h>

namespace
{
std::unique_ptr<SystemFolders>& activeLayout()
{
    static std::unique_ptr<SystemFolders> layout;
    return layout;
}

/** The desktop as the user's "user-dirs.dirs" names it: "$HOME/Path" or "/Path". A desktop
    outside the home folder is not taken, since a privileged process saves files there. The
    file is the user's, so it is read with the user's rights.
*/
juce::File desktopOf (const juce::File& home)
{
    const auto fallback = home.getChildFile ("Desktop");
    DataFile::Rules rules;
    rules.maximumBytes = 64 * 1024;
    DataFile::Contents dirs;
    UserOwnership::withUsersRights (
        [&]
        {
            dirs = DataFile::read (home.getChildFile (".config/user-dirs.dirs"), rules);
            return dirs.ok;
        });

    for (auto& line : juce::StringArray::fromLines (dirs.asText()))
    {
        auto trimmed = line.trim();

        if (! trimmed.startsWith ("XDG_DESKTOP_DIR="))
            continue;

        auto value = trimmed.fromFirstOccurrenceOf ("=", false, false).unquoted();
        juce::File desktop;

        if (value.startsWith ("$HOME"))
            desktop = home.getChildFile (value.substring (5).trimCharactersAtStart ("/"));
        else if (value.startsWith ("/"))
            desktop = juce::File (value);
        else
            return fallback;

        return desktop == home || desktop.isAChildOf (home) ? desktop : fallback;
    }

    return fallback;
}

/** The layout for a home folder, with the machine-wide folders below systemRoot. The current
    user's scope keeps its lock in the given runtime folder, else in its data folder. ownHome is
    the home of the user the process runs as, whose "--user" data the machine scope keeps off.
*/
SystemFolders layoutFor (InstallScope::Scope scope, const juce::File& home, const juce::File& systemRoot,
                         const juce::File& desktop, const juce::File& ownHome, const juce::File& runtimeFolder = {})
{
    auto system = [&systemRoot] (const char* path)
    { return systemRoot.getChildFile (juce::String (path).substring (1)); };

    SystemFolders f;
    f.scope = scope;
    f.systemRoot = systemRoot;
    f.homeFolder = home;
    f.userDataFolder = home.getChildFile (".local/share/MistFold");
    f.desktopFolder = desktop;
    f.osReleaseFile = juce::File ("/etc/os-release");

    if (scope == InstallScope::Scope::currentUser)
    {
        // The user's own folders; the settings file's folder keeps the name an earlier release
        // gave it.
        f.machineDataFolder = f.userDataFolder;
        f.settingsFolder = home.getChildFile (".config/MistFold/user");
        f.runtimeFolder =
            runtimeFolder.getFullPathName().isNotEmpty() ? runtimeFolder : f.userDataFolder.getChildFile ("run");
        f.cacheFolder = f.userDataFolder;
        f.otherScopeFolders = { system ("/var/lib/MistFold"), system ("/var/cache/MistFold") };
    }
    else
    {
        // What steers root is root's: its settings lie beside its records, never in a home.
        f.machineDataFolder = system ("/var/lib/MistFold");
        f.settingsFolder = f.machineDataFolder;
        f.runtimeFolder = system ("/run/MistFold");

        // Root's packages are root's, as a package manager keeps its downloads.
        f.cacheFolder = system ("/var/cache/MistFold");
        f.otherScopeFolders = { ownHome.getChildFile (".local/share/MistFold") };
    }

    f.volumesFolder = f.machineDataFolder.getChildFile ("Volumes");
    return f;
}
} // namespace

juce::File SystemFolders::getLogFile() const
{
    return machineDataFolder.getChildFile ("MFM-LOG.txt");
}

juce::File SystemFolders::getSettingsFile() const
{
    return settingsFolder.getChildFile ("MFM.settings");
}

juce::File SystemFolders::getDefaultPackagesFolder() const
{
    return cacheFolder.getChildFile ("packages");
}

SystemFolders SystemFolders::forThisSystem()
{
    // Started through pkexec, HOME is root's; the user's folders are those of PKEXEC_UID.
    const auto home = UserOwnership::homeFolder();
    const auto desktop = UserOwnership::invokingUserId() >= 0
                             ? desktopOf (home)
                             : juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    // The user's own session folder for the lock of the user's own scope (/run/MistFold is root's).
    const auto sessionFolder = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const auto userRuntimeFolder = juce::File::isAbsolutePath (sessionFolder)
                                       ? juce::File (sessionFolder).getChildFile ("MistFold")
                                       : juce::File();

    // Root's own home, whose "--user" data the administrator's instance keeps off.
    auto ownHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    if (const auto* account = getpwuid (::geteuid());
        account != nullptr && account->pw_dir != nullptr && juce::File::isAbsolutePath (account->pw_dir))
        ownHome = juce::File (juce::String (juce::CharPointer_UTF8 (account->pw_dir)));

    return layoutFor (InstallScope::get(), home, juce::File ("/"), desktop, ownHome, userRuntimeFolder);
}

SystemFolders SystemFolders::under (const juce::File& root)
{
    const auto home = root.getChildFile ("home");
    return layoutFor (InstallScope::get(), home, root, desktopOf (home), home);
}

const SystemFolders& SystemFolders::get()
{
    auto& layout = activeLayout();

    if (layout == nullptr)
        layout = std::make_unique<SystemFolders> (forThisSystem());

    return *layout;
}

void SystemFolders::relocateUnder (const juce::File& root)
{
    activeLayout() = std::make_unique<SystemFolders> (under (root));
}

SystemFolders::ScopedRoot::ScopedRoot (const juce::File& root) : previous (std::move (activeLayout()))
{
    relocateUnder (root);
}

SystemFolders::ScopedRoot::~ScopedRoot()
{
    activeLayout() = std::move (previous);
}

juce::String folderSettingValue (const juce::File& folder)
{
    return folder.getFullPathName().trimCharactersAtEnd ("/") + "/";
}
