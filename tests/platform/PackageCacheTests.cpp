/*
 * Checks that PackageCache's scan lists the disk images under a packages folder with their sizes,
 * and that remove deletes what a listing names. Files are filled with zeros to chosen sizes, and
 * listings are compared as sorted relative paths. Only regular .dmg files, of either case, inside
 * the folder may be listed and removed. Links, fifos and folders named like images stay, as do
 * files outside the folder, and a forged listing reached through a foreign link removes nothing. A
 * scan must poll its stop callback and mark a stopped listing incomplete.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PackageCache.h"
#include "tests/FileTree.h"
#include "tests/TemporaryRoot.h"

namespace
{
juce::File write (const juce::File& f, int bytes)
{
    f.getParentDirectory().createDirectory();
    // The true argument zero-fills the block, so the file holds exactly the given number of bytes.
    juce::MemoryBlock data ((size_t) bytes, true);
    f.replaceWithData (data.getData(), data.getSize());
    return f;
}

juce::StringArray pathsOf (const PackageCache::Listing& listing)
{
    juce::StringArray paths;
    for (auto& p : listing.packages)
        paths.add (p.relativePath);
    // false asks for a case-sensitive sort, the same order the expected arrays use.
    paths.sort (false);
    return paths;
}
} // namespace

/** Only regular disk images inside the folder are found and removed; links, pipes and folders
    named like packages lead nowhere, also when the folder is the user's and this is root. */
TEST (PackageCacheTest, FindsAndRemovesOnlyRegularImagesInsideTheFolder)
{
    TemporaryRoot root;
    auto packages = root.getFolder().getChildFile ("packages");
    auto outside = root.getFolder().getChildFile ("outside");
    write (outside.getChildFile ("Other.dmg"), 10);
    write (outside.getChildFile ("deep/Deep.dmg"), 10);

    write (packages.getChildFile ("A-r1.dmg"), 100);
    write (packages.getChildFile ("sub/B-r2.DMG"), 20);
    write (packages.getChildFile ("folder.dmg/C-r3.dmg"), 3);
    write (packages.getChildFile ("notes.txt"), 1000);
    ASSERT_TRUE (outside.getChildFile ("Other.dmg").createSymbolicLink (packages.getChildFile ("Link.dmg"), true));
    ASSERT_TRUE (outside.createSymbolicLink (packages.getChildFile ("linked"), true));
    ASSERT_EQ (::mkfifo (packages.getChildFile ("Pipe.dmg").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (::symlink ("/dev/zero", packages.getChildFile ("Zero.dmg").getFullPathName().toRawUTF8()), 0);

    auto listing = PackageCache::scan (packages);
    EXPECT_TRUE (listing.complete);
    EXPECT_EQ (pathsOf (listing), juce::StringArray ({ "A-r1.dmg", "folder.dmg/C-r3.dmg", "sub/B-r2.DMG" }));
    // 100 + 20 + 3 = 123; Other.dmg is reached only through a link and notes.txt is not an image,
    // so neither counts.
    EXPECT_EQ (listing.totalBytes, 123);

    const auto outsideBefore = listTree (outside);
    // All three listed images go; folder.dmg and sub remain as folders.
    EXPECT_EQ (PackageCache::remove (listing), 3);
    juce::StringArray left { "folder.dmg", "Link.dmg", "linked", "notes.txt", "Pipe.dmg", "sub", "Zero.dmg" };
    left.sort (false);
    EXPECT_EQ (listTree (packages), left);
    EXPECT_EQ (listTree (outside), outsideBefore);

    // The packages folder itself may not be reached through a link of another user's.
    auto linkedFolder = root.getFolder().getChildFile ("linked-packages");
    ASSERT_TRUE (outside.createSymbolicLink (linkedFolder, true));
    // Gives the link an owner other than the test's user, a change only root can make.
    ASSERT_EQ (::lchown (linkedFolder.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    EXPECT_TRUE (PackageCache::scan (linkedFolder).packages.empty());
    listing.folder = linkedFolder;
    // A forged listing names a file in outside reached through the foreign link; remove must
    // delete nothing.
    listing.packages = { { "Other.dmg", 10 } };
    EXPECT_EQ (PackageCache::remove (listing), 0);
    EXPECT_EQ (listTree (outside), outsideBefore);
}

TEST (PackageCacheTest, AScanStopsWhenAskedAndSaysItIsIncomplete)
{
    TemporaryRoot root;
    auto packages = root.getFolder().getChildFile ("packages");

    for (int i = 0; i < 50; ++i)
        write (packages.getChildFile ("p" + juce::String (i) + ".dmg"), 1);

    int asked = 0;
    // The callback first answers true on its eleventh call, so scan stops after being asked 11
    // times with at most 10 packages listed.
    auto listing = PackageCache::scan (packages, [&asked] { return ++asked > 10; });
    EXPECT_FALSE (listing.complete);
    EXPECT_LE (listing.packages.size(), 10u);
    EXPECT_EQ (asked, 11);
}
