#pragma once

#include <functional>

//==============================================================================
/**
    Named steps of the install and uninstall transactions at which a test can stop the
    process (to show that recovery at the next start finishes or undoes the transaction) or
    make the step fail (a full file system), and which the install benchmark times.

    Only test code arms them; the released program has no switch that does, so reach() only
    costs a check of an empty function there.
*/
namespace FaultPoints
{
/** Called at every point reached; returns true to make that step fail. */
using Handler = std::function<bool (const char* pointName)>;

/** Arms every point with the handler; an empty handler disarms them. */
void arm (Handler handler);

/** Marks a step; true when an armed test asked this step to fail. */
bool reach (const char* pointName);
} // namespace FaultPoints
