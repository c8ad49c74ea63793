#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Whom this process installs for.

    By default the manager installs for every user of the machine: it works in the
    machine-wide folders and, started by a user, hands over to a privileged copy of itself.
    With the option "--user" it installs for the user who started it alone: it stays that
    user's process, without a relaunch, and works in that user's own folders (SystemFolders
    says which). Everything else runs the same in both scopes, with the same checks.
*/
namespace InstallScope
{
enum class Scope
{
    machine,    ///< machine-wide folders, administrator rights through the privileged relaunch
    currentUser ///< the user's own folders, the rights the process already has
};

/** The option that selects the current user's scope. */
static constexpr const char* userOption = "--user";

/** The scope in force for this process; the machine's until set otherwise. */
Scope get();

/** Chooses the scope for the rest of the process; set before SystemFolders is first used. */
void set (Scope scope);

/** The scope the parameters ask for: the current user's when one of them is "--user". */
Scope fromParameters (const juce::StringArray& parameters);

/** True in the current user's scope. */
inline bool isCurrentUserOnly()
{
    return get() == Scope::currentUser;
}

/** Replaces the scope in force for as long as it lives; for tests. */
class ScopedScope
{
public:
    explicit ScopedScope (Scope scope);
    ~ScopedScope();

private:
    Scope previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedScope)
};
} // namespace InstallScope
