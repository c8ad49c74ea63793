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
    cannot be read or its volume name cannot be learnt. */
juce::File mount (const juce::File& image);

/** Removes an unpacked volume without following links. */
void detach (const juce::File& mountPoint);

/** Removes volumes that a run which ended abruptly left behind; called at start-up. */
void removeLeftovers();
} // namespace DiskImage
