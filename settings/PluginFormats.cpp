#include "settings/PluginFormats.h"

#include "settings/SettingsStore.h"

namespace
{
/** The folders directly below the root that belong to the system itself. */
constexpr const char* systemTopFolders[] = { "bin",    "boot",       "dev",   "etc", "home", "lib",  "lib32", "lib64",
                                             "libx32", "lost+found", "media", "mnt", "opt",  "proc", "root",  "run",
                                             "sbin",   "srv",        "sys",   "tmp", "usr",  "var" };

/** The path without empty parts; empty when it has a "." or ".." part or is not absolute. */
juce::String plainAbsolute (const juce::String& value)
{
    if (! value.startsWithChar ('/'))
        return {};

    juce::StringArray parts;
    parts.addTokens (value, "/", "");
    parts.removeEmptyStrings();

    for (auto& part : parts)
        if (part == "." || part == "..")
            return {};

    return "/" + parts.joinIntoString ("/");
}

bool isAtOrAbove (const juce::String& folder, const juce::String& path)
{
    return path == folder || folder == "/" || path.startsWith (folder + "/");
}

juce::StringArray defaultFolders()
{
    const auto& folders = SystemFolders::get();
    juce::StringArray paths { plainAbsolute (folders.getDefaultPackagesFolder().getFullPathName()) };

    for (auto& format : pluginFormats)
        paths.add (plainAbsolute ((folders.*format.defaultFolder).getFullPathName()));

    return paths;
}
} // namespace

juce::String whyFolderIsRefused (const juce::String& value)
{
    const auto path = plainAbsolute (value);

    if (path.isEmpty())
        return "it is not a plain absolute path";

    const auto& folders = SystemFolders::get();
    const auto systemRoot = plainAbsolute (folders.systemRoot.getFullPathName());

    if (path == "/" || path == systemRoot)
        return "it is the system's root folder";

    const auto defaults = defaultFolders();
    const auto dataFolder = plainAbsolute (folders.machineDataFolder.getFullPathName());

    // A default folder may lie in the data folder: the packages folder of the user's own scope.
    if (defaults.contains (path))
        return {};

    if (isAtOrAbove (path, dataFolder) || isAtOrAbove (dataFolder, path))
        return "it holds the manager's own data";

    for (auto* name : systemTopFolders)
        for (auto& top : { "/" + juce::String (name), systemRoot + "/" + name })
            if (path == top)
                return "it is one of the system's own folders";

    for (auto& folder : defaults)
        if (isAtOrAbove (path, folder))
            return "it lies above the default folders";

    return {};
}

juce::File usableFormatFolder (const PluginFormat& format)
{
    const auto value = getSetting (format.folderKey);

    if (! isInstallFlagOn (getSetting (format.flagKey)) || whyFolderIsRefused (value).isNotEmpty())
        return {};

    return juce::File (plainAbsolute (value));
}

juce::Array<juce::File> trustedRecordRoots()
{
    juce::Array<juce::File> roots { SystemFolders::get().machineDataFolder };

    for (auto& format : pluginFormats)
    {
        const auto value = getSetting (format.folderKey);

        if (whyFolderIsRefused (value).isEmpty())
            roots.add (juce::File (value.trimCharactersAtEnd ("/")));
    }

    return roots;
}
