// Built only into the tests' copy of the program (mfm_program_with_fault_points): it arms the
// transaction's fault points from the environment, so a test can kill the real program at a
// chosen step. MFM_KILL_AT="point#n" sends the process SIGKILL the n-th time it reaches the
// point. The released program has no such switch.

#include "core/FaultPoints.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
const bool armedFromEnvironment = []
{
    const char* killAt = std::getenv ("MFM_KILL_AT");

    if (killAt == nullptr || *killAt == 0)
        return false;

    FaultPoints::arm (
        [target = std::string (killAt), counts = std::map<std::string, int>()] (const char* name) mutable
        {
            if (std::string (name) + "#" + std::to_string (++counts[name]) == target)
                ::kill (::getpid(), SIGKILL);

            return false;
        });

    return true;
}();
} // namespace
