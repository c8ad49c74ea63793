#include "installer/LocalPackages.h"

#include "core/NumberText.h"
#include "platform/SystemFolders.h"
#include "service/RevisionQuery.h"
#include "settings/SettingsStore.h"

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
    auto value = getSetting (Settings::Keys::packagesFolder);

    if (! juce::File::isAbsolutePath (value))
        return SystemFolders::get().getDefaultPackagesFolder();

    return juce::File (value);
}

juce::String findLocalPackage (JobContext& job, int productId, bool beta, int& revision)
{
    revision = 0;

    if (ProductTable::find (productId) == nullptr)
        return {};

    // Disk images dropped or copied by hand may carry the extension in any letter case.
    juce::Array<juce::File> images;

    // Links are not followed, so links to "." cannot make the walk endless, and a link is no
    // package; a cancel ends the walk.
    for (const auto& entry : juce::RangedDirectoryIterator (packagesFolder(), true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        if (job.exitRequested())
            return {};

        if (entry.getFile().getFileName().endsWithIgnoreCase (".dmg") && ! entry.getFile().isSymbolicLink())
            images.add (entry.getFile());
    }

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
