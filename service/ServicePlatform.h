#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The platform this manager's packages are built for, as the company's service names it.
    Every revision request carries it ("LINUX-" + code, "LINUX-" + code + "-BETA", and
    "LINUX-MFM" for the manager itself), so a Linux manager is offered Linux packages; the
    recent changes shown are the change-log entries of this operating system.

    The target bases of package descriptions ("OSXVST" and the rest) are the package
    format's names for the plug-in folders and do not follow it.
*/
namespace ServicePlatform
{
static constexpr const char* token = "LINUX";

/** The request code of a product's or the manager's code: token, "-", code. */
inline juce::String requestCode (const juce::String& code)
{
    return juce::String (token) + "-" + code;
}

/** The code under which the service announces the manager's own update: "LINUX-MFM". */
inline juce::String managerRequestCode()
{
    return requestCode ("MFM");
}
} // namespace ServicePlatform
