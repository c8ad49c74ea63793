#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Writes a disk image in the universal image format: one partition, stored in
    zlib-compressed chunks, described by a partition list and closed by the 512-byte
    trailer that image readers look for at the end of the file.
*/
namespace UdifImage
{
/** Wraps length bytes of source, starting at offset, as the image's only partition. The
    length must be a whole number of 512-byte sectors. */
juce::Result write (const juce::File& source, juce::int64 offset, juce::int64 length, const juce::String& partitionName,
                    const juce::File& target);

/** Finds the HFS+ partition of an image with an Apple partition map, as xorriso writes one
    beside its ISO 9660 tree. Returns false when there is none. */
bool findHfsPartition (const juce::File& image, juce::int64& offset, juce::int64& length);
} // namespace UdifImage
