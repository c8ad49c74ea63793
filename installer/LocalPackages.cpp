#include "installer/LocalPackages.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/AppLogger.h"
#include "core/Descriptors.h"
#include "core/NumberText.h"
#include "installer/PathSafety.h"
#include "platform/PackageCache.h"
#include "platform/UserOwnership.h"
#include "service/DownloadFolder.h"
#include "service/RevisionQuery.h"
#include "settings/PackagesFolder.h"

juce::String packageFileName (int productId, int revision)
{
    return packageFileName (juce::String (ProductTable::getRow (productId).code), revision);
}

juce::String packageFileName (const juce::String& productCode, int revision)
{
    return productCode + "-package-r" + juce::String (revision) + ".dmg";
}

juce::File packagesFolder()
{
    return PackagesFolder::resolve().folder;
}

juce::String findLocalPackage (JobContext& job, int productId, bool beta, int& revision)
{
    revision = 0;

    if (ProductTable::find (productId) == nullptr)
        return {};

    // Only a packages folder that passes the folder check is looked into, and only its regular
    // disk images (any letter case), never through a link; a cancel ends the walk.
    const auto packages = PackagesFolder::resolve();

    if (packages.problem.isNotEmpty())
    {
        logLine ("Packages folder not used: " + packages.value + ": " + packages.problem);
        return {};
    }

    const auto listing = PackageCache::scan (packages.folder, [&job] { return job.exitRequested(); });

    if (! listing.complete)
        return {};

    juce::Array<juce::File> images;

    for (auto& package : listing.packages)
        images.add (PathSafety::below (packages.folder, package.relativePath));

    images.sort();

    const auto released = queryRevision (job, productId, Channel::released).revision;
    const auto prefix = juce::String (ProductTable::getRow (productId).code) + "-package";
    juce::String bestPath;

    for (const auto& image : images)
    {
        const auto name = image.getFileName();

        if (! name.startsWith (prefix))
            continue;

        auto revisionText =
            name.fromFirstOccurrenceOf ("package-r", false, true).upToFirstOccurrenceOf (".", false, true);

        if (revisionText.isEmpty())
            continue;

        const auto candidate = readLeadingInteger (revisionText);
        const bool take = (beta || released <= 0) ? candidate > revision : candidate == released;

        if (take)
        {
            revision = candidate;
            bestPath = image.getFullPathName();
        }
    }

    return bestPath;
}

namespace
{
/** Both name the same file, also through different paths or links. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    struct stat statA, statB;
    return ::stat (a.getFullPathName().toRawUTF8(), &statA) == 0
           && ::stat (b.getFullPathName().toRawUTF8(), &statB) == 0 && statA.st_dev == statB.st_dev
           && statA.st_ino == statB.st_ino;
}
} // namespace

juce::File copyIntoPackagesFolder (const juce::File& source)
{
    if (! source.existsAsFile())
        return {};

    // Never into a folder the check refuses, whatever the settings file says; root's own cache
    // is made along the folder rule when it is missing.
    PackagesFolder::Resolved packages;
    const auto folder = PackagesFolder::open (true, packages);

    if (! folder.isValid())
    {
        logLine ("Package not copied: " + source.getFullPathName() + ": the packages folder " + packages.value
                 + " cannot be used: " + packages.problem);
        return {};
    }

    const auto target = packages.folder.getChildFile (source.getFileName());

    // A package dropped from the packages folder onto the window is already in place;
    // replacing it with itself would lose it.
    if (isSameFile (source, target))
        return {};

    // Read with the rights of the user who gave it, so that root's rights never make a file
    // the user could not read theirs; the copy, as private as a download, replaces the old
    // package only once complete.
    DownloadFolder packagesFolder (packages.folder, folder);
    auto copy = packagesFolder.createHiddenFile (target.getFileName());
    const int image = UserOwnership::openToReadAsInvokingUser (source);
    const bool copied = image >= 0 && copy.isOpen() && Descriptors::copyAll (image, copy.getDescriptor());

    if (image >= 0)
        ::close (image);

    copy.close();

    if (! copied || ! packagesFolder.rename (copy.getName(), target.getFileName()))
    {
        packagesFolder.remove (copy.getName());
        logLine ("Package not copied: " + source.getFullPathName());
        return {};
    }

    return target;
}
