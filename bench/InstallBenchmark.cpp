// Installs a package of about 1 GB from the stand-in service and sets the manager's wall time
// and peak memory beside those of the plain tools doing the same work one after the other:
// curl to download, md5sum to check, 7-Zip to unpack, cp -a to copy, md5sum over the copy.
//
// The manager runs in a process of its own (bench/ManagerProcess.h), so that its peak memory is
// its own and not the package builder's or the service's. The install is done in rounds (three
// unless given), and the median of the rounds' ratios is printed with their range.
//
//   mfm_bench_install [ROUNDS]

#include "bench/ManagerProcess.h"
#include "installer/LocalPackages.h"
#include "platform/DiskImage.h"
#include "tools/packager/PackageBuilder.h"
#include "tools/standin/StandInService.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace
{
using ManagerProcess::Measurement;
using ManagerProcess::runMeasured;

constexpr int productId = 0; // "VPLR"
constexpr int revision = 57;
constexpr int payloadFiles = 16;
constexpr int payloadFileMegabytes = 64;

/** Incompressible payload, as sample libraries mostly are. */
juce::int64 writePayload (const juce::File& source)
{
    juce::Random random (57);
    juce::MemoryBlock block ((size_t) payloadFileMegabytes << 20);
    juce::int64 total = 0;

    for (int i = 0; i < payloadFiles; ++i)
    {
        random.fillBitsRandomly (block.getData(), block.getSize());
        auto file = source.getChildFile ("Plug.vst3/Contents/Resources/samples" + juce::String (i) + ".bin");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (block.getData(), block.getSize());
        total += (juce::int64) block.getSize();
    }

    source.getChildFile ("Plug.vst3/Contents/x86_64-linux/Plug.so").replaceWithText ("binary");
    return total;
}

/** The plain tools' side, the same steps one after the other. */
bool runPlainTools (const juce::File& root, const juce::String& packageUrl, Measurement& total)
{
    SystemFolders::ScopedRoot folders (root);
    auto package = root.getChildFile ("download.dmg");
    auto destination = root.getChildFile ("plug-ins");
    destination.createDirectory();

    auto unpack = DiskImage::mountCommand (package);
    const auto stagingFolder =
        juce::File (unpack.arguments[unpack.arguments.size() - 1].fromFirstOccurrenceOf ("-o", false, false));

    auto step = [&total] (const char* name, const juce::StringArray& arguments)
    { return ManagerProcess::runStep (name, arguments, total); };

    if (! step ("curl", { "curl", "-sS", "-f", "-o", package.getFullPathName(), packageUrl })
        || ! step ("md5sum", { "md5sum", package.getFullPathName() }) || ! step ("7zz x", unpack.arguments))
        return false;

    // The volume lies below the staging folder, as the unpacked image holds it.
    auto bundles = root.findChildFiles (juce::File::findDirectories, true, "Plug.vst3");

    if (bundles.isEmpty())
    {
        std::cerr << "The unpacked image holds no Plug.vst3 (staging folder " << stagingFolder.getFullPathName()
                  << ")\n";
        return false;
    }

    if (! step ("cp -a", { "cp", "-a", bundles[0].getFullPathName(), destination.getFullPathName() }))
        return false;

    juce::StringArray md5 { "md5sum" };

    for (auto& f : destination.findChildFiles (juce::File::findFiles, true, "*"))
        md5.add (f.getFullPathName());

    return step ("md5sum of the copy", md5);
}
} // namespace

int main (int argc, char** argv)
{
    if (ManagerProcess::isManagerProcess (argc, argv))
        return ManagerProcess::runInstallJob (argc, argv, productId);

    const auto rounds = argc > 1 ? juce::String (argv[1]).getIntValue() : 3;

    if (rounds < 1)
    {
        std::cerr << "usage: mfm_bench_install [ROUNDS]    ROUNDS 3 unless given\n";
        return 2;
    }

    auto trust = juce::SystemStats::getEnvironmentVariable ("MFM_TEST_TRUST", {});

    if (! juce::File::isAbsolutePath (trust))
    {
        std::cerr << "The stand-in's certificate is not trusted here; run this through scripts/bench.sh\n";
        return 1;
    }

    const ManagerProcess::ScratchFolder scratch ("mfm-bench-install");
    const auto& root = scratch.folder;

    // The package, built and served by the stand-in.
    auto catalogue = root.getChildFile ("catalogue");
    auto packageName = packageFileName ("VPLR", revision);
    auto source = root.getChildFile ("source");
    const auto payload = writePayload (source);

    PackageBuilder builder ("VPLR", revision, PackageBuilder::readSigningKey (juce::File (MFM_SIGNING_KEY_FILE)));
    builder.addItem ({ true, "Plug.vst3", "OSXVST3" });
    catalogue.getChildFile ("files").createDirectory();
    const auto built = builder.build (source, catalogue.getChildFile ("files").getChildFile (packageName));
    source.deleteRecursively();

    if (built.failed())
    {
        std::cerr << "The package could not be built: " << built.getErrorMessage() << "\n";
        return 1;
    }

    catalogue.getChildFile ("revisions.txt")
        .replaceWithText ("LINUX-VPLR " + juce::String (revision) + " " + packageName + "\n");
    const auto packageBytes = catalogue.getChildFile ("files").getChildFile (packageName).getSize();

    StandInService service (catalogue, { juce::File (trust).getChildFile ("server.pem"),
                                         juce::File (trust).getChildFile ("server-key.pem") });

    if (! service.start())
    {
        std::cerr << "The stand-in service could not start\n";
        return 1;
    }

    // The stand-in digests a package the first time its revision is asked for. That is the
    // service's work, not the manager's, so it is done before anything is timed.
    const auto warmUp = runMeasured (
        { "curl", "-sS", "-f", "-o", "/dev/null", service.getBaseUrl() + "/getRevision.php?req=LINUX-VPLR" });

    if (warmUp.exitCode != 0)
    {
        std::cerr << "The stand-in did not answer the revision request\n";
        return 1;
    }

    std::cout << "Package: " << payload / (1 << 20) << " MB of payload, image " << packageBytes / (1 << 20) << " MB\n";

    // The rounds alternate the manager and the tools, each starting with nothing left to write
    // (the package's build, the other side's files): the manager flushes what it installs.
    std::vector<double> ratios;

    for (int round = 1; round <= rounds; ++round)
    {
        std::cout << "Round " << round << " of " << rounds << ", manager:\n";
        auto managerRoot = root.getChildFile ("manager");
        managerRoot.createDirectory();
        ::sync();
        auto manager = ManagerProcess::launchManager (managerRoot, service.getBaseUrl());

        if (manager.exitCode != 0)
            return 1;

        managerRoot.deleteRecursively();

        std::cout << "Plain tools:\n";
        Measurement tools;
        ::sync();
        const bool toolsRan =
            runPlainTools (root.getChildFile ("tools"), service.getBaseUrl() + "/files/" + packageName, tools);
        root.getChildFile ("tools").deleteRecursively();

        if (! toolsRan)
        {
            std::cerr << "A plain tool failed\n";
            return 1;
        }

        ManagerProcess::printComparison (manager, tools);
        ratios.push_back (manager.seconds / tools.seconds);
    }

    std::sort (ratios.begin(), ratios.end());
    std::cout << "Median ratio of " << rounds << " rounds, manager / tools: " << ratios[ratios.size() / 2] << " (from "
              << ratios.front() << " to " << ratios.back() << ")\n";
    return 0;
}
