#pragma once

#include "platform/FolderHandle.h"

//==============================================================================
/**
    The packages folder: where downloads go and dropped images are copied, where an install
    looks for a package and what "clear cache" clears. The setting "packages-folder" names it;
    its default is root's own cache for all users (SystemFolders::getDefaultPackagesFolder) and
    the user's own folder with "--user".

    Every reader resolves it here, with the folder check, so none of them uses a folder that the
    check refuses (the system's own folders, the manager's data, a folder others could change).
*/
namespace PackagesFolder
{
/** The packages folder of the settings, or why it is refused. */
struct Resolved
{
    /** The folder as a plain absolute path; an invalid File when it is refused. */
    juce::File folder;

    /** The setting's value as stored (the default when none is), for messages. */
    juce::String value;

    /** Why the folder is refused; empty when it may be used. */
    juce::String problem;
};

/** The folder the settings name now, or the default one when they name none. */
Resolved resolve();

/** Opens the folder of resolve() (which it stores in `resolved`) along the rule for the
    administrator's folders (SecurePath), making it when it is missing if asked to. An invalid
    handle, with the reason in resolved.problem, when the folder is refused or cannot be made;
    without making it, also when it is missing (with no reason). */
FolderHandle open (bool createMissing, Resolved& resolved);
} // namespace PackagesFolder
