#pragma once

#include <functional>
#include <juce_core/juce_core.h>

//==============================================================================
/**
    The downloaded packages kept in a packages folder, as "clear cache" finds and removes them.

    The manager may run with administrator rights, so the folder itself is reached only along
    the rule of SecurePath, and both the scan and the removal reach every entry below it through
    folder handles that never follow a link: a link planted anywhere in the folder, or swapped
    in between the scan and the removal, leads nowhere, and nothing outside the folder is ever
    listed or removed.
*/
namespace PackageCache
{
/** One package: its path relative to the packages folder and its size in bytes. */
struct Package
{
    juce::String relativePath;
    juce::int64 bytes = 0;
};

/** What a scan found. */
struct Listing
{
    juce::File folder;
    std::vector<Package> packages;
    juce::int64 totalBytes = 0;

    /** False when the scan was told to stop before it had seen everything. */
    bool complete = true;
};

/** Every regular file whose name ends in ".dmg" (any letter case) in the folder and its
    subfolders; links, devices and everything else are passed over. The walk asks
    `shouldStop` before each entry and ends early when it answers true.
*/
Listing scan (const juce::File& packagesFolder, const std::function<bool()>& shouldStop = {});

/** Removes the packages of the listing that are still regular ".dmg" files at their place
    inside the folder; returns how many were removed.
*/
int remove (const Listing& listing);
} // namespace PackageCache
