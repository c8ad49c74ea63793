#include "installer/InstallRecord.h"

#include "core/NumberText.h"
#include "core/UntrustedXml.h"
#include "platform/DataFile.h"
#include "platform/FolderHandle.h"
#include "platform/SystemFolders.h"
#include "service/CatalogueRecords.h"
#include "settings/SettingsStore.h"

#include <unistd.h>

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
    // Only the scope's own data folder holds records that count: root's for all users (a
    // user's records never drive root), the user's own with "--user".
    if (ProductTable::find (productId) == nullptr || ! machineInstallRecord (productId).existsAsFile())
        return {};

    return machineInstallRecord (productId);
}

bool isManagersOwnData (const juce::File& item)
{
    const auto& folders = SystemFolders::get();
    const auto dataFolder = folders.machineDataFolder.getFullPathName();
    const auto path = item.getFullPathName();

    if (! path.startsWith (dataFolder + "/"))
        return path == dataFolder;

    // The first part below the data folder decides: a record, the log and every other name of
    // the manager's own ("MFM…", hidden journal and staging names), or the volumes.
    const auto first = path.substring (dataFolder.length() + 1).upToFirstOccurrenceOf ("/", false, false);
    return first.endsWithIgnoreCase (".inst") || first.startsWithIgnoreCase ("MFM")
           || first.startsWithIgnoreCase (".MFM") || first == folders.volumesFolder.getFileName();
}

int readInstalledRevision (int productId)
{
    auto record = installRecordPath (productId);

    if (record == juce::File())
        return 0;

    juce::String parseError;
    auto root = parseInstallRecord (record, parseError);
    return root != nullptr ? recordedRevision (*root) : 0;
}

int recordedRevision (const juce::XmlElement& record)
{
    if (! record.getTagName().equalsIgnoreCase ("Files"))
        return 0;

    juce::String revision;

    for (auto* child : record.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Version"))
            revision = child->getStringAttribute ("rev");

    return readLeadingInteger (revision);
}

std::unique_ptr<juce::XmlElement> parseInstallRecord (const juce::File& record, juce::String& parseError)
{
    // Records are small; a huge file is no record of ours.
    DataFile::Rules rules;
    rules.maximumBytes = 16 * 1024 * 1024;

    // A machine-wide record drives removals by the administrator: it counts only when nobody
    // but the manager's own user could have written it.
    if (record.getParentDirectory() == SystemFolders::get().machineDataFolder)
    {
        rules.requiredOwner = (int) ::geteuid();
        rules.refuseWritableByOthers = true;
    }

    const auto contents = DataFile::read (record, rules);

    if (! contents.ok)
    {
        parseError = "the installation record is not used: " + contents.error;
        return {};
    }

    return parseInstallRecord (contents.bytes, parseError);
}

std::unique_ptr<juce::XmlElement> parseInstallRecord (const juce::MemoryBlock& bytes, juce::String& parseError)
{
    return parseUntrustedXml (bytes, parseError, "the installation record is empty");
}

std::unique_ptr<juce::XmlElement> createInstallRecord (const juce::String& revision,
                                                       const juce::Array<RecordedItem>& items)
{
    auto files = std::make_unique<juce::XmlElement> ("Files");
    files->createNewChildElement ("Version")->setAttribute ("rev", revision);

    for (auto& item : items)
    {
        auto* element = files->createNewChildElement (item.isFolder ? "Folder" : "File");
        element->setAttribute ("root", item.baseFolder);
        element->setAttribute ("filePath", item.destination);
    }

    return files;
}

bool writeInstallRecord (int productId, const juce::String& revision, const juce::Array<RecordedItem>& items)
{
    auto target = machineInstallRecord (productId);
    target.getParentDirectory().createDirectory();

    // The default format: the XML header, CR LF line ends, attributes wrapped at 60 columns.
    // Written beside the record, synced and renamed over it: a record is whole or not there.
    const auto text = createInstallRecord (revision, items)->toString (juce::XmlElement::TextFormat());
    const auto folder = FolderHandle::open (target.getParentDirectory(), false);
    return folder.replaceFileContent (target.getFileName(),
                                      juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

std::map<juce::String, int> itemsOfOtherProducts (int productId)
{
    std::map<juce::String, int> items;

    for (int other = 0; other < ProductTable::numProducts; ++other)
    {
        const auto record = other != productId ? installRecordPath (other) : juce::File();
        juce::String ignored;

        if (record == juce::File())
            continue;

        if (auto files = parseInstallRecord (record, ignored))
            for (auto* child : files->getChildIterator())
                if (child->hasAttribute ("filePath"))
                    items.emplace (child->getStringAttribute ("filePath").trimCharactersAtEnd ("/"), other);
    }

    return items;
}

int ownerOfItem (const std::map<juce::String, int>& othersItems, const juce::String& path)
{
    const auto item = path.trimCharactersAtEnd ("/");

    // The item itself, or a folder of another's that holds it.
    for (auto part = item; part.containsChar ('/'); part = part.upToLastOccurrenceOf ("/", false, false))
        if (const auto found = othersItems.find (part); found != othersItems.end())
            return found->second;

    // An item of another's inside it: the first path after "item/" in the order of the map.
    if (const auto inside = othersItems.lower_bound (item + "/");
        inside != othersItems.end() && inside->first.startsWith (item + "/"))
        return inside->second;

    return -1;
}
