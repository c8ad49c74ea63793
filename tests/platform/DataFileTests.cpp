/*
 * Reads each entry of a temporary folder through DataFile::read under different Rules, checking
 * that each case succeeds exactly when expected and carries an error text only on failure. The
 * folder holds a plain file, a group-writable file, links to the plain file and to /dev/zero, a
 * named pipe and a directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DataFile.h"
#include "tests/TemporaryRoot.h"

namespace
{
void makeLink (const juce::String& target, const juce::File& link)
{
    ASSERT_EQ (::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}
} // namespace

/** Only regular files are data: links, devices, pipes and folders are refused, none of them
    ever blocks the reader, and the limits hold on the real size. */
TEST (DataFileTest, ReadsOnlyWhatTheRulesAllow)
{
    TemporaryRoot root;
    auto folder = root.getFolder();
    auto plain = folder.getChildFile ("plain.txt");
    plain.replaceWithText ("<Files/>");
    ::chmod (plain.getFullPathName().toRawUTF8(), 0644);

    auto shared = folder.getChildFile ("shared.txt");
    shared.replaceWithText ("x");
    ::chmod (shared.getFullPathName().toRawUTF8(), 0664);

    makeLink (plain.getFullPathName(), folder.getChildFile ("link.txt"));
    makeLink ("/dev/zero", folder.getChildFile ("zero.txt"));
    // Opening a named pipe that has no writer would block, so refusing it also shows the reader
    // never waits on one.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.txt").getFullPathName().toRawUTF8(), 0600), 0);
    folder.getChildFile ("folder.txt").createDirectory();

    // The effective user id, so the case naming it as owner passes and the case naming me + 1
    // fails.
    const int me = (int) ::geteuid();

    struct Case
    {
        const char* name;
        DataFile::Rules rules;
        bool readable;
    };

    // "<Files/>" is eight bytes, so a first field of 7 refuses plain.txt and 8 admits it. The link
    // to /dev/zero stays refused even with the rules that admit link.txt.
    const Case cases[] = {
        { "plain.txt", {}, true },
        { "link.txt", {}, false },
        { "link.txt", { 1 << 20, true }, true },
        { "zero.txt", { 1 << 20, true }, false },
        { "pipe.txt", {}, false },
        { "folder.txt", {}, false },
        { "missing.txt", {}, false },
        { "plain.txt", { 7 }, false },
        { "plain.txt", { 8 }, true },
        { "plain.txt", { 1 << 20, false, me }, true },
        { "plain.txt", { 1 << 20, false, me + 1 }, false },
        { "shared.txt", { 1 << 20, false, -1, true }, false },
        { "shared.txt", {}, true },
    };

    for (auto& c : cases)
    {
        auto contents = DataFile::read (folder.getChildFile (c.name), c.rules);
        EXPECT_EQ (contents.ok, c.readable) << c.name << ": " << contents.error;
        EXPECT_EQ (contents.error.isEmpty(), c.readable) << c.name;
    }

    EXPECT_EQ (DataFile::read (plain, {}).asText(), "<Files/>");
}
