#pragma once

#include "service/JobContext.h"

//==============================================================================
/**
    Removes what the product's installation record lists, then the record.

    With notify (the uninstall job) progress is reported and the engine's exit request stops
    the removal, leaving the record for a later uninstall. Without it (the roll-back of a
    failed install) nothing is reported and the removal always runs to its end, since a
    half roll-back would leave stray files behind.

    Only a path strictly inside its recorded root folder is removed, and only when that root is
    a configured plug-in folder that passes the folder check or the machine-wide data folder,
    the path is none of the manager's own files and no other product's record lists it.
    Anything else is skipped and named in the message. Items that are still there afterwards stay in
    a rewritten machine-wide record.
*/
void uninstallProduct (JobContext& job, int productId, juce::String& message, bool notify);

/** What became of one item that was to be removed. */
enum class ItemRemoval
{
    removed, // it was there and is gone
    missing, // nothing was there
    refused, // it lies outside its root folder; untouched
    remained // it is still there
};

/**
    Removes one installed item: a folder with everything in it, or a file followed by the
    empty folders above it, up to but not including the root. Links are removed themselves,
    never followed. A refused item is named in the message.
*/
ItemRemoval removeInstalledItem (const juce::String& root, const juce::String& filePath, bool isFolder,
                                 juce::String& message);

/** The folders a record may name as roots: the plug-in folders of the settings that pass
    the folder check, and the machine-wide data folder. */
juce::Array<juce::File> trustedRecordRoots();
