/*
 * Checks the installer's digest helpers: fileDigest for one file, folderDigest for a tree,
 * decodeHashKey for a signed Base64 key, and digestAccepted for comparing a computed digest with
 * an expected one. Expected folder values are built independently with juce::MD5. A folder digest
 * is the MD5 of its files' 16-byte raw MD5s, joined in one fixed path order. Every test makes its
 * files under a TemporaryRoot. The thread test reads Linux's /proc/self/io to show that a digest
 * asked to stop reads less than a megabyte.
 */
#include <gtest/gtest.h>

#include "installer/PackageDigests.h"
#include "tests/PackageFixture.h"
#include "tests/TemporaryRoot.h"

#include <sys/stat.h>
#include <zlib.h>

namespace
{
// The 32-character all-zero hex string that fileDigest is expected to return for anything it does
// not read, and that digestAccepted must refuse in every case of its table.
const juce::String zeros = juce::String::repeatedString ("0", 32);

// Returns the 16 raw checksum bytes of the text's UTF-8 form, not the hex form, because folder
// digests hash raw digests.
juce::MemoryBlock rawMd5 (const juce::String& text)
{
    juce::MD5 md5 (text.toUTF8());
    return { md5.getChecksumDataArray(), 16 };
}

// Computes what folderDigest should give: each content's raw MD5 is appended in the order given,
// and the hex MD5 of that buffer is returned. For two contents the hashed buffer is 32 bytes.
juce::String md5OfBlocks (std::initializer_list<juce::String> contents)
{
    juce::MemoryBlock buffer;

    // The order of contents must follow folderDigest's path order, or the expected value differs.
    for (auto& c : contents)
        buffer.append (rawMd5 (c).getData(), 16);

    return juce::MD5 (buffer).toHexString();
}
} // namespace

// A missing path, a folder and a named pipe all give zeros without any read being tried. An empty
// regular file still gets the real digest of zero bytes.
TEST (FileDigest, DigestsOnlyTheContentOfReadableRegularFiles)
{
    TemporaryRoot root;
    const auto dir = root.getFolder();
    dir.getChildFile ("empty").create();
    dir.getChildFile ("abc").replaceWithText ("abc");
    dir.getChildFile ("folder").createDirectory();
    mkfifo (dir.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600); // reading it would block

    // Each case pairs a child name with its expected hex digest; the name is printed when a case
    // fails.
    const struct
    {
        const char* name;
        juce::String expected;
    } cases[] = { { "missing", zeros },
                  { "empty", "d41d8cd98f00b204e9800998ecf8427e" },
                  { "abc", "900150983cd24fb0d6963f7d28e17f72" },
                  { "folder", zeros },
                  { "pipe", zeros } };

    for (auto& c : cases)
        EXPECT_EQ (fileDigest (dir.getChildFile (c.name)), c.expected) << c.name;
}

TEST (FolderDigest, ConcatenatesFileDigestsInPlainOrderOfTheirFullPaths)
{
    TemporaryRoot root;
    const auto folder = root.getFolder().getChildFile ("Synth.vst3");
    // Each pair is a path relative to the folder and that file's content. sub/z lies in a
    // subfolder, and .hidden is the one file the visible-only digest leaves out.
    PackageFixture::writeSource (
        folder, { { "sub/z", "z" }, { "sub.txt", "s" }, { ".hidden", "h" }, { "B", "b" }, { "a", "a" } });

    // "." sorts before "/" and upper case before lower case: a walk of the tree would give
    // sub/z before sub.txt.
    const auto all = folderDigest (folder);
    // Compared byte by byte, the paths sort as .hidden, B, a, sub.txt, sub/z, which gives the
    // content order h, b, a, s, z.
    EXPECT_EQ (all.digest, md5OfBlocks ({ "h", "b", "a", "s", "z" }));
    // byteCount counts the raw digest bytes that were hashed, not the file sizes: 5 files × 16 =
    // 80, although the files hold five bytes in all.
    EXPECT_EQ (all.byteCount, 80);

    const auto visible = folderDigest (folder, false);
    // With false as the second argument, .hidden is skipped and the other four keep their order.
    EXPECT_EQ (visible.digest, md5OfBlocks ({ "b", "a", "s", "z" }));
    // Four files × 16 bytes = 64.
    EXPECT_EQ (visible.byteCount, 64);
}

TEST (FolderDigest, LinksInsideAreFollowedAsAListingFollowsThemAndLinksOutAreRefused)
{
    TemporaryRoot root;
    const auto outside = root.getFolder().getChildFile ("outside");
    PackageFixture::writeSource (outside, { { "secret", "not part of the folder" } });

    // Listed paths: a, dir/b, linkToDir/b, linkToFile (with a's content); the link back up and
    // the dangling one add nothing. Sorted: a, dir/b, linkToDir/b, linkToFile.
    const auto folder = root.getFolder().getChildFile ("Synth.vst3");
    // Entries with a fourth value are made as symbolic links with that target, resolved from the
    // link's own folder. So dir/up leads back to the folder itself, and dir/../a leads to a.
    PackageFixture::writeSource (folder, { { "a", "a" },
                                           { "dir/b", "b" },
                                           { "dir/up", "", false, ".." },
                                           { "linkToDir", "", false, "dir" },
                                           { "linkToFile", "", false, "dir/../a" },
                                           { "dangling", "", false, "no/such/file" } });

    const auto digest = folderDigest (folder);
    // An empty linkOutside means no link led out of the folder.
    EXPECT_EQ (digest.linkOutside, "");
    // linkToDir/b and linkToFile add their targets' contents under the links' own paths, so a and
    // b each appear twice: 4 × 16 = 64 bytes.
    EXPECT_EQ (digest.digest, md5OfBlocks ({ "a", "b", "b", "a" }));
    EXPECT_EQ (digest.byteCount, 64);

    struct Case
    {
        const char* name;
        juce::String target;
    };

    // Every target here leaves the folder or is absolute. An absolute target is refused even when
    // it names a file inside the folder.
    const Case outward[] = {
        { "absolute", outside.getFullPathName() },
        { "absolute, even into the folder itself", folder.getChildFile ("a").getFullPathName() },
        { "climbing out", "../../outside/secret" },
        { "climbing out through another link", "../linkToDir/../../outside" },
    };

    // The same link, dir/out, is remade for each target and deleted after it, so one case cannot
    // carry into the next.
    for (auto& c : outward)
    {
        auto link = folder.getChildFile ("dir/out");
        link.deleteFile();
        // ::symlink stores the target text exactly as given, so a relative target is resolved from
        // dir.
        ASSERT_EQ (::symlink (c.target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

        const auto refused = folderDigest (folder);
        // The refusal names the link by its path relative to the folder.
        EXPECT_EQ (refused.linkOutside, "dir/out") << c.name;
        // A refused folder hashes nothing at all, not even the files that are inside.
        EXPECT_EQ (refused.byteCount, 0) << c.name;
        link.deleteFile();
    }

    // A link given as the folder itself is not entered.
    ASSERT_TRUE (outside.createSymbolicLink (root.getFolder().getChildFile ("linked"), true));
    EXPECT_EQ (folderDigest (root.getFolder().getChildFile ("linked")).byteCount, 0);
    // A folder that does not exist also hashes nothing.
    EXPECT_EQ (folderDigest (root.getFolder().getChildFile ("missing")).byteCount, 0);
}

//==============================================================================
// A cancel or a closed window asks the install's thread to stop; the digests of a large item,
// also those its helper threads make, end at their next block instead of reading on.
TEST (FolderDigest, DigestsOnAThreadAskedToStopReadNoFurtherAndMatchNothing)
{
    TemporaryRoot root;
    const auto big = root.getFolder().getChildFile ("Big.bin");
    const auto folder = root.getFolder().getChildFile ("Samples.vst3");
    // 4 << 20 characters of 's', which is 4 MiB. Big.bin alone and the eight copies under
    // Samples.vst3 give the 4 MiB and 32 MiB that the cases expect to be read.
    const auto block = juce::String::repeatedString ("s", 4 << 20);
    big.replaceWithText (block);

    for (int i = 0; i < 8; ++i)
    {
        // create() also makes the missing Contents folder before replaceWithText writes the data.
        const auto sample = folder.getChildFile ("Contents/Sample" + juce::String (i) + ".bin");
        sample.create();
        sample.replaceWithText (block);
    }

    /** Bytes this process has read so far. */
    auto bytesRead = []
    {
        // rchar counts every byte this process has obtained through read calls, whether or not the
        // data came from the page cache. It therefore measures the digest's reading even for files
        // that were just written.
        for (auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/io").loadFileAsString()))
            if (line.startsWith ("rchar:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        // -1 when no rchar line is found; the differences taken below then say nothing.
        return (juce::int64) -1;
    };

    // Runs one digest on its own juce::Thread, so the digest runs on a thread that can be asked to
    // exit. stopFirst sets that request before the digest starts, and made keeps the result for
    // the test thread.
    struct DigestThread : juce::Thread
    {
        DigestThread (bool stop, std::function<juce::String()> d)
            : juce::Thread ("digest"), stopFirst (stop), digest (d)
        {
        }

        void run() override
        {
            // The request is already set when the digest begins.
            if (stopFirst)
                signalThreadShouldExit();

            made = digest();
        }

        bool stopFirst;
        std::function<juce::String()> digest;
        juce::String made;
    };

    struct Case
    {
        const char* what;
        std::function<juce::String()> digest;
        juce::int64 bytes;
    };

    // The byte counts are the least each digest must read when it is left to finish: 4 MiB for the
    // file, 8 × 4 MiB = 32 MiB for the folder.
    const Case cases[] = {
        { "a file", [&] { return fileDigest (big); }, 4 << 20 },
        { "a folder", [&] { return folderDigest (folder).digest; }, 32 << 20 },
    };

    for (auto& c : cases)
    {
        for (const bool stop : { false, true })
        {
            // Labels every failure below with the item and whether it was stopped.
            SCOPED_TRACE (juce::String (c.what) + (stop ? ", asked to stop" : ""));
            DigestThread thread (stop, c.digest);
            // The count is taken just before the thread starts and just after it ends. Only reads
            // made in between, by the digest or anything else in the process, are counted.
            const auto before = bytesRead();
            thread.startThread();
            // Ten seconds bounds the wait; the ASSERT ends the test if the thread has not
            // finished.
            ASSERT_TRUE (thread.waitForThreadToExit (10000));
            // Measured before the reference digests below run, so their reads are not counted.
            const auto read = bytesRead() - before;

            if (stop)
            {
                // c.digest() runs here on the test's own thread, which is not asked to stop, so it
                // gives the complete digest to compare with.
                EXPECT_NE (thread.made, c.digest()) << "a digest cut short passed for the item's own";
                // Less than 1 MiB out of 4 or 32 MiB shows that reading ended early.
                EXPECT_LT (read, 1 << 20);
            }
            else
            {
                EXPECT_EQ (thread.made, c.digest());
                // Left alone, the digest must have read every byte of the item at least once.
                EXPECT_GE (read, c.bytes);
            }
        }
    }
}

TEST (DecodeHashKey, ReturnsTheDigestTheFixtureKeySigned)
{
    // The fixture's key pair both signs and decodes in this test.
    const auto key = PackageFixture::signingKey();
    ASSERT_TRUE (key.isValid());

    // A deflate stream may end in a zero byte, which the signed integer drops; find a text
    // whose stream does so, so that case is part of the table.
    juce::String endsInZeroByte;

    // Tries at most 4096 texts and stops at the first one whose compressed stream ends in a zero
    // byte. The assert below fails the test if none is found.
    for (int i = 0; i < 4096 && endsInZeroByte.isEmpty(); ++i)
    {
        // The hex form of i × 7919 + 1 gives a new short text each round: i = 0 gives "1", and i =
        // 1 gives "1ef0".
        const auto text = juce::String::toHexString (i * 7919 + 1);
        z_stream s {};
        // A window size of -15 asks zlib for raw deflate, with no header or check trailer, so the
        // last output byte belongs to the compressed data itself.
        deflateInit2 (&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // 128 bytes is far more than these few characters compress to, so the single Z_FINISH call
        // ends the stream.
        unsigned char out[128];
        s.next_in = (Bytef*) text.toRawUTF8();
        s.avail_in = (uInt) text.getNumBytesAsUTF8();
        s.next_out = out;
        s.avail_out = sizeof (out);
        deflate (&s, Z_FINISH);

        if (out[s.total_out - 1] == 0)
            endsInZeroByte = text;

        // Frees zlib's state in every round, whether or not a text was found.
        deflateEnd (&s);
    }

    ASSERT_TRUE (endsInZeroByte.isNotEmpty());

    // Each text must come back unchanged after signing: the 32-character digest, the highest
    // 32-digit value, a single digit and the text found above. Short lower-case hex texts are
    // therefore decoded too.
    for (auto digest : { juce::String ("d41d8cd98f00b204e9800998ecf8427e"),
                         juce::String ("ffffffffffffffffffffffffffffffff"), juce::String ("1"), endsInZeroByte })
        EXPECT_EQ (decodeHashKey (PackageBuilder::signDigest (digest, key)), digest) << digest;
}

TEST (DecodeHashKey, RejectsEverythingThatIsNotAWellFormedSignedDigest)
{
    const auto key = PackageFixture::signingKey();
    // A correctly signed digest must decode, so each failure below is caused by the damage and not
    // by the key.
    const auto good = PackageBuilder::signDigest ("d41d8cd98f00b204e9800998ecf8427e", key);
    ASSERT_FALSE (decodeHashKey (good).isEmpty());

    juce::RSAKey otherPublic, otherPrivate;
    // A second 512-bit pair; a digest signed with its private half must not decode.
    juce::RSAKey::createKeyPair (otherPublic, otherPrivate, 512);

    // Deflates to a few bytes but inflates far beyond any digest.
    const auto bomb = juce::String::repeatedString ("0", 1 << 17);
    // 300 zero bytes, of which only the first 8 are encoded, for the zero-value case.
    const juce::MemoryBlock tooLarge (300, true);
    // 300 bytes of 0xff form a value with every bit set, for the case above the modulus.
    juce::MemoryBlock allOnes (300);
    allOnes.fillWith (0xff);

    // Every entry must decode to an empty string. They cover: malformed Base64 or stray
    // whitespace, a damaged or truncated signature, a value out of range, 1,000,000 characters of
    // input, a foreign key, and signed texts that are not lower-case hex or that inflate too far.
    // The changed-character case keeps the last two characters and always swaps the third-last one
    // for a different letter.
    const struct
    {
        const char* what;
        juce::String hashKey;
    } cases[] = {
        { "empty", "" },
        { "not Base64", "%%%not base64%%%" },
        { "trailing line feed", good + "\n" },
        { "blank inside", good.substring (0, 10) + " " + good.substring (10) },
        { "truncated", good.substring (0, good.length() / 2) },
        { "last character changed", good.substring (0, good.length() - 3) + (good[good.length() - 3] == 'A' ? "B" : "A")
                                        + good.getLastCharacters (2) },
        { "zero value", juce::Base64::toBase64 (tooLarge.getData(), 8) },
        { "value above the modulus", juce::Base64::toBase64 (allOnes.getData(), allOnes.getSize()) },
        { "huge", juce::String::repeatedString ("QUFB", 250000) },
        { "signed by another key", PackageBuilder::signDigest ("d41d8cd98f00b204e9800998ecf8427e", otherPrivate) },
        { "signed text that is no digest", PackageBuilder::signDigest ("not a digest", key) },
        { "signed upper-case digest", PackageBuilder::signDigest ("D41D8CD98F00B204E9800998ECF8427E", key) },
        { "signed inflation bomb", PackageBuilder::signDigest (bomb, key) },
    };

    for (auto& c : cases)
        EXPECT_EQ (decodeHashKey (c.hashKey), "") << c.what;
}

//==============================================================================
TEST (DigestAccepted, MatchesExactlyOrUpToLeadingZerosButNeverAnEmptyOrZeroDigest)
{
    // Starts with two zeros, so the leading-zero cases can drop one or both.
    const juce::String computed = "00a1b2c3d4e5f60718293a4b5c6d7e8f";

    // The table's rule is as follows. An expected value is accepted when it equals the computed
    // one, or lacks only some of its leading zeros. Letter case counts, and a mere suffix is not
    // enough. An empty expected value, an empty computed value or a computed zeros digest is
    // always refused.
    const struct
    {
        const char* what;
        juce::String computed, expected;
        bool accepted;
    } cases[] = {
        { "equal", computed, computed, true },
        { "leading zeros left out", computed, "a1b2c3d4e5f60718293a4b5c6d7e8f", true },
        { "one leading zero left out", computed, "0a1b2c3d4e5f60718293a4b5c6d7e8f", true },
        { "different", computed, "ffb2c3d4e5f60718293a4b5c6d7e8f", false },
        { "upper case", computed, computed.toUpperCase(), false },
        { "only a suffix", computed, "7e8f", false },
        { "empty expected", computed, "", false },
        { "empty expected, missing file", zeros, "", false },
        { "all-zero expected, missing file", zeros, zeros, false },
        { "single zero expected, missing file", zeros, "0", false },
        { "missing file", zeros, computed, false },
        { "file not copied", "", computed, false },
    };

    // Each case prints its label when it fails.
    for (auto& c : cases)
        EXPECT_EQ (digestAccepted (c.computed, c.expected), c.accepted) << c.what;
}
