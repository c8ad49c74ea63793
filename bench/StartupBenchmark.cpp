// Figures of the manager's start: the wall time from starting the program to its window being
// mapped on the display, with the service answering, with nothing listening and with a service
// that stalls; and the CPU the whole process uses (user plus system time) while the window sits
// idle with its 33 ms timer running, beside an empty JUCE window of the same size measured in
// the same run. The program is started as a person's privileged copy would be, with its
// folders in a temporary folder. Run it with scripts/bench.sh (it needs a display and the
// stand-in's test trust).

#include "bench/BenchCatalogue.h"
#include "service/CatalogueRecords.h"
#include "tools/standin/StandInService.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr const char* windowTitle = "MistFold License Manager";
constexpr const char* emptyWindowTitle = "Empty JUCE window";
int runsPerCase = 5;
constexpr double windowTimeoutMs = 30000.0;

/** Every product released, change logs for those that have one, and the manager at 399, so
    no update is offered. */
juce::File makeCatalogue (const juce::File& folder)
{
    makeBenchCatalogue (folder, false);
    folder.getChildFile ("files/manager.dmg").replaceWithText ("manager");
    folder.getChildFile ("revisions.txt").appendText ("LINUX-MFM 399 manager.deb\n");
    return folder;
}

//==============================================================================
/** Watches the display for the manager's window. It counts as shown once it is mapped at the
    main component's size; a window of the manager's title mapped earlier at another size (an
    empty frame before the content is built) is timed on its own. */
class WindowWatch
{
public:
    explicit WindowWatch (juce::String titleToWatch = windowTitle) : title (std::move (titleToWatch))
    {
        // Right after a manager was ended the server now and then refuses a new connection
        // for a moment.
        for (int attempt = 0; attempt < 50 && display == nullptr; ++attempt)
        {
            if (attempt > 0)
                juce::Thread::sleep (100);

            display = XOpenDisplay (nullptr);
        }

        // Windows come and go while the program starts; asking about one that has just gone
        // is no reason to end.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        if (display != nullptr)
        {
            XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
            XSync (display, False);
        }
    }

    ~WindowWatch()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    /** Times in milliseconds after the start; negative while not seen. */
    struct Times
    {
        double firstMapped = -1, shown = -1;
    };

    /** Waits until a window with the title is mapped at full size, or the time-out. */
    Times waitForWindow (double startMs, double timeoutMs)
    {
        Times times;

        if (display == nullptr)
            return times;

        const int fd = ConnectionNumber (display);

        for (;;)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type != MapNotify && event.type != ConfigureNotify)
                    continue;

                auto window = event.type == MapNotify ? event.xmap.window : event.xconfigure.window;
                XWindowAttributes attributes {};

                if (! hasTitle (window) || XGetWindowAttributes (display, window, &attributes) == 0
                    || attributes.map_state != IsViewable)
                    continue;

                const auto now = juce::Time::getMillisecondCounterHiRes() - startMs;

                if (times.firstMapped < 0)
                    times.firstMapped = now;

                if (attributes.width == fullWidth && attributes.height == fullHeight)
                {
                    times.shown = now;
                    return times;
                }
            }

            const auto left = timeoutMs - (juce::Time::getMillisecondCounterHiRes() - startMs);

            if (left <= 0)
                return times;

            fd_set readable;
            FD_ZERO (&readable);
            FD_SET (fd, &readable);
            timeval wait { 0, (suseconds_t) juce::jmin (left * 1000.0, 100000.0) };
            select (fd + 1, &readable, nullptr, nullptr, &wait);
        }
    }

private:
    static constexpr int fullWidth = 600, fullHeight = 700;

    /** The title as the window names itself; its text encoding does not matter for an
        ASCII title. */
    bool hasTitle (Window window)
    {
        XTextProperty name {};
        bool matches = false;

        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            matches = juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == title;
            XFree (name.value);
        }

        return matches;
    }

    juce::String title;
    Display* display = nullptr;
};

//==============================================================================
/** The user and system time of a process's fields in /proc/PID/stat (or .../task/TID/stat),
    in nanoseconds. The command name before them may hold blanks and parentheses, so the fields
    are counted from its last ")": the 14th and 15th of the line, utime and stime, are the 12th
    and 13th after it. */
juce::int64 userAndSystemNanoseconds (const juce::File& statFile)
{
    auto fields = juce::StringArray::fromTokens (
        statFile.loadFileAsString().fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    return ticks * 1000000000LL / sysconf (_SC_CLK_TCK);
}

/** A program as a child process, ended when this object goes. */
class ManagerProcess
{
public:
    explicit ManagerProcess (const juce::StringArray& arguments)
    {
        std::vector<char*> argv;

        for (auto& a : arguments)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~ManagerProcess()
    {
        if (pid <= 0)
            return;

        kill (pid, SIGTERM);

        for (int i = 0; i < 100; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return;

            juce::Thread::sleep (50);
        }

        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    pid_t getPid() const { return pid; }

    /** CPU time of one thread of the process in nanoseconds, from schedstat where the kernel
        keeps it, else from the clock ticks of stat. */
    juce::int64 threadCpuNanoseconds (pid_t tid) const
    {
        auto task = juce::File ("/proc/" + juce::String (pid) + "/task/" + juce::String (tid));
        auto schedstat = task.getChildFile ("schedstat").loadFileAsString();

        if (schedstat.isNotEmpty())
            return schedstat.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();

        return userAndSystemNanoseconds (task.getChildFile ("stat"));
    }

    /** User plus system time of the whole process, the threads that ended included. */
    juce::int64 processCpuNanoseconds() const
    {
        return userAndSystemNanoseconds (juce::File ("/proc/" + juce::String (pid) + "/stat"));
    }

private:
    pid_t pid = 0;
};

juce::String summary (std::vector<double> values, const char* unit, int decimals = 1)
{
    if (values.empty())
        return "never";

    std::sort (values.begin(), values.end());
    return "median " + juce::String (values[values.size() / 2], decimals) + unit + " (min "
           + juce::String (values.front(), decimals) + ", max " + juce::String (values.back(), decimals) + ", "
           + juce::String ((int) values.size()) + " runs)";
}

juce::StringArray managerArguments (const juce::File& root, const juce::String& serviceUrl)
{
    // The folder that --system-root names must exist: the manager checks the way down from it.
    root.createDirectory();
    return { MFM_APP_EXECUTABLE, "privelage", "--system-root=" + root.getFullPathName(), "--service-url=" + serviceUrl,
             "--site-url=" + serviceUrl };
}

/** One program to start, and when its window appeared in each run. */
struct StartCase
{
    juce::String label, title;
    std::function<juce::StringArray (int run)> arguments;
    std::vector<double> mapped = {}, shown = {};
};

/** The manager against a service address, each run in a folder of its own. */
StartCase managerStart (const char* label, const juce::File& scratch, const juce::String& serviceUrl)
{
    return { label, windowTitle,
             [label, scratch, serviceUrl] (int run)
             {
                 auto folder =
                     juce::String (label).retainCharacters ("abcdefghijklmnopqrstuvwxyz") + juce::String (run);
                 return managerArguments (scratch.getChildFile (folder), serviceUrl);
             } };
}

/** Starts the programs in turn, run after run, so that load that others put on the machine
    meanwhile weighs on each alike; prints when each window appeared and when it was shown. */
void timeStarts (std::vector<StartCase>& cases)
{
    for (int run = 0; run < runsPerCase; ++run)
    {
        for (auto& c : cases)
        {
            WindowWatch watch (c.title);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            ManagerProcess program (c.arguments (run));

            if (program.getPid() <= 0)
                continue;

            auto times = watch.waitForWindow (start, windowTimeoutMs);

            if (times.firstMapped >= 0)
                c.mapped.push_back (times.firstMapped);

            if (times.shown >= 0)
                c.shown.push_back (times.shown);
        }
    }

    for (auto& c : cases)
        std::cout << "start, " << c.label << ": window shown " << summary (c.shown, " ms")
                  << "; first mapped on the display " << summary (c.mapped, " ms") << std::endl;
}

/** The case's time to its window beside the baseline's: the ratio of the medians, and the
    median of the ratios of the runs that were made one right after the other. */
void printRatio (const StartCase& c, const StartCase& baseline)
{
    if (c.shown.empty() || c.shown.size() != baseline.shown.size())
        return;

    std::vector<double> ratios;

    for (size_t i = 0; i < c.shown.size(); ++i)
        ratios.push_back (c.shown[i] / baseline.shown[i]);

    auto median = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    };

    std::cout << "start, " << c.label << ", beside the " << baseline.label << ": "
              << juce::String (median (c.shown) / median (baseline.shown), 2) << " x (medians), run by run "
              << summary (ratios, " x", 2) << std::endl;
}

/** CPU use at rest, in percent of one core. */
struct IdleCpu
{
    bool shown = false;
    double wholeProcess = 0.0, mainThread = 0.0, seconds = 0.0;
};

/** Starts a program, waits for its window, lets it settle and measures its CPU use while the
    window sits idle. */
IdleCpu measureIdle (const juce::StringArray& arguments, const juce::String& title, double settleSeconds,
                     double measureSeconds)
{
    IdleCpu idle;
    WindowWatch watch (title);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ManagerProcess program (arguments);

    if (program.getPid() <= 0 || watch.waitForWindow (start, windowTimeoutMs).shown < 0)
        return idle;

    juce::Thread::sleep ((int) (settleSeconds * 1000));

    const auto mainBefore = program.threadCpuNanoseconds (program.getPid());
    const auto allBefore = program.processCpuNanoseconds();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep ((int) (measureSeconds * 1000));
    const auto mainAfter = program.threadCpuNanoseconds (program.getPid());
    const auto allAfter = program.processCpuNanoseconds();
    const auto wallMs = juce::Time::getMillisecondCounterHiRes() - wallBefore;

    idle.shown = true;
    idle.seconds = wallMs / 1000.0;
    idle.wholeProcess = 100.0 * (double) (allAfter - allBefore) / (wallMs * 1.0e6);
    idle.mainThread = 100.0 * (double) (mainAfter - mainBefore) / (wallMs * 1.0e6);
    return idle;
}

void printIdle (const char* label, const IdleCpu& idle, const IdleCpu& baseline)
{
    if (! idle.shown)
    {
        std::cout << "idle CPU, " << label << ": the window did not appear" << std::endl;
        return;
    }

    std::cout << "idle CPU, " << label << ", user+system of the whole process over " << juce::String (idle.seconds, 1)
              << " s: " << juce::String (idle.wholeProcess, 2) << " % of a core (main thread "
              << juce::String (idle.mainThread, 2) << " %)";

    if (baseline.shown && baseline.wholeProcess > 0.0)
        std::cout << ", " << juce::String (idle.wholeProcess / baseline.wholeProcess, 2) << " x the empty JUCE window";

    std::cout << std::endl;
}
} // namespace

int main (int argc, char* argv[])
{
    // "--runs=N" starts each program N times; "--start-only" leaves out the idle CPU figures.
    bool startOnly = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--start-only")
            startOnly = true;
        else if (argument.startsWith ("--runs="))
            runsPerCase = juce::jmax (1, argument.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else
        {
            std::cerr << "usage: " << argv[0] << " [--runs=N] [--start-only]\n";
            return 2;
        }
    }

    // A manager that is ended while the service answers it leaves the service writing into a
    // closed connection.
    std::signal (SIGPIPE, SIG_IGN);

    auto trust = juce::SystemStats::getEnvironmentVariable ("MFM_TEST_TRUST", {});

    if (! juce::File::isAbsolutePath (trust))
    {
        std::cerr << "The stand-in's certificate is not trusted here; run this through scripts/bench.sh\n";
        return 1;
    }

    if (! WindowWatch().isOpen())
    {
        std::cerr << "No display; run this through scripts/bench.sh, which starts Xvfb\n";
        return 1;
    }

    auto scratch = juce::File::createTempFile ("mfm-bench-start");
    scratch.createDirectory();

    StandInService service (
        makeCatalogue (scratch.getChildFile ("catalogue")),
        { juce::File (trust).getChildFile ("server.pem"), juce::File (trust).getChildFile ("server-key.pem") });

    if (! service.start())
    {
        std::cerr << "The stand-in service could not start\n";
        return 1;
    }

    // What the framework's start costs alone, for comparison, started in turn with the manager.
    std::vector<StartCase> starts { { "empty JUCE window of the same size", emptyWindowTitle,
                                      [] (int) { return juce::StringArray { MFM_EMPTY_WINDOW_EXECUTABLE }; } },
                                    managerStart ("service answers", scratch, service.getBaseUrl()),
                                    managerStart ("nothing listens", scratch, "https://127.0.0.1:1") };
    timeStarts (starts);
    printRatio (starts[2], starts[0]);
    printRatio (starts[1], starts[0]);

    service.setStallSeconds (60);
    service.setFault (StandInService::Fault::stall, "/getTime.php");
    std::vector<StartCase> stalled { managerStart ("service stalls", scratch, service.getBaseUrl()) };
    timeStarts (stalled);
    service.setFault (StandInService::Fault::none, "/getTime.php");

    if (startOnly)
    {
        service.stop();
        scratch.deleteRecursively();
        return 0;
    }

    // The clock ticks of /proc count 10 ms each, so the windows are long enough for a figure
    // of about 2 % to be good to a few hundredths of it.
    constexpr double measureSeconds = 20.0;
    const auto empty = measureIdle ({ MFM_EMPTY_WINDOW_EXECUTABLE }, emptyWindowTitle, 3.0, measureSeconds);
    printIdle ("empty JUCE window of the same size", empty, {});

    // The same window with what the manager's window runs at rest besides its content: the
    // 33 ms timer and the framework's tooltip window.
    printIdle (
        "empty JUCE window with a 33 ms timer and tooltips",
        measureIdle ({ MFM_EMPTY_WINDOW_EXECUTABLE, "--timer-and-tooltips" }, emptyWindowTitle, 3.0, measureSeconds),
        empty);

    // A cold refresh of every product against the stand-in takes several seconds; offline it
    // asks nothing and ends at once.
    printIdle ("manager offline",
               measureIdle (managerArguments (scratch.getChildFile ("idle-offline"), "https://127.0.0.1:1"),
                            windowTitle, 5.0, measureSeconds),
               empty);
    printIdle ("manager online after the refresh",
               measureIdle (managerArguments (scratch.getChildFile ("idle-online"), service.getBaseUrl()), windowTitle,
                            8.0, measureSeconds),
               empty);

    service.stop();
    scratch.deleteRecursively();
    return 0;
}
