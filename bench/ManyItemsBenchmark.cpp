// Installs a signed package of many small files from the packages folder and sets the manager's
// wall time and peak memory beside those of the plain tools doing the same work one after the
// other: 7-Zip to unpack the image, cp -a to copy the unpacked items, md5sum over every file.
//
// The package holds 10,000 files of 0.5 to 8 KB in nested folders: four folder items of 1,500
// files each (fifteen folders of a hundred), whose folder digests cover every file, and 4,000
// single-file items in forty folders, each with a digest of its own. The same package of a tenth
// of the size is installed first, so that what grows faster than the item count shows.
//
// Then two descriptions of 100,000 entries, which must be installed or refused in bounded time
// and memory: one of signed entries like the package's, far beyond the description's size
// limit, and one of bare entries that fits the limit but names items the volume lacks.
//
// The manager runs in a process of its own (bench/ManagerProcess.h), so that its peak memory is
// its own and not the package builder's.
//
// The large package is installed in rounds (five unless given), the manager and the tools in
// turn, and the median of the rounds' ratios is printed with their range.
//
//   mfm_bench_many_items [FILES [ROUNDS]]    FILES (a multiple of 1,000) files instead of 10,000

#include "bench/ManagerProcess.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDescription.h"
#include "platform/DiskImage.h"
#include "tools/packager/PackageBuilder.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace
{
using ManagerProcess::Measurement;

constexpr int productId = 0; // "VPLR"
constexpr int revision = 58;
constexpr int largeDescriptionEntries = 100000;

const juce::StringArray folderItems { "Strings.vst3", "Brass.vst3", "Keys.vst3", "Drums.vst3" };
const juce::String presetFolder ("Presets");

/** Of every hundred files, sixty lie in the folder items and forty are items of their own. */
struct Layout
{
    int filesPerFolder = 0; // in each of the fifteen folders inside each folder item
    int presetsPerBank = 0; // single-file items in each of forty folders

    static constexpr int foldersPerItem = 15, presetBanks = 40;

    explicit Layout (int files) : filesPerFolder (files / 100), presetsPerBank (files / 100) {}

    int fileCount() const
    {
        return folderItems.size() * foldersPerItem * filesPerFolder + presetBanks * presetsPerBank;
    }
};

juce::String presetName (int bank, int preset)
{
    return presetFolder + "/Bank" + juce::String (bank).paddedLeft ('0', 2) + "/Preset"
           + juce::String (preset).paddedLeft ('0', 3) + ".fxp";
}

/** Writes the items' files with content of their own and adds the items to the builder;
    the payload's size. */
juce::int64 writeSource (const juce::File& source, const Layout& layout, PackageBuilder& builder)
{
    juce::Random random (58);
    juce::HeapBlock<char> bytes (8192);
    juce::int64 total = 0;

    auto write = [&] (const juce::File& file)
    {
        const auto size = 512 + random.nextInt (8192 - 512);
        random.fillBitsRandomly (bytes.get(), (size_t) size);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.get(), (size_t) size);
        total += size;
    };

    for (auto& item : folderItems)
    {
        for (int f = 0; f < layout.foldersPerItem; ++f)
            for (int i = 0; i < layout.filesPerFolder; ++i)
                write (source.getChildFile (item + "/Contents/Resources/Set" + juce::String (f).paddedLeft ('0', 2)
                                            + "/Sample" + juce::String (i).paddedLeft ('0', 3) + ".bin"));

        builder.addItem ({ true, item, "OSXVST3" });
    }

    for (int b = 0; b < layout.presetBanks; ++b)
    {
        for (int p = 0; p < layout.presetsPerBank; ++p)
        {
            write (source.getChildFile (presetName (b, p)));
            builder.addItem ({ false, presetName (b, p), "OSXVST3", "MistFold Presets" });
        }
    }

    return total;
}

/** The package file in the packages folder of a manager that installs below root. */
juce::File packageIn (const juce::File& root)
{
    return SystemFolders::under (root).getDefaultPackagesFolder().getChildFile (packageFileName ("VPLR", revision));
}

/** The description inside a built package, read back from an unpacked copy. */
juce::int64 descriptionSizeOf (const juce::File& package, const juce::File& scratch)
{
    SystemFolders::ScopedRoot folders (scratch);
    const auto unpacked = DiskImage::mount (package);
    const auto size = PackageDescription::find (unpacked).getSize();
    DiskImage::detach (unpacked);
    scratch.deleteRecursively();
    return size;
}

/** The plain tools' side, the same steps one after the other. */
bool runPlainTools (const juce::File& root, const juce::File& package, Measurement& total)
{
    SystemFolders::ScopedRoot folders (root);
    auto destination = root.getChildFile ("plug-ins");
    destination.createDirectory();

    auto step = [&total] (const char* name, const juce::StringArray& arguments)
    { return ManagerProcess::runStep (name, arguments, total); };

    if (! step ("7zz x", DiskImage::mountCommand (package).arguments))
        return false;

    // The volume lies below the staging folder, as the unpacked image holds it.
    auto presets = root.findChildFiles (juce::File::findDirectories, true, presetFolder);

    if (presets.isEmpty())
    {
        std::cerr << "The unpacked image holds no " << presetFolder << "\n";
        return false;
    }

    const auto volume = presets[0].getParentDirectory();
    juce::StringArray copy { "cp", "-a" };

    for (auto& item : folderItems)
        copy.add (volume.getChildFile (item).getFullPathName());

    copy.add (presets[0].getFullPathName());
    copy.add (destination.getFullPathName());

    // Too many paths for one command line: find hands them to md5sum in batches.
    return step ("cp -a", copy)
           && step ("md5sum of the copy", { "/bin/sh", "-c", "find \"$0\" -type f -print0 | xargs -0 md5sum",
                                            destination.getFullPathName() });
}

/** Builds the package of many files and installs it with the manager and with the plain tools;
    false when something failed. */
bool compareInstalls (const juce::File& root, int files, int rounds)
{
    const Layout layout (files);
    auto managerRoot = root.getChildFile ("manager");
    auto source = root.getChildFile ("source");
    auto package = packageIn (managerRoot);

    PackageBuilder builder ("VPLR", revision, PackageBuilder::readSigningKey (juce::File (MFM_SIGNING_KEY_FILE)));
    const auto payload = writeSource (source, layout, builder);
    const auto buildStart = juce::Time::getMillisecondCounterHiRes();
    const auto built = builder.build (source, package);
    const auto buildSeconds = (juce::Time::getMillisecondCounterHiRes() - buildStart) / 1000.0;
    source.deleteRecursively();

    if (built.failed())
    {
        std::cerr << "The package could not be built: " << built.getErrorMessage() << "\n";
        return false;
    }

    const auto items = folderItems.size() + layout.presetBanks * layout.presetsPerBank;
    std::cout << "\n== " << layout.fileCount() << " files in " << items << " items: " << payload / 1024
              << " KB of payload, image " << package.getSize() / 1024 << " KB, description "
              << descriptionSizeOf (package, root.getChildFile ("scratch")) / 1024 << " KB (built in " << buildSeconds
              << " s)\n";

    // Both sides install the same image, copied in for each round; the rounds alternate, so
    // that a busy moment of the machine does not fall on one side only.
    const auto image = root.getChildFile ("built.dmg");
    package.moveFileTo (image);
    std::vector<double> ratios;

    for (int round = 1; round <= rounds; ++round)
    {
        std::cout << "Round " << round << " of " << rounds << ", manager:\n";
        package.getParentDirectory().createDirectory();
        image.copyFileTo (package);

        // Each side starts with nothing left to write of the other's: the manager flushes what
        // it unpacked, which would otherwise include the tools' last copy.
        ::sync();
        const auto manager = ManagerProcess::launchManager (managerRoot);
        managerRoot.deleteRecursively();

        if (manager.exitCode != 0)
            return false;

        std::cout << "Plain tools:\n";
        auto toolsRoot = root.getChildFile ("tools");
        auto toolsPackage = toolsRoot.getChildFile ("package.dmg");
        toolsRoot.createDirectory();
        image.copyFileTo (toolsPackage);
        ::sync();
        Measurement tools;
        const bool toolsRan = runPlainTools (toolsRoot, toolsPackage, tools);
        toolsRoot.deleteRecursively();

        if (! toolsRan)
        {
            std::cerr << "A plain tool failed\n";
            return false;
        }

        ManagerProcess::printComparison (manager, tools);
        ratios.push_back (manager.seconds / tools.seconds);
    }

    image.deleteFile();
    std::sort (ratios.begin(), ratios.end());
    std::cout << "Median ratio of " << rounds << " rounds, manager / tools: " << ratios[ratios.size() / 2] << " (from "
              << ratios.front() << " to " << ratios.back() << ")\n";
    return true;
}

//==============================================================================
/** A description of 100,000 entries of the package's kind, each signed: far larger than a
    description may be. */
juce::String signedEntries (const juce::RSAKey& key)
{
    const auto hashKey = PackageBuilder::signDigest ("0123456789abcdef0123456789abcdef", key);
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Package>\n";

    for (int i = 0; i < largeDescriptionEntries; ++i)
        text << "  <File name=\"" << presetName (i / 100, i % 100)
             << "\" targetbase=\"OSXVST3\" targetfolder=\"MistFold Presets\" hashkey=\"" << hashKey << "\"/>\n";

    text << "</Package>\n";
    return text.toString();
}

/** A description of 100,000 bare entries, short enough to be read, naming items the volume
    does not hold. One line: the builder writes line ends as two bytes. */
juce::String bareEntries()
{
    juce::MemoryOutputStream text;
    text << "<Package>";

    for (int i = 0; i < largeDescriptionEntries; ++i)
        text << "<File name=\"" << juce::String (i).paddedLeft ('0', 5) << "\" targetbase=\"OSXVST\"/>";

    text << "</Package>";
    return text.toString();
}

/** Installs a package with the given description and a volume of one file; false when the
    package could not be built. */
bool installLargeDescription (const juce::File& root, const char* what, const juce::String& description)
{
    auto managerRoot = root.getChildFile ("manager");
    auto source = root.getChildFile ("source");
    source.createDirectory();
    source.getChildFile ("ReadMe.txt").replaceWithText ("One file\n");

    PackageBuilder builder ("VPLR", revision, PackageBuilder::readSigningKey (juce::File (MFM_SIGNING_KEY_FILE)));
    builder.setDescriptionText (description);
    const auto built = builder.build (source, packageIn (managerRoot));
    source.deleteRecursively();

    if (built.failed())
    {
        std::cerr << "The package could not be built: " << built.getErrorMessage() << "\n";
        return false;
    }

    const auto size = descriptionSizeOf (packageIn (managerRoot), root.getChildFile ("scratch"));
    std::cout << "\n== " << largeDescriptionEntries << " " << what << ": description " << size / 1024 << " KB ("
              << (size > PackageDescription::maximumSize ? "above" : "within") << " the limit of "
              << PackageDescription::maximumSize / 1024 << " KB)\n";

    const auto manager = ManagerProcess::launchManager (managerRoot);
    managerRoot.deleteRecursively();
    std::cout << "Manager " << (manager.exitCode == 0 ? "installed" : "refused") << " it: " << manager.seconds
              << " s wall, peak " << manager.peakKilobytes / 1024 << " MB\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (ManagerProcess::isManagerProcess (argc, argv))
        return ManagerProcess::runInstallJob (argc, argv, productId);

    const auto files = argc > 1 ? juce::String (argv[1]).getIntValue() : 10000;
    const auto rounds = argc > 2 ? juce::String (argv[2]).getIntValue() : 5;

    if (files < 1000 || files % 1000 != 0 || rounds < 1)
    {
        std::cerr
            << "usage: mfm_bench_many_items [FILES [ROUNDS]]    FILES a multiple of 1,000, ROUNDS 5 unless given\n";
        return 2;
    }

    const ManagerProcess::ScratchFolder scratch ("mfm-bench-many-items");
    const auto& root = scratch.folder;

    const auto key = PackageBuilder::readSigningKey (juce::File (MFM_SIGNING_KEY_FILE));

    if (! compareInstalls (root, files / 10 >= 1000 ? files / 10 : 1000, 1) || ! compareInstalls (root, files, rounds)
        || ! installLargeDescription (root, "signed entries", signedEntries (key))
        || ! installLargeDescription (root, "bare entries", bareEntries()))
        return 1;

    return 0;
}
