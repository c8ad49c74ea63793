/*
 * Checks that FolderHandle works on items named relative to an opened folder without ever escaping
 * that folder. The tests build a temporary tree of three sibling folders: base is the target,
 * outside holds a victim file that must stay untouched, and source is where items come from. Each
 * test sets up links, fifos, read-only folders or large files with raw POSIX calls. It then checks
 * FolderHandle's results, and the tree through lstat and listTree, for refusal to follow links,
 * links copied as links, cleared set-id and write bits, a copy that honours a stop request, and
 * whole-or-nothing replacement and removal.
 */
#include <gtest/gtest.h>

#include "core/Descriptors.h"
#include "platform/FolderHandle.h"
#include "tests/FileTree.h"
#include "tests/TemporaryRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FolderHandleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The three folders sit side by side under the temporary root, so from base the path
        // "../outside/victim" names the victim file.
        for (auto* folder : { &base, &outside, &source })
            folder->createDirectory();

        // Tests read the victim's text back at the end to prove that nothing wrote to it through a
        // link.
        outside.getChildFile ("victim").replaceWithText ("untouched");
    }

    static mode_t modeOf (const juce::File& item)
    {
        struct stat info;
        // lstat, not stat, so a link reports its own mode rather than its target's; a missing item
        // gives 0, which none of the expected masked modes equals.
        return ::lstat (item.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
    }

    TemporaryRoot root;
    // These initialisers read root, which is declared first and so is constructed first; moving
    // root below them would use it before it exists.
    const juce::File base = root.getFolder().getChildFile ("vst3");
    const juce::File outside = root.getFolder().getChildFile ("outside");
    const juce::File source = root.getFolder().getChildFile ("volume");
};

TEST_F (FolderHandleTest, NothingBelowTheFolderIsReachedThroughALink)
{
    // With overwrite set, createSymbolicLink makes the named file in base a link to the calling
    // file, so Linked leads to outside and LinkedFile to the victim.
    ASSERT_TRUE (outside.createSymbolicLink (base.getChildFile ("Linked"), true));
    ASSERT_TRUE (outside.getChildFile ("victim").createSymbolicLink (base.getChildFile ("LinkedFile"), true));
    const auto folder = FolderHandle::open (base);
    ASSERT_TRUE (folder.isValid());

    // A folder link and ".." are both refused, and makeFolder through the link must create nothing
    // inside outside, as the next checks show.
    EXPECT_FALSE (folder.openFolder ("Linked").isValid());
    EXPECT_FALSE (folder.makeFolder ("Linked/Sub").isValid());
    EXPECT_FALSE (folder.openFolder ("..").isValid());
    EXPECT_FALSE (outside.getChildFile ("Sub").exists());

    // Removing a link removes the link; moving onto an existing name never replaces it.
    source.getChildFile ("new").replaceWithText ("new");
    const auto from = FolderHandle::open (source);
    // The target name already exists as a link, so the move and the copy are both expected to fail
    // rather than replace the link or write through it.
    EXPECT_FALSE (from.moveItem ("new", folder, "LinkedFile"));
    EXPECT_FALSE (from.copyItem ("new", folder, "LinkedFile"));

    // A file opened to be appended to (the transaction journal) is never a link, a pipe that
    // would hold the writer, a folder or anything not there yet.
    ASSERT_EQ (::mkfifo (base.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600), 0);
    base.getChildFile ("folder").createDirectory();

    // A negative result means refusal; the names cover a file link, a fifo, a folder, an absent
    // file and a path that leaves base through "..".
    for (auto* name : { "LinkedFile", "pipe", "folder", "missing", "../outside/victim" })
        EXPECT_LT (folder.openFileToAppend (name), 0) << name;

    // removeItem must also take a fifo and an empty folder, not only regular files.
    EXPECT_TRUE (folder.removeItem ("pipe") && folder.removeItem ("folder"));
    EXPECT_TRUE (folder.removeItem ("LinkedFile"));
    // Removing the links deletes only the links: the victim keeps its text and base ends up empty.
    EXPECT_TRUE (folder.removeItem ("Linked"));
    EXPECT_EQ (outside.getChildFile ("victim").loadFileAsString(), "untouched");
    EXPECT_EQ (listTree (base), juce::StringArray());

    // A final link is refused when asked; the configured folder itself may be one otherwise.
    ASSERT_TRUE (base.createSymbolicLink (root.getFolder().getChildFile ("linked base"), true));
    // With the default second argument, a base that is itself a link is opened; passing false
    // refuses it.
    EXPECT_TRUE (FolderHandle::open (root.getFolder().getChildFile ("linked base")).isValid());
    EXPECT_FALSE (FolderHandle::open (root.getFolder().getChildFile ("linked base"), false).isValid());
}

TEST_F (FolderHandleTest, CopiesKeepLinksAsLinksDropHiddenFilesAndNeverLeaveWritableBits)
{
    auto bundle = source.getChildFile ("Plug.vst3");
    bundle.getChildFile ("Contents/x86_64-linux").createDirectory();
    bundle.getChildFile ("Contents/x86_64-linux/Plug.so").replaceWithText ("binary");
    bundle.getChildFile ("Contents/.DS_Store").replaceWithText ("hidden");
    ::chmod (bundle.getChildFile ("Contents/x86_64-linux/Plug.so").getFullPathName().toRawUTF8(), 06777);
    ::chmod (bundle.getChildFile ("Contents").getFullPathName().toRawUTF8(), 0777);
    // A relative link inside the bundle resolves against its own folder, so the copied link reads
    // the copied Plug.so and yields "binary".
    ASSERT_EQ (::symlink ("x86_64-linux/Plug.so", bundle.getChildFile ("Contents/link").getFullPathName().toRawUTF8()),
               0);
    // This fifo makes the first recursive copy fail; it is deleted before the copy is tried again.
    ASSERT_EQ (::mkfifo (bundle.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600), 0);

    const auto from = FolderHandle::open (source);
    const auto to = FolderHandle::open (base);

    // A pipe is no file of a package.
    EXPECT_FALSE (from.copyItem ("Plug.vst3", to, "Plug.vst3", true));
    // removeItem succeeds even when nothing is there, so this clears whatever the failed copy
    // left, if anything.
    EXPECT_TRUE (to.removeItem ("Plug.vst3"));
    bundle.getChildFile ("pipe").deleteFile();

    // The expected listing lacks Contents/.DS_Store: with this fourth argument, hidden files are
    // not copied.
    ASSERT_TRUE (from.copyItem ("Plug.vst3", to, "Plug.vst3", true));
    const auto copy = base.getChildFile ("Plug.vst3");
    EXPECT_EQ (listTree (copy), juce::StringArray ({ "Contents", "Contents/link", "Contents/x86_64-linux",
                                                     "Contents/x86_64-linux/Plug.so" }));
    EXPECT_TRUE (copy.getChildFile ("Contents/link").isSymbolicLink());
    EXPECT_EQ (copy.getChildFile ("Contents/link").loadFileAsString(), "binary");
    // The sources were 06777 and 0777, and both copies are 0755, so set-user-id, set-group-id and
    // group and other write bits are cleared.
    EXPECT_EQ (modeOf (copy.getChildFile ("Contents/x86_64-linux/Plug.so")) & 07777, 0755u);
    EXPECT_EQ (modeOf (copy.getChildFile ("Contents")) & 07777, 0755u);

    // An item moved out of an unpacked volume is secured in place.
    ::chmod (copy.getChildFile ("Contents/x86_64-linux/Plug.so").getFullPathName().toRawUTF8(), 06777);
    // Giving the link another owner succeeds only for root; other users expect -1, and then the
    // later owner check holds trivially.
    ASSERT_EQ (::lchown (copy.getChildFile ("Contents/link").getFullPathName().toRawUTF8(), 1000, 1000),
               ::geteuid() == 0 ? 0 : -1);
    // secureItem works on an item already in place: it cuts the re-widened 06777 back to 0755 and
    // gives the link the effective user as owner.
    EXPECT_TRUE (to.secureItem ("Plug.vst3"));
    EXPECT_EQ (modeOf (copy.getChildFile ("Contents/x86_64-linux/Plug.so")) & 07777, 0755u);

    struct stat info;
    ASSERT_EQ (::lstat (copy.getChildFile ("Contents/link").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, ::geteuid());
}

TEST_F (FolderHandleTest, ACopyOnAThreadAskedToStopEndsAndSaysItWasCancelled)
{
    // A cancel or a closed window asks the install's thread to stop; a copy of a large item
    // hears it between two pieces instead of running to its end.
    source.getChildFile ("Plug.vst3/Contents").createDirectory();
    // 3 << 20 is 3,145,728 bytes, enough for the copy to go in several pieces and so reach a point
    // where it checks for a stop.
    source.getChildFile ("Plug.vst3/Contents/Plug.so").replaceWithText (juce::String::repeatedString ("x", 3 << 20));
    source.getChildFile ("Plug.so").replaceWithText (juce::String::repeatedString ("y", 3 << 20));
    const auto from = FolderHandle::open (source);
    const auto to = FolderHandle::open (base);

    struct CopyThread : juce::Thread
    {
        CopyThread (bool stop, std::function<bool()> c) : juce::Thread ("copy"), stopFirst (stop), copy (std::move (c))
        {
        }

        void run() override
        {
            // Asking the thread to exit before the copy starts means a stopping copy must give up
            // at its first check and write nothing.
            if (stopFirst)
                signalThreadShouldExit();

            copied = copy();
            // errno is read at once on the copying thread, where the copy set it, so a cancelled
            // copy's ECANCELED is kept.
            error = errno;
        }

        bool stopFirst;
        std::function<bool()> copy;
        bool copied = false;
        int error = 0;
    };

    const juce::File plainCopy = base.getChildFile ("plain");

    struct Case
    {
        const char* what;
        std::function<bool()> copy;
        juce::File made; // the copied file, or the file inside the copied folder
    };

    const Case cases[] = {
        { "a file", [&] { return from.copyItem ("Plug.so", to, "Plug.so"); }, base.getChildFile ("Plug.so") },
        { "a folder", [&] { return from.copyItem ("Plug.vst3", to, "Plug.vst3"); },
          base.getChildFile ("Plug.vst3/Contents/Plug.so") },
        { "plain reads and writes",
          [&]
          {
              // The target is made first because the open below has no O_CREAT.
              plainCopy.create();
              const int fromFd = ::open (source.getChildFile ("Plug.so").getFullPathName().toRawUTF8(), O_RDONLY);
              const int toFd = ::open (plainCopy.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);
              const bool done = fromFd >= 0 && toFd >= 0 && Descriptors::copyAll (fromFd, toFd);
              // close may change errno, so the copy's error is saved and restored for run to read.
              const int copyError = errno;
              ::close (fromFd);
              ::close (toFd);
              errno = copyError;
              return done;
          },
          plainCopy },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const bool stop : { true, false })
        {
            CopyThread thread (stop, c.copy);
            ASSERT_TRUE (thread.startThread());
            ASSERT_TRUE (thread.waitForThreadToExit (10000));

            // A stopped copy returns false with ECANCELED; an unstopped one returns true.
            EXPECT_EQ (thread.copied, ! stop);
            EXPECT_EQ (thread.error == ECANCELED, stop);
            // A stopped copy leaves the file at size 0 (a missing file also reports 0); an
            // unstopped one leaves all 3,145,728 bytes.
            EXPECT_EQ (c.made.getSize(), stop ? 0 : juce::int64 (3 << 20));
            // Removes the top item the case made: "Plug.vst3/Contents/Plug.so" becomes
            // "Plug.vst3", and a path with no "/" stays whole, so the next run starts clean.
            EXPECT_TRUE (to.removeItem (c.made.getRelativePathFrom (base).upToFirstOccurrenceOf ("/", false, false)));
        }
    }
}

TEST_F (FolderHandleTest, RemovalTakesReadOnlyFoldersAndReplacedContentIsWholeOrAbsent)
{
    const auto folder = FolderHandle::open (base);
    base.getChildFile ("Tree/Locked/file").create();
    ::chmod (base.getChildFile ("Tree/Locked").getFullPathName().toRawUTF8(), 0500);

    // Tree/Locked is mode 0500, so its file cannot be unlinked until write permission is back;
    // removeItem is expected to manage that.
    EXPECT_TRUE (folder.removeItem ("Tree"));
    EXPECT_FALSE (base.getChildFile ("Tree").exists());
    // A name that does not exist counts as removed.
    EXPECT_TRUE (folder.removeItem ("never there"));

    const juce::String text ("<Files/>");
    // 8 is the byte length of "<Files/>"; the written file gets mode 0644.
    ASSERT_TRUE (folder.replaceFileContent ("ABCD.inst", juce::MemoryBlock (text.toRawUTF8(), 8)));
    EXPECT_EQ (base.getChildFile ("ABCD.inst").loadFileAsString(), text);
    EXPECT_EQ (modeOf (base.getChildFile ("ABCD.inst")) & 07777, 0644u);

    // A folder in the way cannot be replaced; the old name keeps what it had.
    base.getChildFile ("EFGH.inst/in the way").create();
    // The folder in the way stays, and the exact listing shows no temporary file was left beside
    // it.
    EXPECT_FALSE (folder.replaceFileContent ("EFGH.inst", juce::MemoryBlock (text.toRawUTF8(), 8)));
    EXPECT_TRUE (base.getChildFile ("EFGH.inst/in the way").existsAsFile());
    EXPECT_EQ (listTree (base), juce::StringArray ({ "ABCD.inst", "EFGH.inst", "EFGH.inst/in the way" }));
}
