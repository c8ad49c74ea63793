/*
 * Holds the install scope in one atomic, machine-wide by default; fromParameters reads it from the
 * options, and ScopedScope puts the previous scope back when it ends.
 */
#include "platform/InstallScope.h"

#include <atomic>

namespace InstallScope
{
namespace
{
std::atomic<Scope> scopeInForce { Scope::machine };
}

Scope get()
{
    return scopeInForce.load();
}

void set (Scope scope)
{
    scopeInForce = scope;
}

Scope fromParameters (const juce::StringArray& parameters)
{
    return parameters.contains (userOption) ? Scope::currentUser : Scope::machine;
}

ScopedScope::ScopedScope (Scope scope) : previous (get())
{
    set (scope);
}

ScopedScope::~ScopedScope()
{
    set (previous);
}
} // namespace InstallScope
