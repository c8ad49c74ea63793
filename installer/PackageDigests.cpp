#include "installer/PackageDigests.h"

#include "core/TextOfBytes.h"

#include <juce_cryptography/juce_cryptography.h>

#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <zlib.h>

#ifndef MFM_PACKAGE_VERIFICATION_KEY
// The stand-in company's key; builds for the real service replace it (see installer/CMakeLists.txt).
#define MFM_PACKAGE_VERIFICATION_KEY \
    "10001,95736286d4826c23bea4e6a324098be43154d022170ba9408fc036f2bbd3065eeb119dbe21d2764a413bce42a5c8eb7277c17178565989d9387999180c00f70f305770ef3413ffed48d12f4bfcb9c9e2a4c83d8ef87ef387abfce83119f3a38c0bab9792249d522743cc4de6d09b8a82cd9967e71756a8c4883bd132c52c261275e1681c99fb603af4db3847d39c365c2b7e3004cb5702fe21de47603e992cdd236aa94bc241fd0ce87d9b66b6e2ee5ccaf9b859137665861371eef93342bd7d862bb1b49fc8f83ffebb5d954d111c14731bf98031b57d40aceedb0b72f9f22654acdf5235bd8677c3c5fb7eb225a958551e0bd67c82b9960fffe8e6f364f449"
#endif

namespace
{
const juce::String zeroDigest = juce::String::repeatedString ("0", 32);

/** A hashkey is one RSA block in Base64; anything longer is not one. */
constexpr int maxHashKeyLength = 1024;

/** A digest text is at most 32 characters; the inflated text may not grow beyond this. */
constexpr size_t maxInflatedSize = 64;

bool isRegularFile (const juce::File& file, bool followLink)
{
    struct stat info;
    const auto path = file.getFullPathName().toRawUTF8();
    return (followLink ? stat (path, &info) : lstat (path, &info)) == 0 && S_ISREG (info.st_mode);
}

/** The 16 raw MD5 bytes of a file's content, or nothing when it cannot be read. */
std::optional<juce::MD5> md5Of (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return std::nullopt;

    return juce::MD5 (in, -1);
}

void collectRegularFiles (const juce::String& folder, bool includeHidden, juce::StringArray& paths)
{
    auto* dir = opendir (folder.toRawUTF8());

    if (dir == nullptr)
        return;

    while (auto* entry = readdir (dir))
    {
        const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

        if (name == "." || name == ".." || (! includeHidden && name.startsWith (".")))
            continue;

        const auto path = folder + "/" + name;
        struct stat info;

        if (lstat (path.toRawUTF8(), &info) != 0)
            continue;

        if (S_ISDIR (info.st_mode))
            collectRegularFiles (path, includeHidden, paths);
        else if (S_ISREG (info.st_mode))
            paths.add (path);
    }

    closedir (dir);
}

/** Raw inflate of at most maxInflatedSize bytes; empty unless the stream ends properly. */
juce::String inflateRaw (const juce::MemoryBlock& deflated)
{
    // The signed integer drops high zero bytes, which may have been the stream's last ones,
    // so the input is padded with zeros; inflate stops at the stream's end.
    juce::MemoryBlock input (deflated);
    input.append ("\0\0\0\0", 4);

    z_stream stream {};

    if (inflateInit2 (&stream, -15) != Z_OK)
        return {};

    char output[maxInflatedSize + 1] = {};
    stream.next_in = static_cast<Bytef*> (input.getData());
    stream.avail_in = (uInt) input.getSize();
    stream.next_out = reinterpret_cast<Bytef*> (output);
    stream.avail_out = (uInt) maxInflatedSize;

    const auto status = inflate (&stream, Z_FINISH);
    const auto size = (size_t) stream.total_out;
    const auto consumed = (size_t) stream.total_in;
    inflateEnd (&stream);

    // Every byte of the signed value must belong to the stream: bytes after its end would be
    // room for an attacker to fill.
    if (status != Z_STREAM_END || consumed < deflated.getSize())
        return {};

    return textOfBytes (output, size);
}

bool isDigestText (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 32 && text.containsOnly ("0123456789abcdef");
}
} // namespace

juce::String digestTextOfSignedValue (const juce::MemoryBlock& value)
{
    const auto text = inflateRaw (value);
    return isDigestText (text) ? text : juce::String();
}

juce::String packageVerificationKey()
{
    return MFM_PACKAGE_VERIFICATION_KEY;
}

juce::String fileDigest (const juce::File& file)
{
    if (! isRegularFile (file, true))
        return zeroDigest;

    auto md5 = md5Of (file);
    return md5.has_value() ? md5->toHexString() : zeroDigest;
}

FolderDigest folderDigest (const juce::File& folder, bool includeHiddenFiles)
{
    juce::StringArray paths;

    if (folder.isDirectory() && ! folder.isSymbolicLink())
        collectRegularFiles (folder.getFullPathName(), includeHiddenFiles, paths);

    // Plain character order of the full paths.
    std::sort (paths.begin(), paths.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    juce::MemoryBlock buffer;

    for (auto& path : paths)
    {
        const juce::File file (path);

        if (! isRegularFile (file, false))
            continue;

        // A file that cannot be read counts as sixteen zero bytes, which no signed digest matches.
        auto md5 = md5Of (file);
        static const juce::uint8 unreadable[16] = {};
        buffer.append (md5.has_value() ? md5->getChecksumDataArray() : unreadable, 16);
    }

    return { juce::MD5 (buffer).toHexString(), (juce::int64) buffer.getSize() };
}

juce::String decodeHashKey (const juce::String& hashKey)
{
    if (hashKey.isEmpty() || hashKey.length() > maxHashKeyLength || hashKey.containsAnyOf (" \n\r"))
        return {};

    juce::MemoryOutputStream decoded;

    if (! juce::Base64::convertFromBase64 (decoded, hashKey) || decoded.getDataSize() == 0)
        return {};

    const auto keyText = packageVerificationKey();
    const juce::RSAKey key (keyText);
    juce::BigInteger modulus;
    modulus.parseString (keyText.fromFirstOccurrenceOf (",", false, false), 16);

    juce::BigInteger value;
    value.loadFromMemoryBlock (decoded.getMemoryBlock());

    // One block of the key only: larger values were never signed and would cost time.
    if (! key.isValid() || value.isZero() || value.compare (modulus) >= 0 || ! key.applyToValue (value))
        return {};

    return digestTextOfSignedValue (value.toMemoryBlock());
}

bool digestAccepted (const juce::String& computed, const juce::String& expected)
{
    // An empty expectation would accept anything, and a missing or uncopied file has an empty
    // or all-zero digest, which the leading-zero rule would otherwise accept.
    if (expected.isEmpty() || expected.containsOnly ("0") || computed.isEmpty() || computed.containsOnly ("0"))
        return false;

    return computed == expected || computed.replace (expected, "").containsOnly ("0");
}
