#pragma once

#include "platform/FolderHandle.h"

//==============================================================================
/**
    The rule for every folder the administrator writes into or removes from (the format
    folders, the packages folder, its own data and cache folders): the folder counts only when
    nobody but root can have changed the way to it.

    Every part of the path, from the layout's root ("/", or the folder the tests and demos move
    the layout to) down, must be a real folder that belongs to root and that neither its group
    nor others may write (a world-writable folder fails, sticky or not). A link on the way is
    followed only when root owns it, and its target must pass the same rule: an administrator's
    own link /usr/local/lib/vst3 -> /srv/vst3 serves, a user's link never does. With "--user"
    the process's own user counts as well as root, so the user's own folders in their home
    serve that user's instance.

    The walk goes from folder handle to folder handle (openat with O_NOFOLLOW, fstat), so what
    it opens is what it checked; a folder that nobody else may write cannot be swapped under it.
*/
namespace SecurePath
{
/** The outcome of a walk. */
struct Outcome
{
    /** The folder, held open; invalid when it is refused or, without creating, missing. */
    FolderHandle folder;

    /** Why the folder is refused, naming the part of the path at fault; empty when it is not. */
    juce::String problem;
};

/** Why the folder may not be written by this process, or an empty string. A folder that does
    not exist yet passes when the part of its path that exists does: it would be made along
    the rule. */
juce::String problemWith (const juce::File& folder);

/** Opens the folder along the rule; with createMissing, the missing folders of the path are made
    on the way (mode 755, belonging to this process's user). */
Outcome open (const juce::File& folder, bool createMissing);

/** Why the folder may not hold the whole layout (the folder that "--system-root=" names) of an
    administrator's instance that pkexec started for a user, or an empty string. Every rule above
    starts its walk at that folder, so the way to it is checked here, from "/": each part must be
    an existing real folder of root's, no link, and none that others may write but a sticky one
    (as /tmp), in which nobody else may move root's entries. */
juce::String problemWithLayoutRoot (const juce::File& folder);
} // namespace SecurePath
