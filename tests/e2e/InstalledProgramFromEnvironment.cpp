// Built only into the tests' copy of the program (mfm_program_with_fault_points): the polkit
// action names the installed program alone, so a test that follows the relaunch of this copy
// names it the installed one with MFM_TEST_INSTALLED_PROGRAM. The released program has no such
// switch.

#include "platform/PrivilegedLauncher.h"

#include <cstdlib>

namespace
{
const bool installedProgramFromEnvironment = []
{
    const char* installed = std::getenv ("MFM_TEST_INSTALLED_PROGRAM");

    if (installed == nullptr || *installed == 0)
        return false;

    PrivilegedLauncher::currentHooks().authorisedProgram = installed;
    return true;
}();
} // namespace
