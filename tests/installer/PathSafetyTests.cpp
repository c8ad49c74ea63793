/*
 * Checks PathSafety's path rules on sample inputs and on a temporary tree of real folders and
 * symbolic links. Relative paths are folded part by part, with "." and ".." resolved, and are
 * rejected when they climb out or start at "/". Names the file system cannot hold get a non-empty
 * reason. Containment is judged after links are resolved, both on each call and through a
 * RealPaths object that remembers what it resolved. A dangling link still counts as present.
 */
#include <gtest/gtest.h>

#include "installer/PathSafety.h"
#include "tests/TemporaryRoot.h"

TEST (PathSafety, RelativePathsKeepTheirPlaceUnlessTheyLeaveTheirFolder)
{
    struct Case
    {
        juce::String path;
        juce::String normalised; // empty: leaves its folder
    };

    // An empty result is kept only for "leaves its folder", because "" and "Sub/.." both fold to
    // ".". For example, "Sub/../../etc" goes Sub, back to ".", then one step above it, so it
    // yields "".
    const Case cases[] = {
        { "Plug.vst3", "Plug.vst3" },
        { "Sub/Plug.vst3", "Sub/Plug.vst3" },
        { " ", " " },
        { "a b/$(touch x)`id`;\"'\\", "a b/$(touch x)`id`;\"'\\" },
        { "MistFold/", "MistFold" }, // a trailing "/" is an empty part, harmless
        { "Sub//Plug", "Sub/Plug" },
        { "./Plug", "Plug" },
        { "Sub/../Plug", "Plug" },
        { "", "." },
        { ".", "." },
        { "Sub/..", "." },
        { "..", "" },
        { "../vst3/Plug", "" },
        { "Sub/../../etc", "" },
        { "/usr/lib", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (PathSafety::normaliseRelativePath (c.path), c.normalised) << c.path;
}

TEST (PathSafety, NamesThisFileSystemCannotHoldAreNamedAsSuch)
{
    // This is 256 one-byte characters, one over the 255 that are accepted just below.
    const juce::String longPart = juce::String::repeatedString ("x", 256);

    EXPECT_EQ (PathSafety::whyPathIsUnusable ("Sub/Plug.so"), "");
    EXPECT_EQ (PathSafety::whyPathIsUnusable (juce::String::repeatedString ("x", 255)), "");
    EXPECT_NE (PathSafety::whyPathIsUnusable ("Plug\n.so"), "");
    EXPECT_NE (PathSafety::whyPathIsUnusable ("Plug\r.so"), "");
    EXPECT_NE (PathSafety::whyPathIsUnusable ("Sub/" + longPart), "");
    // Each part is only 8 bytes, so what this exercises is the 5400-byte whole (600 × 9).
    EXPECT_NE (PathSafety::whyPathIsUnusable (juce::String::repeatedString ("abcdefgh/", 600)), "");

    // 128 two-byte letters are 256 bytes: one more than a name may have.
    EXPECT_NE (PathSafety::whyPathIsUnusable (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 128)),
               "");
}

TEST (PathSafety, PlainAbsolutePaths)
{
    for (auto* path : { "/usr/lib/vst", "/usr/lib/vst/", "/" })
        EXPECT_TRUE (PathSafety::isPlainAbsolutePath (path)) << path;

    // These are refused because of a "." or ".." part, because they are relative, or because they
    // are empty. A trailing "/" alone, as accepted above, does not make a path unplain.
    for (auto* path : { "/usr/lib/../etc", "usr/lib", "", "/usr/./lib" })
        EXPECT_FALSE (PathSafety::isPlainAbsolutePath (path)) << path;
}

TEST (PathSafety, StrictlyInsideAlsoAfterFollowingLinks)
{
    TemporaryRoot root;
    auto base = root.getFolder().getChildFile ("vst");
    auto outside = root.getFolder().getChildFile ("outside");
    base.getChildFile ("Sub").createDirectory();
    outside.createDirectory();
    // The link LinkOut, inside base, points to outside.
    outside.createSymbolicLink (base.getChildFile ("LinkOut"), true);
    // The link LinkIn, inside base, points to base/Sub.
    base.getChildFile ("Sub").createSymbolicLink (base.getChildFile ("LinkIn"), true);
    // base/Plug.so is a link whose target, outside/victim, does not exist.
    outside.getChildFile ("victim").createSymbolicLink (base.getChildFile ("Plug.so"), true);

    // The base itself may be reached through a link.
    auto linkedBase = root.getFolder().getChildFile ("linked-vst");
    base.createSymbolicLink (linkedBase, true);

    struct Case
    {
        juce::File item, folder;
        bool inside;
    };

    // "vst-other" shares the text "vst" with base but is a sibling, so containment must be judged
    // by whole path parts. Missing folders below a real one are still judged by the part that
    // exists, as LinkOut/Missing shows.
    const Case cases[] = {
        { base.getChildFile ("Plug.vst3"), base, true },
        { base.getChildFile ("Sub/Missing/Deeper/Plug"), base, true },
        { base.getChildFile ("LinkIn/Plug"), base, true },
        { base.getChildFile ("Plug.so"), base, true }, // the link itself lies inside
        { linkedBase.getChildFile ("Sub/Plug"), linkedBase, true },
        { base, base, false },
        { base.getParentDirectory(), base, false },
        { outside.getChildFile ("Plug"), base, false },
        { base.getChildFile ("LinkOut/Plug"), base, false },
        { base.getChildFile ("LinkOut/Missing/Plug"), base, false },
        { root.getFolder().getChildFile ("vst-other/Plug"), base, false },
    };

    // Judged alone and, as an install judges its many items, with the folders remembered: asked
    // twice, so that the second answer comes from what the first resolved.
    PathSafety::RealPaths remembered;

    // In the second round, `remembered` answers from folders it already resolved in the first
    // round, and must agree with the fresh answers.
    for (int round = 0; round < 2; ++round)
    {
        for (auto& c : cases)
        {
            EXPECT_EQ (PathSafety::liesStrictlyInside (c.item, c.folder), c.inside) << c.item.getFullPathName();
            EXPECT_EQ (remembered.liesStrictlyInside (c.item, c.folder), c.inside) << c.item.getFullPathName();
            // The remembered real path must equal the one resolved from scratch.
            EXPECT_EQ (remembered.ofItem (c.item), PathSafety::realPath (c.item)) << c.item.getFullPathName();
        }
    }

    EXPECT_TRUE (PathSafety::isPresent (base.getChildFile ("LinkOut")));
    outside.deleteRecursively();
    // With its target deleted, LinkOut dangles, yet it still counts as present.
    EXPECT_TRUE (PathSafety::isPresent (base.getChildFile ("LinkOut"))); // dangling, still there
    EXPECT_FALSE (PathSafety::isPresent (base.getChildFile ("Nothing")));
}
