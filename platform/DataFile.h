#pragma once

#include "core/TextOfBytes.h"

//==============================================================================
/**
    Reads a file that someone else may have written (settings, records, descriptions, change
    logs, listings) as data: only a regular file, opened without following a final symbolic
    link unless asked to, and bounded by its real size as fstat() sees it, so a device, a pipe or
    a link swapped in cannot make the reader hang, crash or read another file.
*/
namespace DataFile
{
/** What a file must be to be read. */
struct Rules
{
    /** Files larger than this are refused. */
    juce::int64 maximumBytes = 1 << 20;

    /** A final symbolic link is followed; otherwise it is refused. */
    bool followFinalLink = false;

    /** When 0 or more, the file must belong to this user. */
    int requiredOwner = -1;

    /** A file that its group or others may write is refused. */
    bool refuseWritableByOthers = false;
};

/** The outcome of a read. */
struct Contents
{
    bool ok = false;
    juce::MemoryBlock bytes;

    /** Why the file was not read, for messages and the log; empty when ok. */
    juce::String error;

    /** The bytes as text (see textOfBytes). */
    juce::String asText() const { return textOfBytes (bytes); }
};

/** Reads the whole file under the rules. */
Contents read (const juce::File& file, const Rules& rules);
} // namespace DataFile
