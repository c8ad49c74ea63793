// Installs a package of about 1 GB from the stand-in service and sets the manager's wall time
// and peak memory beside those of the plain tools doing the same work one after the other:
// curl to download, md5sum to check, 7-Zip to unpack, cp -a to copy, md5sum over the copy.
//
// The manager runs in a process of its own (this program with --manager), so that its peak
// memory is its own and not the package builder's or the service's.

#include "app/ManagerJobBodies.h"
#include "core/FaultPoints.h"
#include "engine/ApplicationManager.h"
#include "installer/LocalPackages.h"
#include "platform/DiskImage.h"
#include "platform/SystemFolders.h"
#include "service/ServiceAddresses.h"
#include "settings/SettingsStore.h"
#include "tools/packager/PackageBuilder.h"
#include "tools/standin/StandInService.h"

#include <fcntl.h>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int productId = 0; // "VPLR"
constexpr int revision = 57;
constexpr int payloadFiles = 16;
constexpr int payloadFileMegabytes = 64;

struct Measurement
{
    double seconds = 0;
    long peakKilobytes = 0; // the process and every child it waited for
    int exitCode = -1;
};

/** Runs a program with an argument list and measures its wall time and peak memory.

    The peak comes from GNU time, which reports what the program and the children it waited
    for used. Measuring from this process itself would not do: a child spawned from a large
    process starts its count at that process's size.
*/
Measurement runMeasured (const juce::StringArray& arguments, bool showOutput = false)
{
    juce::TemporaryFile report;
    juce::StringArray timed { "/usr/bin/time", "-f", "%M", "-o", report.getFile().getFullPathName() };
    timed.addArray (arguments);

    std::vector<std::string> strings;
    std::vector<char*> argv;

    for (auto& a : timed)
        strings.push_back (a.toStdString());

    for (auto& s : strings)
        argv.push_back (s.data());

    argv.push_back (nullptr);

    Measurement m;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pid_t pid = 0;

    // The tools' own chatter would bury the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    if (! showOutput)
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    std::cout << std::flush;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        return m;

    int status = 0;
    waitpid (pid, &status, 0);

    m.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    m.peakKilobytes = report.getFile().loadFileAsString().trim().getLargeIntValue();
    m.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return m;
}

void configureFormats()
{
    setSetting (Settings::Keys::vstFolder, folderSettingValue (defaultFolderOf ("OSXVST")));
    setSetting (Settings::Keys::vst3Folder, folderSettingValue (defaultFolderOf ("OSXVST3")));
    setSetting (Settings::Keys::vstInstall, "1");
    setSetting (Settings::Keys::vst3Install, "1");
}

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

//==============================================================================
/** The manager's side: one install job, in a process of its own. */
int runManager (const juce::File& root, const juce::String& serviceUrl)
{
    SystemFolders::relocateUnder (root);
    ScopedServiceAddresses addresses ({ serviceUrl, serviceUrl });
    configureFormats();

    ApplicationManager engine (std::make_unique<ManagerJobBodies>());
    engine.setOnline (true);

    // The transaction's own step marks split its time into stages: the time since the previous
    // mark goes to the stage that the mark ends.
    std::map<juce::String, double> stages;
    const juce::StringArray stageOrder { "download", "unpack", "place", "verify", "swap" };
    auto lastMark = juce::Time::getMillisecondCounterHiRes();

    FaultPoints::arm (
        [&] (const char* point)
        {
            const juce::String name (point);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto stage = name == "install.downloaded"        ? "download"
                               : name == "install.unpacked"        ? "unpack"
                               : name == "install.journal-started" ? "unpack"
                               : name == "install.item-placed"     ? "place"
                               : name == "install.item-staged"     ? "verify"
                                                                   : "swap";
            stages[stage] += (now - lastMark) / 1000.0;
            lastMark = now;
            return false;
        });

    const auto start = lastMark;
    engine.startJob (JobKind::install, juce::Array<juce::var> { productId, false });
    engine.waitForThreadToExit (-1);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    struct rusage self
    {
    };
    getrusage (RUSAGE_SELF, &self);
    std::cout << "Manager:\n";

    for (auto& stage : stageOrder)
        std::cout << "  " << stage << ": " << stages[stage] << " s\n";

    std::cout << "  install job: " << seconds << " s, peak of the manager process alone " << self.ru_maxrss / 1024
              << " MB" << std::endl;
    FaultPoints::arm ({});

    if (! engine.lastJobSucceeded())
    {
        std::cerr << "The install failed: " << engine.getLastError() << "\n";
        return 1;
    }

    return 0;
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
    {
        auto m = runMeasured (arguments);
        std::cout << "  " << name << ": " << m.seconds << " s, peak " << m.peakKilobytes / 1024 << " MB\n";
        total.seconds += m.seconds;
        total.peakKilobytes = std::max (total.peakKilobytes, m.peakKilobytes);
        return m.exitCode == 0;
    };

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
    if (argc == 4 && juce::String (argv[1]) == "--manager")
        return runManager (juce::File (argv[2]), argv[3]);

    auto trust = juce::SystemStats::getEnvironmentVariable ("MFM_TEST_TRUST", {});

    if (! juce::File::isAbsolutePath (trust))
    {
        std::cerr << "The stand-in's certificate is not trusted here; run this through scripts/bench.sh\n";
        return 1;
    }

    auto root = juce::File::createTempFile ("mfm-bench-install");
    root.createDirectory();
    struct RemoveOnExit
    {
        juce::File folder;
        ~RemoveOnExit() { folder.deleteRecursively(); }
    } cleanUp { root };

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

    // The manager.
    auto managerRoot = root.getChildFile ("manager");
    managerRoot.createDirectory();
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    auto manager = runMeasured ({ self, "--manager", managerRoot.getFullPathName(), service.getBaseUrl() }, true);

    if (manager.exitCode != 0)
        return 1;

    managerRoot.deleteRecursively();

    // The same work with the plain tools.
    std::cout << "Plain tools:\n";
    Measurement tools;

    if (! runPlainTools (root.getChildFile ("tools"), service.getBaseUrl() + "/files/" + packageName, tools))
    {
        std::cerr << "A plain tool failed\n";
        return 1;
    }

    std::cout << "Manager install:   " << manager.seconds << " s wall, peak " << manager.peakKilobytes / 1024
              << " MB (its own process and the tools it ran)\n";
    std::cout << "Plain tools, sum:  " << tools.seconds << " s wall, peak " << tools.peakKilobytes / 1024
              << " MB (largest single tool)\n";
    std::cout << "Ratio manager / tools: time " << manager.seconds / tools.seconds << ", peak memory "
              << (double) manager.peakKilobytes / (double) tools.peakKilobytes << "\n";
    return 0;
}
