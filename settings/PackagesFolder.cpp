/*
 * Resolves the packages folder from the settings, or from the system default when the setting is
 * empty, and runs it through the shared folder check. open() resolves afresh, then opens that
 * folder through SecurePath, folding any failure into the same Resolved record.
 */
#include "settings/PackagesFolder.h"

#include "platform/SecurePath.h"
#include "platform/SystemFolders.h"
#include "settings/PluginFormats.h"
#include "settings/SettingsStore.h"

namespace PackagesFolder
{
Resolved resolve()
{
    Resolved resolved;
    resolved.value = getSetting (Settings::Keys::packagesFolder);

    if (resolved.value.isEmpty())
        resolved.value = folderSettingValue (SystemFolders::get().getDefaultPackagesFolder());

    resolved.folder = checkedFolder (resolved.value, resolved.problem);
    return resolved;
}

FolderHandle open (bool createMissing, Resolved& resolved)
{
    resolved = resolve();

    if (resolved.problem.isNotEmpty())
        return {};

    auto outcome = SecurePath::open (resolved.folder, createMissing);
    resolved.problem = outcome.problem;

    // A folder that passed the check but could not be opened is blanked as well. Callers therefore
    // see an invalid folder whenever problem is set.
    if (resolved.problem.isNotEmpty())
        resolved.folder = juce::File();

    return std::move (outcome.folder);
}
} // namespace PackagesFolder
