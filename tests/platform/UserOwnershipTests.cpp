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

TEST_F (UserOwnershipTest, OnlyFoldersCreatedInsideTheHomeAreHandedOver)
{
    auto outside = root.getFolder().getChildFile ("outside");
    outside.createDirectory();
    ASSERT_TRUE (outside.createSymbolicLink (home.getChildFile ("linked"), true));

    ASSERT_TRUE (UserOwnership::createUserFolder (home.getChildFile (".local/share/MistFold/packages")));
    ASSERT_TRUE (UserOwnership::createUserFolder (root.getFolder().getChildFile ("srv/cache/packages")));
    ASSERT_TRUE (UserOwnership::createUserFolder (home.getChildFile ("linked/new/packages")));

    for (auto* path : { ".local", ".local/share", ".local/share/MistFold", ".local/share/MistFold/packages" })
        EXPECT_EQ (ownerOf (home.getChildFile (path)), (uid_t) someUser) << path;

    // System folders and folders that a link in the home leads to stay root's.
    for (auto* path : { "srv", "srv/cache", "srv/cache/packages", "outside/new", "outside/new/packages" })
        EXPECT_EQ (ownerOf (root.getFolder().getChildFile (path)), (uid_t) 0) << path;
}

TEST_F (UserOwnershipTest, ADownloadIsHandedOverOnlyInsideTheHomeAndNeverThroughALink)
{
    auto precious = file ("etc/precious", "keep", 0644);
    auto downloads = home.getChildFile ("downloads");
    downloads.createDirectory();
    auto done = downloads.getChildFile ("done.dmg");
    done.replaceWithText ("image");
    ASSERT_TRUE (precious.createSymbolicLink (downloads.getChildFile ("planted.dmg"), true));
    auto elsewhere = file ("srv/cache/other.dmg", "image", 0644);
    ASSERT_TRUE (elsewhere.getParentDirectory().createSymbolicLink (home.getChildFile ("linked"), true));

    auto handOver = [] (const juce::File& folder, const char* name)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        UserOwnership::handToInvokingUser (fd, folder, name);
        ::close (fd);
    };

    handOver (downloads, "done.dmg");
    handOver (downloads, "planted.dmg");
    handOver (home.getChildFile ("linked"), "other.dmg");
    handOver (elsewhere.getParentDirectory(), "other.dmg");

    EXPECT_EQ (ownerOf (done), (uid_t) someUser);
    // The link itself may become the user's; what it leads to, and a folder outside the home
    // (also when a link in the home leads there), stay root's.
    EXPECT_EQ (ownerOf (precious), (uid_t) 0);
    EXPECT_EQ (ownerOf (elsewhere), (uid_t) 0);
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

        if (fd >= 0)
        {
            EXPECT_EQ (contentOf (fd), c.content);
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
