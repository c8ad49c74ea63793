/*
 * Publishes a release into a service folder that a web server serves. The release file's
 * announcements, the packages folder's MD5SUMS and an optional change-log folder are all read and
 * checked before anything is written. Under an exclusive lock, a new tree is written under an
 * ".incomplete-" name: one answer file per request code, the change logs, the packages
 * (hard-linked from the served tree when it already has them, else copied), and a published
 * release listing them. The tree is synced, renamed to a UTC-stamped name, and "current" is
 * switched to it by renaming a fresh symlink over it. The next publish reads that published
 * release to reuse packages and to refuse a changed package under a name already published.
 */
#include "tools/packager/ServicePublisher.h"

#include "core/Descriptors.h"
#include "core/TextOfBytes.h"
#include "installer/LocalPackages.h"
#include "service/ChangeLog.h"
#include "service/RunningDigest.h"
#include "service/ServicePlatform.h"
#include "service/ServiceRequest.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/** One line of the release file. */
struct Announcement
{
    juce::String product;
    bool beta = false;
    int revision = 0;
    juce::String fileName;
    // The 1-based line in the release file, so that readRelease can point its messages at the
    // announcement.
    int line = 0;

    // Names the answer file and keys the duplicate check. The "-BETA" suffix keeps a product's
    // released and beta announcements apart, so each can appear once.
    juce::String requestCode() const { return ServicePlatform::requestCode (product) + (beta ? "-BETA" : ""); }
};

/** Package file name to its MD5. */
using Digests = std::map<juce::String, juce::String>;

// The md5sum output in the packages folder; the packages must be hashed when they are built.
const char* const recordedDigestsName = "MD5SUMS";
// Starts with '.', so listTrees can tell a tree still being written, or left by an interrupted
// publish, from a finished one.
const char* const incompletePrefix = ".incomplete-";

juce::Result refuse (const juce::String& text)
{
    return juce::Result::fail (text);
}

// Reads errno, so it must run before any other call that may change it; publish captures it before
// deleteFile for that reason.
juce::String systemError()
{
    return std::strerror (errno);
}

// An unreadable or missing file leaves the block empty, and its text is then whatever textOfBytes
// makes of no bytes.
juce::String readText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return textOfBytes (bytes);
}

// No sign and no blanks, so "+3" and "" both fail.
bool isDecimal (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** Names that need no escaping in an address and cannot split an answer into more tokens. */
bool isPlainFileName (const juce::String& name)
{
    // The leading-dot rule keeps out ".", "..", hidden names and MD5SUMS-style dotfiles. The
    // missing '/' keeps the name inside the packages folder. The missing blank keeps the answer's
    // fields apart. For example, "synth-1.2.dmg" passes and ".hidden" fails.
    return name.isNotEmpty() && name.length() <= 255 && ! name.startsWithChar ('.')
           && name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._+~-");
}

/** The base address without its trailing "/", or an empty string when it is no plain
    "https://host[/path]" address that an answer can carry as one token. */
juce::String normalisedBaseUrl (juce::String url)
{
    // The character set has no blank or control character, so the whole address stays one field of
    // an answer line.
    if (! url.startsWith ("https://")
        || ! url.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789-._~:/[]@!$&'()*+,;=%"))
        return {};

    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);

    const auto host = url.substring (8).upToFirstOccurrenceOf ("/", false, false);
    return host.isEmpty() || host.startsWithChar (':') ? juce::String() : url;
}

//==============================================================================
juce::Result readAnnouncements (const juce::File& file, std::vector<Announcement>& announcements)
{
    if (! file.existsAsFile())
        return refuse ("The release file " + file.getFullPathName() + " does not exist");

    const auto lines = juce::StringArray::fromLines (readText (file));
    // The request codes seen so far; a set insert that finds the code already there marks a
    // duplicate.
    std::set<juce::String> codes;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        const auto where = file.getFileName() + " line " + juce::String (i + 1) + ": ";
        // Runs of blanks and tabs leave empty tokens, which are dropped, so the columns may be
        // aligned freely.
        auto fields = juce::StringArray::fromTokens (line, " \t", "");
        fields.removeEmptyStrings();

        if (fields.size() != 4)
            return refuse (where + "expected PRODUCT CHANNEL REVISION FILE, found \"" + line + "\"");

        Announcement a;
        a.product = fields[0];
        // A channel other than "released" or "beta" still yields a released announcement here, but
        // the check below refuses it before the announcement is kept.
        a.beta = fields[1] == "beta";
        a.revision = fields[2].getIntValue();
        a.fileName = fields[3];
        a.line = i + 1;

        if (! ServicePublisher::isServiceCode (a.product))
            return refuse (where + "the code \"" + a.product + "\" has characters outside A-Z, 0-9 and -");

        if (fields[1] != "released" && fields[1] != "beta")
            return refuse (where + "the channel is \"released\" or \"beta\", not \"" + fields[1] + "\"");

        // Only digits, at most ten of them, and not above 0x7fffffff, so getIntValue is exact.
        // "2147483648" has ten digits but is refused; "0" passes the digit check and is refused by
        // the lower bound of 1.
        if (! isDecimal (fields[2]) || fields[2].length() > 10 || fields[2].getLargeIntValue() > 0x7fffffff
            || a.revision < 1)
            return refuse (where + "the revision is a whole number from 1, not \"" + fields[2] + "\"");

        if (! isPlainFileName (a.fileName))
            return refuse (where + "the file name \"" + a.fileName
                           + "\" is not a plain name of letters, digits and ._+~- in the packages folder");

        // The manager is announced only as released, with a .deb. Every other product must use
        // exactly packageFileName of its code and revision, so a new revision always gets a new
        // file name.
        if (a.product == ServicePublisher::managerCode)
        {
            if (a.beta)
                return refuse (where + "the manager asks for its released revision only");

            if (! a.fileName.endsWith (".deb"))
                return refuse (where + "the manager's own update is its Debian package (.deb), not " + a.fileName);
        }
        else if (a.fileName != packageFileName (a.product, a.revision))
        {
            return refuse (where + "the package of " + a.product + " at revision " + juce::String (a.revision) + " is "
                           + packageFileName (a.product, a.revision) + ", not " + a.fileName);
        }

        if (! codes.insert (a.requestCode()).second)
            return refuse (where + a.requestCode() + " is announced twice");

        announcements.push_back (a);
    }

    // A file of only blanks and comments publishes nothing and is refused.
    if (announcements.empty())
        return refuse ("The release file " + file.getFullPathName() + " announces nothing");

    return juce::Result::ok();
}

/** md5sum's lines: 32 hexadecimal digits, a blank, a blank or "*", the file name. */
juce::Result readRecordedDigests (const juce::File& packagesFolder, Digests& digests)
{
    const auto file = packagesFolder.getChildFile (recordedDigestsName);

    if (! file.existsAsFile())
        return refuse ("No " + juce::String (recordedDigestsName) + " in " + packagesFolder.getFullPathName()
                       + ": record the packages' digests when they are built (md5sum *.dmg *.deb > MD5SUMS)");

    const auto lines = juce::StringArray::fromLines (readText (file));

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];

        if (line.trim().isEmpty())
            continue;

        // Lowered, so md5sum output in upper-case hex still matches the digests computed while
        // copying.
        const auto digest = line.substring (0, 32).toLowerCase();

        // At least 35 characters leaves room for a one-character name. Column 32 is a blank, and
        // column 33 is a blank (text mode) or '*' (binary mode).
        if (line.length() < 35 || ! digest.containsOnly ("0123456789abcdef") || line[32] != ' '
            || (line[33] != ' ' && line[33] != '*'))
            return refuse (juce::String (recordedDigestsName) + " line " + juce::String (i + 1)
                           + " is not a line of md5sum: \"" + line + "\"");

        // The name is the rest of the line, blanks included; a later line for the same name
        // replaces the earlier digest.
        digests[line.substring (34)] = digest;
    }

    return juce::Result::ok();
}

juce::Result readChangeLogs (const juce::File& folder, std::map<juce::String, juce::File>& changeLogs)
{
    // A default File means the release has no change logs; that is not an error.
    if (folder == juce::File())
        return juce::Result::ok();

    if (! folder.isDirectory())
        return refuse ("The change-log folder " + folder.getFullPathName() + " does not exist");

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        // The code is the name without its ".txt"; names without ".txt" are refused just below
        // whatever this yields.
        const auto code = name.upToLastOccurrenceOf (".txt", false, false);

        // Hidden entries are skipped before the checks, so dotfiles left by editors do not refuse
        // the publish.
        if (entry.isHidden())
            continue;

        if (entry.isDirectory() || ! name.endsWith (".txt") || ! ServicePublisher::isServiceCode (code))
            return refuse ("The change-log folder holds only CODE.txt files, CODE of A-Z, 0-9 and -: "
                           + file.getFullPathName());

        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // The byte count goes along so that checkChangeLog can tell whether the bytes were UTF-8.
        const auto problem = ServicePublisher::checkChangeLog (textOfBytes (bytes), bytes.getSize());

        if (problem.isNotEmpty())
            return refuse ("The change log " + file.getFullPathName() + " " + problem);

        changeLogs[code] = file;
    }

    return juce::Result::ok();
}

//==============================================================================
/** The tree "current" points at, an invalid File when there is none yet. */
juce::Result findServedTree (const juce::File& serviceFolder, juce::File& tree)
{
    const auto link = serviceFolder.getChildFile (ServicePublisher::currentLink);
    struct stat info;

    // lstat looks at the link itself, not its target. ENOENT means nothing has been published yet,
    // and the tree stays an invalid File.
    if (::lstat (link.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? juce::Result::ok() : refuse ("Cannot look at " + link.getFullPathName());

    // A real file or folder named "current" is refused rather than overwritten by the rename that
    // switches the link.
    if (! S_ISLNK (info.st_mode))
        return refuse (link.getFullPathName() + " is not a link; publishing replaces it with one");

    const auto target = link.getLinkedTarget();

    // The target must sit directly in the trees folder, so a link pointing elsewhere is never
    // taken as the served tree.
    if (target.getParentDirectory() != serviceFolder.getChildFile (ServicePublisher::treesFolder))
        return refuse (link.getFullPathName() + " points at " + target.getFullPathName() + ", not at a tree in "
                       + serviceFolder.getChildFile (ServicePublisher::treesFolder).getFullPathName());

    // A link to a tree that is gone serves nothing; the new tree mends it.
    if (target.isDirectory())
        tree = target;

    return juce::Result::ok();
}

/** The packages a tree announced, from its published release. */
Digests announcedBy (const juce::File& tree)
{
    Digests digests;

    if (tree == juce::File())
        return digests;

    // Reads back the lines writeTree writes: request code, revision, file name, MD5. The file name
    // and digest are fields 2 and 3; lines of another shape are skipped.
    for (auto& line : juce::StringArray::fromLines (readText (tree.getChildFile (ServicePublisher::publishedRelease))))
    {
        auto fields = juce::StringArray::fromTokens (line, " ", "");

        if (fields.size() == 4 && isPlainFileName (fields[2]))
            digests[fields[2]] = fields[3];
    }

    return digests;
}

//==============================================================================
/** Every write of a new tree: files readable by the web server whatever the umask, each
    synced before the tree is named. */
class TreeWriter
{
public:
    static juce::Result makeFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName().toRawUTF8();

        // mkdir fails on an existing folder, so every folder of a tree is new. The chmod restores
        // 0755 whatever the umask took away.
        if (::mkdir (path, 0755) != 0 || ::chmod (path, 0755) != 0)
            return refuse ("Cannot make " + folder.getFullPathName() + ": " + systemError());

        return juce::Result::ok();
    }

    static juce::Result writeFile (const juce::File& target, const juce::String& text)
    {
        const auto fd = create (target);

        if (fd < 0)
            return refuse ("Cannot write " + target.getFullPathName() + ": " + systemError());

        const bool written = Descriptors::writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
        return finish (fd, written, target);
    }

    /** Copies the file and returns the digest of the bytes copied. */
    static juce::Result copyFile (const juce::File& source, const juce::File& target, juce::String& digest)
    {
        // The source goes through Descriptors::keepRegularFile; a negative descriptor is taken as
        // failure to read.
        const auto from = openRegular (source);

        if (from < 0)
            return refuse ("Cannot read " + source.getFullPathName() + ": " + systemError());

        const auto to = create (target);

        if (to < 0)
        {
            ::close (from);
            return refuse ("Cannot write " + target.getFullPathName() + ": " + systemError());
        }

        RunningDigest running;
        std::vector<char> buffer (1 << 20);
        bool ok = true;

        for (;;)
        {
            const auto n = ::read (from, buffer.data(), buffer.size());

            // A read interrupted by a signal is retried rather than taken as an error.
            if (n < 0 && errno == EINTR)
                continue;

            // Zero is the end of the file and ends the copy as a success; a negative count is a
            // read error.
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }

            // The digest is taken over the bytes as read, so it matches what was written whenever
            // the write succeeds, even if the source changes later.
            running.add (buffer.data(), (size_t) n);

            if (! Descriptors::writeAll (to, buffer.data(), (size_t) n))
            {
                ok = false;
                break;
            }
        }

        ::close (from);
        digest = running.finish();
        // An empty digest counts as a failed copy, as does a failed read or write.
        return finish (to, ok && digest.isNotEmpty(), target);
    }

    /** The file's digest, read without copying it. */
    static juce::String digestOf (const juce::File& file)
    {
        // An empty result stands for an unreadable file; writeTree reports it as "none
        // (unreadable)".
        const auto fd = openRegular (file);

        if (fd < 0)
            return {};

        const auto digest = RunningDigest::ofFile (fd);
        ::close (fd);
        return digest;
    }

    /** A second name for a file of the served tree. */
    static bool link (const juce::File& existing, const juce::File& target)
    {
        // A hard link shares the served tree's file, so no bytes are copied and that file stays in
        // place when its old tree is removed. It fails when the target already exists.
        return ::link (existing.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    static bool sync (const juce::File& folder)
    {
        // Syncing the folder itself makes the entries it gained durable. Returns false when the
        // folder cannot be opened or synced.
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync (fd) == 0;

        if (fd >= 0)
            ::close (fd);

        return synced;
    }

private:
    static int create (const juce::File& target)
    {
        // O_EXCL never reuses an existing file and O_NOFOLLOW refuses a symlink in the target's
        // place; fchmod then undoes the umask so the web server can read the file.
        const auto fd =
            ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd >= 0)
            ::fchmod (fd, 0644);

        return fd;
    }

    static int openRegular (const juce::File& file)
    {
        return Descriptors::keepRegularFile (
            ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }

    static juce::Result finish (int fd, bool written, const juce::File& target)
    {
        // The fsync runs only if the write succeeded.
        written = written && ::fsync (fd) == 0;
        // close comes first in the expression, so the descriptor is closed even after a failed
        // write or fsync.
        written = ::close (fd) == 0 && written;
        return written ? juce::Result::ok() : refuse ("Cannot write " + target.getFullPathName());
    }
};

/** A name for the new tree that sorts after the trees before it: the time in UTC. */
juce::String newTreeName (const juce::File& trees)
{
    const auto now = std::time (nullptr);
    std::tm utc {};
    char stamp[32] = {};
    ::gmtime_r (&now, &utc);
    // The stamp has a fixed width, so ordering the names as strings orders them by time.
    std::strftime (stamp, sizeof (stamp), "%Y%m%d-%H%M%S", &utc);

    const juce::String base (stamp);
    auto name = base;

    // When the stamp is taken, as a tree or as a tree being written, "-2", "-3" and so on are
    // appended until the name is free. The new name is needed because makeFolder refuses an
    // existing folder.
    for (int n = 2; trees.getChildFile (name).exists() || trees.getChildFile (incompletePrefix + name).exists(); ++n)
        name = base + "-" + juce::String (n);

    return name;
}

/** Holds the service folder's publish lock for its lifetime. */
class PublishLock
{
public:
    // The lock file is created on first use and never removed; only the flock on it matters.
    explicit PublishLock (const juce::File& serviceFolder)
        : fd (::open (serviceFolder.getChildFile (".publish-lock").getFullPathName().toRawUTF8(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644))
    {
        // Non-blocking: a second publish fails at once instead of waiting. The lock is released
        // when the descriptor is closed in the destructor.
        held = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    }

    ~PublishLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isHeld() const { return held; }

private:
    int fd;
    bool held = false;
};

/** The trees below the folder, oldest first, and what interrupted publishes left there. */
juce::Array<juce::File> listTrees (const juce::File& trees, bool incomplete)
{
    juce::Array<juce::File> found;

    // Only folders count, without following symlinks. The flag selects either the ".incomplete-"
    // leftovers or the finished trees.
    for (const auto& entry :
         juce::RangedDirectoryIterator (trees, false, "*", juce::File::findDirectories, juce::File::FollowSymlinks::no))
        if (entry.getFile().getFileName().startsWith (incompletePrefix) == incomplete)
            found.add (entry.getFile());

    // Names from newTreeName sort by time, so the oldest trees come first.
    found.sort();
    return found;
}

/** Removes the oldest trees beyond the number kept; never the tree just published. */
void removeOldTrees (const juce::File& trees, const juce::File& published, int treesKept)
{
    auto older = listTrees (trees, false);
    // The published tree is left out of the list, so only treesKept - 1 others survive beside it.
    // For example, with treesKept 3 and five others, indices 0 to 2 are deleted and two remain.
    // With fewer others than that, the bound is zero or negative and nothing is deleted.
    older.removeFirstMatchingValue (published);

    for (int i = 0; i < older.size() - (treesKept - 1); ++i)
        older[i].deleteRecursively (false);
}

//==============================================================================
/** Everything a publish announces, checked before anything is written. */
struct Release
{
    std::vector<Announcement> announcements;
    // Only announced files appear here. Two announcements of one file share a single entry.
    Digests packages; // each announced file with its recorded digest
    std::map<juce::String, juce::File> changeLogs;
};

juce::Result readRelease (const ServicePublisher::Options& options, Release& release)
{
    Digests recorded;

    // All three readers run before any result is looked at; the first failure, in this order, is
    // returned.
    for (auto result : { readAnnouncements (options.releaseFile, release.announcements),
                         readRecordedDigests (options.packagesFolder, recorded),
                         readChangeLogs (options.changeLogsFolder, release.changeLogs) })
        if (result.failed())
            return result;

    for (auto& a : release.announcements)
    {
        const auto where = options.releaseFile.getFileName() + " line " + juce::String (a.line) + ": ";

        if (! options.packagesFolder.getChildFile (a.fileName).existsAsFile())
            return refuse (where + "the package " + a.fileName + " is missing from "
                           + options.packagesFolder.getFullPathName());

        if (recorded.count (a.fileName) == 0)
            return refuse (where + juce::String (recordedDigestsName) + " has no digest of " + a.fileName);

        release.packages[a.fileName] = recorded[a.fileName];
    }

    return juce::Result::ok();
}

/** The tree being served, if any, and the packages it announced. */
struct ServedTree
{
    juce::File folder;
    Digests announced;

    juce::File package (const juce::String& name) const
    {
        return folder.getChildFile (ServicePublisher::packagesInTree).getChildFile (name);
    }
};

// carried counts the packages of the served tree that this release no longer announces but that
// are linked into the new tree.
juce::Result writeTree (const juce::File& work, Release& release, const juce::File& packagesSource,
                        const juce::String& baseUrl, const ServedTree& served, int& carried)
{
    const auto answers = work.getChildFile (ServicePublisher::answersInTree);
    const auto changeLogs = work.getChildFile (ServicePublisher::changeLogsInTree);
    const auto packages = work.getChildFile (ServicePublisher::packagesInTree);

    // work comes first because the others are made inside it; makeFolder fails if the work folder
    // already exists.
    for (auto& folder : { work, answers, changeLogs, packages })
        if (auto made = TreeWriter::makeFolder (folder); made.failed())
            return made;

    // The packages: linked from the served tree when it has them, else copied; either way the
    // bytes served are the bytes whose digest was recorded.
    for (auto& [file, digest] : release.packages)
    {
        const auto source = packagesSource.getChildFile (file);
        const auto target = packages.getChildFile (file);
        juce::String actual;

        // When the package is linked, the digest is read from the source in the packages folder.
        // publish has already refused a served package whose digest differs from the recorded one.
        if (served.announced.count (file) > 0 && TreeWriter::link (served.package (file), target))
            actual = TreeWriter::digestOf (source);
        else if (auto copied = TreeWriter::copyFile (source, target, actual); copied.failed())
            return copied;

        // A mismatch fails the whole tree, and publish then deletes the work folder.
        if (actual != digest)
            return refuse ("The digest of " + source.getFullPathName()
                           + " does not match: " + juce::String (recordedDigestsName) + " records " + digest
                           + ", the file has " + (actual.isEmpty() ? juce::String ("none (unreadable)") : actual));
    }

    // What the tree before announced stays one more tree, for answers fetched just before.
    for (auto& announced : served.announced)
        if (release.packages.count (announced.first) == 0
            && TreeWriter::link (served.package (announced.first), packages.getChildFile (announced.first)))
            ++carried;

    juce::String published;

    for (auto& a : release.announcements)
    {
        const auto& digest = release.packages[a.fileName];
        const auto address = baseUrl + "/" + ServicePublisher::packagesInTree + "/" + a.fileName;

        // One answer per request code holds the revision, the recorded MD5 and the package's full
        // address.
        if (auto written = TreeWriter::writeFile (answers.getChildFile (a.requestCode()),
                                                  ServicePublisher::answerText (a.revision, digest, address));
            written.failed())
            return written;

        // These lines become the published release that announcedBy reads in the next publish.
        published << a.requestCode() << " " << a.revision << " " << a.fileName << " " << digest << "\n";
    }

    for (auto& [code, file] : release.changeLogs)
        if (auto written = TreeWriter::writeFile (changeLogs.getChildFile (code + ".txt"), readText (file));
            written.failed())
            return written;

    if (auto written = TreeWriter::writeFile (work.getChildFile (ServicePublisher::publishedRelease), published);
        written.failed())
        return written;

    // The subfolders are synced before work, and all of them before publish renames work, so the
    // named tree is complete on disk.
    for (auto& folder : { answers, changeLogs, packages, work })
        if (! TreeWriter::sync (folder))
            return refuse ("Cannot sync " + folder.getFullPathName());

    return juce::Result::ok();
}
} // namespace

//==============================================================================
bool ServicePublisher::isServiceCode (const juce::String& code)
{
    // From 1 to 64 characters; lower-case letters are refused.
    return code.isNotEmpty() && code.length() <= 64 && code.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-");
}

juce::String ServicePublisher::answerText (int revision, const juce::String& md5, const juce::String& address)
{
    // Revision, a literal 0, MD5 and address, each separated by one blank; for revision 7 the text
    // is "7 0 ", then the MD5, a blank and the address.
    return juce::String (revision) + " 0 " + md5 + " " + address;
}

juce::String ServicePublisher::checkChangeLog (const juce::String& text, size_t sizeInBytes)
{
    // The size is checked first, so an oversized file is reported as such even if it is not UTF-8.
    if (sizeInBytes > (size_t) ServiceRequest::maximumTextBytes)
        return "is larger than the manager reads (" + juce::String (ServiceRequest::maximumTextBytes) + " bytes)";

    // When the decoded text re-encodes to a different number of bytes, the file is taken as not
    // UTF-8.
    if (text.getNumBytesAsUTF8() != sizeInBytes)
        return "is not UTF-8 text";

    const auto lines = juce::StringArray::fromLines (text);
    bool revisionSeen = false;
    int entries = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        const auto where = "line " + juce::String (i + 1) + " (\"" + line + "\") ";

        if (line.isEmpty())
            continue;

        // The header tests look for the text anywhere in the trimmed line. A revision line must
        // end in a digit.
        if (line.contains ("- revision:"))
        {
            if (! juce::CharacterFunctions::isDigit (line.getLastCharacter()))
                return where + "does not end in the revision's number";

            revisionSeen = true;
        }

        const bool header =
            line.contains ("- revision:") || line.contains ("- date:") || line.contains ("- operating system:");
        // A line counts as an entry when parseChangeLog yields something for it; a line may be
        // both a header and an entry.
        const bool entry = ! parseChangeLog (line).isEmpty();

        if (! header && ! entry)
            return where
                   + "is neither a \"- revision:\", \"- date:\" or \"- operating system:\" line nor an "
                     "entry starting with \"fix \", \"new \", \"change \" or \"remove \"";

        // Entries belong to a revision, so one before the first "- revision:" line is refused.
        if (entry && ! revisionSeen)
            return where + "is an entry before any \"- revision:\" line";

        entries += entry ? 1 : 0;
    }

    // An empty string means the change log is fine; a log of headers alone is refused.
    return entries == 0 ? "has no entry" : juce::String();
}

juce::Result ServicePublisher::publish (const Options& options, Summary* summary)
{
    const auto baseUrl = normalisedBaseUrl (options.baseUrl);

    if (baseUrl.isEmpty())
        return refuse ("The base address \"" + options.baseUrl
                       + "\" is no https:// address of a host (the manager fetches only https)");

    // Zero would let removeOldTrees delete trees it should keep beside the new one.
    if (options.treesKept < 1)
        return refuse ("At least the served tree is kept");

    Release release;

    // Everything is read and checked before the service folder is touched, so a bad release
    // changes nothing.
    if (auto read = readRelease (options, release); read.failed())
        return read;

    const auto& service = options.serviceFolder;
    const auto trees = service.getChildFile (treesFolder);

    if (! service.createDirectory())
        return refuse ("Cannot make " + service.getFullPathName());

    // The lock is taken before the served tree is read, so two publishes never build on the same
    // tree.
    PublishLock lock (service);

    if (! lock.isHeld())
        return refuse ("Another publish is running in " + service.getFullPathName());

    ServedTree served;

    if (auto found = findServedTree (service, served.folder); found.failed())
        return found;

    if (! trees.createDirectory())
        return refuse ("Cannot make " + trees.getFullPathName());

    // A published package never changes: clients and caches keep it for good under its address.
    served.announced = announcedBy (served.folder);

    // Compared against the served tree's published digest: a name already published must keep its
    // bytes, since clients and caches keep it under its address.
    for (auto& [name, digest] : release.packages)
        if (auto before = served.announced.find (name); before != served.announced.end() && before->second != digest)
            return refuse (name + " was published before with other content (MD5 " + before->second
                           + "); a published package never changes: give the new one a new revision");

    // While this publish holds the lock, any ".incomplete-" tree left in the folder comes from an
    // interrupted run.
    for (auto& left : listTrees (trees, true)) // an interrupted publish's; the lock says none runs
        left.deleteRecursively (false);

    const auto name = newTreeName (trees);
    const auto work = trees.getChildFile (incompletePrefix + name);
    int carried = 0;

    if (auto written = writeTree (work, release, options.packagesFolder, baseUrl, served, carried); written.failed())
    {
        work.deleteRecursively (false);
        return written;
    }

    // The tree takes its name, then the link its target, each in one step.
    const auto tree = trees.getChildFile (name);
    const auto link = service.getChildFile (currentLink);
    const auto newLink = service.getChildFile (".current-" + name);
    const auto linkTarget = juce::String (treesFolder) + "/" + name;

    // The rename within the trees folder names the tree in one step, and syncing the trees folder
    // makes the name durable before the link points at it.
    if (::rename (work.getFullPathName().toRawUTF8(), tree.getFullPathName().toRawUTF8()) != 0
        || ! TreeWriter::sync (trees))
    {
        work.deleteRecursively (false);
        return refuse ("Cannot name the new tree " + tree.getFullPathName());
    }

    // The link is relative ("trees folder/name"), resolved from the service folder. It is made
    // under a temporary name and then renamed over "current", so readers see the old tree or the
    // new one, never none.
    if (::symlink (linkTarget.toRawUTF8(), newLink.getFullPathName().toRawUTF8()) != 0
        || ::rename (newLink.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
    {
        // Captured first, since deleteFile may change errno.
        const auto error = systemError();
        newLink.deleteFile();
        // The new tree is dropped and "current" still points at the old one.
        tree.deleteRecursively (false);
        return refuse ("Cannot point " + link.getFullPathName() + " at the new tree: " + error);
    }

    // Its result is ignored: the switch has already happened.
    TreeWriter::sync (service);
    // Old trees go only after the switch. Carried packages are hard links, so they outlive the
    // tree they came from.
    removeOldTrees (trees, tree, options.treesKept);

    if (summary != nullptr)
        *summary = { tree, (int) release.announcements.size(), (int) release.changeLogs.size(),
                     (int) release.packages.size(), carried };

    return juce::Result::ok();
}
