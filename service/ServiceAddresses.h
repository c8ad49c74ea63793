#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Where the company's service host and web site are.

    The compiled-in addresses lie under a domain that cannot exist, so a manager that is not
    told otherwise finds no service and works offline. The options "--service-url=URL" and
    "--site-url=URL" replace them for one run (the stand-in service of the tests and the demo
    is reached that way).
*/
struct ServiceAddresses
{
    juce::String serviceHost; // base address of the PHP requests, no trailing "/"
    juce::String webSite;     // base address of change logs and pages, no trailing "/"

    static constexpr const char* serviceOption = "--service-url=";
    static constexpr const char* siteOption = "--site-url=";

    /** The addresses built into the program. */
    static ServiceAddresses compiledIn();

    /** The addresses in use. */
    static ServiceAddresses get();

    /** Replaces the addresses in use (at start-up and in tests). */
    static void set (const ServiceAddresses& addresses);

    /** True for a command-line item that names an address. */
    static bool isAddressOption (const juce::String& item);

    /** Takes a command-line item that names an address; returns false for any other item. */
    static bool applyCommandLineOption (const juce::String& item);

    /** An address on the service host, e.g. "/getTime.php". */
    juce::URL serviceAddress (const juce::String& path) const;

    /** An address on the web site; an empty path gives an empty address. */
    juce::String pageAddress (const juce::String& path) const;
};

/** Points the program at other addresses for its lifetime, for tests. */
struct ScopedServiceAddresses
{
    explicit ScopedServiceAddresses (const ServiceAddresses& addresses) : previous (ServiceAddresses::get())
    {
        ServiceAddresses::set (addresses);
    }

    ~ScopedServiceAddresses() { ServiceAddresses::set (previous); }

    ServiceAddresses previous;
};
