// Package downloads from the stand-in service over real HTTPS.

#include <juce_cryptography/juce_cryptography.h>

#include "core/AppLogger.h"
#include "installer/InstallRecord.h"
#include "installer/InstallTransaction.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDownload.h"
#include "service/RevisionQuery.h"
#include "service/ServiceRequest.h"
#include "settings/SettingsStore.h"
#include "tests/ServiceFixture.h"
#include "tests/TimingMargin.h"
#include "tests/engine/EngineFixture.h"
#include "tests/installer/InstallerFixture.h"

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Item index passed to every download, query and install in these tests.
constexpr int vplr = 0;
// The first two lines of a checksum message: a fixed sentence, then "from file:" followed by the
// downloaded file's digest. A third line, "from php:", carries the announced checksum.
const juce::String checksumFailure = "Download failed! checksum did not match.\nfrom file:";

// The same seed gives the same bytes on every run, so the package and its MD5 are the same each
// time.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}
} // namespace

// Each test starts with revision 57 of item vplr announced by the service and its package served
// from /files/. announced holds what the query returned.
class PackageDownloadTest : public ServiceFixture, protected EngineHarness
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();

        // Leaves the rest undone when the service part was skipped or failed fatally, because
        // nothing could be served.
        if (IsSkipped() || HasFatalFailure())
            return;

        engine->setOnline (true);
        // The package is served under this name, and the revision answer for LINUX-VPLR at 57
        // points to it.
        addFile ("VPLR-package-r57.dmg", package);
        addRevision ("LINUX-VPLR", 57, "VPLR-package-r57.dmg");
        announced = queryRevision (*engine, vplr, Channel::released);
    }

    juce::String download (const juce::String& url, const juce::String& checksum, juce::String& message)
    {
        // Always asks for revision 57, and collects each progress fraction in the order it is
        // reported.
        return downloadPackage (*engine, vplr, url, 57, checksum, message,
                                [this] (float fraction) { fractions.push_back (fraction); });
    }

    juce::File target() const { return packagesFolder().getChildFile ("VPLR-package-r57.dmg"); }
    // The hidden file that a download writes into before it becomes target().
    juce::File partial() const { return packagesFolder().getChildFile (partialFileName (vplr, 57)); }

    juce::MemoryBlock contentOf (const juce::File& file) const
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** Leaves the first bytes of the package in the hidden file, as a broken download would. */
    void keepPartial (size_t size)
    {
        packagesFolder().createDirectory();
        // Only the first size bytes of the real package, so a continued download can complete it
        // correctly.
        partial().replaceWithData (package.getData(), size);
    }

    /** Everything in the packages folder, hidden files included. */
    juce::StringArray packagesFolderContent() const
    {
        juce::StringArray names;

        for (auto& f : packagesFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (f.getRelativePathFrom (packagesFolder()));

        return names;
    }

    // 3 × 1024 × 1024 + 17 = 3,145,745 bytes, the length that appears in the 206 message below.
    const juce::MemoryBlock package = randomBytes (3 * 1024 * 1024 + 17, 57);
    RevisionInfo announced;
    // Tests that download twice clear this, so the checks see only the latest download.
    std::vector<float> fractions;
};

TEST_F (PackageDownloadTest, StreamsThePackageIntoThePackagesFolder)
{
    // The announcement must carry the lower-case MD5 of the served package, or the
    // case-insensitivity check below proves nothing.
    ASSERT_EQ (announced.checksum, juce::MD5 (package).toHexString());

    // Plain http is fetched over https, and the checksum is compared in any letter case.
    juce::String message = "earlier text";
    // An upper-case scheme and an upper-case checksum test both case rules in one download.
    auto url = announced.downloadUrl.replace ("https://", "HTTP://");
    auto path = download (url, announced.checksum.toUpperCase(), message);

    EXPECT_EQ (path, target().getFullPathName());
    // A successful download leaves message as it was.
    EXPECT_EQ (message, "earlier text");

    juce::MemoryBlock stored;
    target().loadFileAsData (stored);
    EXPECT_TRUE (stored == package);
    // Only the final file remains; the hidden partial file has been renamed or removed.
    EXPECT_EQ (packagesFolderContent(), juce::StringArray ({ "VPLR-package-r57.dmg" }));

    // Progress grows while the body arrives and reaches the whole.
    ASSERT_GE (fractions.size(), 3u);
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_FLOAT_EQ (fractions.back(), 1.0f);
    // The body is fetched exactly once.
    EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), 1);

    // The overlay hears the bytes as they come, of the whole size, and the end of the download.
    auto transfers = listener.transfersFor (JobKind::install);
    ASSERT_GE (transfers.size(), 3u);
    // The last report marks the end of the transfer; the one before it carries the final byte
    // counts.
    EXPECT_FALSE (transfers.back().isRunning());
    const auto& last = transfers[transfers.size() - 2];
    EXPECT_EQ (last.received, (juce::int64) package.getSize());
    EXPECT_EQ (last.total, (juce::int64) package.getSize());
}

TEST_F (PackageDownloadTest, PresentPackageIsReusedOnlyWhenItMatches)
{
    struct Case
    {
        const char* name;
        bool damaged;
        bool checksumAnnounced;
        bool fetched;
    };

    // fetched follows from the other two: a file is fetched again only when it is damaged and
    // there is a checksum to detect that.
    const Case cases[] = {
        { "intact", false, true, false },
        { "damaged", true, true, true },
        { "damaged, nothing to compare with", true, false, false },
    };

    for (auto& c : cases)
    {
        service->resetRequestLog();
        packagesFolder().createDirectory();

        if (c.damaged)
            target().replaceWithText ("a half-written image");
        else
            target().replaceWithData (package.getData(), package.getSize());

        juce::String message;
        // With an empty checksum there is nothing to compare, so a file that is present is kept as
        // it is.
        auto path =
            download (announced.downloadUrl, c.checksumAnnounced ? announced.checksum : juce::String(), message);

        EXPECT_EQ (path, target().getFullPathName()) << c.name;
        EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), c.fetched ? 1 : 0) << c.name;

        juce::MemoryBlock stored;
        target().loadFileAsData (stored);
        // The stored file matches the package unless it was damaged and not fetched; for the three
        // cases that is true, true, false.
        EXPECT_EQ (stored == package, ! c.damaged || c.fetched) << c.name;
        // Removed, so the next case starts from the file it writes itself.
        target().deleteFile();
    }
}

TEST_F (PackageDownloadTest, EachFailedDownloadSaysWhyAndKeepsOnlyWhatCanBeContinued)
{
    using Fault = StandInService::Fault;

    // A trickle or a stall is given up on after a second here, not after the real window.
    const ServiceRequest::ScopedDownloadLimits quick ({ 5000, 0, 1024, 1000 });
    // Hex MD5 of the package, used in the revision answer of the other service and in the expected
    // checksum text.
    const auto packageDigest = juce::MD5 (package).toHexString();
    const auto fileUrl = "/files/VPLR-package-r57.dmg";
    const auto port = juce::String (service->getPort());
    std::unique_ptr<StandInService> other;

    // Another service on its own certificate serves the package; the revision answer points there.
    auto servedWith = [&] (const char* certificate)
    {
        // The certificate name chooses a .pem pair in the trust folder, one with an untrusted
        // authority and one for another host. The revision answer is then pointed at that
        // service's URL.
        const auto folder = getTestTrustFolder();
        other = std::make_unique<StandInService> (
            catalogue, StandInService::Certificate { folder.getChildFile (juce::String (certificate) + ".pem"),
                                                     folder.getChildFile (juce::String (certificate) + "-key.pem") });
        ASSERT_TRUE (other->start());
        // The answer is the revision, a 0, the checksum and the URL to fetch.
        service->setRevisionAnswer ("LINUX-VPLR", "57 0 " + packageDigest + " " + other->getBaseUrl() + fileUrl);
    };

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::String cause; // the line after the first; for a checksum mismatch, the first line
        bool keepsPartial = false;
    };

    // Causes are prefixes, because tails such as byte counts and TLS details vary. The 206 case
    // sends bytes 1572872-3145744 of 3145745 when the whole file was asked for.
    const Case cases[] = {
        { "a server that stops half way", [&] { service->setFault (Fault::cutHalfway, "/files/"); },
          "The connection broke off after ", true },
        { "a trickle", [&] { service->setFault (Fault::trickle, "/files/"); },
          "Timed out: less than 1 KB arrived in 1 second.", true },
        { "a stall", [&] { service->setFault (Fault::stall, "/files/"); },
          "Timed out: less than 1 KB arrived in 1 second." },
        { "no answer at all", [&] { service->setFault (Fault::noAnswer, "/files/"); },
          "The connection broke off after 0 KB (" },
        { "a 206 answer with other bytes", [&] { service->setFault (Fault::wrongPart, "/files/"); },
          "The server sent another part of the file (206, bytes 1572872-3145744/3145745) than the one asked for "
          "(the whole file)." },
        { "an HTML error page", [&] { service->setFault (Fault::htmlErrorPage, "/files/"); },
          "The server answered with HTTP status 500 Internal Server Error." },
        { "not found", [&] { service->setFault (Fault::notFound, "/files/"); },
          "The server answered with HTTP status 404 Not Found." },
        { "an empty answer", [&] { service->setFault (Fault::emptyBody, "/files/"); },
          "The server sent an empty file." },
        { "a redirect to http:", [&] { service->setRedirect (fileUrl, "http://127.0.0.1:" + port + fileUrl); },
          "The server redirected to http://127.0.0.1:" + port + fileUrl + "; only https: addresses are followed." },
        { "a redirect to file:", [&] { service->setRedirect (fileUrl, "file:///etc/passwd"); },
          "The server redirected to file:///etc/passwd; only https: addresses are followed." },
        { "an unknown authority", [&] { servedWith ("stranger"); },
          "TLS: the server's certificate is not from an authority this computer trusts (" },
        { "a certificate for another host", [&] { servedWith ("misnamed"); },
          "TLS: the server's certificate is not made out for 127.0.0.1 (" },
        // Complete answers with other content: both digests.
        { "4 MB of junk",
          [&]
          {
              service->setJunkBytes (4 << 20);
              service->setFault (Fault::junk, "/files/");
          },
          checksumFailure },
        { "a few bytes of garbage", [&] { service->setFault (Fault::garbage, "/files/"); }, checksumFailure },
        { "a wrong checksum", [&] { service->setFault (Fault::wrongChecksum, "/getRevision.php"); },
          checksumFailure + packageDigest + "\nfrom php:" },
    };

    for (auto& c : cases)
    {
        // Each arrangement changes the service before the download, and the block after the checks
        // undoes it.
        c.arrange();
        // Emptied caches make queryRevision ask the service again, so an arranged answer or
        // checksum fault takes effect.
        engine->getCaches() = {};
        auto info = queryRevision (*engine, vplr, Channel::released);
        juce::String message;
        auto path = download (info.downloadUrl, info.checksum, message);

        // Even when it fails, the download returns the target path; the file itself must not
        // exist.
        EXPECT_EQ (path, target().getFullPathName()) << c.name;
        EXPECT_FALSE (target().exists()) << c.name;

        // A checksum failure has three lines: the sentence, the file's digest and the announced
        // checksum. Only its start and end are compared, because for junk and garbage the file's
        // digest varies.
        if (c.cause.startsWith (checksumFailure))
        {
            EXPECT_TRUE (message.startsWith (c.cause)) << c.name << ": " << message;
            EXPECT_TRUE (message.endsWith ("\nfrom php:" + info.checksum)) << c.name << ": " << message;
            EXPECT_EQ (juce::StringArray::fromLines (message).size(), 3) << c.name << ": " << message;
        }
        else
        {
            // Every other failure has exactly two lines: the failing URL and its cause.
            const auto lines = juce::StringArray::fromLines (message);
            ASSERT_EQ (lines.size(), 2) << c.name << ": " << message;
            EXPECT_EQ (lines[0], "Download failed: " + info.downloadUrl) << c.name;
            EXPECT_TRUE (lines[1].startsWith (c.cause)) << c.name << ": " << lines[1];
        }

        // Only a broken download leaves its hidden file for the next attempt; a complete one
        // with the wrong content and nothing at all leave nothing.
        EXPECT_EQ (packagesFolderContent(),
                   c.keepsPartial ? juce::StringArray (partial().getFileName()) : juce::StringArray())
            << c.name;

        // Resets everything a case may have changed: the partial file, both fault routes, the
        // redirect, the revision answers and the second service.
        partial().deleteFile();
        service->setFault (Fault::none, "/files/");
        service->setFault (Fault::none, "/getRevision.php");
        service->setRedirect (fileUrl, {});
        service->clearRevisionAnswers();
        other.reset();
    }
}

TEST_F (PackageDownloadTest, AnInstallWithoutAPackageKeepsItsFirstLineAndSaysWhyThereAndInTheLog)
{
    using Fault = StandInService::Fault;
    const juce::String firstLine = InstallTransaction::noPackageText;
    const auto url = announced.downloadUrl;
    const auto logFile = SystemFolders::get().getLogFile();
    logFile.getParentDirectory().createDirectory();
    // Made current so that the install writes its lines into logFile.
    AppLogger log (logFile);
    log.makeCurrent();

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::String rest; // the lines after the first
    };

    // rest is every line after the first. In the wrong-checksum case, the php line carries the MD5
    // of the file name, which the fault announces in place of the package's checksum. The last
    // case records r57 as installed, so the announced 57 is not newer.
    const Case cases[] = {
        { "an HTML error page", [&] { service->setFault (Fault::htmlErrorPage, "/files/"); },
          "Download failed: " + url + "\nThe server answered with HTTP status 500 Internal Server Error." },
        { "a redirect to file:", [&] { service->setRedirect ("/files/VPLR-package-r57.dmg", "file:///etc/passwd"); },
          "Download failed: " + url
              + "\nThe server redirected to file:///etc/passwd; only https: addresses are followed." },
        { "a wrong checksum", [&] { service->setFault (Fault::wrongChecksum, "/getRevision.php"); },
          checksumFailure + juce::MD5 (package).toHexString()
              + "\nfrom php:" + juce::MD5 (juce::String ("VPLR-package-r57.dmg").toUTF8()).toHexString() },
        { "offline", [&] { engine->setOnline (false); }, "Not online: the service could not be reached." },
        { "nothing newer than the installed revision",
          [&] { InstallerFolders::writeRecord (machineInstallRecord (vplr), "57", {}); },
          "The service offers no revision newer than the installed r57." },
    };

    for (auto& c : cases)
    {
        c.arrange();
        // Fresh caches make each case query the service again.
        engine->getCaches() = {};
        // Emptied in place: the log keeps its file open.
        ASSERT_EQ (::truncate (logFile.getFullPathName().toRawUTF8(), 0), 0);

        // install returns the whole message: the fixed first line, a line break, then the rest.
        EXPECT_EQ (install (vplr), firstLine + "\n" + c.rest) << c.name;

        // The log's last line is the whole message, not "Download finished".
        const auto logged = juce::StringArray::fromLines (logFile.loadFileAsString().trimEnd());
        // In the log the message is one line with its line breaks turned into spaces, so the last
        // line must end with exactly that.
        EXPECT_TRUE (logged[logged.size() - 1].endsWith (firstLine + " " + c.rest.replace ("\n", " ")))
            << c.name << ": " << logged.joinIntoString ("\n");
        // "Download finished" may be logged only in the checksum case, where the body itself
        // arrived completely.
        EXPECT_FALSE (logged.contains ("Download finished", false) && ! c.rest.startsWith (checksumFailure)) << c.name;

        service->setFault (Fault::none, "/files/");
        service->setFault (Fault::none, "/getRevision.php");
        service->setRedirect ("/files/VPLR-package-r57.dmg", {});
        engine->setOnline (true);
        // Removes the record of an installed r57, so later cases see revisions as new again.
        machineInstallRecord (vplr).deleteFile();
    }
}

TEST_F (PackageDownloadTest, AFullDiskIsSaidWithItsFolderAndTheRoomNeeded)
{
    // The packages folder becomes a small file system in the test's private mount namespace (the
    // test wrapper makes one for every test, as root or in a user namespace).
    packagesFolder().createDirectory();
    const auto folder = packagesFolder().getFullPathName();
    // A 1 MiB tmpfs now covers the packages folder; mounting needs the privileges that the test
    // wrapper provides.
    ASSERT_EQ (::mount ("tmpfs", folder.toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755"), 0)
        << "a tmpfs could not be mounted: " << strerror (errno);

    juce::String message;
    // The package's 3,145,745 bytes are reported as 3 MB needed, and the 1 MiB tmpfs as 1 MB free.
    download (announced.downloadUrl, announced.checksum, message);

    // The announced length does not fit: nothing is written.
    EXPECT_EQ (message, "Download failed: " + announced.downloadUrl + "\nNo space left on device in " + folder
                            + ": 3 MB needed for the download, 1 MB free.");
    // The room is checked against the announced length before anything is written, so the folder
    // stays empty.
    EXPECT_EQ (packagesFolderContent(), juce::StringArray());

    // A write that fails says its error: here a file size limit of 1 MB for this process.
    ::umount2 (folder.toRawUTF8(), MNT_DETACH);
    struct rlimit before;
    ::getrlimit (RLIMIT_FSIZE, &before);
    // A soft limit of 1 MiB on file size, with the hard limit kept so the old limit can be
    // restored.
    const struct rlimit small
    {
        1 << 20, before.rlim_max
    };
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
    // process.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    message.clear();
    download (announced.downloadUrl, announced.checksum, message);

    ::setrlimit (RLIMIT_FSIZE, &before);
    std::signal (SIGXFSZ, previousHandler);

    // "File too large" is the system text for EFBIG; 1 MB of the 3 MB had been written when the
    // write failed.
    EXPECT_EQ (message, "Download failed: " + announced.downloadUrl + "\nCould not write " + partial().getFullPathName()
                            + ": File too large (1 MB of 3 MB written).");
    // After the failed write, the partial file is removed too.
    EXPECT_EQ (packagesFolderContent(), juce::StringArray());
}

TEST_F (PackageDownloadTest, ABrokenDownloadAsksForTheRestOnlyUnlessTheServerSendsItAll)
{
    using Fault = StandInService::Fault;

    struct Case
    {
        Fault secondTime;
        bool rangeServed;
    };

    // In the second pass the server ignores the Range request and sends the whole file.
    for (auto c : { Case { Fault::none, true }, Case { Fault::ignoreRange, false } })
    {
        // The first attempt is cut half way and leaves its hidden file.
        service->setFault (Fault::cutHalfway, "/files/");
        juce::String message;
        download (announced.downloadUrl, announced.checksum, message);

        const auto kept = partial().getSize();
        ASSERT_GT (kept, 0) << "the cut download keeps what arrived";
        ASSERT_LT (kept, (juce::int64) package.getSize());

        service->setFault (c.secondTime, "/files/");
        service->resetRequestLog();
        message.clear();
        fractions.clear();
        auto path = download (announced.downloadUrl, announced.checksum, message);

        EXPECT_EQ (message, "") << (int) c.secondTime;
        EXPECT_TRUE (contentOf (juce::File (path)) == package) << (int) c.secondTime;
        EXPECT_FALSE (partial().exists());

        // Resumed, the second download is about the half that was missing.
        const auto served = service->getBytesServed();
        // With the range honoured, only the missing bytes are served. For example, if 1,000,000
        // bytes were kept, 2,145,745 are served. Otherwise the full 3,145,745 are served.
        EXPECT_EQ (served, (juce::int64) package.getSize() - (c.rangeServed ? kept : 0)) << (int) c.secondTime;
        // The first progress report already counts the kept bytes when the range is served; 0.01
        // allows for float rounding.
        EXPECT_GE (fractions.front(), c.rangeServed ? (float) kept / (float) package.getSize() - 0.01f : 0.0f);

        target().deleteFile();
    }
}

TEST_F (PackageDownloadTest, AHiddenFileThatCannotBeContinuedIsReplacedOrFailsTheChecksum)
{
    // A file outside the packages folder that no case may change.
    const auto outside = root.getFolder().getChildFile ("someone-elses.dmg");
    const juce::String outsideText = "not ours to write";

    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        bool firstSucceeds;
    };

    // firstSucceeds says whether the first download leaves a correct package, without a second
    // attempt.
    const Case cases[] = {
        { "a link", [&] { outside.createSymbolicLink (partial(), true); }, true },
        { "a second name of another file",
          [&]
          { ASSERT_EQ (::link (outside.getFullPathName().toRawUTF8(), partial().getFullPathName().toRawUTF8()), 0); },
          true },
        { "another user's file",
          [&]
          {
              keepPartial (1000);
              // Hands the partial file to uid and gid 65534; chown to another user needs the
              // test's privileges.
              ASSERT_EQ (::chown (partial().getFullPathName().toRawUTF8(), 65534, 65534), 0);
          },
          true },
        // Continued, but other content: the whole file fails the checksum and goes.
        { "other content", [&] { partial().replaceWithText (juce::String::repeatedString ("z", 5000)); }, false },
        // As long as the package: the server has no rest to send, so all of it comes again.
        { "the whole length", [&] { keepPartial (package.getSize()); }, true },
    };

    for (auto& c : cases)
    {
        packagesFolder().createDirectory();
        // Rewritten for each case, so a change made by an earlier case cannot hide.
        outside.replaceWithText (outsideText);
        c.prepare();
        service->resetRequestLog();

        juce::String message;
        download (announced.downloadUrl, announced.checksum, message);

        // Outside is unchanged in every case; for the hard link, writing through the partial
        // file's name would have changed it.
        EXPECT_EQ (outside.loadFileAsString(), outsideText) << c.name;
        EXPECT_EQ (target().existsAsFile(), c.firstSucceeds) << c.name << ": " << message;
        // Neither a file nor a link by the partial file's name remains.
        EXPECT_FALSE (partial().exists() || partial().isSymbolicLink()) << c.name;

        if (c.firstSucceeds)
        {
            EXPECT_TRUE (contentOf (target()) == package) << c.name;
            // At least the whole size was served, so the download started from nothing.
            EXPECT_GE (service->getBytesServed(), (juce::int64) package.getSize()) << c.name;
        }
        else
        {
            EXPECT_TRUE (message.startsWith (checksumFailure)) << c.name;

            // The next attempt starts afresh and succeeds.
            message.clear();
            // The failed attempt removed the hidden file, so this one fetches everything.
            download (announced.downloadUrl, announced.checksum, message);
            EXPECT_TRUE (contentOf (target()) == package) << c.name << ": " << message;
        }

        target().deleteFile();
    }
}

TEST_F (PackageDownloadTest, ACancelEndsAGigabyteDownloadWithinASecondAndKeepsWhatArrived)
{
    // A sparse file: a gigabyte to serve that takes no room on the disk.
    auto big = addFile ("big/VPLR-package-r58.dmg", "x");
    // Extending the one-byte file to 1 GiB makes it sparse, so it takes almost no disk space.
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), 1LL << 30), 0);
    // Revision 58 of the same item is announced, with its file under big/.
    service->setRevisionAnswer ("LINUX-VPLR", "58 0 " + juce::String::repeatedString ("0", 32) + " "
                                                  + service->getBaseUrl() + "/files/big/VPLR-package-r58.dmg");
    engine->getCaches() = {};

    // Starts an install job on the engine, which runs the download without blocking this thread.
    engine->startJob (JobKind::install, juce::Array<juce::var> { vplr, false });

    const auto part = packagesFolder().getChildFile (partialFileName (vplr, 58));
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    // Polls every 5 ms until 1 MiB has arrived, for 30 seconds at most.
    while (part.getSize() < (1 << 20) && juce::Time::getMillisecondCounterHiRes() < giveUp)
        juce::Thread::sleep (5);

    ASSERT_GE (part.getSize(), 1 << 20) << "the download did not get going";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (engine->cancelJobs());
    // The cancel must return within one second, scaled by testSlowness for slow machines.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0 * testSlowness);

    EXPECT_FALSE (engine->lastJobSucceeded());
    // Three lines: the fixed first line, the failing URL, and the cancellation.
    EXPECT_EQ (engine->getLastError(), juce::String (InstallTransaction::noPackageText)
                                           + "\nDownload failed: " + service->getBaseUrl()
                                           + "/files/big/VPLR-package-r58.dmg\nThe download was cancelled.");
    EXPECT_GT (part.getSize(), 0);
    // What arrived is kept in the hidden file, and it is short of the whole gigabyte.
    EXPECT_LT (part.getSize(), 1LL << 30);
    EXPECT_FALSE (packagesFolder().getChildFile (packageFileName (vplr, 58)).exists());
}

TEST_F (PackageDownloadTest, ASilentServerIsGivenUpOnBeforeItAnswers)
{
    // The server would send the whole package after a minute; the download must not wait
    // that long for it.
    service->setStallSeconds (60);
    // With a 60-second stall, the service waits a minute before it sends anything.
    service->setFault (StandInService::Fault::stall, "/files/");

    juce::String message;
    auto path = download (announced.downloadUrl, announced.checksum, message);

    EXPECT_FALSE (juce::File (path).exists());
    // No scoped limits are set here, so the default 16 KB in 15 seconds applies.
    EXPECT_EQ (message,
               "Download failed: " + announced.downloadUrl + "\nTimed out: less than 16 KB arrived in 15 seconds.");
    EXPECT_EQ (packagesFolderContent(), juce::StringArray());
}

TEST_F (PackageDownloadTest, NothingReceivedFromAnUnreachableAddress)
{
    juce::String message;
    // Nothing listens on port 1 of the loopback address, so connecting fails at once.
    auto path = download ("https://127.0.0.1:1/files/VPLR-package-r57.dmg", announced.checksum, message);

    EXPECT_TRUE (message.startsWith ("Download failed: https://127.0.0.1:1/files/VPLR-package-r57.dmg\n"
                                     "Could not connect to 127.0.0.1 ("))
        << message;
    EXPECT_FALSE (juce::File (path).exists());
}

TEST_F (PackageDownloadTest, OfflineEmptyAddressAndAddressesOtherThanHttps)
{
    juce::String message = "x";
    engine->setOnline (false);
    // Offline, the download returns an empty path and makes no request.
    EXPECT_EQ (download (announced.downloadUrl, announced.checksum, message), "");
    // " not online" is appended to the text already in message.
    EXPECT_EQ (message, "x not online");
    EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), 0);

    engine->setOnline (true);
    message.clear();
    // An empty URL returns the target path but writes nothing and leaves message empty.
    EXPECT_EQ (download ("", announced.checksum, message), target().getFullPathName());
    EXPECT_EQ (message, "");
    EXPECT_FALSE (target().exists());

    // Nothing but https is fetched: a local file or another protocol is nothing received.
    const auto local = catalogue.getChildFile ("files/VPLR-package-r57.dmg");

    // A file: URL to the served file in the catalogue, an ftp address, and an address with no
    // scheme.
    for (auto url : { juce::URL (local).toString (false), juce::String ("ftp://127.0.0.1/VPLR-package-r57.dmg"),
                      juce::String ("127.0.0.1/files/VPLR-package-r57.dmg") })
    {
        message.clear();
        // Each is refused with a message, but the target path is still returned.
        EXPECT_EQ (download (url, announced.checksum, message), target().getFullPathName()) << url;
        EXPECT_EQ (message, "Download failed: " + url + "\nOnly https: addresses are fetched, not " + url + ".") << url;
        EXPECT_EQ (packagesFolderContent(), juce::StringArray()) << url;
    }
}

TEST_F (PackageDownloadTest, RootDownloadsIntoItsOwnCacheAndNeverIntoARefusedFolder)
{
    // What root downloads for a user who came through pkexec stays root's, in root's cache.
    constexpr uid_t desktopUser = 65534;
    const auto home = SystemFolders::get().homeFolder;
    ASSERT_TRUE (home.createDirectory());
    // Hands the home folder to uid 65534 as the desktop user's; this needs the test's privileges.
    ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);
    ::setenv ("PKEXEC_UID", juce::String ((int) desktopUser).toRawUTF8(), 1);
    juce::String message;
    const auto path = download (announced.downloadUrl, announced.checksum, message);
    ASSERT_EQ (path, target().getFullPathName()) << message;
    // The download went into root's default packages folder, not into the desktop user's home.
    ASSERT_EQ (packagesFolder(), root.folders().getDefaultPackagesFolder());

    // The cache folder, packages folder and package must each belong to the effective user and not
    // be writable by group or others. lstat checks a link itself rather than its target.
    for (auto& item : { root.folders().cacheFolder, packagesFolder(), target() })
    {
        struct stat info;
        ASSERT_EQ (::lstat (item.getFullPathName().toRawUTF8(), &info), 0) << item.getFullPathName();
        EXPECT_EQ (info.st_uid, ::geteuid()) << item.getFullPathName();
        EXPECT_EQ (info.st_mode & (S_IWGRP | S_IWOTH), 0u) << item.getFullPathName();
    }

    // A packages folder that the folder check refuses gets nothing and is not asked for.
    const auto requests = service->getRequestCount ("/files/VPLR-package-r57.dmg");
    const auto shared = root.getFolder().getChildFile ("shared");
    shared.createDirectory();
    // Mode 01777 makes shared world-writable with the sticky bit set.
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);

    // A folder named etc and a packages folder inside a world-writable folder, both refused by the
    // folder check.
    for (auto folder : { root.getFolder().getChildFile ("etc"), shared.getChildFile ("packages") })
    {
        setSetting (Settings::Keys::packagesFolder, folder.getFullPathName());
        message.clear();
        // A refused folder gives an empty path.
        EXPECT_EQ (download (announced.downloadUrl, announced.checksum, message), "") << folder.getFullPathName();
        EXPECT_TRUE (message.startsWith ("Download failed: the packages folder " + folder.getFullPathName()))
            << message;
        EXPECT_FALSE (folder.getChildFile (target().getFileName()).exists()) << folder.getFullPathName();
    }

    ::unsetenv ("PKEXEC_UID");
    // The refused packages folder is not even created.
    EXPECT_FALSE (shared.getChildFile ("packages").exists());
    // No request was made for either refused folder.
    EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), requests);
}
