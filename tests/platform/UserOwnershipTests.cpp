#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UserOwnership.h"
#include "tests/FileTree.h"
#include "tests/TemporaryRoot.h"

namespace
{
constexpr int someUser = 65534;

uid_t ownerOf (const juce::File& item)
{
    struct stat info;
    return ::lstat (item.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_uid : (uid_t) -1;
}

juce::String contentOf (int fd)
{
    char buffer[64] = {};
    auto n = ::read (fd, buffer, sizeof (buffer) - 1);
    ::close (fd);
    return n > 0 ? juce::String (buffer, (size_t) n) : juce::String();
}
} // namespace

/** Root working for a user who came through pkexec: the user's files become theirs, files the
    user hands over are read with the user's rights, and no link of theirs redirects a write. */
class UserOwnershipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act for another user";

        home.createDirectory();
        ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), someUser, someUser), 0);
        ::setenv ("PKEXEC_UID", juce::String (someUser).toRawUTF8(), 1);
    }

    void TearDown() override { ::unsetenv ("PKEXEC_UID"); }

    juce::File file (const juce::String& path, const juce::String& content, mode_t mode)
    {
        auto f = root.getFolder().getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
        ::chmod (f.getFullPathName().toRawUTF8(), mode);
        return f;
    }

    TemporaryRoot root;
    juce::File home = root.folders().homeFolder;
};

TEST_F (UserOwnershipTest, InTheHomeTheUserCreatesFoldersElsewhereTheProcessDoes)
{
    auto outside = root.getFolder().getChildFile ("outside");
    outside.createDirectory();
    ASSERT_TRUE (outside.createSymbolicLink (home.getChildFile ("linked"), true));

    ASSERT_TRUE (UserOwnership::createUserFolder (home.getChildFile (".local/share/MistFold/packages")));
    ASSERT_TRUE (UserOwnership::createUserFolder (root.getFolder().getChildFile ("srv/cache/packages")));

    for (auto* path : { ".local", ".local/share", ".local/share/MistFold", ".local/share/MistFold/packages" })
        EXPECT_EQ (ownerOf (home.getChildFile (path)), (uid_t) someUser) << path;

    for (auto* path : { "srv", "srv/cache", "srv/cache/packages" })
        EXPECT_EQ (ownerOf (root.getFolder().getChildFile (path)), (uid_t) 0) << path;

    // A link in the home leads only where the user may write: not into root's folder.
    EXPECT_FALSE (UserOwnership::createUserFolder (home.getChildFile ("linked/new/packages")));
    EXPECT_EQ (listTree (outside), juce::StringArray());
}

// The rights are the user's file-system ids and groups, on a thread that ends with the work:
// the calling thread, and every other, keeps root's ids and groups.
TEST_F (UserOwnershipTest, TheUsersRightsHoldForTheWorkAloneAndIncludeTheUsersGroups)
{
    auto groupFile = file ("shared/group-readable", "for the group", 0640);
    ASSERT_EQ (::chown (groupFile.getFullPathName().toRawUTF8(), 0, someUser), 0);
    auto secret = file ("shared/secret", "root only", 0600);

    std::vector<gid_t> groupsBefore ((size_t)::getgroups (0, nullptr));
    groupsBefore.resize ((size_t)::getgroups ((int) groupsBefore.size(), groupsBefore.data()));

    juce::String readAsUser;
    bool secretOpened = true;

    EXPECT_TRUE (UserOwnership::withUsersRights (
        [&]
        {
            readAsUser = contentOf (::open (groupFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
            const int fd = ::open (secret.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            secretOpened = fd >= 0;
            contentOf (fd);
            home.getChildFile ("made-by-the-work").create();
            return true;
        }));

    EXPECT_EQ (readAsUser, "for the group");
    EXPECT_FALSE (secretOpened);
    EXPECT_EQ (ownerOf (home.getChildFile ("made-by-the-work")), (uid_t) someUser);

    std::vector<gid_t> groupsAfter ((size_t)::getgroups (0, nullptr));
    groupsAfter.resize ((size_t)::getgroups ((int) groupsAfter.size(), groupsAfter.data()));
    EXPECT_EQ (groupsAfter, groupsBefore);
    EXPECT_EQ (contentOf (::open (secret.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC)), "root only");
    root.getFolder().getChildFile ("made-by-root").create();
    EXPECT_EQ (ownerOf (root.getFolder().getChildFile ("made-by-root")), (uid_t) 0);
}

TEST_F (UserOwnershipTest, FilesTheUserHandsOverAreReadWithTheUsersRights)
{
    auto secret = file ("secret.txt", "root only", 0600);
    auto open = file ("home/song.txt", "anyone", 0644);
    auto fifo = home.getChildFile ("pipe.dmg");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0666), 0);
    ASSERT_TRUE (secret.createSymbolicLink (home.getChildFile ("song.dmg"), true));

    struct Case
    {
        juce::File source;
        const char* content; // nullptr: refused
    };

    const Case cases[] = {
        { open, "anyone" },
        { secret, nullptr },
        { home.getChildFile ("song.dmg"), nullptr }, // the user's link to root's file
        { fifo, nullptr },
        { home, nullptr },
        { home.getChildFile ("missing.dmg"), nullptr },
    };

    for (auto& c : cases)
    {
        const int fd = UserOwnership::openToReadAsInvokingUser (c.source);
        EXPECT_EQ (fd >= 0, c.content != nullptr) << c.source.getFullPathName();

        // A file read that should have been refused shows what it gave away.
        if (fd >= 0)
        {
            EXPECT_EQ (contentOf (fd), c.content != nullptr ? c.content : "(refused)");
        }
    }

    // This thread has its own rights back, and root without pkexec reads what root may.
    ::unsetenv ("PKEXEC_UID");
    EXPECT_EQ (contentOf (UserOwnership::openToReadAsInvokingUser (secret)), "root only");
}

TEST_F (UserOwnershipTest, AReplacedUserFileBelongsToTheUserAndNoLinkIsFollowed)
{
    auto precious = file ("etc/precious", "keep", 0644);
    auto write = [] (const juce::String& text)
    { return [text] (int fd) { return ::write (fd, text.toRawUTF8(), (size_t) text.length()) == text.length(); }; };

    // A link planted at the target's place is replaced, not written through.
    auto settings = home.getChildFile ("settings");
    ASSERT_TRUE (precious.createSymbolicLink (settings, true));
    ASSERT_TRUE (UserOwnership::replaceUserFile (settings, write ("mine")));
    EXPECT_FALSE (settings.isSymbolicLink());
    EXPECT_EQ (settings.loadFileAsString(), "mine");
    EXPECT_EQ (ownerOf (settings), (uid_t) someUser);
    EXPECT_EQ (precious.loadFileAsString(), "keep");

    // A folder that is a link, or another user's folder, is not written into.
    ASSERT_TRUE (precious.getParentDirectory().createSymbolicLink (home.getChildFile ("config"), true));
    EXPECT_FALSE (UserOwnership::replaceUserFile (home.getChildFile ("config/precious"), write ("evil")));
    auto other = root.getFolder().getChildFile ("other");
    other.createDirectory();
    ASSERT_EQ (::chown (other.getFullPathName().toRawUTF8(), 4242, 4242), 0);
    EXPECT_FALSE (UserOwnership::replaceUserFile (other.getChildFile ("x.dmg"), write ("evil")));

    // A failed write leaves the old file and nothing else.
    EXPECT_FALSE (UserOwnership::replaceUserFile (settings, [] (int) { return false; }));
    EXPECT_EQ (settings.loadFileAsString(), "mine");
    EXPECT_EQ (precious.loadFileAsString(), "keep");
    EXPECT_EQ (listTree (home), juce::StringArray ({ "config", "settings" }));
    EXPECT_EQ (listTree (other), juce::StringArray());
}
