#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The manager's own folders: the data folder (log, settings, installation records), the
    volumes folder inside it, where package images are unpacked, and the cache folder of the
    packages folder (root's /var/cache/MistFold for all users).

    Whatever lies in them is trusted, so the instance that does the work makes sure at start
    that nobody else can have put it there: each must lie on a secure path (SecurePath), and be
    a real folder (not a link) that belongs to this process's user and that neither its group
    nor others may write.
*/
namespace OwnFolders
{
/** Creates the folders that are missing (readable by all, writable by their owner only) and
    checks each. Returns a message for the user saying which folder cannot be used and why,
    or an empty string when both are fine.
*/
juce::String prepare();

/** Why the folder is not fit to be one of the manager's own folders, or an empty string. */
juce::String problemWith (const juce::File& folder);
} // namespace OwnFolders
