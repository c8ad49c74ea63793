// Figures of the manager's start: the wall time from starting the program to its window being
// mapped on the display, with the service answering, with nothing listening and with a service
// that stalls; and the CPU time the main thread spends while the window sits idle with its
// 33 ms timer running. The program is started as a person's privileged copy would be, with its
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
constexpr int runsPerCase = 5;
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
    WindowWatch()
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

    /** Waits until a window with the manager's title is mapped at full size, or the time-out. */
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

                if (! hasManagerTitle (window) || XGetWindowAttributes (display, window, &attributes) == 0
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
    bool hasManagerTitle (Window window)
    {
        XTextProperty name {};
        bool matches = false;

        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            matches = juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == windowTitle;
            XFree (name.value);
        }

        return matches;
    }

    Display* display = nullptr;
};

//==============================================================================
/** The manager as a child process, ended when this object goes. */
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

        // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
        auto fields = juce::StringArray::fromTokens (
            task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", "");
        auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        return ticks * 1000000000LL / sysconf (_SC_CLK_TCK);
    }

private:
    pid_t pid = 0;
};

juce::String summary (std::vector<double> values, const char* unit)
{
    if (values.empty())
        return "never";

    std::sort (values.begin(), values.end());
    return "median " + juce::String (values[values.size() / 2], 1) + unit + " (min " + juce::String (values.front(), 1)
           + ", max " + juce::String (values.back(), 1) + ", " + juce::String ((int) values.size()) + " runs)";
}

juce::StringArray managerArguments (const juce::File& root, const juce::String& serviceUrl)
{
    return { MFM_APP_EXECUTABLE, "privelage", "--system-root=" + root.getFullPathName(), "--service-url=" + serviceUrl,
             "--site-url=" + serviceUrl };
}

/** Starts the manager a few times and prints when its window appeared and when it was shown. */
void timeStart (const char* label, const juce::File& scratch, const juce::String& serviceUrl)
{
    std::vector<double> mapped, shown;

    for (int run = 0; run < runsPerCase; ++run)
    {
        WindowWatch watch;
        auto root = scratch.getChildFile (juce::String (label).retainCharacters ("abcdefghijklmnopqrstuvwxyz")
                                          + juce::String (run));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ManagerProcess manager (managerArguments (root, serviceUrl));

        if (manager.getPid() <= 0)
            continue;

        auto times = watch.waitForWindow (start, windowTimeoutMs);

        if (times.firstMapped >= 0)
            mapped.push_back (times.firstMapped);

        if (times.shown >= 0)
            shown.push_back (times.shown);
    }

    std::cout << "start, " << label << ": window shown " << summary (shown, " ms") << "; an empty window first mapped "
              << summary (mapped, " ms") << std::endl;
}

/** The main thread's and the whole process's CPU use while the window sits idle, once the
    start-up jobs (update check, refresh) have had time to end. */
void measureIdle (const char* label, const juce::File& scratch, const juce::String& serviceUrl, double settleSeconds,
                  double measureSeconds)
{
    WindowWatch watch;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ManagerProcess manager (
        managerArguments (scratch.getChildFile (juce::String ("idle") + juce::String (settleSeconds)), serviceUrl));

    if (manager.getPid() <= 0 || watch.waitForWindow (start, windowTimeoutMs).shown < 0)
    {
        std::cout << "idle CPU, " << label << ": the window did not appear" << std::endl;
        return;
    }

    juce::Thread::sleep ((int) (settleSeconds * 1000));

    // The process's own total counts the threads that ended meanwhile too.
    auto processCpu = [&manager]
    {
        auto fields = juce::StringArray::fromTokens (juce::File ("/proc/" + juce::String (manager.getPid()) + "/stat")
                                                         .loadFileAsString()
                                                         .fromLastOccurrenceOf (")", false, false),
                                                     " ", "");
        auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        return ticks * 1000000000LL / sysconf (_SC_CLK_TCK);
    };

    const auto mainBefore = manager.threadCpuNanoseconds (manager.getPid());
    const auto allBefore = processCpu();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep ((int) (measureSeconds * 1000));
    const auto mainAfter = manager.threadCpuNanoseconds (manager.getPid());
    const auto allAfter = processCpu();
    const auto wallMs = juce::Time::getMillisecondCounterHiRes() - wallBefore;

    auto percent = [wallMs] (juce::int64 ns) { return juce::String (100.0 * (double) ns / (wallMs * 1.0e6), 3); };
    std::cout << "idle CPU, " << label << ", over " << juce::String (wallMs / 1000.0, 1)
              << " s with the 33 ms timer: main thread " << percent (mainAfter - mainBefore) << " % ("
              << juce::String ((double) (mainAfter - mainBefore) / 1.0e6, 1) << " ms), whole process "
              << percent (allAfter - allBefore) << " %" << std::endl;
}
} // namespace

int main()
{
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

    timeStart ("service answers", scratch, service.getBaseUrl());
    timeStart ("nothing listens", scratch, "https://127.0.0.1:1");

    service.setStallSeconds (60);
    service.setFault (StandInService::Fault::stall, "/getTime.php");
    timeStart ("service stalls", scratch, service.getBaseUrl());
    service.setFault (StandInService::Fault::none, "/getTime.php");

    // A cold refresh of every product against the stand-in takes several seconds; offline it
    // asks nothing and ends at once.
    measureIdle ("offline", scratch, "https://127.0.0.1:1", 3.0, 10.0);
    measureIdle ("online after the refresh", scratch, service.getBaseUrl(), 15.0, 10.0);

    service.stop();
    scratch.deleteRecursively();
    return 0;
}
