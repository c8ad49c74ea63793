#pragma once

#include "platform/FolderHandle.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <sys/types.h>

//==============================================================================
/**
    A folder that downloads are written into (the packages folder, the desktop), reached
    through an open handle, so a folder or link swapped in on the way cannot redirect the
    files that are created, reopened, renamed or removed in it.

    The folder may belong to a user while the manager runs as the administrator, so every
    file in it is opened without following a final link, and a file is only taken up again
    when it is a regular file of ours with no other name. In the user's home everything is
    done with the user's rights (UserOwnership), so what is created there is the user's.
*/
class DownloadFolder
{
public:
    /** Opens the folder; isOpen() tells whether it exists and could be opened. */
    explicit DownloadFolder (const juce::File& folder);

    /** Works in a folder already held open (as SecurePath opens the administrator's folders);
        folder names it in messages. */
    DownloadFolder (const juce::File& folder, const FolderHandle& opened);
    ~DownloadFolder();

    bool isOpen() const noexcept { return fd >= 0; }
    const juce::File& getFolder() const noexcept { return folder; }

    //==============================================================================
    /** An open file in the folder; closed when the object goes. */
    class OpenFile
    {
    public:
        OpenFile() = default;
        OpenFile (int fileDescriptor, juce::String fileName) : fd (fileDescriptor), name (std::move (fileName)) {}
        OpenFile (OpenFile&& other) noexcept;
        OpenFile& operator= (OpenFile&& other) noexcept;
        ~OpenFile();

        bool isOpen() const noexcept { return fd >= 0; }
        int getDescriptor() const noexcept { return fd; }
        const juce::String& getName() const noexcept { return name; }

        /** The file's size, or -1. */
        juce::int64 getSize() const;

        void close();

    private:
        int fd = -1;
        juce::String name;

        JUCE_DECLARE_NON_COPYABLE (OpenFile)
    };

    /** Creates a new hidden file named "." + baseName + a random suffix, readable and
        writable by this process only; never an existing file or link. */
    OpenFile createHiddenFile (const juce::String& baseName);

    /** Opens the named file for reading and writing if it is a regular file of this
        process's user with no other name; otherwise removes whatever has the name and
        creates the file anew, empty. The result is not open when neither worked. */
    OpenFile openOwnFile (const juce::String& name);

    /** Opens the named file for reading, refusing anything but a regular file (no link). */
    OpenFile openForReading (const juce::String& name);

    /** Renames a file of the folder over another name of the folder, replacing a file (or
        link) of that name but never a folder. */
    bool rename (const juce::String& from, const juce::String& to);

    /** Removes a file or link of the folder, never a folder. True when nothing of the name is
        left that is not a folder. */
    bool remove (const juce::String& name);

private:
    bool withRights (const std::function<bool()>& work) const;

    juce::File folder;
    bool inUsersHome = false;
    uid_t owner = 0;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (DownloadFolder)
};
