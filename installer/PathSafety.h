#pragma once

#include <juce_core/juce_core.h>

#include <map>

//==============================================================================
/**
    Checks on paths that come from outside the manager: package descriptions (which are not
    signed) and installation records (which a user may have written). The manager runs with
    administrator rights, so such a path is used only when it stays inside the folder it
    belongs to, also after every symbolic link on the way has been followed.
*/
namespace PathSafety
{
/** A relative path from a package description with its empty and "." parts dropped and its
    ".." parts applied; empty when it is absolute or would leave the folder it is relative to
    at any point. An empty or "." path gives "." (the folder itself). */
juce::String normaliseRelativePath (const juce::String& path);

/** Why a relative path cannot be used on this system (a control character such as a newline,
    or a part or a whole longer than the file system allows); empty when it can. */
juce::String whyPathIsUnusable (const juce::String& path);

/** The item at a relative path below the folder, joined as text: juce::File::getChildFile
    would take a path that begins with "~" for someone's home folder ("~" the user's own,
    "~root" root's), and a package's names are only names. */
juce::File below (const juce::File& folder, const juce::String& relativePath);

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

//==============================================================================
/**
    The same judgements for many items below a few folders, each folder resolved once: an
    install names its thousands of items this way. For naming an item only: the work itself
    goes through handles that follow no link, whatever changes meanwhile.
*/
class RealPaths
{
public:
    /** realPath, remembered. */
    juce::String of (const juce::File& path);

    /** The item's real path: its parent's with its name, followed when the item is a link. */
    juce::String ofItem (const juce::File& item);

    /** liesStrictlyInside with the folders' real paths remembered. */
    bool liesStrictlyInside (const juce::File& item, const juce::File& folder);

private:
    std::map<juce::String, juce::String> known;
};
} // namespace PathSafety
