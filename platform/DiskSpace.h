#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Free space on the file systems the manager writes to, and failed file-system calls in
    words, so a message can say "no space left" with the folder and how much was needed
    instead of a bare "could not copy".
*/
namespace DiskSpace
{
/** Who writes: the blocks a file system keeps back are the administrator's to use. */
enum class Writer
{
    thisProcess, // counts the kept blocks when this process is root
    unprivileged // a child that runs as an identity of its own
};

/** Bytes the writer may still write on the file system of an open file or folder; -1 when
    it cannot be learnt. */
juce::int64 availableAt (int fd, Writer writer = Writer::thisProcess);

/** The same for a folder, by its path; -1 when it cannot be learnt. */
juce::int64 availableAt (const juce::File& folder, Writer writer = Writer::thisProcess);

/** The bytes a file, or a folder with everything in it, takes; links count as themselves and
    are never followed. 0 when it is not there. */
juce::int64 sizeOfItem (const juce::File& item);

/** "No space left on device in FOLDER: 12 MB needed for WHAT, 3 MB free." */
juce::String shortageText (const juce::File& folder, const juce::String& what, juce::int64 needed,
                           juce::int64 available);

/** Checks before writing: the shortage text when the folder's file system has less than
    needed, else an empty text (also when the free space cannot be learnt). */
juce::String checkRoomFor (const juce::File& folder, const juce::String& what, juce::int64 needed,
                           Writer writer = Writer::thisProcess);

/** A failed call's error number in words (strerror), naming the folder for a full disk:
    "No space left on device in FOLDER". */
juce::String errorText (int error, const juce::File& folder);
} // namespace DiskSpace
