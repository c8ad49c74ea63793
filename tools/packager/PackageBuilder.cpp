/*
 * Builds a signed product package as a disk image from a source folder. A caller constructs a
 * PackageBuilder with the product code, revision and private key, adds items, may set a fault, and
 * then calls build. Build checks the items and their names and writes an XML description whose
 * hashkey attributes are each item's digest signed by signDigest. It lays the source folder and
 * that description out as a hybrid ISO with xorriso, then copies the ISO's HFS+ partition into a
 * UDIF image. Each PackageFault spoils one step on purpose, giving a package broken in that one
 * way.
 */
#include "tools/packager/PackageBuilder.h"

#include "installer/ItemNames.h"
#include "installer/KeyArithmetic.h"
#include "installer/PackageDigests.h"
#include "installer/PathSafety.h"
#include "platform/ShellCommand.h"
#include "tools/packager/UdifImage.h"

#include <zlib.h>

namespace
{
// Raw deflate (window bits -15: no zlib header or checksum) in a single call. The output block is
// deflateBound plus some slack, so Z_FINISH can finish at once. Any failure gives an empty block,
// which signDigest treats as a failed signature.
juce::MemoryBlock rawDeflate (const juce::String& text)
{
    z_stream stream {};

    if (deflateInit2 (&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};

    juce::MemoryBlock input (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::MemoryBlock output (deflateBound (&stream, (uLong) input.getSize()) + 16);
    stream.next_in = static_cast<Bytef*> (input.getData());
    stream.avail_in = (uInt) input.getSize();
    stream.next_out = static_cast<Bytef*> (output.getData());
    stream.avail_out = (uInt) output.getSize();

    const auto status = deflate (&stream, Z_FINISH);
    // Trimmed to the bytes actually produced.
    output.setSize (stream.total_out);
    deflateEnd (&stream);
    return status == Z_STREAM_END ? output : juce::MemoryBlock();
}

/** A digest of the same form that cannot match: every digit changed. */
juce::String spoiled (const juce::String& digest)
{
    juce::String result;

    // Each character moves one step around the hexadecimal digits, f wrapping to 0 and 9 jumping
    // to a: "09af" becomes "1ab0", the same length with no digit in its place unchanged.
    for (auto c : digest)
        result += juce::String::charToString (c == 'f' ? '0' : (c == '9' ? 'a' : (juce::juce_wchar) (c + 1)));

    return result;
}

/** Paths handed to xorriso's graft points escape "=" and "\". */
juce::String graftPath (const juce::String& path)
{
    // Backslashes are doubled first, so the backslash put before "=" is not doubled again: a\b=c
    // becomes a\\b\=c.
    return path.replace ("\\", "\\\\").replace ("=", "\\=");
}

/** The first two names in the folder, or in a folder below it, that HFS+ would keep as one:
    the unpacker renames one of them, and the item so named would be missing. */
ItemNames::Twins findTwinsBelow (const juce::File& folder, const juce::String& relativePath = {})
{
    // The prefix keeps reported names relative to the top folder, such as Sub/a.
    const auto prefix = relativePath.isEmpty() ? juce::String() : relativePath + "/";
    juce::StringArray names;

    // Links are not followed and a linked folder is not entered, so a link cycle cannot make the
    // recursion endless.
    for (auto& child :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        names.add (child.getFileName());

        // Subfolders are searched as they are met, before this folder's own names are compared, so
        // the pair reported may lie deeper than a clash at this level.
        if (child.isDirectory() && ! child.isSymbolicLink())
            if (auto twins = findTwinsBelow (child, prefix + child.getFileName()))
                return twins;
    }

    if (auto twins = ItemNames::findTwins (names))
        return std::make_pair (prefix + twins->first, prefix + twins->second);

    return std::nullopt;
}

/** Says so, naming both, when the names of two items or of two entries of the source folder
    would be one name on the volume. */
juce::Result checkNames (const juce::Array<PackageItem>& items, const juce::File& sourceFolder)
{
    juce::StringArray names;

    // Item names are compared in the form normaliseRelativePath gives them; the source tree is
    // searched only when the items themselves have no twins, and only the first pair found is
    // named.
    for (auto& item : items)
        names.add (PathSafety::normaliseRelativePath (item.name));

    auto twins = ItemNames::findTwins (names);

    if (! twins)
        twins = findTwinsBelow (sourceFolder);

    if (! twins)
        return juce::Result::ok();

    return juce::Result::fail ("Two names would be one on the volume (they differ only in Unicode form or case): "
                               + twins->first.quoted() + " and " + twins->second.quoted());
}
} // namespace

PackageBuilder::PackageBuilder (const juce::String& code, int rev, const juce::RSAKey& key)
    : productCode (code), revision (rev), signingKey (key)
{
}

void PackageBuilder::addItem (const PackageItem& item)
{
    items.add (item);
}

juce::String PackageBuilder::createDescription (const juce::File& sourceFolder) const
{
    juce::XmlElement root ("Package");

    // Items go into the description in the order they were added, each entry with its name, target
    // base, target folder when set, and signed digest.
    for (auto& item : items)
    {
        const auto source = PathSafety::below (sourceFolder, item.name);
        // Folder digests follow the item's setting for hidden files. With
        // PackageFault::wrongDigest the digest is spoiled before signing, so the signature itself
        // stays valid for the wrong value.
        auto digest = item.isFolder ? folderDigest (source, item.digestCoversHiddenFiles).digest : fileDigest (source);

        if (fault == PackageFault::wrongDigest)
            digest = spoiled (digest);

        auto* element = root.createNewChildElement (item.isFolder ? "Folder" : "File");
        element->setAttribute ("name", item.name);
        element->setAttribute ("targetbase", item.targetBase);

        if (item.targetFolder.isNotEmpty())
            element->setAttribute ("targetfolder", item.targetFolder);

        // signDigest gives an empty text when deflating or the key fails, and the attribute is
        // then written empty.
        element->setAttribute ("hashkey", signDigest (digest, signingKey));
    }

    // With PackageFault::unparsableDescription the text is cut a few characters after the root tag
    // begins and left ending in an open attribute.
    auto text = root.toString();

    // Cut inside an element, the document can no longer be parsed.
    if (fault == PackageFault::unparsableDescription)
        text = text.substring (0, text.indexOf ("<Package") + 12) + "<File name=\"";

    return text;
}

juce::Result PackageBuilder::build (const juce::File& sourceFolder, const juce::File& packageFile) const
{
    if (! sourceFolder.isDirectory())
        return juce::Result::fail ("No source folder " + sourceFolder.getFullPathName());

    // Checked in this order: the source folder, each item below it, then the names; an empty item
    // name fails as a missing item.
    for (auto& item : items)
        if (item.name.isEmpty() || ! PathSafety::below (sourceFolder, item.name).exists())
            return juce::Result::fail ("The source folder has no item \"" + item.name + "\"");

    // With PackageFault::twinNames a name clash is let through, and the package is built with it.
    if (const auto names = checkNames (items, sourceFolder); names.failed() && fault != PackageFault::twinNames)
        return names;

    packageFile.getParentDirectory().createDirectory();

    // PackageFault::notADiskImage stops here, with a text file in place of the image.
    if (fault == PackageFault::notADiskImage)
        return packageFile.replaceWithText ("This is a text file, not a disk image.\n")
                   ? juce::Result::ok()
                   : juce::Result::fail ("Cannot write " + packageFile.getFullPathName());

    // The work folder lies beside the package, inside whatever folder the caller chose.
    const auto work = packageFile.getParentDirectory().getNonexistentChildFile (".packaging", "", false);
    // getNonexistentChildFile picks a name not yet in use, so an existing .packaging folder beside
    // the package is left alone.
    work.createDirectory();

    // The description goes at the volume's root beside the source folder's content, named after
    // the revision.
    const auto description = work.getChildFile (descriptionFileName (revision));
    const auto iso = work.getChildFile ("volume.iso");
    // PackageFault::wrongVolumeName appends X: VPLR becomes VPLRX.
    const auto volumeName = fault == PackageFault::wrongVolumeName ? productCode + "X" : productCode;

    // A custom description replaces the generated one whole; a failure at any step skips the steps
    // after it.
    auto result = description.replaceWithText (customDescription.isNotEmpty() ? customDescription
                                                                              : createDescription (sourceFolder))
                      ? buildHybridImage (sourceFolder, { description }, volumeName, iso)
                      : juce::Result::fail ("Cannot write " + description.getFullPathName());

    juce::int64 offset = 0, length = 0;

    // Only the ISO's HFS+ partition, located by its offset and length, is written as the UDIF
    // image.
    if (result.wasOk())
        result = UdifImage::findHfsPartition (iso, offset, length)
                     ? UdifImage::write (iso, offset, length, "disk image (Apple_HFS : 1)", packageFile)
                     : juce::Result::fail ("The image has no HFS+ partition");

    // The work folder is removed after success and failure alike.
    work.deleteRecursively();
    return result;
}

juce::String PackageBuilder::descriptionFileName (int rev)
{
    // Revision 12 gives package-r12.xml.
    return "package-r" + juce::String (rev) + ".xml";
}

juce::String PackageBuilder::signDigest (const juce::String& digestText, const juce::RSAKey& privateKey)
{
    // The digest text is deflated before the private-key transform, and the result is encoded as
    // Base64; an empty text means signing failed.
    const auto deflated = rawDeflate (digestText);

    if (deflated.isEmpty() || ! privateKey.isValid())
        return {};

    juce::MemoryBlock signedBytes;

    // OpenSSL's arithmetic: the framework's takes some 50 ms a digest.
    if (auto transformed = KeyArithmetic (privateKey.toString(), true).apply (deflated))
    {
        // The OpenSSL path is tried first, and the framework's applyToValue is used only when it
        // yields nothing.
        signedBytes = *transformed;
    }
    else
    {
        // A value of more than one block of the key is transformed block by block, as only
        // the framework does.
        juce::BigInteger value;
        value.loadFromMemoryBlock (deflated);

        // A zero value is refused, as is a failed transform.
        if (value.isZero() || ! privateKey.applyToValue (value))
            return {};

        signedBytes = value.toMemoryBlock();
    }

    return juce::Base64::toBase64 (signedBytes.getData(), signedBytes.getSize());
}

juce::Result PackageBuilder::buildHybridImage (const juce::File& volumeFolder,
                                               const juce::Array<juce::File>& extraRootFiles,
                                               const juce::String& volumeName, const juce::File& isoFile)
{
    // Rock Ridge keeps links, hidden files and permissions; Joliet would drop the links.
    ShellCommand command;
    // -R writes Rock Ridge, -hfsplus adds the HFS+ tree that build later extracts, and
    // -graft-points lets each argument map a volume path to a file, the source folder becoming the
    // root.
    command.arguments = { "xorriso",
                          "-as",
                          "mkisofs",
                          "-quiet",
                          "-V",
                          volumeName,
                          "-R",
                          "-hfsplus",
                          "-o",
                          isoFile.getFullPathName(),
                          "-graft-points",
                          "/=" + graftPath (volumeFolder.getFullPathName()) };

    // Each extra file goes to the volume root under its own name.
    for (auto& f : extraRootFiles)
        command.arguments.add ("/" + graftPath (f.getFileName()) + "=" + graftPath (f.getFullPathName()));

    // The joined line is what the failure message shows.
    command.commandLine = command.arguments.joinIntoString (" ");
    // An old image is deleted first, so the existence check below shows this run wrote it.
    isoFile.deleteFile();

    const auto result = runShellCommandForOutput (command);

    // Not starting, a nonzero exit status or no image file each count as failure.
    if (! result.started || result.exitCode != 0 || ! isoFile.existsAsFile())
        return juce::Result::fail ("xorriso failed (" + juce::String (result.exitCode) + "): " + command.commandLine);

    return juce::Result::ok();
}

// Takes the first line starting with private:. A missing file or no such line gives a default,
// invalid key, which callers test with isValid.
juce::RSAKey PackageBuilder::readSigningKey (const juce::File& keyFile)
{
    for (auto& line : juce::StringArray::fromLines (keyFile.loadFileAsString()))
        if (line.startsWith ("private:"))
            return juce::RSAKey (line.fromFirstOccurrenceOf ("private:", false, false).trim());

    return {};
}
