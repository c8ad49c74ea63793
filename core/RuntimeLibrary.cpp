/*
 * Opens a shared library by name with dlopen and looks up its functions, keeping the first failure
 * in problem for isOpen().
 */
#include "core/RuntimeLibrary.h"

#include <dlfcn.h>

RuntimeLibrary::RuntimeLibrary (const char* name) : fileName (name)
{
    jassert (name != nullptr && *name != 0);
    // RTLD_NOW resolves every symbol before dlopen returns, so a missing dependency fails here,
    // not at a later call.
    handle = ::dlopen (name, RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        problem = fileName + " could not be opened: " + juce::String (::dlerror());
}

void* RuntimeLibrary::symbol (const char* name)
{
    if (handle == nullptr)
        return nullptr;

    auto* found = ::dlsym (handle, name);

    // Only the first missing name is recorded; later lookups leave that message as it is.
    if (found == nullptr && problem.isEmpty())
        problem = fileName + " has no " + name;

    return found;
}
