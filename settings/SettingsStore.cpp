#include "settings/SettingsStore.h"

#include "core/NumberText.h"
#include "core/UntrustedXml.h"
#include "platform/DataFile.h"
#include "platform/FolderHandle.h"
#include "platform/InstallScope.h"
#include "platform/SystemFolders.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace
{
const juce::String quote ("\"");
const juce::String escapedQuote ("&quot;");

constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

/** True where this process keeps the settings that steer it: the administrator's instance for
    all users, the user's own with "--user". A user's instance that only hands over to the
    administrator's writes nothing. */
bool writesSettings()
{
    return InstallScope::isCurrentUserOnly() || ::geteuid() == 0;
}

juce::StringPairArray readSettingsFile()
{
    // Only a regular file at the place itself (no link), bounded by its real size, so nothing
    // else is read in its stead. For all users it steers root: only root's own file counts,
    // one that nobody else may write.
    DataFile::Rules rules;
    rules.maximumBytes = Settings::maximumFileSize;

    if (! InstallScope::isCurrentUserOnly())
    {
        rules.requiredOwner = 0;
        rules.refuseWritableByOthers = true;
    }

    const auto contents = DataFile::read (SystemFolders::get().getSettingsFile(), rules);

    if (! contents.ok)
        return juce::StringPairArray (false);

    return Settings::parseFile (contents.bytes);
}

void writeSettingsFile (const juce::StringPairArray& values)
{
    // A new file takes the old one's place: a link there is replaced, not followed.
    const auto settingsFile = SystemFolders::get().getSettingsFile();
    settingsFile.getParentDirectory().createDirectory();
    const auto text = Settings::createFile (values)->toString();
    FolderHandle::open (settingsFile.getParentDirectory(), false)
        .replaceFileContent (settingsFile.getFileName(),
                             juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}
} // namespace

juce::StringPairArray Settings::parseFile (const juce::MemoryBlock& bytes)
{
    juce::StringPairArray values (false);
    juce::String parseError;
    auto document = parseUntrustedXml (bytes, parseError, {});

    // Tag names are compared in any letter case, as the framework's properties files did.
    if (document == nullptr || ! document->getTagName().equalsIgnoreCase (fileTag))
        return values;

    for (auto* element : document->getChildIterator())
    {
        if (! element->getTagName().equalsIgnoreCase (valueTag))
            continue;

        const auto name = element->getStringAttribute (nameAttribute);

        // Only the attribute holds a value. (The framework once stored a value that looked
        // like XML as an element inside, and crashes writing some of those back as text.)
        if (name.isNotEmpty())
            values.set (name, element->getStringAttribute (valueAttribute));
    }

    return values;
}

std::unique_ptr<juce::XmlElement> Settings::createFile (const juce::StringPairArray& values)
{
    auto document = std::make_unique<juce::XmlElement> (fileTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document->createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);
        element->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    return document;
}

juce::String getSetting (const juce::String& key)
{
    return getAllSettings().getValue (key, {});
}

juce::StringPairArray getAllSettings()
{
    const auto stored = readSettingsFile();
    juce::StringPairArray values (false);

    for (int i = 0; i < stored.size(); ++i)
        values.set (stored.getAllKeys()[i], stored.getAllValues()[i].replace (escapedQuote, quote));

    return values;
}

void setSetting (const juce::String& key, const juce::String& value)
{
    if (! writesSettings() || getSetting (key) == value)
        return;

    auto values = readSettingsFile();
    values.set (key, value.replace (quote, escapedQuote));
    writeSettingsFile (values);
}

void fillDefaultSettings()
{
    if (! writesSettings())
        return;

    const auto& folders = SystemFolders::get();
    using namespace Settings;

    // One read and at most one write for all the keys: each write is a new file made durable,
    // which a first start would otherwise pay once per key before its window shows.
    auto values = readSettingsFile();
    bool changed = false;

    auto fillIfEmpty = [&values, &changed] (const char* key, const juce::String& value)
    {
        if (values.getValue (key, {}).isEmpty() && value.isNotEmpty())
        {
            values.set (key, value.replace (quote, escapedQuote));
            changed = true;
        }
    };

    for (auto& format : pluginFormats)
    {
        fillIfEmpty (format.folderKey, folderSettingValue (defaultFolderOf (format, folders)));
        fillIfEmpty (format.flagKey, format.onByDefault ? "1" : "0");
    }

    fillIfEmpty (Keys::packagesFolder, folderSettingValue (folders.getDefaultPackagesFolder()));
    fillIfEmpty (Keys::betaToggle, "0");

    if (changed)
        writeSettingsFile (values);
}

bool isInstallFlagOn (const juce::String& value)
{
    return value != "0";
}

bool isBetaToggleOn (const juce::String& value)
{
    return readLeadingInteger (value) > 0;
}
