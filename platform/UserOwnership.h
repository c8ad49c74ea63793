#pragma once

#include <functional>
#include <juce_core/juce_core.h>

//==============================================================================
/**
    Keeps the user's own files theirs while the manager runs with administrator rights.

    When a user started the manager through pkexec, files and folders that the privileged
    process creates in that user's home (settings, packages) would otherwise belong to root.
    The user can change everything in their home, so files there are written without
    following a link at their place, and files the user hands to the manager are read with
    that user's rights, not root's.
*/
namespace UserOwnership
{
/** The user who started this privileged process through pkexec, or -1 when there is none. */
int invokingUserId();

/** The home folder of the user the manager works for: that of the invoking user's account
    when pkexec started this process (pkexec sets HOME to root's), otherwise HOME's.
*/
juce::File homeFolder();

/** Creates the folder and any missing parents. The folders it creates inside the user's
    home (SystemFolders::homeFolder) are handed to the invoking user; folders it creates
    elsewhere stay the administrator's. Returns true when the folder exists afterwards.
*/
bool createUserFolder (const juce::File& folder);

/** Hands one file or folder to the invoking user, if there is one; a link is handed over as
    the link itself, never its target. */
void handToInvokingUser (const juce::File& item);

/** Hands a file of an open folder to the invoking user, if there is one and the folder lies
    inside the user's home (judged by where it really is); the file itself is never followed
    if it is a link. For what the privileged process downloads into the user's folders. */
void handToInvokingUser (int folderHandle, const juce::File& folder, const juce::String& name);

/** Opens a regular file for reading with the rights of the invoking user (of this process
    when there is none): a file that user could not read, also through a link the user
    planted, is refused. Returns the open handle, which the caller closes, or -1.
*/
int openToReadAsInvokingUser (const juce::File& file);

/** Puts a new file at the target's place in a folder of the user's: the content is written
    by `writeContent` into a new hidden file beside the target (never an existing file or a
    link), handed to the invoking user, and then renamed over the target, which replaces a
    link at the target's place instead of following it. The folder itself must not be a link
    and must belong to the invoking user or to this process's user. Returns true when the
    target holds the new content.
*/
bool replaceUserFile (const juce::File& target, const std::function<bool (int fileHandle)>& writeContent);

/** Writes the whole text as UTF-8 to an open file; true when all of it was written. */
bool writeText (int fileHandle, const juce::String& text);

/** Copies a file the user named or dropped to the target, read with the user's rights
    (openToReadAsInvokingUser) and written as replaceUserFile writes. */
bool copyAsInvokingUser (const juce::File& source, const juce::File& target);
} // namespace UserOwnership
