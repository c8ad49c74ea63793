#include <gtest/gtest.h>

#include "installer/PathSafety.h"
#include "tests/TemporaryRoot.h"

TEST (PathSafety, PlainPaths)
{
    struct Case
    {
        const char* path;
        bool relative, absolute;
    };

    const Case cases[] = {
        { "Plug.vst3", true, false },
        { "Sub/Plug.vst3", true, false },
        { " ", true, false },
        { "a b/$(touch x)`id`;\"'\\", true, false },
        { "", false, false },
        { "..", false, false },
        { "Sub/../../etc", false, false },
        { "./Plug", false, false },
        { "Sub//Plug", false, false },
        { "/usr/lib/vst", false, true },
        { "/usr/lib/vst/", false, true },
        { "/usr/lib/../etc", false, false },
        { "/", false, true },
        { "usr/lib", true, false },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (PathSafety::isPlainRelativePath (c.path), c.relative) << c.path;
        EXPECT_EQ (PathSafety::isPlainAbsolutePath (c.path), c.absolute) << c.path;
    }
}

TEST (PathSafety, StrictlyInsideAlsoAfterFollowingLinks)
{
    TemporaryRoot root;
    auto base = root.getFolder().getChildFile ("vst");
    auto outside = root.getFolder().getChildFile ("outside");
    base.getChildFile ("Sub").createDirectory();
    outside.createDirectory();
    outside.createSymbolicLink (base.getChildFile ("LinkOut"), true);
    base.getChildFile ("Sub").createSymbolicLink (base.getChildFile ("LinkIn"), true);
    outside.getChildFile ("victim").createSymbolicLink (base.getChildFile ("Plug.so"), true);

    // The base itself may be reached through a link.
    auto linkedBase = root.getFolder().getChildFile ("linked-vst");
    base.createSymbolicLink (linkedBase, true);

    struct Case
    {
        juce::File item, folder;
        bool inside;
    };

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

    for (auto& c : cases)
        EXPECT_EQ (PathSafety::liesStrictlyInside (c.item, c.folder), c.inside) << c.item.getFullPathName();

    EXPECT_TRUE (PathSafety::isPresent (base.getChildFile ("LinkOut")));
    outside.deleteRecursively();
    EXPECT_TRUE (PathSafety::isPresent (base.getChildFile ("LinkOut"))); // dangling, still there
    EXPECT_FALSE (PathSafety::isPresent (base.getChildFile ("Nothing")));
}
