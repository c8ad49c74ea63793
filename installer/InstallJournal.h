#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    What the installs of one product copied during this run, in copying order.

    An entry is added right after its item was copied, so a failure can always undo exactly
    what was placed. The journal becomes the installation record after a successful install
    and is emptied then; after a failed one it keeps its entries.
*/
struct InstallJournal
{
    struct Entry
    {
        juce::String baseFolder;  // the plug-in folder the item went into
        juce::String destination; // full path of the installed item
        bool isFolder = false;    // installed as a whole folder, not a single file
    };

    juce::Array<Entry> entries;
};

inline bool operator== (const InstallJournal::Entry& a, const InstallJournal::Entry& b)
{
    return a.baseFolder == b.baseFolder && a.destination == b.destination && a.isFolder == b.isFolder;
}
