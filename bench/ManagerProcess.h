#pragma once

// What the install benchmarks share: running a program while measuring its wall time and peak
// memory, and the manager's install job run in a process of its own (the benchmark program
// started again with --manager), so that the peak memory measured is the manager's alone and
// not the package builder's or the service's.

#include "app/ManagerJobBodies.h"
#include "core/AppLogger.h"
#include "core/FaultPoints.h"
#include "engine/ApplicationManager.h"
#include "platform/SystemFolders.h"
#include "service/ServiceAddresses.h"
#include "settings/SettingsStore.h"

#include <fcntl.h>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ManagerProcess
{
/** A temporary folder of the benchmark's own, made at once and removed with everything in it. */
struct ScratchFolder
{
    explicit ScratchFolder (const juce::String& name) : folder (juce::File::createTempFile (name))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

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
inline Measurement runMeasured (const juce::StringArray& arguments, bool showOutput = false)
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
    // After a failure GNU time says so on a line before the figure.
    m.peakKilobytes =
        report.getFile().loadFileAsString().trim().fromLastOccurrenceOf ("\n", false, false).getLargeIntValue();
    m.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return m;
}

/** The manager's install beside the plain tools' sum: wall times, peaks and their ratios. */
inline void printComparison (const Measurement& manager, const Measurement& tools)
{
    std::cout << "Manager install:   " << manager.seconds << " s wall, peak " << manager.peakKilobytes / 1024
              << " MB (its own process and the tools it ran)\n";
    std::cout << "Plain tools, sum:  " << tools.seconds << " s wall, peak " << tools.peakKilobytes / 1024
              << " MB (largest single tool)\n";
    std::cout << "Ratio manager / tools: time " << manager.seconds / tools.seconds << ", peak memory "
              << (double) manager.peakKilobytes / (double) tools.peakKilobytes << "\n";
}

/** Adds a tool's figures to a running total of tools run one after the other, prints them,
    and says whether the tool succeeded. */
inline bool runStep (const char* name, const juce::StringArray& arguments, Measurement& total)
{
    auto m = runMeasured (arguments);
    std::cout << "  " << name << ": " << m.seconds << " s, peak " << m.peakKilobytes / 1024 << " MB\n";
    total.seconds += m.seconds;
    total.peakKilobytes = std::max (total.peakKilobytes, m.peakKilobytes);
    return m.exitCode == 0;
}

//==============================================================================
/** The first argument that makes the benchmark program the manager's process. */
constexpr const char* managerSwitch = "--manager";

/** Runs this program again as the manager's process, which installs below root (and asks the
    service at serviceUrl, when there is one), and measures it. The manager prints its figures. */
inline Measurement launchManager (const juce::File& root, const juce::String& serviceUrl = {})
{
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    return runMeasured ({ self, managerSwitch, root.getFullPathName(), serviceUrl }, true);
}

/** True when the program's arguments are launchManager()'s. */
inline bool isManagerProcess (int argc, char** argv)
{
    return argc == 4 && juce::String (argv[1]) == managerSwitch;
}

/** The manager's side: one install job of a product, the VST and VST3 formats enabled, with
    the app's own log open. Online (asking the service) when a service address is given,
    otherwise it installs from its packages folder. Prints the transaction's stage times, the
    job's time and the process's peak memory; the process's exit code. */
inline int runInstallJob ([[maybe_unused]] int argc, char** argv, int productId)
{
    jassert (isManagerProcess (argc, argv));
    const juce::File root (argv[2]);
    const juce::String serviceUrl (argv[3]);

    SystemFolders::relocateUnder (root);
    // Offline nothing is asked; were it asked, no one would answer on loopback's discard port.
    const auto address = serviceUrl.isNotEmpty() ? serviceUrl : juce::String ("https://127.0.0.1:9");
    ScopedServiceAddresses addresses ({ address, address });

    setSetting (Settings::Keys::vstFolder, folderSettingValue (defaultFolderOf ("OSXVST")));
    setSetting (Settings::Keys::vst3Folder, folderSettingValue (defaultFolderOf ("OSXVST3")));
    setSetting (Settings::Keys::vstInstall, "1");
    setSetting (Settings::Keys::vst3Install, "1");

    // The app writes its log line by line; so does the manager here.
    AppLogger log (SystemFolders::get().getLogFile());
    log.makeCurrent();

    ApplicationManager engine (std::make_unique<ManagerJobBodies>());
    engine.setOnline (serviceUrl.isNotEmpty());

    // The transaction's own step marks split its time into stages: the time since the previous
    // mark goes to the stage that the mark ends. "journal" is what follows each item's copy or
    // move: securing it and writing the journal.
    std::map<juce::String, double> stages;
    const juce::StringArray stageOrder { "download", "unpack", "place", "journal", "verify", "swap" };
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
                               : name == "install.item-staged"     ? "journal"
                               : name == "install.verified"        ? "verify"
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
        std::cout << "The install failed: " << engine.getLastError().replace ("\n", " ") << std::endl;
        return 1;
    }

    return 0;
}
} // namespace ManagerProcess
