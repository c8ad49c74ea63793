#include "installer/TransactionJournal.h"

#include <algorithm>
#include <juce_cryptography/juce_cryptography.h>

#include "core/UntrustedXml.h"
#include "platform/DataFile.h"
#include "platform/SystemFolders.h"

namespace
{
constexpr auto journalPrefix = ".MFM-journal-";

juce::String kindName (TransactionJournal::Kind kind)
{
    return kind == TransactionJournal::Kind::install ? "install" : "uninstall";
}
} // namespace

//==============================================================================
juce::String TransactionJournal::Contents::describe() const
{
    // A journal of an earlier release may lack the revision of an uninstall.
    return kindName (kind) + " of " + productCode
           + (revision.isNotEmpty() ? " r" + revision : juce::String (" (revision not recorded)"));
}

bool TransactionJournal::Contents::allPlaced() const
{
    return std::all_of (items.begin(), items.end(),
                        [] (const StagedPlacement::Item& item) { return item.placed || ! item.hasNewItem; });
}

//==============================================================================
TransactionJournal::TransactionJournal (Kind kind, const juce::String& code, const juce::String& revision)
{
    contents.kind = kind;
    contents.productCode = code;
    contents.revision = revision;
}

TransactionJournal::TransactionJournal (const Contents& interrupted) : contents (interrupted), written (true)
{
}

juce::String TransactionJournal::fileNameFor (const juce::String& code)
{
    return journalPrefix + code;
}

bool TransactionJournal::isJournalName (const juce::String& fileName)
{
    return fileName.startsWith (journalPrefix);
}

bool TransactionJournal::isUnfinishedWrite (const juce::String& fileName)
{
    return isJournalName (fileName) && fileName.endsWith (".new");
}

void TransactionJournal::addBase (const juce::String& base)
{
    contents.bases.addIfNotAlreadyThere (base);
}

void TransactionJournal::setRecord (const juce::File& recordFile, const juce::MemoryBlock& recordBytes)
{
    contents.recordPath = recordFile.getFullPathName();
    contents.recordDigest = juce::MD5 (recordBytes).toHexString();
    contents.recordDigestBefore = digestOfRecord (contents.recordPath);
}

juce::String TransactionJournal::digestOfRecord (const juce::String& path)
{
    DataFile::Rules rules;
    rules.maximumBytes = 16 * 1024 * 1024;
    const auto record = DataFile::read (juce::File (path), rules);
    return record.ok ? juce::MD5 (record.bytes).toHexString() : juce::String();
}

//==============================================================================
bool TransactionJournal::write (const StagedPlacement& placement)
{
    juce::XmlElement journal ("Journal");
    journal.setAttribute ("kind", kindName (contents.kind));
    journal.setAttribute ("product", contents.productCode);
    journal.setAttribute ("revision", contents.revision);
    journal.setAttribute ("record", contents.recordPath);
    journal.setAttribute ("recordDigest", contents.recordDigest);
    journal.setAttribute ("recordDigestBefore", contents.recordDigestBefore);

    for (auto& base : contents.bases)
        journal.createNewChildElement ("Base")->setAttribute ("folder", base);

    for (auto& item : placement.getItems())
    {
        auto* element = journal.createNewChildElement ("Item");
        element->setAttribute ("base", item.base);
        element->setAttribute ("parentPath", item.parentPath);
        element->setAttribute ("name", item.name);
        element->setAttribute ("isFolder", item.isFolder);
        element->setAttribute ("hasNewItem", item.hasNewItem);
        element->setAttribute ("stagedName", item.stagedName);
        element->setAttribute ("asideName", item.asideName);
        element->setAttribute ("movedAside", item.movedAside);
        element->setAttribute ("placed", item.placed);
        element->setAttribute ("madeFolder", item.madeFolder);
    }

    const auto dataFolder = SystemFolders::get().machineDataFolder;
    dataFolder.createDirectory();
    const auto folder = FolderHandle::open (dataFolder, false);
    const auto text = journal.toString();
    const bool ok = folder.replaceFileContent (fileNameFor (contents.productCode),
                                               juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), 0600);
    written = written || ok;
    return ok;
}

void TransactionJournal::remove()
{
    if (! written)
        return;

    const auto folder = FolderHandle::open (SystemFolders::get().machineDataFolder, false);
    folder.removeItem (fileNameFor (contents.productCode));
    folder.sync();
    written = false;
}

std::optional<TransactionJournal::Contents> TransactionJournal::parse (const juce::MemoryBlock& bytes,
                                                                       juce::String& error)
{
    auto journal = parseUntrustedXml (bytes, error, "empty");

    if (journal == nullptr || ! journal->hasTagName ("Journal"))
        return std::nullopt;

    Contents read;
    read.kind = journal->getStringAttribute ("kind") == "install" ? Kind::install : Kind::uninstall;
    read.productCode = journal->getStringAttribute ("product");
    read.revision = journal->getStringAttribute ("revision");
    read.recordPath = journal->getStringAttribute ("record");
    read.recordDigest = journal->getStringAttribute ("recordDigest");
    read.recordDigestBefore = journal->getStringAttribute ("recordDigestBefore");

    for (auto* element : journal->getChildIterator())
    {
        if (element->hasTagName ("Base"))
            read.bases.add (element->getStringAttribute ("folder"));

        if (! element->hasTagName ("Item"))
            continue;

        StagedPlacement::Item item;
        item.base = element->getStringAttribute ("base");
        item.parentPath = element->getStringAttribute ("parentPath");
        item.name = element->getStringAttribute ("name");
        item.isFolder = element->getBoolAttribute ("isFolder");
        item.hasNewItem = element->getBoolAttribute ("hasNewItem");
        item.stagedName = element->getStringAttribute ("stagedName");
        item.asideName = element->getStringAttribute ("asideName");
        item.movedAside = element->getBoolAttribute ("movedAside");
        item.placed = element->getBoolAttribute ("placed");
        item.madeFolder = element->getStringAttribute ("madeFolder");
        read.items.push_back (item);
    }

    return read;
}
