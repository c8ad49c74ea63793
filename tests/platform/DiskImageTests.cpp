#include <gtest/gtest.h>

#include "platform/DiskImage.h"
#include "platform/UserProcess.h"
#include "tests/PackageFixture.h"
#include "tests/TemporaryRoot.h"

#include <csignal>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** What one path of a tree is: kind, link target or content, and the owner's execute bit. */
juce::String describeEntry (const juce::File& f)
{
    struct stat info;

    if (lstat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";

    if (S_ISLNK (info.st_mode))
        return "link to " + f.getLinkedTarget().getFullPathName() + " (" + juce::String (f.getNativeLinkedTarget())
               + ")";

    if (S_ISDIR (info.st_mode))
        return "folder";

    return juce::String ((info.st_mode & S_IXUSR) != 0 ? "exec " : "file ") + juce::MD5 (f).toHexString();
}

/** Every path below the folder, hidden ones and links included, links not followed. */
std::map<juce::String, juce::String> describeTree (const juce::File& folder)
{
    std::map<juce::String, juce::String> tree;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& f = entry.getFile();
        auto text = describeEntry (f);

        // Links that point into their own tree are compared by their stored text.
        if (f.isSymbolicLink())
            text = "link " + f.getNativeLinkedTarget();

        tree[f.getRelativePathFrom (folder)] = text;
    }

    return tree;
}

juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock block (size);
    juce::Random (42).fillBitsRandomly (block.getData(), size);
    return block;
}
} // namespace

class DiskImageTest : public ::testing::Test
{
protected:
    TemporaryRoot root;
    juce::File work = root.getFolder().getChildFile ("work");

    /** Source entries covering what an image must keep. */
    std::vector<PackageFixture::SourceEntry> sourceTable()
    {
        return { { "Synth.vst3/Contents/x86_64-linux/Synth.so", "binary", true },
                 { "Synth.vst3/Contents/Resources/readme.txt", "text" },
                 { "Synth.vst3/Contents/.hidden", "secret" },
                 { "Synth.vst3/.Trash/old", "old" },
                 { "Synth.vst3/Contents/Resources/up", "", false, "../x86_64-linux/Synth.so" },
                 { "Synth.vst3/Contents/absolute", "", false, "/usr/share/doc" },
                 { "Synth.vst3/Contents/dangling", "", false, "/no/such/path" },
                 { "Tool", "#!/bin/sh\n", true } };
    }

    std::vector<PackageItem> items() { return { { true, "Synth.vst3", "OSXVST3" }, { false, "Tool", "OSXAPP" } }; }
};

TEST_F (DiskImageTest, AMountedPackageIsTheSourceTreeWithLinksHiddenFilesAndExecBits)
{
    auto table = sourceTable();

    // Several chunks, one of them stored raw because random data does not compress.
    table.push_back (
        { "Synth.vst3/Contents/Resources/compressible.bin", juce::String::repeatedString ("mistfold ", 400000) });
    const auto noise = work.getChildFile ("source/Synth.vst3/Contents/Resources/noise.bin");
    noise.getParentDirectory().createDirectory();
    noise.replaceWithData (randomBytes (3 << 20).getData(), 3 << 20);

    const auto package = PackageFixture::build (work, "ABCD", 57, table, items());
    ASSERT_TRUE (package.existsAsFile());

    const auto volume = DiskImage::mount (package);
    ASSERT_EQ (volume, DiskImage::mountPointFor ("ABCD"));
    EXPECT_TRUE (volume.isAChildOf (SystemFolders::get().volumesFolder));

    const auto source = work.getChildFile ("source");

    for (auto& item : { "Synth.vst3", "Tool" })
        EXPECT_EQ (describeTree (volume.getChildFile (item)), describeTree (source.getChildFile (item))) << item;

    EXPECT_EQ (describeEntry (volume.getChildFile ("Tool")), describeEntry (source.getChildFile ("Tool")));
    EXPECT_EQ (volume.getChildFile ("Synth.vst3/Contents/absolute").getNativeLinkedTarget(), "/usr/share/doc");
    EXPECT_EQ (volume.getChildFile ("Synth.vst3/Contents/Resources/up").loadFileAsString(), "binary");
    EXPECT_TRUE (volume.getChildFile ("package-r57.xml").existsAsFile());

    // Nothing else is left in the volumes folder.
    EXPECT_EQ (SystemFolders::get().volumesFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    DiskImage::detach (volume);
    EXPECT_FALSE (volume.exists());
}

TEST_F (DiskImageTest, AnIsoImageMountsUnderItsVolumeName)
{
    PackageFixture::writeSource (work.getChildFile ("iso"), { { "Effect.vst/bin", "effect", true },
                                                              { "Effect.vst/up", "", false, "../Effect.vst/bin" } });
    const auto iso = work.getChildFile ("effect.iso");
    ASSERT_TRUE (PackageBuilder::buildHybridImage (work.getChildFile ("iso"), {}, "EFGH", iso).wasOk());

    const auto volume = DiskImage::mount (iso);
    ASSERT_EQ (volume, DiskImage::mountPointFor ("EFGH"));
    EXPECT_EQ (describeTree (volume), describeTree (work.getChildFile ("iso")));
}

TEST (DiskImageVolumeName, OnlyANameThatIsAFolderOfTheVolumesFolderIsUsable)
{
    // A name the framework would read as a home folder ("~", "~user") is no folder of Volumes.
    const std::pair<juce::String, bool> cases[] = {
        { "ABCD", true }, { "Synth 2 (beta)", true }, { "a~", true },
        { "", false },    { ".hidden", false },       { "..", false },
        { "a/b", false }, { "a\\b", false },          { juce::String::repeatedString ("x", 256), false },
        { "~", false },   { "~root", false },         { "~g archLis", false },
    };

    const auto volumes = SystemFolders::forThisSystem().volumesFolder;

    for (auto& [name, usable] : cases)
    {
        EXPECT_EQ (DiskImage::isUsableVolumeName (name), usable) << name;

        if (DiskImage::isUsableVolumeName (name))
        {
            EXPECT_EQ (volumes.getChildFile (name).getParentDirectory(), volumes) << name;
        }
    }
}

TEST_F (DiskImageTest, AnImageWhoseVolumeNamesAHomeFolderIsNotMountedThere)
{
    // The volume "~" would be the home folder of whoever runs the manager; here a stand-in one.
    const auto home = work.getChildFile ("home");
    home.createDirectory();
    home.getChildFile ("keep.txt").replaceWithText ("the user's own file");
    const auto savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    PackageFixture::writeSource (work.getChildFile ("iso"), { { "Effect.vst/bin", "effect", true } });
    const auto iso = work.getChildFile ("home.iso");
    ASSERT_TRUE (PackageBuilder::buildHybridImage (work.getChildFile ("iso"), {}, "~", iso).wasOk());

    const auto volume = DiskImage::mount (iso);
    setenv ("HOME", savedHome.toRawUTF8(), 1);

    EXPECT_EQ (volume, juce::File());
    EXPECT_TRUE (home.getChildFile ("keep.txt").existsAsFile());
    EXPECT_FALSE (home.getChildFile ("Effect.vst").exists());
}

TEST_F (DiskImageTest, AnImageThatCannotBeReadGivesNoVolumeAndLeavesNothing)
{
    work.createDirectory();
    work.getChildFile ("empty.dmg").create();
    work.getChildFile ("text.dmg").replaceWithText ("hello");
    work.getChildFile ("noise.dmg").replaceWithData (randomBytes (100000).getData(), 100000);
    work.getChildFile ("folder.dmg").createDirectory();

    // An archive of another kind, even one that holds a folder named like a volume.
    {
        juce::ZipFile::Builder zip;
        const auto inside = work.getChildFile ("inside.txt");
        inside.replaceWithText ("payload");
        zip.addFile (inside, 0, "ABCD/inside.txt");
        juce::FileOutputStream out (work.getChildFile ("zip.dmg"));
        zip.writeToStream (out, nullptr);
    }

    const auto notAnImage = PackageFixture::build (work.getChildFile ("fault"), "ABCD", 3, sourceTable(), items(),
                                                   PackageFault::notADiskImage);
    ASSERT_TRUE (notAnImage.existsAsFile());

    // Each says why in words.
    const auto unreadable = [] (const juce::File& image)
    { return "7-Zip could not read " + image.getFullPathName() + " (exit status 2)."; };

    const std::pair<juce::File, juce::String> cases[] = {
        { work.getChildFile ("missing.dmg"),
          "Could not open " + work.getChildFile ("missing.dmg").getFullPathName() + ": No such file or directory." },
        { work.getChildFile ("empty.dmg"), unreadable (work.getChildFile ("empty.dmg")) },
        { work.getChildFile ("text.dmg"), unreadable (work.getChildFile ("text.dmg")) },
        { work.getChildFile ("noise.dmg"), unreadable (work.getChildFile ("noise.dmg")) },
        { work.getChildFile ("folder.dmg"),
          "Could not open " + work.getChildFile ("folder.dmg").getFullPathName() + ": not a regular file." },
        { work.getChildFile ("zip.dmg"),
          work.getChildFile ("zip.dmg").getFullPathName() + " is not a disk image (7-Zip reads it as \"zip\")." },
        { notAnImage, unreadable (notAnImage) },
    };

    for (auto& [image, cause] : cases)
    {
        juce::String why;
        EXPECT_EQ (DiskImage::mount (image, &why), juce::File()) << image.getFileName();
        EXPECT_EQ (why, cause) << image.getFileName();
        EXPECT_EQ (SystemFolders::get().volumesFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"),
                   0);
    }
}

TEST_F (DiskImageTest, AWronglyNamedVolumeAppearsUnderItsOwnName)
{
    const auto package = PackageFixture::build (work, "ABCD", 4, sourceTable(), items(), PackageFault::wrongVolumeName);
    const auto volume = DiskImage::mount (package);
    EXPECT_TRUE (volume.isDirectory());
    EXPECT_NE (volume, DiskImage::mountPointFor ("ABCD"));
    EXPECT_FALSE (DiskImage::mountPointFor ("ABCD").exists());
}

TEST_F (DiskImageTest, DetachRemovesOnlyTheVolumeNeverWhatItsLinksPointAt)
{
    const auto outside = root.getFolder().getChildFile ("outside");
    PackageFixture::writeSource (outside, { { "keep/file", "keep" } });
    chmod (outside.getChildFile ("keep").getFullPathName().toRawUTF8(), 0500);

    auto table = sourceTable();
    table.push_back ({ "Synth.vst3/out", "", false, outside.getChildFile ("keep").getFullPathName() });
    table.push_back ({ "Synth.vst3/locked/inner", "x" });
    const auto package = PackageFixture::build (work, "ABCD", 5, table, items());
    chmod (work.getChildFile ("source/Synth.vst3/locked").getFullPathName().toRawUTF8(), 0500);
    ASSERT_TRUE (package.existsAsFile());

    const auto volume = DiskImage::mount (package);
    ASSERT_TRUE (volume.getChildFile ("Synth.vst3/out").isSymbolicLink());

    DiskImage::detach (volume);
    EXPECT_FALSE (volume.exists());
    EXPECT_EQ (outside.getChildFile ("keep/file").loadFileAsString(), "keep");

    // Paths outside the volumes folder are never removed.
    DiskImage::detach (outside);
    EXPECT_TRUE (outside.getChildFile ("keep/file").existsAsFile());
    chmod (outside.getChildFile ("keep").getFullPathName().toRawUTF8(), 0700);
    chmod (work.getChildFile ("source/Synth.vst3/locked").getFullPathName().toRawUTF8(), 0700);
}

TEST_F (DiskImageTest, LeftoversOfAnAbruptEndAreRemoved)
{
    const auto volumes = SystemFolders::get().volumesFolder;
    const auto outside = root.getFolder().getChildFile ("outside");
    PackageFixture::writeSource (volumes, { { "ABCD/Synth.vst3/file", "x" },
                                            { ".unpacking/EFGH/half", "y" },
                                            { "ABCD/link", "", false, outside.getFullPathName() } });
    PackageFixture::writeSource (outside, { { "file", "keep" } });
    chmod (volumes.getChildFile ("ABCD/Synth.vst3").getFullPathName().toRawUTF8(), 0500);

    DiskImage::removeLeftovers();

    EXPECT_EQ (volumes.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_TRUE (outside.getChildFile ("file").existsAsFile());
}

TEST_F (DiskImageTest, AVolumesFolderThatIsALinkIsNeverEmptiedThroughIt)
{
    const auto volumes = SystemFolders::get().volumesFolder;
    const auto elsewhere = root.getFolder().getChildFile ("elsewhere");
    PackageFixture::writeSource (elsewhere, { { "ABCD/precious", "keep" }, { "top", "keep" } });
    volumes.deleteRecursively();
    volumes.getParentDirectory().createDirectory();
    ASSERT_TRUE (elsewhere.createSymbolicLink (volumes, true));

    DiskImage::removeLeftovers();
    DiskImage::detach (volumes.getChildFile ("ABCD"));

    EXPECT_TRUE (elsewhere.getChildFile ("ABCD/precious").existsAsFile());
    EXPECT_TRUE (elsewhere.getChildFile ("top").existsAsFile());
    EXPECT_TRUE (volumes.isSymbolicLink());
}

TEST_F (DiskImageTest, PathsWithShellCharactersWork)
{
    const auto awkward = work.getChildFile ("a \"quoted\" $HOME `touch pwned` 'x' ; rm");
    const juce::String itemName = "It's $ `odd` \"name\".vst";
    const auto package = PackageFixture::build (awkward, "ABCD", 6, { { itemName + "/bin", "odd", true } },
                                                { { true, itemName, "OSXVST" } });
    ASSERT_TRUE (package.existsAsFile());

    const auto volume = DiskImage::mount (package);
    ASSERT_TRUE (volume.isDirectory());
    EXPECT_EQ (volume.getChildFile (itemName + "/bin").loadFileAsString(), "odd");
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_TRUE (DiskImage::mountCommand (package).commandLine.contains ("\"" + package.getFullPathName() + "\""));
}

//==============================================================================
// An image is whatever its maker made it, and 7-Zip parses it: as root, a fault in 7-Zip would
// be root's. It runs as an identity nobody else has, writes only into its own folder, leaves no
// process behind, and the image it read is as it was.
TEST_F (DiskImageTest, TheUnpackerRunsAsAnIdentityOfItsOwnConfinedToItsFolderAndLeavesNothingRunning)
{
    ASSERT_EQ (::geteuid(), 0u) << "only root can give the unpacker an identity of its own";

    // The world-writable folder shows the confinement, root's folder the identity.
    const auto shared = root.getFolder().getChildFile ("shared");
    const auto rootsOwn = root.getFolder().getChildFile ("roots-own");
    shared.createDirectory();
    rootsOwn.createDirectory();
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);

    // A stand-in 7-Zip that notes who runs it, tries to write elsewhere, leaves a process
    // behind and then does the real work.
    const auto tools = root.getFolder().getChildFile ("tools");
    const auto realTool = juce::File ("/usr/bin/7zz");
    tools.createDirectory();
    const auto standIn = tools.getChildFile ("7zz");
    standIn.replaceWithText ("#!/bin/sh\n"
                             "echo \"$1 $(id -u) $(id -G)\" >> .unpacker-record\n"
                             "touch '"
                                 + shared.getFullPathName() + "/escaped' '" + rootsOwn.getFullPathName()
                                 + "/escaped' 2> /dev/null\n"
                                   "sleep 300 &\n"
                                   "exec "
                                 + realTool.getFullPathName() + " \"$@\"\n",
                             false, false, "\n");
    ASSERT_TRUE (standIn.setExecutePermission (true));
    const auto savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (tools.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);

    PackageFixture::writeSource (work.getChildFile ("iso"), { { "Effect.vst/bin", "effect", true } });
    const auto rootsImage = work.getChildFile ("effect.iso");
    ASSERT_TRUE (PackageBuilder::buildHybridImage (work.getChildFile ("iso"), {}, "EFGH", rootsImage).wasOk());

    // Root's own image is lent to the unpacker's group while it runs; a user's is copied.
    const auto usersImage = work.getChildFile ("users.iso");
    ASSERT_TRUE (rootsImage.copyFileTo (usersImage));
    ASSERT_EQ (::chown (usersImage.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    for (auto& image : { rootsImage, usersImage })
    {
        SCOPED_TRACE (image.getFileName().toStdString());
        ASSERT_EQ (::chmod (image.getFullPathName().toRawUTF8(), 0600), 0);
        struct stat before = {}, after = {};
        ::stat (image.getFullPathName().toRawUTF8(), &before);

        juce::String why;
        const auto volume = DiskImage::mount (image, &why);
        ::stat (image.getFullPathName().toRawUTF8(), &after);
        ASSERT_EQ (volume, DiskImage::mountPointFor ("EFGH")) << why;
        EXPECT_EQ (volume.getChildFile ("Effect.vst/bin").loadFileAsString(), "effect");

        // Listed and unpacked (side by side, in either order) by one identity of the unused block,
        // with no group but its own.
        auto runs = juce::StringArray::fromLines (volume.getChildFile (".unpacker-record").loadFileAsString().trim());
        runs.sort (false);
        ASSERT_EQ (runs.size(), 2) << runs.joinIntoString ("|");
        const auto identity = runs[0].fromFirstOccurrenceOf (" ", false, false);
        const auto uid = (uid_t) identity.upToFirstOccurrenceOf (" ", false, false).getIntValue();
        EXPECT_TRUE (runs[0].startsWith ("l ") && runs[1] == "x " + identity) << runs.joinIntoString ("|");
        EXPECT_TRUE (uid >= 65000 && uid < 65100) << uid;
        EXPECT_EQ (identity, juce::String (uid) + " " + juce::String (uid));

        EXPECT_FALSE (rootsOwn.getChildFile ("escaped").exists());
        if (UserProcess::writeConfinementVersion() > 0)
        {
            EXPECT_FALSE (shared.getChildFile ("escaped").exists());
        }

        EXPECT_FALSE (UserProcess::isUsedByAnyProcess (uid)) << "a process of the unpacker outlived it";
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (after.st_uid, before.st_uid);
        EXPECT_EQ (after.st_gid, before.st_gid);

        DiskImage::detach (volume);
        EXPECT_EQ (SystemFolders::get().volumesFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"),
                   0);
    }

    ::setenv ("PATH", savedPath.toRawUTF8(), 1);
}

// The manager's folders may be closed to everyone but root (a data folder of mode 0700, a
// system root below /root): the unpacker, which runs as an identity of its own, is handed its
// image and its folder as open handles and takes no path through them.
TEST_F (DiskImageTest, TheUnpackerNeedsNoWayThroughTheManagersFolders)
{
    ASSERT_EQ (::geteuid(), 0u) << "only root can give the unpacker an identity of its own";

    const auto package = PackageFixture::build (work, "ABCD", 57, sourceTable(), items());
    ASSERT_EQ (::chmod (root.getFolder().getFullPathName().toRawUTF8(), 0700), 0);

    juce::String why;
    const auto volume = DiskImage::mount (package, &why);
    ASSERT_EQ (volume, DiskImage::mountPointFor ("ABCD")) << why;
    EXPECT_EQ (describeTree (volume.getChildFile ("Synth.vst3")),
               describeTree (work.getChildFile ("source/Synth.vst3")));
    DiskImage::detach (volume);
}

// The unpacking runs beside the listing, before the listing has shown that the image fits. An
// image that unpacks to far more than itself meanwhile (here a stand-in 7-Zip that writes while
// the listing runs, and fails after 320 MB) is ended at its share of the free space and unpacked
// again once the listing allows it.
TEST_F (DiskImageTest, AnUnpackingBesideTheListingIsEndedAtItsShareOfTheDiskAndBegunAgain)
{
    ASSERT_EQ (::geteuid(), 0u) << "the stand-in tells the listing apart by the unpacker's own id";

    const auto tools = root.getFolder().getChildFile ("tools");
    tools.createDirectory();
    const auto standIn = tools.getChildFile ("7zz");

    // Its standard error is already /dev/null, which it may not open: it writes only in its folder.
    standIn.replaceWithText ("#!/bin/sh\n"
                             "listing_runs() {\n"
                             "  for p in /proc/[0-9]*; do\n"
                             "    [ \"$(stat -c %u \"$p\")\" = \"$(id -u)\" ] || continue\n"
                             "    case \"$(tr '\\0' ' ' < \"$p/cmdline\")\" in *'/7zz l '*) return 0 ;; esac\n"
                             "  done\n"
                             "  return 1\n"
                             "}\n"
                             "if [ \"$1\" = l ]; then sleep 2; exec /usr/bin/7zz \"$@\"; fi\n"
                             "sleep 0.5\n"
                             "if listing_runs; then\n"
                             "  for i in $(seq 40); do head -c 8388608 /dev/zero > .junk$i; done\n"
                             "  exit 2\n"
                             "fi\n"
                             "exec /usr/bin/7zz \"$@\"\n",
                             false, false, "\n");
    ASSERT_TRUE (standIn.setExecutePermission (true));
    const auto savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (tools.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);

    const auto package = PackageFixture::build (work, "ABCD", 57, sourceTable(), items());
    juce::String why;
    const auto volume = DiskImage::mount (package, &why);
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);

    ASSERT_EQ (volume, DiskImage::mountPointFor ("ABCD")) << why;
    EXPECT_EQ (describeTree (volume.getChildFile ("Synth.vst3")),
               describeTree (work.getChildFile ("source/Synth.vst3")));
    EXPECT_EQ (SystemFolders::get().volumesFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    DiskImage::detach (volume);
}

// Any local user may bind the abstract name by which managers hold an unpacker id, and leave its
// queue full so that a connect would wait for ever. The probe never waits: such an id is
// passed over and the image is unpacked under another.
TEST_F (DiskImageTest, AUsersSocketWithAFullQueueOnAnUnpackerIdNeitherStallsNorStopsTheUnpack)
{
    ASSERT_EQ (::geteuid(), 0u) << "only root can give the unpacker an identity of its own";

    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const auto squatter = ::fork();
    ASSERT_GE (squatter, 0);

    if (squatter == 0)
    {
        // The first id no manager holds now, bound by an unprivileged user with its queue full.
        if (::setresgid (65534, 65534, 65534) != 0 || ::setresuid (65534, 65534, 65534) != 0)
            ::_exit (1);

        for (uid_t id = 65000; id < 65100; ++id)
        {
            const auto name = "MistFold-unpacker-" + std::to_string (id);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy (address.sun_path + 1, name.data(), name.size());
            const int listener = ::socket (AF_UNIX, SOCK_STREAM, 0);

            if (::bind (listener, (const sockaddr*) &address, sizeof (address)) != 0 || ::listen (listener, 0) != 0)
            {
                ::close (listener);
                continue;
            }

            while (::connect (::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0), (const sockaddr*) &address,
                              sizeof (address))
                   == 0)
            {
            }

            [[maybe_unused]] auto told = ::write (ready[1], &id, sizeof (id));
            ::pause();
        }

        ::_exit (1);
    }

    ::close (ready[1]);
    uid_t squatted = 0;
    ASSERT_EQ (::read (ready[0], &squatted, sizeof (squatted)), (ssize_t) sizeof (squatted));
    ::close (ready[0]);

    const auto package = PackageFixture::build (work, "ABCD", 3, { { "Effect.vst/bin", "effect", true } },
                                                { { true, "Effect.vst", "OSXVST" } });
    auto unpacked = std::async (std::launch::async, [&package] { return DiskImage::mount (package); });
    const bool ended = unpacked.wait_for (std::chrono::seconds (60)) == std::future_status::ready;

    // Ending the squatter frees a probe that waits, so that a failing run still ends.
    ::kill (squatter, SIGKILL);
    ::waitpid (squatter, nullptr, 0);
    EXPECT_TRUE (ended) << "the unpack waited on the socket of id " << squatted;
    const auto volume = unpacked.get();
    EXPECT_EQ (volume.getChildFile ("Effect.vst/bin").loadFileAsString(), "effect");
    DiskImage::detach (volume);
}
