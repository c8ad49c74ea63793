#pragma once

#include "platform/ShellCommand.h"

//==============================================================================
/**
    Package disk images.

    This system cannot mount the images, so 7-Zip unpacks one instead: its volume appears,
    with links, hidden files and permissions kept, as a folder named by the volume inside
    the private volumes folder (SystemFolders::volumesFolder). "Detaching" removes that
    folder again without following any link out of it.
*/
namespace DiskImage
{
/** The call that unpacks an image, as messages and the log show it. */
ShellCommand mountCommand (const juce::File& image);

/** Where a volume of the given name appears. */
juce::File mountPointFor (const juce::String& volumeName);

/** Unpacks the image; returns its volume's folder, or an invalid File when the image
    cannot be read or its volume name cannot be learnt. Then whyNot (when given) says why in
    words: 7-Zip is not installed, the image is not a disk image, it does not fit the volumes
    folder's file system, or a call failed with its error in the system's words. On a thread
    asked to exit, 7-Zip is ended at once and nothing is unpacked (stoppedText). */
juce::File mount (const juce::File& image, juce::String* whyNot = nullptr);

/** What whyNot says when the thread that unpacked was asked to exit: 7-Zip was ended. */
constexpr const char* stoppedText = "The unpacking was stopped: the manager is closing.";

/** The program that unpacks images, and the Debian package that provides it. */
constexpr const char* unpackerProgram = "7zz";
constexpr const char* unpackerPackage = "7zip";

/** Removes an unpacked volume without following links. */
void detach (const juce::File& mountPoint);

/** Removes volumes that a run which ended abruptly left behind; called at start-up. */
void removeLeftovers();

//==============================================================================
/** What 7-Zip's technical listing of an image says about it. */
struct Listing
{
    /** 7-Zip's name of the outermost format, such as "Dmg". */
    juce::String type;

    /** An ISO 9660 image, whose volume name is read from the image itself. */
    bool isIso = false;

    /** The top folder of the first item: an HFS+ volume lists its own name there. */
    juce::String volumeName;

    /** The bytes of every item together, as unpacked; what the image says, so only an estimate. */
    juce::int64 unpackedBytes = 0;
};

/** Reads the listing of "7zz l -slt": the archive types come before the "----------" line,
    the items (with their "Size = ") after it. The image decides what the listing says, so
    anything may be in it. */
Listing readListing (const juce::String& listing);

/** 7-Zip opens many archive formats; only disk images count as packages. */
bool isDiskImageType (const juce::String& type);

/** True for a name that can be a folder of the volumes folder: not empty, not hidden, not a
    home folder ("~", "~name"), no separator, at most 255 characters. */
bool isUsableVolumeName (const juce::String& name);

/** The length of the volume name field of an ISO 9660 primary volume descriptor. */
constexpr int isoVolumeNameLength = 32;

/** The volume name held in that field, without its padding of blanks and zeros. */
juce::String volumeNameFromIsoField (const juce::MemoryBlock& field);
} // namespace DiskImage
