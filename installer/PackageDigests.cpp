#include "installer/PackageDigests.h"

#include "core/Descriptors.h"
#include "core/SharedWork.h"
#include "core/TextOfBytes.h"
#include "installer/KeyArithmetic.h"
#include "service/RunningDigest.h"

#include <juce_cryptography/juce_cryptography.h>

#include <array>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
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

using RawDigest = RunningDigest::Bytes;

/** Digests are read in large blocks: one read call per MiB. */
constexpr size_t digestBlockSize = 1 << 20;

/** A folder's files are digested on two threads: the second core reads and digests as well. */
constexpr int digestThreads = 2;

/** The 16 raw MD5 bytes of an open file's content, or nothing when it cannot be read. */
std::optional<RawDigest> md5Of (int fd)
{
    RunningDigest digest;

    // A small file gets a buffer its size (and a byte to see its end): a cleared mebibyte for
    // each of thousands of small files cost more than their digests.
    struct stat info;
    const auto bufferSize = ::fstat (fd, &info) == 0 && info.st_size >= 0
                                ? std::min ((size_t) info.st_size + 1, digestBlockSize)
                                : digestBlockSize;
    const std::unique_ptr<unsigned char[]> buffer (new unsigned char[bufferSize]);

    for (;;)
    {
        // A large file is no reason to keep a closing manager waiting: no digest is made.
        if (Descriptors::stopRequested())
            return std::nullopt;

        const auto n = ::read (fd, buffer.get(), bufferSize);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return std::nullopt;

        if (n == 0)
            break;

        digest.add (buffer.get(), (size_t) n);
    }

    return digest.finishBytes();
}

/** Opens a regular file for digesting; -1 for anything else. */
int openRegularFile (int folder, const char* name, bool followLink)
{
    return Descriptors::keepRegularFile (
        ::openat (folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW)));
}

std::optional<RawDigest> md5Of (int folder, const char* name, bool followLink)
{
    const int fd = openRegularFile (folder, name, followLink);

    if (fd < 0)
        return std::nullopt;

    auto digest = md5Of (fd);
    ::close (fd);
    return digest;
}

//==============================================================================
/** Walks a folder item as a recursive listing that follows links would, without ever leaving
    it: every link is resolved by hand against the item's own folders. */
class ItemWalker
{
public:
    ItemWalker (const FolderHandle& parent, const juce::String& itemName, bool includeHiddenFiles)
        : item (parent.openFolder (itemName)), includeHidden (includeHiddenFiles)
    {
    }

    /** Listed path (relative to the item) -> the file's real parts inside the item. */
    std::vector<std::pair<juce::String, juce::StringArray>> files;
    juce::String linkOutside;

    void walk()
    {
        if (item.isValid())
            walkFolder ({}, {}, {});
    }

    const FolderHandle item;

private:
    enum class Resolution
    {
        found,
        missing,
        outside
    };

    /** The real parts of a path inside the item, every link on it followed. */
    Resolution resolve (juce::StringArray pending, juce::StringArray& real) const
    {
        real.clear();
        int linksFollowed = 0;

        while (! pending.isEmpty())
        {
            const auto part = pending[0];
            pending.remove (0);

            if (part.isEmpty() || part == ".")
                continue;

            if (part == "..")
            {
                if (real.isEmpty())
                    return Resolution::outside;

                real.remove (real.size() - 1);
                continue;
            }

            const auto folder = item.openFolder (real.joinIntoString ("/"));
            struct stat info;

            if (! folder.statItem (part, info))
                return Resolution::missing;

            if (! S_ISLNK (info.st_mode))
            {
                real.add (part);
                continue;
            }

            char target[PATH_MAX + 1];
            const auto length = ::readlinkat (folder.getDescriptor(), part.toRawUTF8(), target, PATH_MAX);

            if (length <= 0 || ++linksFollowed > 40)
                return Resolution::missing;

            const auto targetText = textOfBytes (target, (size_t) length);

            if (targetText.startsWithChar ('/'))
                return Resolution::outside;

            juce::StringArray targetParts;
            targetParts.addTokens (targetText, "/", "");
            targetParts.addArray (pending);
            pending = targetParts;
        }

        return Resolution::found;
    }

    void walkFolder (const juce::StringArray& real, const juce::String& listed, std::vector<juce::String> ancestors)
    {
        const auto folder = item.openFolder (real.joinIntoString ("/"));
        ancestors.push_back (real.joinIntoString ("/"));

        for (auto& name : folder.childNames())
        {
            if (linkOutside.isNotEmpty())
                return;

            if (! includeHidden && name.startsWithChar ('.'))
                continue;

            const auto listedPath = listed.isEmpty() ? name : listed + "/" + name;
            struct stat info;

            if (! folder.statItem (name, info))
                continue;

            auto target = real;
            target.add (name);

            if (S_ISLNK (info.st_mode))
            {
                juce::StringArray resolved;
                const auto resolution = resolve (target, resolved);

                if (resolution == Resolution::outside)
                {
                    linkOutside = listedPath;
                    return;
                }

                if (resolution == Resolution::missing)
                    continue;

                target = resolved;

                if (target.isEmpty())
                    continue; // a link to the item itself: a folder above, not entered again

                auto targetFolder = item.openFolder (target.joinIntoString ("/", 0, target.size() - 1));

                if (! targetFolder.statItem (target[target.size() - 1], info))
                    continue;
            }

            if (S_ISDIR (info.st_mode))
            {
                // A link back to a folder on the way down is not entered again.
                if (std::find (ancestors.begin(), ancestors.end(), target.joinIntoString ("/")) == ancestors.end())
                    walkFolder (target, listedPath, ancestors);
            }
            else if (S_ISREG (info.st_mode))
            {
                files.emplace_back (listedPath, target);
            }
        }
    }

    const bool includeHidden;
};
/** packageVerificationKey() read once: every item's hashkey is checked with it. */
const KeyArithmetic& verificationKey()
{
    static const KeyArithmetic key (packageVerificationKey());
    return key;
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
    auto md5 = md5Of (AT_FDCWD, file.getFullPathName().toRawUTF8(), true);
    return md5.has_value() ? RunningDigest::hexOf (*md5) : zeroDigest;
}

juce::String fileDigest (const FolderHandle& folder, const juce::String& name)
{
    if (! folder.isValid())
        return zeroDigest;

    auto md5 = md5Of (folder.getDescriptor(), name.toRawUTF8(), false);
    return md5.has_value() ? RunningDigest::hexOf (*md5) : zeroDigest;
}

FolderDigest folderDigest (const juce::File& folder, bool includeHiddenFiles)
{
    return folderDigest (FolderHandle::open (folder.getParentDirectory()), folder.getFileName(), includeHiddenFiles);
}

FolderDigest folderDigest (const FolderHandle& parent, const juce::String& name, bool includeHiddenFiles)
{
    ItemWalker walker (parent, name, includeHiddenFiles);
    walker.walk();

    if (walker.linkOutside.isNotEmpty())
        return { zeroDigest, 0, walker.linkOutside };

    // Plain character order of the listed paths; they share the item's own path as prefix.
    std::sort (walker.files.begin(), walker.files.end(),
               [] (const auto& a, const auto& b) { return a.first.compare (b.first) < 0; });

    std::vector<std::optional<RawDigest>> md5s (walker.files.size());

    SharedWork::forEachIndex (walker.files.size(), digestThreads,
                              [&] (size_t i)
                              {
                                  const auto& real = walker.files[i].second;
                                  const auto folder =
                                      walker.item.openFolder (real.joinIntoString ("/", 0, real.size() - 1));

                                  if (folder.isValid())
                                      md5s[i] =
                                          md5Of (folder.getDescriptor(), real[real.size() - 1].toRawUTF8(), false);

                                  return ! Descriptors::stopRequested();
                              });

    juce::MemoryBlock buffer;

    for (auto& md5 : md5s)
    {
        // A file that cannot be read counts as sixteen zero bytes, which no signed digest matches.
        static const juce::uint8 unreadable[16] = {};
        buffer.append (md5.has_value() ? md5->data() : unreadable, 16);
    }

    return { juce::MD5 (buffer).toHexString(), (juce::int64) buffer.getSize(), {} };
}

juce::String decodeHashKey (const juce::String& hashKey)
{
    if (hashKey.isEmpty() || hashKey.length() > maxHashKeyLength || hashKey.containsAnyOf (" \n\r"))
        return {};

    juce::MemoryOutputStream decoded;

    if (! juce::Base64::convertFromBase64 (decoded, hashKey) || decoded.getDataSize() == 0)
        return {};

    const auto signedValue = verificationKey().apply (decoded.getMemoryBlock());

    if (! signedValue.has_value())
        return {};

    return digestTextOfSignedValue (*signedValue);
}

bool digestAccepted (const juce::String& computed, const juce::String& expected)
{
    // An empty expectation would accept anything, and a missing or uncopied file has an empty
    // or all-zero digest, which the leading-zero rule would otherwise accept.
    if (expected.isEmpty() || expected.containsOnly ("0") || computed.isEmpty() || computed.containsOnly ("0"))
        return false;

    return computed == expected || computed.replace (expected, "").containsOnly ("0");
}
