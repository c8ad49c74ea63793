/*
 * Turns folder values from the settings into usable folders. Each value is reduced to a plain
 * absolute path. It is refused when it is, holds or lies inside folders of the system, of the
 * manager or of its other mode. It then goes to SecurePath. Default folders come from the
 * pluginFormats table and the SystemFolders layout. The settings' folder and flag keys decide
 * which folders an install uses and which folders count as record roots.
 */
#include "settings/PluginFormats.h"

#include "platform/InstallScope.h"
#include "platform/SecurePath.h"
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
    // A relative value is refused outright, not resolved against any working folder.
    if (! value.startsWithChar ('/'))
        return {};

    juce::StringArray parts;
    // Splitting on "/" and dropping empty parts collapses repeated and trailing slashes:
    // "/usr//lib/vst/" becomes "/usr/lib/vst".
    parts.addTokens (value, "/", "");
    parts.removeEmptyStrings();

    // A "." or ".." part refuses the whole value instead of being resolved, so no path can step
    // out of where it appears to lie.
    for (auto& part : parts)
        if (part == "." || part == "..")
            return {};

    return "/" + parts.joinIntoString ("/");
}

bool isAtOrAbove (const juce::String& folder, const juce::String& path)
{
    // Both paths are plain. Adding "/" keeps "/usr/lib" from counting as above "/usr/lib2", and
    // "/" counts as above every path.
    return path == folder || folder == "/" || path.startsWith (folder + "/");
}

juce::StringArray defaultFolders()
{
    const auto& folders = SystemFolders::get();
    // Defaults are compared in plain form, so a value with extra slashes still matches its
    // default.
    juce::StringArray paths { plainAbsolute (folders.getDefaultPackagesFolder().getFullPathName()) };

    for (auto& format : pluginFormats)
        paths.add (plainAbsolute (defaultFolderOf (format, folders).getFullPathName()));

    return paths;
}
} // namespace

const PluginFormat* findPluginFormat (const juce::String& token)
{
    for (auto& format : pluginFormats)
        if (token == format.token)
            return &format;

    return nullptr;
}

juce::File defaultFolderOf (const PluginFormat& format, const SystemFolders& layout)
{
    // For me only, the table's relative folder hangs off the home folder. For all users, the
    // absolute folder loses its leading slash so that it lands below systemRoot:
    // "/usr/local/lib/vst" under "/x" gives "/x/usr/local/lib/vst".
    if (layout.scope == InstallScope::Scope::currentUser)
        return layout.homeFolder.getChildFile (format.folderForMeOnly);

    return layout.systemRoot.getChildFile (juce::String (format.folderForAllUsers).trimCharactersAtStart ("/"));
}

juce::File defaultFolderOf (const juce::String& token)
{
    const auto* format = findPluginFormat (token);
    // An unknown token trips the assertion in debug builds; release builds get an invalid File.
    jassert (format != nullptr);
    return format != nullptr ? defaultFolderOf (*format) : juce::File();
}

juce::String whyFolderIsRefused (const juce::String& value)
{
    const auto path = plainAbsolute (value);

    if (path.isEmpty())
        return "it is not a plain absolute path";

    const auto& folders = SystemFolders::get();
    const auto systemRoot = plainAbsolute (folders.systemRoot.getFullPathName());

    // Both the real root and the layout's root are refused.
    if (path == "/" || path == systemRoot)
        return "it is the system's root folder";

    const auto defaults = defaultFolders();

    // A default folder may lie in the data folder: the packages folder of the user's own scope.
    if (! defaults.contains (path))
    {
        // Overlap in either direction is refused. The value may neither lie inside the data or
        // cache folder nor contain it, so writes and removals there never reach the manager's
        // data.
        for (auto& own : { folders.machineDataFolder, folders.cacheFolder })
        {
            const auto ownPath = plainAbsolute (own.getFullPathName());

            if (isAtOrAbove (path, ownPath) || isAtOrAbove (ownPath, path))
                return "it holds the manager's own data";
        }

        for (auto& other : folders.otherScopeFolders)
        {
            const auto otherPath = plainAbsolute (other.getFullPathName());

            if (isAtOrAbove (path, otherPath) || isAtOrAbove (otherPath, path))
                return "it holds the data of the manager's other mode";
        }

        // Only the top folders themselves are refused, not what lies below them: "/usr" is
        // refused, "/usr/local/lib/vst" is not. Each name is also tried below systemRoot.
        for (auto* name : systemTopFolders)
            for (auto& top : { "/" + juce::String (name), systemRoot + "/" + name })
                if (path == top)
                    return "it is one of the system's own folders";

        // For all users, "/usr/local/lib" is refused because the VST3 default
        // "/usr/local/lib/vst3" lies below it.
        for (auto& folder : defaults)
            if (isAtOrAbove (path, folder))
                return "it lies above the default folders";
    }

    // Root writes and removes there: nobody else may be able to change the way to it.
    return SecurePath::problemWith (juce::File (path));
}

juce::File checkedFolder (const juce::String& value, juce::String& problem)
{
    problem = whyFolderIsRefused (value);
    // The returned folder is the plain form, so later comparisons see one spelling of each path.
    return problem.isEmpty() ? juce::File (plainAbsolute (value)) : juce::File();
}

juce::File usableFormatFolder (const PluginFormat& format)
{
    // Any flag value other than "0", including an empty one, counts as on.
    if (! isInstallFlagOn (getSetting (format.flagKey)))
        return {};

    juce::String problem;
    return checkedFolder (getSetting (format.folderKey), problem);
}

juce::Array<juce::File> trustedRecordRoots()
{
    // Format folders enter whether or not their install flag is on; only refused ones are left
    // out, and the machine data folder always comes first.
    juce::Array<juce::File> roots { SystemFolders::get().machineDataFolder };

    for (auto& format : pluginFormats)
    {
        juce::String problem;

        if (const auto folder = checkedFolder (getSetting (format.folderKey), problem); folder != juce::File())
            roots.add (folder);
    }

    return roots;
}
