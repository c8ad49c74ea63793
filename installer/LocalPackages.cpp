#include "installer/LocalPackages.h"

#include "core/AppLogger.h"
#include "core/NumberText.h"
#include "installer/PathSafety.h"
#include "platform/PackageCache.h"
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
