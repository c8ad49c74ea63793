#pragma once

#include <juce_core/juce_core.h>

#include <map>

//==============================================================================
/** One item an installation record lists: a file or folder placed into a plug-in folder. An
    install records what it placed; an uninstall keeps in a rewritten record what it could not
    remove. */
struct RecordedItem
{
    juce::String baseFolder;  // the plug-in folder the item went into
    juce::String destination; // full path of the installed item
    bool isFolder = false;    // installed as a whole folder, not a single file
};

//==============================================================================
/** The record of a product in the data folder of this scope (root's for all users, the
    user's own with "--user"), the only place records are written or read. */
juce::File machineInstallRecord (int productId);

/** The product's record when one exists as a file; an invalid file otherwise. */
juce::File installRecordPath (int productId);

/** The revision the product's record names; 0 when there is no readable record. */
int readInstalledRevision (int productId);

/** Writes the machine-wide record: the revision, then every item in order.
    The old record is replaced in one step. Returns false when it could not be written. */
bool writeInstallRecord (int productId, const juce::String& revision, const juce::Array<RecordedItem>& items);

/** Builds the record document that writeInstallRecord() writes. */
std::unique_ptr<juce::XmlElement> createInstallRecord (const juce::String& revision,
                                                       const juce::Array<RecordedItem>& items);

/** Parses a record file from its text, so nothing outside it is ever loaded; nullptr
    with the reason in parseError when it is no XML document or cannot be trusted. A record
    is read only as a regular file reached without following a link; a machine-wide one
    moreover only when it belongs to the manager's own user and nobody else may write it. */
std::unique_ptr<juce::XmlElement> parseInstallRecord (const juce::File& record, juce::String& parseError);

/** The same for the bytes of a record file. */
std::unique_ptr<juce::XmlElement> parseInstallRecord (const juce::MemoryBlock& bytes, juce::String& parseError);

/** The revision a parsed record names: the "rev" of its last "Version" element, read as a
    number; 0 when the document is no record (its root is not "Files"). */
int recordedRevision (const juce::XmlElement& record);

/** True for the manager's own files in its data folder (records, the log, its journals and the
    unpacked volumes): no package item may be written as or over one, and no record may
    name one for removal. */
bool isManagersOwnData (const juce::File& item);

/** Every item the records of the other products of this scope list, by its full path (without
    a trailing "/"), with the product that lists it: what an install may not replace and an
    uninstall may not remove. */
std::map<juce::String, int> itemsOfOtherProducts (int productId);

/** The product whose record lists the item, a folder holding it or an item inside it, among
    those of itemsOfOtherProducts(); -1 when none does. */
int ownerOfItem (const std::map<juce::String, int>& othersItems, const juce::String& path);
