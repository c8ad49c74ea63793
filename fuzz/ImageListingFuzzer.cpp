// 7-Zip's technical listing of a package image: the image decides what it says, and the volume
// name it yields becomes a folder that the manager, as root, empties and fills.

#include "fuzz/FuzzInput.h"
#include "platform/DiskImage.h"

namespace
{
/** The mount point must be a folder right inside the volumes folder, never anything else. */
void requireInsideVolumes (const juce::String& name)
{
    if (! DiskImage::isUsableVolumeName (name))
        return;

    const juce::File volumes ("/var/lib/MistFold/Volumes");
    const auto mountPoint = volumes.getChildFile (name);
    FuzzInput::require (mountPoint.getParentDirectory() == volumes, "a usable volume name is a folder of Volumes",
                        name + " -> " + mountPoint.getFullPathName());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto listing = DiskImage::readListing (FuzzInput::text (data, size));
    requireInsideVolumes (listing.volumeName);
    FuzzInput::require (listing.unpackedBytes >= 0, "the unpacked size is never negative",
                        juce::String (listing.unpackedBytes));

    // An ISO image names its volume in a fixed field of its own bytes.
    if (size >= (size_t) DiskImage::isoVolumeNameLength)
        requireInsideVolumes (DiskImage::volumeNameFromIsoField (
            FuzzInput::bytes (data + size - DiskImage::isoVolumeNameLength, DiskImage::isoVolumeNameLength)));

    return 0;
}
