// Builds a package of about 50 MB and mounts it, printing how long each step takes.

#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "platform/DiskImage.h"
#include "platform/SystemFolders.h"
#include "tools/packager/PackageBuilder.h"

#include <iostream>

namespace
{
// Takes the difference in unsigned 32-bit arithmetic before dividing, so a counter wrap between
// the two readings still yields the true span.
double secondsSince (juce::uint32 startMs)
{
    return (juce::Time::getMillisecondCounter() - startMs) / 1000.0;
}

/** Half the payload compresses well, half is noise, as plug-in binaries and samples are. */
void writePayload (const juce::File& folder)
{
    // The fixed seed makes every run write the same bytes, so build times compare across runs.
    juce::Random random (7);
    // One 1 MiB block is reused for all 50 files, giving the 50 MB payload the report names.
    juce::MemoryBlock block (1 << 20);

    for (int i = 0; i < 50; ++i)
    {
        // Even parts are random noise and odd parts a constant byte (part1 is all 0x01), so half
        // the payload barely compresses.
        if (i % 2 == 0)
            random.fillBitsRandomly (block.getData(), block.getSize());
        else
            block.fillWith ((juce::uint8) i);

        auto file = folder.getChildFile ("Synth.vst3/Contents/Resources/part" + juce::String (i) + ".bin");
        // The resource folders may not exist yet, so the parent path is created before writing
        // each part.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (block.getData(), block.getSize());
    }
}
} // namespace

int main()
{
    // This only names a temporary file; the next line turns it into the folder holding source,
    // package and relocated system folders.
    const auto root = juce::File::createTempFile ("mfm-bench-package");
    root.createDirectory();
    SystemFolders::relocateUnder (root);

    const auto key =
        PackageBuilder::readSigningKey (juce::File (MFM_TEST_DATA_DIR).getChildFile ("package-signing-key.txt"));
    const auto source = root.getChildFile ("source");
    writePayload (source);

    PackageBuilder builder ("ABCD", 1, key);
    builder.addItem ({ true, "Synth.vst3", "OSXVST3" });
    const auto package = root.getChildFile (packageFileName ("ABCD", 1));

    auto start = juce::Time::getMillisecondCounter();
    const auto built = builder.build (source, package);
    const auto buildSeconds = secondsSince (start);

    start = juce::Time::getMillisecondCounter();
    const auto volume = DiskImage::mount (package);
    const auto mountSeconds = secondsSince (start);
    const bool worked = built.wasOk() && volume.isDirectory();

    start = juce::Time::getMillisecondCounter();
    const auto digest = folderDigest (volume.getChildFile ("Synth.vst3"));
    const auto digestSeconds = secondsSince (start);

    start = juce::Time::getMillisecondCounter();
    DiskImage::detach (volume);
    const auto detachSeconds = secondsSince (start);

    // Integer division truncates the image size to whole MiB.
    std::cout << "package: 50 MB payload, image " << package.getSize() / (1024 * 1024) << " MB"
              << (worked ? "" : " (FAILED: " + built.getErrorMessage() + ")") << "\n"
              << "  build  " << buildSeconds << " s\n"
              << "  mount  " << mountSeconds << " s\n"
              << "  digest " << digestSeconds << " s (" << digest.byteCount / 16 << " files)\n"
              << "  detach " << detachSeconds << " s\n";

    root.deleteRecursively();
    // Only build or mount failure sets a non-zero exit code; digest and detach results are not
    // checked.
    return worked ? 0 : 1;
}
