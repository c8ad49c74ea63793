#pragma once

#include <functional>
#include <juce_core/juce_core.h>

//==============================================================================
/**
    Root never acts in the user's home with root's rights.

    When a user started the manager through pkexec, whatever the privileged process reads or
    writes in that user's home (the manager's own image on the desktop, the desktop's name in
    ~/.config/user-dirs.dirs, an image the user dropped) it reaches with the user's file
    rights: the user's uid, gid and groups as its file-system ids, on a thread of its own that
    ends with the work. A link in the home then leads only where the user could go anyway, and
    what is created there belongs to the user because the user created it. Outside the home
    the process keeps its own rights.
*/
namespace UserOwnership
{
/** The user who started this privileged process through pkexec, or -1 when there is none. */
int invokingUserId();

/** The home folder of the user the manager works for: that of the invoking user's account
    when pkexec started this process (pkexec sets HOME to root's), otherwise HOME's.
*/
juce::File homeFolder();

/** Runs the work with the file rights of the user who started this process through pkexec
    (that user's uid, primary group and supplementary groups) on a thread of its own, and
    returns its result. Without such a user it runs the work here with this process's rights.
    When the rights cannot be taken the work does not run, and the result is false. errno is
    the work's afterwards, so a failure can be said in words.
*/
bool withUsersRights (const std::function<bool()>& work);

/** True for an item whose path lies in the home of the user the manager works for
    (SystemFolders::homeFolder), the home itself included. */
bool isInUsersHome (const juce::File& item);

/** Runs the work with the user's rights (withUsersRights) when the place lies in the user's
    home, and with this process's rights elsewhere. */
bool withRightsFor (const juce::File& place, const std::function<bool()>& work);

/** Creates the folder and any missing parents, with the rights that belong to the place
    (withRightsFor): in the user's home the user creates them. Returns true when the folder
    exists afterwards.
*/
bool createUserFolder (const juce::File& folder);

/** Opens a regular file for reading with the rights of the invoking user (of this process
    when there is none): a file that user could not read, also through a link the user
    planted, is refused. Returns the open handle, which the caller closes, or -1.
*/
int openToReadAsInvokingUser (const juce::File& file);

/** Puts a new file at the target's place: the content is written by `writeContent` into a new
    hidden file beside the target (never an existing file or a link), which then is renamed
    over the target, replacing a link at the target's place instead of following it. In the
    user's home all of it is done with the user's rights. The folder itself must not be a link
    and must belong to the user whose rights are used. Returns true when the target holds the
    new content.
*/
bool replaceUserFile (const juce::File& target, const std::function<bool (int fileHandle)>& writeContent);

/** Writes the whole text as UTF-8 to an open file; true when all of it was written. */
bool writeText (int fileHandle, const juce::String& text);
} // namespace UserOwnership
