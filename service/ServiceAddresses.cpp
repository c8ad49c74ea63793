/*
 * Keeps one process-wide pair of addresses behind a spin lock, starting from the compiled-in pair.
 * get() hands out a copy, and set() replaces both at once with their trailing slashes stripped. A
 * command-line option goes through get, changes one field, then set, so the other field keeps its
 * value. Callers append a path such as "/getTime.php" to a host to build each address.
 */
#include "service/ServiceAddresses.h"

namespace
{
juce::SpinLock addressesLock;

ServiceAddresses& current()
{
    // The function-local static is made on first use, so the compiled-in pair is in place before
    // any get or set. Every access to it happens under addressesLock.
    static ServiceAddresses addresses = ServiceAddresses::compiledIn();
    return addresses;
}

juce::String withoutTrailingSlash (juce::String address)
{
    while (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);

    return address;
}
} // namespace

ServiceAddresses ServiceAddresses::compiledIn()
{
    return { "https://service.mistfold.example", "https://www.mistfold.example" };
}

ServiceAddresses ServiceAddresses::get()
{
    const juce::SpinLock::ScopedLockType sl (addressesLock);
    return current();
}

void ServiceAddresses::set (const ServiceAddresses& addresses)
{
    const juce::SpinLock::ScopedLockType sl (addressesLock);
    current() = { withoutTrailingSlash (addresses.serviceHost), withoutTrailingSlash (addresses.webSite) };
}

bool ServiceAddresses::isAddressOption (const juce::String& item)
{
    return item.startsWith (serviceOption) || item.startsWith (siteOption);
}

bool ServiceAddresses::applyCommandLineOption (const juce::String& item)
{
    // Starting from the pair in use keeps the address this option does not name.
    auto addresses = get();

    if (item.startsWith (serviceOption))
        addresses.serviceHost = item.fromFirstOccurrenceOf (serviceOption, false, false);
    else if (item.startsWith (siteOption))
        addresses.webSite = item.fromFirstOccurrenceOf (siteOption, false, false);
    else
        return false;

    set (addresses);
    return true;
}

juce::URL ServiceAddresses::serviceAddress (const juce::String& path) const
{
    return juce::URL (serviceHost + path);
}

juce::String ServiceAddresses::pageAddress (const juce::String& path) const
{
    // An empty path gives an empty string rather than the bare site address.
    return path.isEmpty() ? juce::String() : webSite + path;
}
