/*
 * Writes and reads a transaction journal as tab-separated text lines. The file starts with a
 * version line and a "T" line naming kind, product and revision, followed by "B" (base folder),
 * "R" (record path and digests), "I" (item plan) and "S" (item progress) lines. The first write()
 * replaces the file whole with everything known so far and keeps a handle open for appending.
 * Later write() and noteProgress() calls append only what the counters basesWritten, itemsWritten
 * and recordWritten show to be new, and sync() flushes with fdatasync. parse() reads the text
 * format, where a later line for the same index overrides an earlier one, and falls back to an
 * older XML format when the bytes start with "<".
 */
#include "installer/TransactionJournal.h"

#include <algorithm>
#include <cstring>
#include <juce_cryptography/juce_cryptography.h>
#include <unistd.h>

#include "core/Descriptors.h"
#include "core/UntrustedXml.h"
#include "platform/DataFile.h"
#include "platform/SystemFolders.h"

namespace
{
constexpr auto journalPrefix = ".MFM-journal-";

// Any kind other than install is written as "uninstall"; parse reads anything but "install" back
// as uninstall.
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

// Items without a new item (only something to set aside) count as placed, and an empty list gives
// true.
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

// The counters start at what was read, so write() appends only the bases and items added after
// recovery began and never rewrites the plan over the journal recovery read.
TransactionJournal::TransactionJournal (const Contents& interrupted)
    : contents (interrupted), written (true), itemsWritten (interrupted.items.size()),
      basesWritten (interrupted.bases.size()), recordWritten (true)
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
    // recordDigest is the MD5 of the bytes the transaction will write, and recordDigestBefore is
    // that of the file as it is now, so recovery can compare the record on disk with either one.
    contents.recordDigest = juce::MD5 (recordBytes).toHexString();
    contents.recordDigestBefore = digestOfRecord (contents.recordPath);
}

juce::String TransactionJournal::digestOfRecord (const juce::String& path)
{
    DataFile::Rules rules;
    // Whenever read reports failure, including beyond the 16 MiB bound set here, the digest is
    // empty, the same as for a missing record.
    rules.maximumBytes = 16 * 1024 * 1024;
    const auto record = DataFile::read (juce::File (path), rules);
    return record.ok ? juce::MD5 (record.bytes).toHexString() : juce::String();
}

//==============================================================================
namespace
{
// Version "2": parseLines refuses any other first line.
constexpr auto firstLine = "MFM-journal\t2\n";

/** A field of a line: tabs, line ends and the escape itself are written as %XX. */
juce::String escaped (const juce::String& field)
{
    // "%" is replaced first so that the %XX written for tabs and line ends is not escaped a second
    // time: "a\tb%" becomes "a%09b%25".
    return field.replace ("%", "%25").replace ("\t", "%09").replace ("\n", "%0A").replace ("\r", "%0D");
}

juce::String unescaped (const juce::String& field)
{
    if (! field.containsChar ('%'))
        return field;

    juce::String result;

    for (int i = 0; i < field.length(); ++i)
    {
        // A "%" followed by two hex digits decodes to that code point, so "%0A" gives a newline; a
        // lone "%", or one not followed by hex digits such as "%zz", is kept as it stands.
        const auto hex = field.substring (i + 1, i + 3);

        if (field[i] == '%' && hex.length() == 2 && hex.containsOnly ("0123456789abcdefABCDEF"))
        {
            result << juce::String::charToString ((juce::juce_wchar) hex.getHexValue32());
            i += 2;
        }
        else
        {
            result << juce::String::charToString (field[i]);
        }
    }

    return result;
}

juce::String lineOf (std::initializer_list<juce::String> fields)
{
    juce::StringArray parts;

    for (auto& field : fields)
        parts.add (escaped (field));

    // Every line ends in "\n", which parseLines relies on: a final run without one is treated as
    // cut short.
    return parts.joinIntoString ("\t") + "\n";
}

juce::String flag (bool value)
{
    return value ? "1" : "0";
}

juce::String itemLine (size_t index, const StagedPlacement::Item& item)
{
    // Nine fields, matching the fields.size() == 9 check in parseLines; S lines have five.
    return lineOf ({ "I", juce::String ((juce::int64) index), item.base, item.parentPath, item.name,
                     flag (item.isFolder), flag (item.hasNewItem), item.stagedName, item.asideName });
}

juce::String progressLine (size_t index, const StagedPlacement::Item& item)
{
    return lineOf (
        { "S", juce::String ((juce::int64) index), flag (item.movedAside), flag (item.placed), item.madeFolder });
}

bool hasProgress (const StagedPlacement::Item& item)
{
    return item.movedAside || item.placed || item.madeFolder.isNotEmpty();
}
} // namespace

TransactionJournal::~TransactionJournal()
{
    if (appendHandle >= 0)
        ::close (appendHandle);
}

bool TransactionJournal::write (const StagedPlacement& placement)
{
    const auto& items = placement.getItems();

    // An item dropped again (an uninstall that could not set it aside) is written anew when
    // another takes its place; its line, kept, names nothing that moved.
    itemsWritten = std::min (itemsWritten, items.size());

    juce::String lines;

    // Bases added since the last write, each written once in the order added.
    for (; basesWritten < contents.bases.size(); ++basesWritten)
        lines << lineOf ({ "B", contents.bases[basesWritten] });

    if (! recordWritten && contents.recordPath.isNotEmpty())
    {
        lines << lineOf ({ "R", contents.recordPath, contents.recordDigest, contents.recordDigestBefore });
        recordWritten = true;
    }

    for (; itemsWritten < items.size(); ++itemsWritten)
    {
        lines << itemLine (itemsWritten, items[itemsWritten]);

        if (hasProgress (items[itemsWritten]))
            lines << progressLine (itemsWritten, items[itemsWritten]);
    }

    // After the first write, only the new lines are appended, and having nothing new counts as
    // success.
    if (written)
        return lines.isEmpty() || append (lines);

    // The plan goes to disk whole before the first change; everything after it is appended.
    const auto dataFolder = SystemFolders::get().machineDataFolder;
    dataFolder.createDirectory();
    const auto folder = FolderHandle::open (dataFolder, false);
    const auto name = fileNameFor (contents.productCode);
    const auto text =
        firstLine + lineOf ({ "T", kindName (contents.kind), contents.productCode, contents.revision }) + lines;

    // If this fails, written stays false, so the next write() tries the whole plan again.
    if (! folder.replaceFileContent (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), 0600))
        return false;

    written = true;
    // The handle is opened only after the file is in place, so appends go to this journal; failing
    // to open it returns false even though the file was written.
    appendHandle = folder.openFileToAppend (name);
    return appendHandle >= 0;
}

bool TransactionJournal::noteProgress (const StagedPlacement& placement, size_t index)
{
    jassert (index < placement.getItems().size());
    write (placement);
    return append (progressLine (index, placement.getItems()[index]));
}

bool TransactionJournal::append (const juce::String& lines)
{
    // A journal built from interrupted Contents starts with written set but no handle, so its
    // first append opens the existing file.
    if (appendHandle < 0)
    {
        // Recovery goes on with the journal it read.
        const auto folder = FolderHandle::open (SystemFolders::get().machineDataFolder, false);
        appendHandle = folder.openFileToAppend (fileNameFor (contents.productCode));
    }

    // One write for the lines of one step: a kill leaves them whole or the last one cut short.
    return appendHandle >= 0 && Descriptors::writeAll (appendHandle, lines.toRawUTF8(), lines.getNumBytesAsUTF8());
}

bool TransactionJournal::sync()
{
    // With no handle open, nothing has been appended through this object, and success is reported.
    return appendHandle < 0 || ::fdatasync (appendHandle) == 0;
}

void TransactionJournal::remove()
{
    if (appendHandle >= 0)
        ::close (appendHandle);

    appendHandle = -1;

    // A journal that was never written has no file to remove; the handle is closed in either case.
    if (! written)
        return;

    const auto folder = FolderHandle::open (SystemFolders::get().machineDataFolder, false);
    folder.removeItem (fileNameFor (contents.productCode));
    // The folder is synced so that the removal is made durable too.
    folder.sync();
    written = false;
}

//==============================================================================
namespace
{
std::optional<TransactionJournal::Contents> parseLines (const juce::MemoryBlock& bytes, juce::String& error)
{
    TransactionJournal::Contents read;
    auto* const data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    size_t lineStart = 0;

    auto fail = [&error] (const juce::String& why)
    {
        error = why;
        return std::nullopt;
    };

    // Only whole lines count: the last one a kill cut short is the step it did not note.
    for (size_t end; lineStart < size; lineStart = end + 1)
    {
        const auto* newline = static_cast<const char*> (std::memchr (data + lineStart, '\n', size - lineStart));

        // A final run of bytes without "\n" is dropped, not treated as an error.
        if (newline == nullptr)
            break;

        end = (size_t) (newline - data);

        // The manager writes text: bytes that are none would be misread, not followed.
        if (! juce::CharPointer_UTF8::isValidString (data + lineStart, (int) (end - lineStart)))
            return fail ("the line at byte " + juce::String ((juce::int64) lineStart) + " is not UTF-8");

        // Escaping guarantees that a field holds no raw tab, so each tab here separates two
        // fields.
        auto fields = juce::StringArray::fromTokens (juce::String::fromUTF8 (data + lineStart, (int) (end - lineStart)),
                                                     "\t", "");

        for (auto& field : fields)
            field = unescaped (field);

        // fields[1] is read before the field count is checked; StringArray gives an empty string
        // past its end, so a one-field line yields index 0 with indexIsNumber false.
        const auto tag = fields[0];
        const auto index = fields[1].getLargeIntValue();
        const bool indexIsNumber = fields[1].containsOnly ("0123456789") && fields[1].isNotEmpty();

        // The version line is accepted only as the very first line; a later one falls through to
        // "not understood".
        if (lineStart == 0)
        {
            if (tag != "MFM-journal" || fields[1] != "2")
                return fail ("not a journal");
        }
        else if (tag == "T" && fields.size() == 4)
        {
            read.kind =
                fields[1] == "install" ? TransactionJournal::Kind::install : TransactionJournal::Kind::uninstall;
            read.productCode = fields[2];
            read.revision = fields[3];
        }
        else if (tag == "B" && fields.size() == 2)
        {
            read.bases.addIfNotAlreadyThere (fields[1]);
        }
        else if (tag == "R" && fields.size() == 4)
        {
            read.recordPath = fields[1];
            read.recordDigest = fields[2];
            read.recordDigestBefore = fields[3];
        }
        else if (tag == "I" && fields.size() == 9 && indexIsNumber && index <= (juce::int64) read.items.size())
        {
            StagedPlacement::Item item;
            item.base = fields[2];
            item.parentPath = fields[3];
            item.name = fields[4];
            item.isFolder = fields[5] == "1";
            item.hasNewItem = fields[6] == "1";
            item.stagedName = fields[7];
            item.asideName = fields[8];

            if (index == (juce::int64) read.items.size())
                read.items.push_back (item);
            else
                read.items[(size_t) index] = item;
        }
        else if (tag == "S" && fields.size() == 5 && indexIsNumber && index < (juce::int64) read.items.size())
        {
            auto& item = read.items[(size_t) index];
            item.movedAside = fields[2] == "1";
            item.placed = fields[3] == "1";
            item.madeFolder = fields[4];
        }
        else
        {
            return fail ("the line at byte " + juce::String ((juce::int64) lineStart) + " is not understood");
        }
    }

    // A journal holding only the version line, or a T line with an empty product, is refused.
    if (read.productCode.isEmpty())
        return fail ("the journal names no product");

    return read;
}
} // namespace

std::optional<TransactionJournal::Contents> TransactionJournal::parse (const juce::MemoryBlock& bytes,
                                                                       juce::String& error)
{
    const auto* data = static_cast<const char*> (bytes.getData());

    // An empty file goes to the text parser, which refuses it for naming no product.
    if (bytes.getSize() == 0 || data[0] != '<')
        return parseLines (bytes, error);

    // A journal an earlier release wrote whole, as XML, before it was updated.
    auto journal = parseUntrustedXml (bytes, error, "empty");

    // Here the error is whatever parseUntrustedXml set; a root with another tag returns nothing
    // without setting one.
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
        // Base elements are added without the duplicate check of the text format, and element
        // order alone decides item indices.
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
