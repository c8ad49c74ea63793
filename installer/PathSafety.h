#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Checks on paths that come from outside the manager: package descriptions (which are not
    signed) and installation records (which a user may have written). The manager runs with
    administrator rights, so such a path is used only when it stays inside the folder it
    belongs to, also after every symbolic link on the way has been followed.
*/
namespace PathSafety
{
/** True for a relative path without empty, "." or ".." components. */
bool isPlainRelativePath (const juce::String& path);

/** True for an absolute path without "." or ".." components. */
bool isPlainAbsolutePath (const juce::String& path);

/** True when the item lies strictly below the folder, judged by the real location of the
    item's parent folder (its deepest existing ancestor, when it does not exist yet). The
    item itself may be a symbolic link: removing or replacing it touches only the link.
*/
bool liesStrictlyInside (const juce::File& item, const juce::File& folder);

/** The existing path with every symbolic link followed; the deepest existing ancestor's
    real path, extended by the missing rest, for a path that does not exist. */
juce::String realPath (const juce::File& path);

/** True when something is at the path, a dangling symbolic link included. */
bool isPresent (const juce::File& path);
} // namespace PathSafety
