/*
 * Publishes release packages into a served folder: each publish builds a new tree under trees/ and
 * points the relative symbolic link current at it. ReleaseFolder holds the release lines (code,
 * channel, revision and package), the packages with their MD5SUMS, and the change logs, and its
 * options() turns these into publisher Options with a service folder and base address. The tests
 * check a tree's contents and permissions, how a new tree keeps packages the previous one
 * announced, and how old trees are pruned. They also check that each refused input leaves both the
 * served link and the trees folder unchanged, and that the command-line tool returns the expected
 * exit codes.
 */
#include <gtest/gtest.h>

#include "tests/FileTree.h"
#include "tests/ReleaseFolder.h"
#include "tests/TemporaryRoot.h"

#include <functional>
#include <sys/stat.h>

namespace
{
const juce::String baseUrl = "https://service.mistfold.example";
// A change log as the publisher accepts it: revision, date and operating-system lines, then one
// entry. Later cases add lines that it must refuse.
const juce::String changeLog = "- revision: 57\n- date: 2025-03-01\n- operating system: LINUX\nfix the crash\n";
} // namespace

class ServicePublisherTest : public ::testing::Test
{
protected:
    // Two VPLR channels and a released MFM revision; write() puts them on disk before any test
    // publishes.
    void SetUp() override
    {
        release.add ("VPLR", "released", 57);
        release.add ("VPLR", "beta", 58);
        release.add ("MFM", "released", 401);
        release.addChangeLog ("VPLR", changeLog);
        release.write();
    }

    juce::Result publish() { return ServicePublisher::publish (release.options (service, baseUrl)); }

    juce::File current() const { return service.getChildFile ("current"); }
    // The served tree's folder name; tests compare it to tell whether a publish switched trees.
    juce::String servedTreeName() const { return current().getLinkedTarget().getFileName(); }

    static juce::String md5 (const juce::File& file) { return juce::MD5 (file).toHexString(); }

    static int mode (const juce::File& file)
    {
        struct stat info;
        // lstat does not follow a link, so this reads the entry's own mode. Masking with 07777
        // keeps the permission, setuid, setgid and sticky bits, and a failed lstat yields -1.
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    /** Publishes once more a second later, so that the new tree gets a name of its own. */
    juce::Result publishLater()
    {
        juce::Thread::sleep (1000);
        return publish();
    }

    TemporaryRoot root;
    ReleaseFolder release { root.getFolder().getChildFile ("release") };
    juce::File service = root.getFolder().getChildFile ("service");
};

TEST_F (ServicePublisherTest, ATreeHoldsAnAnswerPerCodeTheChangeLogsAndThePackagesBehindOneLink)
{
    ASSERT_TRUE (publish().wasOk()) << publish().getErrorMessage();

    const auto tree = current().getLinkedTarget();
    ASSERT_TRUE (current().isSymbolicLink());
    EXPECT_EQ (tree.getParentDirectory(), service.getChildFile ("trees"));
    // The link text is relative, trees/<name>, so the service folder can be moved without breaking
    // it.
    EXPECT_EQ (current().getNativeLinkedTarget(), "trees/" + tree.getFileName())
        << "a relative link moves with the folder";

    const auto deb = "mistfold-license-manager_2.0.401_amd64.deb";
    const auto packages = release.packages;
    // The answer file for a code is named LINUX-<code>, with -BETA added for the beta channel. It
    // holds one line: revision, 0, the package's MD5 and its address under files/, for example 57
    // 0 <md5> <base>/files/VPLR-package-r57.dmg.
    EXPECT_EQ (tree.getChildFile ("revisions/LINUX-VPLR").loadFileAsString(),
               "57 0 " + md5 (packages.getChildFile ("VPLR-package-r57.dmg")) + " " + baseUrl
                   + "/files/VPLR-package-r57.dmg");
    EXPECT_EQ (tree.getChildFile ("revisions/LINUX-VPLR-BETA").loadFileAsString(),
               "58 0 " + md5 (packages.getChildFile ("VPLR-package-r58.dmg")) + " " + baseUrl
                   + "/files/VPLR-package-r58.dmg");
    // The MFM manager ships as a .deb, named by its own file name rather than the
    // code-package-revision pattern.
    EXPECT_EQ (tree.getChildFile ("revisions/LINUX-MFM").loadFileAsString(),
               "401 0 " + md5 (packages.getChildFile (deb)) + " " + baseUrl + "/files/" + deb);
    EXPECT_EQ (tree.getChildFile ("changelogs/VPLR.txt").loadFileAsString(), changeLog);

    // Each package in the tree must match the released file byte for byte.
    for (auto name : { "VPLR-package-r57.dmg", "VPLR-package-r58.dmg", deb })
        EXPECT_EQ (tree.getChildFile ("files").getChildFile (name).loadFileAsString(),
                   packages.getChildFile (name).loadFileAsString());

    // Whatever the publisher's umask, the web server's own account reads everything.
    ::umask (077);
    // Publishing under umask 077 would normally yield owner-only files, yet every entry must still
    // come out 0755 for folders and 0644 for files. The umask is then set back to 022 so that
    // later tests do not inherit 077.
    ASSERT_TRUE (publishLater().wasOk());
    ::umask (022);

    for (auto& path : listTree (current().getLinkedTarget()))
    {
        const auto file = current().getLinkedTarget().getChildFile (path);
        EXPECT_EQ (mode (file), file.isDirectory() ? 0755 : 0644) << path;
    }
}

TEST_F (ServicePublisherTest, ANewTreeTakesOverAndKeepsWhatTheTreeBeforeAnnouncedOnce)
{
    ASSERT_TRUE (publish().wasOk());
    const auto first = servedTreeName();

    // r59 replaces the beta r58; a client that asked a moment ago may still fetch r58.
    release.lines.removeString ("VPLR beta 58 VPLR-package-r58.dmg");
    release.add ("VPLR", "beta", 59);
    release.write();
    ASSERT_TRUE (publishLater().wasOk());
    const auto second = current().getLinkedTarget();
    EXPECT_NE (second.getFileName(), first);
    EXPECT_TRUE (second.getChildFile ("revisions/LINUX-VPLR-BETA").loadFileAsString().startsWith ("59 0 "));
    // The second tree keeps the r58 package that the first tree announced, even though its own
    // release listing no longer mentions r58.
    EXPECT_TRUE (second.getChildFile ("files/VPLR-package-r58.dmg").existsAsFile());
    EXPECT_FALSE (second.getChildFile ("release.txt").loadFileAsString().contains ("r58"));

    // One tree later it is gone; with two trees kept, the oldest tree goes too.
    auto options = release.options (service, baseUrl);
    // treesKept limits how many trees stay under trees/ after a publish.
    options.treesKept = 2;
    juce::Thread::sleep (1000);
    ASSERT_TRUE (ServicePublisher::publish (options).wasOk());
    const auto third = current().getLinkedTarget();
    // The second tree kept r58 only because the first announced it, so the third tree, whose
    // predecessor did not announce it, drops it.
    EXPECT_FALSE (third.getChildFile ("files/VPLR-package-r58.dmg").exists());
    EXPECT_TRUE (third.getChildFile ("files/VPLR-package-r59.dmg").existsAsFile());
    // Only the second and third trees remain: the entries of both plus 2 for the two tree folders
    // themselves.
    EXPECT_EQ (listTree (service.getChildFile ("trees")).size(),
               listTree (third).size() + listTree (second).size() + 2);
    EXPECT_FALSE (service.getChildFile ("trees").getChildFile (first).exists());

    // A served tree removed by hand leaves a link to nothing, which the next tree mends.
    third.deleteRecursively();
    juce::Thread::sleep (1000);
    ASSERT_TRUE (publish().wasOk());
    EXPECT_TRUE (current().getLinkedTarget().getChildFile ("files/VPLR-package-r59.dmg").existsAsFile());
}

TEST_F (ServicePublisherTest, WhatItRefusesLeavesTheServedTreeAsItWas)
{
    // A package is checked as it is copied into the first tree, and again when a later tree
    // takes the copy the tree before it had (in the table below).
    const auto package = release.packages.getChildFile ("VPLR-package-r58.dmg");
    package.appendText ("tampered");
    const auto first = publish();
    EXPECT_TRUE (first.getErrorMessage().contains ("The digest of " + package.getFullPathName() + " does not match"))
        << first.getErrorMessage();
    // The refused first publish leaves only the lock file and the trees folder, with no current
    // link.
    EXPECT_EQ (listTree (service), juce::StringArray ({ ".publish-lock", "trees" }));

    // Rewriting the release folder restores the package, so this publish succeeds and gives the
    // cases below a served tree to protect.
    release.write();
    ASSERT_TRUE (publish().wasOk());

    const struct
    {
        const char* what;
        std::function<void (ReleaseFolder&, ServicePublisher::Options&)> spoil;
        // A fragment that the error message must contain.
        const char* said;
    } cases[] = {
        { "a missing package", [] (auto& r, auto&) { r.packages.getChildFile ("VPLR-package-r58.dmg").deleteFile(); },
          "the package VPLR-package-r58.dmg is missing" },
        { "a package changed after its digest was recorded",
          [] (auto& r, auto&) { r.packages.getChildFile ("VPLR-package-r58.dmg").appendText ("tampered"); },
          "The digest of" },
        { "a package without a recorded digest",
          [] (auto& r, auto&) { r.packages.getChildFile ("MD5SUMS").replaceWithText (""); },
          "MD5SUMS has no digest of" },
        { "a lower-case code", [] (auto& r, auto&) { r.lines.set (0, "vplr released 57 VPLR-package-r57.dmg"); },
          "has characters outside A-Z, 0-9 and -" },
        { "a code with a slash", [] (auto& r, auto&) { r.lines.set (0, "VP/LR released 57 VPLR-package-r57.dmg"); },
          "has characters outside A-Z, 0-9 and -" },
        { "a code with a dot", [] (auto& r, auto&) { r.lines.set (0, "VP.LR released 57 VPLR-package-r57.dmg"); },
          "has characters outside A-Z, 0-9 and -" },
        { "a channel of its own", [] (auto& r, auto&) { r.lines.set (1, "VPLR nightly 58 VPLR-package-r58.dmg"); },
          "the channel is" },
        { "revision 0", [] (auto& r, auto&) { r.lines.set (0, "VPLR released 0 VPLR-package-r57.dmg"); },
          "the revision is a whole number" },
        { "another revision's package",
          [] (auto& r, auto&) { r.lines.set (0, "VPLR released 57 VPLR-package-r58.dmg"); },
          "the package of VPLR at revision 57 is VPLR-package-r57.dmg" },
        { "a code announced twice", [] (auto& r, auto&) { r.lines.add ("VPLR released 58 VPLR-package-r58.dmg"); },
          "LINUX-VPLR is announced twice" },
        { "a beta of the manager",
          [] (auto& r, auto&) { r.lines.set (2, "MFM beta 401 mistfold-license-manager_2.0.401_amd64.deb"); },
          "the manager asks for its released revision only" },
        { "a change-log line the manager would skip",
          [] (auto& r, auto&) { r.addChangeLog ("VPLR", changeLog + "fixed: the other crash\n"); }, "is neither a" },
        { "a change-log entry before any revision",
          [] (auto& r, auto&) { r.addChangeLog ("VPLR", "new a feature\n" + changeLog); }, "is an entry before any" },
        { "a change log that is not UTF-8",
          [] (auto& r, auto&) { r.changeLogs.getChildFile ("VPLR.txt").appendData ("fix caf\xe9\n", 9); },
          "is not UTF-8 text" },
        { "an address that is not https", [] (auto&, auto& o) { o.baseUrl = "http://service.mistfold.example"; },
          "is no https:// address" },
        { "a published package with other content",
          [] (auto& r, auto&)
          {
              // Publishes revision 57 again with different content. The line that add appends is
              // removed so the release lines stay the same, and the digests are rewritten to match
              // the new bytes, so only the earlier publication can reveal the change.
              r.add ("VPLR", "released", 57, juce::MemoryBlock ("rebuilt", 7));
              r.lines.remove (r.lines.size() - 1);
              r.writeDigests();
          },
          "was published before with other content" },
    };

    // Recorded once; every refused case below must leave both of these as they are.
    const auto served = servedTreeName();
    const auto trees = listTree (service.getChildFile ("trees"));

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case works on a fresh copy, deleted first so that no earlier spoil carries over.
        ReleaseFolder spoilt (root.getFolder().getChildFile ("spoilt"));
        spoilt.folder.deleteRecursively();
        release.folder.copyDirectoryTo (spoilt.folder);
        // The lines are held in memory, so they are copied separately from the files on disk.
        spoilt.lines = release.lines;
        spoilt.write();

        auto options = spoilt.options (service, baseUrl);
        c.spoil (spoilt, options);
        // The release file is written after the spoil, so any changed lines reach the publisher.
        spoilt.writeReleaseFile();

        const auto result = ServicePublisher::publish (options);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.said)) << result.getErrorMessage();
        EXPECT_EQ (servedTreeName(), served);
        EXPECT_EQ (listTree (service.getChildFile ("trees")), trees);
    }

    // A folder where the link belongs is never replaced.
    const auto elsewhere = root.getFolder().getChildFile ("elsewhere");
    // Moving the whole service folder away means the next publish starts from a folder that holds
    // only a directory named current.
    ASSERT_TRUE (service.moveFileTo (elsewhere));
    service.getChildFile ("current").createDirectory();
    const auto result = publish();
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("is not a link")) << result.getErrorMessage();
    EXPECT_TRUE (service.getChildFile ("current").isDirectory());
    // No trees folder means the refusal came before anything was written.
    EXPECT_FALSE (service.getChildFile ("trees").exists());
}

TEST_F (ServicePublisherTest, TheCommandPublishesOrSaysWhyNot)
{
    auto run = [this] (const juce::StringArray& extra, juce::String& output)
    {
        juce::ChildProcess tool;
        juce::StringArray args { MFM_PACKAGE_EXECUTABLE };
        args.addArray (extra);

        if (! tool.start (args))
            return -1;

        output = tool.readAllProcessOutput();
        // -1 marks a start or wait failure, so it cannot be confused with the tool's own codes 0,
        // 1 and 2.
        return tool.waitForProcessToFinish (30000) ? (int) tool.getExitCode() : -1;
    };

    const juce::StringArray publishArgs { "publish",
                                          "--service-folder",
                                          service.getFullPathName(),
                                          "--base-url",
                                          baseUrl + "/",
                                          "--release",
                                          release.releaseFile.getFullPathName(),
                                          "--packages",
                                          release.packages.getFullPathName(),
                                          "--changelogs",
                                          release.changeLogs.getFullPathName() };
    juce::String output;

    EXPECT_EQ (run ({ "--help" }, output), 0);
    EXPECT_TRUE (output.contains ("mfm-package publish --service-folder FOLDER")) << output;

    EXPECT_EQ (run (publishArgs, output), 0) << output;
    EXPECT_TRUE (output.contains ("Published " + service.getChildFile ("trees").getFullPathName())) << output;
    EXPECT_TRUE (current()
                     .getLinkedTarget()
                     .getChildFile ("revisions/LINUX-VPLR")
                     .loadFileAsString()
                     .endsWith (baseUrl + "/files/VPLR-package-r57.dmg"));

    const auto served = servedTreeName();
    release.packages.getChildFile ("VPLR-package-r57.dmg").deleteFile();
    // A refused publish exits with 1, explains why, and leaves the served tree unchanged.
    EXPECT_EQ (run (publishArgs, output), 1);
    EXPECT_TRUE (output.contains ("Nothing was published: ")) << output;
    EXPECT_EQ (servedTreeName(), served);

    // Missing arguments give exit code 2 and the usage text.
    EXPECT_EQ (run ({ "publish", "--base-url", baseUrl }, output), 2);
    EXPECT_TRUE (output.contains ("usage:")) << output;
}
