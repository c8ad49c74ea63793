#include "installer/InstallRecord.h"

#include "engine/CatalogueRecords.h"
#include "platform/SystemFolders.h"
#include "settings/SettingsStore.h"

namespace
{
juce::String recordFileName (int productId)
{
    return juce::String (ProductTable::getRow (productId).code) + ".inst";
}
} // namespace

juce::File machineInstallRecord (int productId)
{
    return SystemFolders::get().machineDataFolder.getChildFile (recordFileName (productId));
}

juce::File installRecordPath (int productId)
{
    if (ProductTable::find (productId) == nullptr)
        return {};

    for (auto& candidate : { machineInstallRecord (productId),
                             SystemFolders::get().userDataFolder.getChildFile (recordFileName (productId)) })
        if (candidate.existsAsFile())
            return candidate;

    return {};
}

int readInstalledRevision (int productId)
{
    auto record = installRecordPath (productId);

    if (record == juce::File())
        return 0;

    auto root = juce::XmlDocument::parse (record);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("Files"))
        return 0;

    juce::String revision;

    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Version"))
            revision = child->getStringAttribute ("rev");

    return readLeadingInteger (revision);
}
