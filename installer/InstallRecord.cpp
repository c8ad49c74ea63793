#include "installer/InstallRecord.h"

#include "core/NumberText.h"
#include "installer/UntrustedXml.h"
#include "platform/SystemFolders.h"
#include "service/CatalogueRecords.h"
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

    juce::String parseError;
    auto root = parseInstallRecord (record, parseError);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("Files"))
        return 0;

    juce::String revision;

    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Version"))
            revision = child->getStringAttribute ("rev");

    return readLeadingInteger (revision);
}

std::unique_ptr<juce::XmlElement> parseInstallRecord (const juce::File& record, juce::String& parseError)
{
    // Records are small; a huge file is no record of ours.
    constexpr juce::int64 maximumSize = 16 * 1024 * 1024;

    if (record.getSize() > maximumSize)
    {
        parseError = "the installation record is larger than " + juce::String (maximumSize) + " bytes";
        return {};
    }

    return parseUntrustedXml (record.loadFileAsString(), parseError, "the installation record is empty");
}

std::unique_ptr<juce::XmlElement> createInstallRecord (const juce::String& revision, const InstallJournal& journal)
{
    auto files = std::make_unique<juce::XmlElement> ("Files");
    files->createNewChildElement ("Version")->setAttribute ("rev", revision);

    for (auto& entry : journal.entries)
    {
        auto* item = files->createNewChildElement (entry.isFolder ? "Folder" : "File");
        item->setAttribute ("root", entry.baseFolder);
        item->setAttribute ("filePath", entry.destination);
    }

    return files;
}

bool writeInstallRecord (int productId, const juce::String& revision, const InstallJournal& journal)
{
    auto target = machineInstallRecord (productId);
    target.getParentDirectory().createDirectory();

    // The default format: the XML header, CR LF line ends, attributes wrapped at 60 columns.
    return createInstallRecord (revision, journal)->writeTo (target, juce::XmlElement::TextFormat());
}
