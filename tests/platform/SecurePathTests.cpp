/*
 * Checks that a folder path is accepted only when nothing but root could have changed the way to
 * it, on a layout built under a temporary root. Helpers make folders and links with exact modes
 * and owners. One test runs a table of paths through problemWith and open and demands the same
 * reason from both. The other has open make missing folders, and make none below a refused one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SecurePath.h"
#include "tests/TemporaryRoot.h"

namespace
{
// Any uid but 0 will do; it owns the folders and links that must be refused.
constexpr uid_t someUser = 65534;

// chmod and chown run after the folder is made, so the mode is exact whatever the umask and owner
// gets both user and group; a failure is recorded without stopping the test.
juce::File folder (const juce::File& f, mode_t mode = 0755, uid_t owner = 0)
{
    f.createDirectory();
    EXPECT_EQ (::chmod (f.getFullPathName().toRawUTF8(), mode), 0);
    EXPECT_EQ (::chown (f.getFullPathName().toRawUTF8(), owner, owner), 0);
    return f;
}

// The target text is stored as given, so a relative target is resolved from the link's own folder;
// lchown hands over the link itself, not what it leads to.
juce::File link (const juce::File& place, const juce::String& target, uid_t owner = 0)
{
    place.getParentDirectory().createDirectory();
    EXPECT_EQ (::symlink (target.toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (::lchown (place.getFullPathName().toRawUTF8(), owner, owner), 0);
    return place;
}
} // namespace

/** The administrator's folders count only when nobody but root can have changed the way to
    them: every folder from the layout's root down is root's and closed to others, and a link on
    the way is root's and leads along the same rule. */
class SecurePathTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ (::geteuid(), 0u) << "folders of another user need root"; }

    TemporaryRoot root;
    // Declared after root so the folder is read only once the temporary root exists.
    const juce::File r = root.getFolder();
};

TEST_F (SecurePathTest, EveryFolderAndLinkOnTheWayIsRootsAndClosedToOthers)
{
    const auto vst3 = folder (r.getChildFile ("usr/local/lib/vst3"));
    const auto srv = folder (r.getChildFile ("srv/vst3"));
    const auto userHome = folder (r.getChildFile ("home/user"), 0755, someUser);
    folder (userHome.getChildFile ("plugins"), 0755, someUser);
    // Mode 01777 is writable by all with the sticky bit, and 0775 below lets the group write; both
    // must be refused even though the vst3 folders inside are root's.
    const auto shared = folder (r.getChildFile ("shared"), 01777);
    folder (shared.getChildFile ("vst3"));
    const auto group = folder (r.getChildFile ("group"), 0775);
    folder (group.getChildFile ("vst3"));
    r.getChildFile ("usr/local/lib/vst3/file.txt").replaceWithText ("not a folder");
    const auto lib = r.getChildFile ("usr/local/lib");

    struct Case
    {
        const char* name;
        juce::File folder;
        juce::String problem; // empty: accepted; else the start of the reason
    };

    // Links are made while the array is built, so all exist before any check. The relative link
    // sits in usr/local/lib, so three ".." steps reach the temporary root and then srv/vst3.
    const Case cases[] = {
        { "root's own folders", vst3, {} },
        { "a missing rest below them", vst3.getChildFile ("MistFold/Effects"), {} },
        { "root's link", link (lib.getChildFile ("admin-vst3"), srv.getFullPathName()), {} },
        { "root's relative link", link (lib.getChildFile ("relative"), "../../../srv/vst3"), {} },
        { "root's link to a link of root's",
          link (lib.getChildFile ("twice"), lib.getFullPathName() + "/relative"),
          {} },
        { "a folder of a user's", userHome.getChildFile ("plugins"), userHome.getFullPathName() + " belongs to user" },
        { "a user's link to root's folder",
          link (userHome.getChildFile ("myvst3"), srv.getFullPathName(), someUser).getChildFile ("sub"),
          userHome.getFullPathName() + " belongs to user" },
        { "a user's link in root's folder", link (lib.getChildFile ("users"), srv.getFullPathName(), someUser),
          lib.getFullPathName() + "/users is a link of user" },
        { "root's link to a user's folder",
          link (lib.getChildFile ("to-home"), userHome.getChildFile ("plugins").getFullPathName()),
          userHome.getFullPathName() + " belongs to user" },
        { "a world-writable sticky folder", shared.getChildFile ("vst3"),
          shared.getFullPathName() + " may be changed by other users" },
        { "a folder its group may write", group.getChildFile ("vst3/x"),
          group.getFullPathName() + " may be changed by other users" },
        { "a file on the way", vst3.getChildFile ("file.txt/sub"),
          vst3.getFullPathName() + "/file.txt is not a folder" },
        { "a loop of links", link (r.getChildFile ("loop"), r.getChildFile ("loop").getFullPathName()),
          "it passes through too many links" },
        { "a relative path", juce::File(), " is not an absolute path" },
    };

    for (auto& c : cases)
    {
        const auto problem = SecurePath::problemWith (c.folder);

        // A reason starting with a space is matched at the end instead, because its start holds a
        // varying path, as for juce::File(), whose full path is empty.
        if (c.problem.isEmpty())
            EXPECT_EQ (problem, "") << c.name;
        else
            EXPECT_TRUE (problem.startsWith (c.problem)
                         || (c.problem.startsWithChar (' ') && problem.endsWith (c.problem)))
                << c.name << ": " << problem;

        // What is opened is what was checked.
        const auto opened = SecurePath::open (c.folder, false);
        EXPECT_EQ (opened.problem, problem) << c.name;

        // Missing folders such as MistFold/Effects are skipped, since open was told not to create
        // them.
        if (c.problem.isEmpty() && c.folder.isDirectory())
        {
            struct stat viaHandle, viaPath;
            ASSERT_TRUE (opened.folder.isValid()) << c.name;
            // stat follows links, so in a link case the handle must be the folder the link ends
            // at, compared by inode.
            ASSERT_EQ (::fstat (opened.folder.getDescriptor(), &viaHandle), 0);
            ASSERT_EQ (::stat (c.folder.getFullPathName().toRawUTF8(), &viaPath), 0);
            EXPECT_EQ (viaHandle.st_ino, viaPath.st_ino) << c.name;
        }
    }

    // A folder outside the layout's root is judged from "/": /tmp is open to all.
    EXPECT_TRUE (SecurePath::problemWith (juce::File ("/tmp/anything")).startsWith ("/tmp may be changed"));
}

TEST_F (SecurePathTest, MissingFoldersAreMadeAlongTheRuleAndNothingBeyondARefusal)
{
    // Under umask 077 a plain mkdir would give 0700, so the 0755 checked below shows open sets the
    // mode itself; the old mask is restored at once.
    const auto previousMask = ::umask (077);
    const auto made = r.getChildFile ("usr/local/lib/vst3/MistFold");
    auto outcome = SecurePath::open (made, true);
    ::umask (previousMask);

    ASSERT_EQ (outcome.problem, "");
    ASSERT_TRUE (outcome.folder.isValid());

    // Readable by every user's host, whatever the umask; root's and closed to others.
    for (auto f = made; f != r; f = f.getParentDirectory())
    {
        struct stat info;
        // lstat examines each level itself, from the new folder up to, but not including, r.
        ASSERT_EQ (::lstat (f.getFullPathName().toRawUTF8(), &info), 0) << f.getFullPathName();
        // Masking with 07777 keeps the setuid, setgid and sticky bits, so these must be clear too.
        EXPECT_EQ (info.st_mode & 07777, 0755u) << f.getFullPathName();
        EXPECT_EQ (info.st_uid, 0u) << f.getFullPathName();
    }

    // Below a folder that others may change, nothing is made.
    const auto shared = folder (r.getChildFile ("shared"), 01777);
    outcome = SecurePath::open (shared.getChildFile ("vst3/MistFold"), true);
    EXPECT_FALSE (outcome.folder.isValid());
    EXPECT_TRUE (outcome.problem.startsWith (shared.getFullPathName())) << outcome.problem;
    // The refusal comes before anything is created, so not even the first missing level exists.
    EXPECT_FALSE (shared.getChildFile ("vst3").exists());
}
