#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

//==============================================================================
/**
    A folder held open by its handle, and the tree operations below it that the administrator
    uses in folders others may write into.

    Every item below the folder is reached through handles opened without following links
    (openat, mkdirat, unlinkat, renameat, fchmod with O_NOFOLLOW and AT_SYMLINK_NOFOLLOW), so a
    link swapped in at any moment cannot redirect a write or a removal. Files are created with
    O_EXCL; what is created or copied belongs to the process's user and is never writable by
    its group or others, and loses set-user and set-group bits.
*/
class FolderHandle
{
public:
    /** An invalid handle. */
    FolderHandle() = default;
    ~FolderHandle();

    FolderHandle (FolderHandle&& other) noexcept;
    FolderHandle& operator= (FolderHandle&& other) noexcept;

    //==============================================================================
    /** Opens a folder by its absolute path. The path itself may pass through links (a
        configured folder may be one) unless followFinalLink is false, which refuses a final
        link; nothing below the folder is ever reached through one. */
    static FolderHandle open (const juce::File& folder, bool followFinalLink = true);

    /** Takes over an open folder's descriptor (-1 gives an invalid handle). */
    static FolderHandle adopt (int descriptor) noexcept { return FolderHandle (descriptor); }

    /** Opens a folder below this one; every part of the relative path must be a real folder. */
    FolderHandle openFolder (const juce::String& relativePath) const;

    /** The same, making every missing part with the given mode (never group- or world-writable). */
    FolderHandle makeFolder (const juce::String& relativePath, mode_t mode = 0755) const;

    bool isValid() const noexcept { return fd >= 0; }
    int getDescriptor() const noexcept { return fd; }

    //==============================================================================
    /** The kind and mode of a direct child as it is, a link not followed; false when absent. */
    bool statItem (const juce::String& name, struct stat& info) const;

    /** True when a direct child of that name exists in any form, a dangling link included. */
    bool contains (const juce::String& name) const;

    /** The names of the direct children, "." and ".." left out. */
    juce::StringArray childNames() const;

    /** Removes a direct child with everything in it; links are removed themselves. True when
        nothing of that name is left. */
    bool removeItem (const juce::String& name) const;

    /** Removes every direct child as removeItem does. True when the folder is empty after. */
    bool removeAllItems() const;

    /** Renames a direct child into another folder of the same file system. An item already at
        the new name is never replaced: the call fails instead. */
    bool moveItem (const juce::String& name, const FolderHandle& to, const juce::String& newName) const;

    /** Copies a direct child (a file, a link as a link, or a folder with everything in it) to a
        new name in another folder. With skipHidden, items whose names start with "." inside a
        copied folder are left out. Devices, pipes and sockets are refused. */
    bool copyItem (const juce::String& name, const FolderHandle& to, const juce::String& newName,
                   bool skipHidden = false) const;

    /** Gives a direct child and everything in it to the process's user with modes no group or
        other may write through, and no set-user or set-group bits (for an item moved out of an
        unpacked volume, which keeps the modes the image had). A file with another name
        (a hard link) is refused. */
    bool secureItem (const juce::String& name) const;

    /** Removes every item whose name starts with "." anywhere below a direct child folder (as
        a copy that leaves hidden files out would have). */
    bool removeHiddenItemsIn (const juce::String& name) const;

    /** Writes a new file atomically: a hidden temporary file beside it, synced, then renamed over
        the name, and the folder synced. */
    bool replaceFileContent (const juce::String& name, const juce::MemoryBlock& content, mode_t mode = 0644) const;

    /** Opens an existing regular file below for appending, never through a link; the handle
        (the caller closes it), or -1. */
    int openFileToAppend (const juce::String& name) const;

    /** Flushes the folder's own entries to the disk. */
    bool sync() const;

    /** Flushes everything written on the folder's file system to the disk (syncfs); false with
        errno set when a write could not be completed (no space, an I/O error). */
    bool syncFileSystem() const;

private:
    explicit FolderHandle (int descriptor) noexcept : fd (descriptor) {}

    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (FolderHandle)
};
