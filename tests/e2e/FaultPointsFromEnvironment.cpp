// Built only into the tests' copy of the program (mfm_program_with_fault_points): it arms the
// transaction's fault points from the environment, so a test can kill the real program at a
// chosen step or hold it there. MFM_KILL_AT="point#n" sends the process SIGKILL the n-th time it
// reaches the point. MFM_PAUSE_AT="point#n" holds the worker there for MFM_PAUSE_MS milliseconds
// (a slow disk, a large package) after creating the file MFM_PAUSED_MARK names, so the test
// knows the step is under way. The released program has no such switch.

#include "core/FaultPoints.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
std::string environmentText (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

const bool armedFromEnvironment = []
{
    const auto killAt = environmentText ("MFM_KILL_AT");
    const auto pauseAt = environmentText ("MFM_PAUSE_AT");

    if (killAt.empty() && pauseAt.empty())
        return false;

    const auto pauseMs = std::atoi (environmentText ("MFM_PAUSE_MS").c_str());
    const auto pausedMark = environmentText ("MFM_PAUSED_MARK");

    FaultPoints::arm (
        [killAt, pauseAt, pauseMs, pausedMark, counts = std::map<std::string, int>()] (const char* name) mutable
        {
            const auto reached = std::string (name) + "#" + std::to_string (++counts[name]);

            if (reached == killAt)
                ::kill (::getpid(), SIGKILL);

            if (reached == pauseAt)
            {
                if (! pausedMark.empty())
                    ::close (::open (pausedMark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));

                std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
            }

            return false;
        });

    return true;
}();
} // namespace
