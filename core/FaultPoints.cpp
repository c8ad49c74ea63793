/*
 * Holds one process-wide handler; reach() calls it only when one is armed, and its answer decides
 * whether the step fails.
 */
#include "core/FaultPoints.h"

namespace
{
FaultPoints::Handler& handler()
{
    static FaultPoints::Handler armed;
    return armed;
}
} // namespace

namespace FaultPoints
{
void arm (Handler newHandler)
{
    handler() = std::move (newHandler);
}

bool reach (const char* pointName)
{
    return handler() != nullptr && handler() (pointName);
}
} // namespace FaultPoints
