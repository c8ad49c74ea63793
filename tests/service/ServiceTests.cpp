// The manager's requests against the stand-in service over real HTTPS.

#include <juce_cryptography/juce_cryptography.h>

#include "service/ChangeLog.h"
#include "service/ManagerUpdate.h"
#include "service/RevisionQuery.h"
#include "service/ServiceRequest.h"
#include "tests/ServiceFixture.h"
#include "tests/TimingMargin.h"
#include "tests/engine/EngineFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Indices into ProductTable's rows, passed where the engine takes a product by position.
constexpr int vplr = 0; // "VPLR", has a change log
constexpr int frgx = 5; // "FRGX", has none
const juce::String digest = "0123456789abcdef0123456789abcdef";
} // namespace

// Joins the HTTPS service fixture with the engine harness. Every test starts with the engine
// online, because offline the engine asks nothing, as the cache test checks.
class ServiceTest : public ServiceFixture, protected EngineHarness
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        engine->setOnline (true);
    }

    int revisionRequests() const { return service->getRequestCount ("/getRevision.php"); }
    // Change-log requests go to the site root with a query, so counting path "/" counts them.
    int changeLogRequests() const { return service->getRequestCount ("/"); }
};

TEST_F (ServiceTest, OnlineCheckNeedsAnAnswerOfDigits)
{
    EXPECT_TRUE (ServiceRequest::checkOnline());
    // An online check is expected to ask getTime.php with a var argument.
    EXPECT_TRUE (service->getRequestLog()[0].startsWith ("/getTime.php?var="));

    // Each fault gives a reply that is not only digits, or no reply at all, and each must make the
    // check fail.
    for (auto fault :
         { StandInService::Fault::htmlErrorPage, StandInService::Fault::emptyBody, StandInService::Fault::garbage,
           StandInService::Fault::noAnswer, StandInService::Fault::notFound })
    {
        service->setFault (fault);
        EXPECT_FALSE (ServiceRequest::checkOnline()) << (int) fault;
    }

    // A host that accepts but never answers is given up at the check's time-out.
    service->setStallSeconds (60);
    // The service accepts the connection but holds its reply for 60 seconds. The check must give
    // up no earlier than its time-out and at most 200 ms later, scaled by testSlowness for slow
    // machines.
    service->setFault (StandInService::Fault::stall);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (ServiceRequest::checkOnline());
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (elapsed, (double) ServiceRequest::onlineCheckTimeoutMs);
    EXPECT_LE (elapsed, ServiceRequest::onlineCheckTimeoutMs + 200.0 * testSlowness);

    // Both service addresses point at port 1 on the loopback, where nothing is expected to accept.
    // The check must fail there too.
    ScopedServiceAddresses nowhere ({ "https://127.0.0.1:1", "https://127.0.0.1:1" });
    EXPECT_FALSE (ServiceRequest::checkOnline());
}

TEST_F (ServiceTest, RevisionAnswersAreReadByTokenPosition)
{
    struct Case
    {
        juce::String answer;
        int revision;
        juce::String checksum, downloadUrl;
    };

    // Rules by example: three tokens with no URL give revision 0, and so does the HTML page. For
    // "0" and "-3" the number is kept but checksum and URL are dropped, so only a positive
    // revision with all four tokens counts. "57x" reads as 57. A quoted stretch is one token, so
    // the URL stays fourth.
    const Case cases[] = {
        { "57 0 " + digest + " https://h/VPLR-package-r57.dmg", 57, digest, "https://h/VPLR-package-r57.dmg" },
        { "57\r\n0\r\n" + digest + "\r\nhttps://h/a.dmg\r\nextra tokens", 57, digest, "https://h/a.dmg" },
        { "57 0 " + digest, 0, "", "" },
        { "0 0 " + digest + " https://h/a.dmg", 0, "", "" },
        { "-3 0 " + digest + " https://h/a.dmg", -3, "", "" },
        { "57x 0 " + digest + " https://h/a.dmg", 57, digest, "https://h/a.dmg" },
        { "57 \"build of the week\" " + digest + " https://h/a.dmg", 57, digest, "https://h/a.dmg" },
        { "<html><body>Not here</body></html>", 0, "", "" },
        { "", 0, "", "" },
    };

    for (auto& c : cases)
    {
        // Clearing the caches makes every case go to the service instead of reusing the previous
        // case's answer.
        engine->getCaches() = {};
        service->setRevisionAnswer ("LINUX-VPLR-BETA", c.answer);

        auto info = queryRevision (*engine, vplr, Channel::beta);
        EXPECT_EQ (info.revision, c.revision) << c.answer;
        EXPECT_EQ (info.checksum, c.checksum) << c.answer;
        EXPECT_EQ (info.downloadUrl, c.downloadUrl) << c.answer;
        // fetchedAt is set to the fake clock's time only when the revision is positive.
        EXPECT_EQ (info.fetchedAt, c.revision > 0 ? clock.now->load() : 0) << c.answer;
    }

    EXPECT_EQ (service->getRequestLog()[0], "/getRevision.php?req=LINUX-VPLR-BETA");
    EXPECT_EQ (*clock.pauses, (int) std::size (cases)) << "every request is followed by its pause";
}

// A revision is cached only when it is positive, and only while it is less than 60 seconds old.
TEST_F (ServiceTest, RevisionCacheKeepsUsableAnswersFor59Seconds)
{
    service->setRevisionAnswer ("LINUX-VPLR", "57 0 " + digest + " https://h/a.dmg");
    service->setRevisionAnswer ("LINUX-VPLR-BETA", "0 0 " + digest + " https://h/b.dmg");

    EXPECT_EQ (queryRevision (*engine, vplr, Channel::released).revision, 57);
    EXPECT_EQ (queryRevision (*engine, vplr, Channel::beta).revision, 0);
    EXPECT_EQ (revisionRequests(), 2);

    // At 59 seconds the released answer comes from the cache. The beta answer of 0 was never
    // stored, so it is asked again, making request 3.
    clock.advance (59);
    EXPECT_EQ (queryRevision (*engine, vplr, Channel::released).revision, 57);
    EXPECT_EQ (revisionRequests(), 2) << "59 seconds old is fresh";
    EXPECT_EQ (queryRevision (*engine, vplr, Channel::beta).revision, 0);
    EXPECT_EQ (revisionRequests(), 3) << "a revision of 0 is never kept";

    // At 60 seconds the entry is stale. The changed answer 58 shows the reply came from the
    // service, not the cache.
    clock.advance (1);
    service->setRevisionAnswer ("LINUX-VPLR", "58 0 " + digest + " https://h/c.dmg");
    EXPECT_EQ (queryRevision (*engine, vplr, Channel::released).revision, 58);
    EXPECT_EQ (revisionRequests(), 4) << "60 seconds old is asked again";

    // Offline nothing is asked and nothing cached is used.
    engine->setOnline (false);
    EXPECT_EQ (queryRevision (*engine, vplr, Channel::released).revision, 0);
    EXPECT_EQ (revisionRequests(), 4);
    EXPECT_EQ (fetchChangeLog (*engine, vplr).size(), 0);
    // A total of 4 means the offline change-log call sent nothing either.
    EXPECT_EQ (service->getRequestCount(), 4);
}

TEST_F (ServiceTest, ChangeLogIsFetchedForProductsThatHaveOneAndCachedForAMinute)
{
    // entries[1] is the "new b" line, carrying revision 42 from the header.
    addChangeLog ("VPLR", "- revision: 42\n- date: 2026-11-30\n- operating system: LINUX\nfix a\nnew b\n");
    // FRGX gets a log on the service, but its product row has none, so the engine must never
    // request it.
    addChangeLog ("FRGX", "- revision: 1\nfix never asked\n");

    auto entries = fetchChangeLog (*engine, vplr);
    ASSERT_EQ (entries.size(), 2);
    EXPECT_EQ (entries[1].kind, "new");
    EXPECT_EQ (entries[1].revision, 42);
    EXPECT_EQ (service->getRequestLog()[0], "/?get_changelog=VPLR&dl=false&beta=true");

    EXPECT_EQ (fetchChangeLog (*engine, frgx).size(), 0);
    EXPECT_EQ (changeLogRequests(), 1) << "a product without a change log is never asked";

    clock.advance (59);
    EXPECT_EQ (fetchChangeLog (*engine, vplr).size(), 2);
    EXPECT_EQ (changeLogRequests(), 1);

    // An empty answer is not kept: the cached entries are not returned, and the next call asks again.
    clock.advance (1);
    // The fault applies to path "/" only. The empty reply returns no entries and is not cached, so
    // clearing the fault brings back the 2 entries with a third request.
    service->setFault (StandInService::Fault::emptyBody, "/");
    EXPECT_EQ (fetchChangeLog (*engine, vplr).size(), 0);
    EXPECT_EQ (changeLogRequests(), 2);
    service->setFault (StandInService::Fault::none, "/");
    EXPECT_EQ (fetchChangeLog (*engine, vplr).size(), 2);
    EXPECT_EQ (changeLogRequests(), 3);
}

TEST_F (ServiceTest, RefreshAsksOncePerChannelAndNotAgainWithinAMinute)
{
    // Product i gets released revision 10 + i and beta 20 + i, so products[7] reads 17 and 27.
    for (int i = 0; i < ProductTable::numProducts; ++i)
    {
        auto code = juce::String (ProductTable::getRow (i).code);
        addFile (code + ".dmg", code);
        addRevision ("LINUX-" + code, 10 + i, code + ".dmg");
        addRevision ("LINUX-" + code + "-BETA", 20 + i, code + ".dmg");

        // Only rows flagged hasChangeLog get a log. The test expects 5 of them, which is the
        // change-log request count.
        if (ProductTable::getRow (i).hasChangeLog)
            addChangeLog (code, "- revision: 3\nfix one\n");
    }

    runJob (JobKind::refresh);

    auto products = listener.getLastProducts();
    ASSERT_EQ (products.size(), ProductTable::numProducts);
    EXPECT_EQ (products[7].released.revision, 17);
    EXPECT_EQ (products[7].beta.revision, 27);
    EXPECT_EQ (products[0].changeLog.size(), 1);
    EXPECT_EQ (products[7].changeLog.size(), 0);
    EXPECT_EQ (revisionRequests(), 2 * ProductTable::numProducts);
    EXPECT_EQ (changeLogRequests(), 5);

    // Progress runs 0.01, 0.1, then one step per product at 0.1 + 0.9 × (i + 1) / numProducts,
    // which reaches 1.0 at the last product, then a closing 1.0.
    std::vector<float> progress { 0.01f, 0.1f };
    for (int i = 0; i < ProductTable::numProducts; ++i)
        progress.push_back (0.1f + 0.9f * (float) (i + 1) / (float) ProductTable::numProducts);
    progress.push_back (1.0f);
    EXPECT_EQ (listener.reportsFor (JobKind::refresh), progress);

    // At 59 seconds a refresh is served from the caches: the request count is unchanged and the
    // beta revision is still 27.
    clock.advance (59);
    runJob (JobKind::refresh);
    EXPECT_EQ (service->getRequestCount(), 2 * ProductTable::numProducts + 5)
        << "a refresh within a minute asks nothing";
    EXPECT_EQ (listener.getLastProducts()[7].beta.revision, 27);

    // At 60 seconds every revision and change log is asked again, doubling the count.
    clock.advance (1);
    runJob (JobKind::refresh);
    EXPECT_EQ (service->getRequestCount(), 2 * (2 * ProductTable::numProducts + 5));
}

//==============================================================================
class ManagerDownloadTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();

        // Stops when the base SetUp skipped or failed fatally, so no files are added to a fixture
        // that did not start.
        if (IsSkipped() || HasFatalFailure())
            return;

        // 300000 bytes from a fixed seed give the same image on every run. Its MD5 is what the
        // check must report.
        image.setSize (300000);
        juce::Random (7).fillBitsRandomly (image.getData(), image.getSize());
        addFile ("manager/mistfold-license-manager_2.1.0_amd64.deb", image);
        // The manager's revision answer is 401 and names the image's path under /files/.
        addRevision ("LINUX-MFM", 401, "manager/mistfold-license-manager_2.1.0_amd64.deb");
    }

    // The desktop file the download must write, named with revision 401.
    juce::File target() const { return root.folders().desktopFolder.getChildFile ("MistFoldLicenseManager-r401.deb"); }

    juce::MemoryBlock image;
};

TEST_F (ManagerDownloadTest, CheckKeepsTheLastCompleteAnswer)
{
    runJob (JobKind::checkManagerUpdate);
    EXPECT_TRUE (engine->lastJobSucceeded());
    auto info = engine->getManagerUpdateInfo();
    EXPECT_EQ (info.revision, 401);
    EXPECT_EQ (info.checksum, juce::MD5 (image).toHexString());
    EXPECT_TRUE (info.downloadUrl.endsWith ("/files/manager/mistfold-license-manager_2.1.0_amd64.deb"));
    EXPECT_TRUE (shouldOfferManagerUpdate (engine->lastJobSucceeded(), info));

    // Five tokens, a missing URL, or an empty answer each leave the last complete answer, 401, in
    // place. The job still reports success.
    for (auto answer :
         { "399 0 " + digest + " https://h/a.deb extra", juce::String ("399 0 ") + digest, juce::String() })
    {
        service->setRevisionAnswer ("LINUX-MFM", answer);
        runJob (JobKind::checkManagerUpdate);
        EXPECT_TRUE (engine->lastJobSucceeded()) << answer;
        EXPECT_EQ (engine->getManagerUpdateInfo().revision, 401) << answer;
    }

    // Spaces around the four tokens are ignored, so 399 replaces 401. With 399 the test expects no
    // update to be offered.
    service->setRevisionAnswer ("LINUX-MFM", " 399 0 " + digest + " https://h/a.deb ");
    runJob (JobKind::checkManagerUpdate);
    EXPECT_EQ (engine->getManagerUpdateInfo().revision, 399);
    EXPECT_EQ (engine->getManagerUpdateInfo().downloadUrl, "https://h/a.deb");
    EXPECT_FALSE (shouldOfferManagerUpdate (true, engine->getManagerUpdateInfo()));
}

TEST_F (ManagerDownloadTest, DownloadReplacesTheDesktopFileWithTheVerifiedImage)
{
    target().getParentDirectory().createDirectory();
    // A file already at the target must be replaced.
    target().replaceWithText ("an older download");

    runJob (JobKind::checkManagerUpdate);
    runJob (JobKind::downloadManagerUpdate);

    EXPECT_TRUE (engine->lastJobSucceeded()) << engine->getLastError();
    EXPECT_EQ (engine->getLastError(), "");
    juce::MemoryBlock written;
    ASSERT_TRUE (target().loadFileAsData (written));
    EXPECT_EQ (written, image);
    EXPECT_EQ (listener.reportsFor (JobKind::downloadManagerUpdate), (std::vector<float> { 0.01f, 0.1f, 0.9f, 1.0f }));
    // Exactly one entry with hidden files ignored, and still one with them counted, so no hidden
    // partial file remains.
    EXPECT_EQ (target().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                    | juce::File::ignoreHiddenFiles),
               1);
    EXPECT_EQ (target().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no hidden partial file is left behind";
}

// Root saves the image in the user's home with the user's rights: on the user's own desktop it
// is the user's, and a desktop that is a link to a folder of root's leads nowhere.
TEST_F (ManagerDownloadTest, TheImageRootSavesOnTheUsersDesktopIsWrittenWithTheUsersRights)
{
    // Writing with another user's rights needs the effective user to be root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for another user";

    // A fixed non-root user id owns the home folder. PKEXEC_UID is set to it before the download.
    constexpr uid_t desktopUser = 65534;
    const auto home = root.folders().homeFolder;
    const auto desktop = target().getParentDirectory();
    const auto rootsFolder = root.getFolder().getChildFile ("usr/share/rootsown");
    ASSERT_TRUE (home.createDirectory());
    ASSERT_TRUE (rootsFolder.createDirectory());
    ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);
    runJob (JobKind::checkManagerUpdate);
    ::setenv ("PKEXEC_UID", juce::String ((int) desktopUser).toRawUTF8(), 1);

    runJob (JobKind::downloadManagerUpdate);
    EXPECT_TRUE (engine->lastJobSucceeded()) << engine->getLastError();

    // lstat checks the desktop entry itself, not what it might link to. Both the desktop the job
    // created and the image must belong to that user.
    for (auto& item : { desktop, target() })
    {
        struct stat info;
        EXPECT_EQ (::lstat (item.getFullPathName().toRawUTF8(), &info), 0) << item.getFullPathName();
        EXPECT_EQ (info.st_uid, desktopUser) << item.getFullPathName();
    }

    // The desktop becomes a link into a folder under root's ownership. Acting as the user, the job
    // must fail with EACCES and create nothing there.
    ASSERT_TRUE (desktop.deleteRecursively());
    ASSERT_EQ (::symlink (rootsFolder.getFullPathName().toRawUTF8(), desktop.getFullPathName().toRawUTF8()), 0);
    runJob (JobKind::downloadManagerUpdate);
    ::unsetenv ("PKEXEC_UID");

    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_EQ (engine->getLastError(), "Download failed! no stream available.\nCould not create a file in "
                                           + desktop.getFullPathName() + ": " + juce::String (strerror (EACCES)) + ".");
    EXPECT_EQ (rootsFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ManagerDownloadTest, FailedDownloadsLeaveNoFileAndSayWhy)
{
    using Fault = StandInService::Fault;
    // Tighter download limits hold only while quick is in scope.
    const ServiceRequest::ScopedDownloadLimits quick ({ 5000, 0, 1024, 1000 });
    const juce::String checksumLine = "Download failed! checksum did not match.";
    const auto imagePath = "/files/manager/mistfold-license-manager_2.1.0_amd64.deb";
    const auto folder = getTestTrustFolder();
    // A second service on the same catalogue with the stranger certificate. The unknown-authority
    // case points the revision answer at it.
    StandInService stranger (catalogue,
                             { folder.getChildFile ("stranger.pem"), folder.getChildFile ("stranger-key.pem") });
    ASSERT_TRUE (stranger.start());

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::String firstLine, cause; // a checksum mismatch ends with both digests after them
    };

    // Cases whose first line is the checksum line received a body and replaced the file. "No file
    // stream" cases never opened a file.
    const Case cases[] = {
        { "a wrong checksum", [&] { service->setFault (Fault::wrongChecksum, "/getRevision.php"); }, checksumLine, {} },
        { "junk",
          [&]
          {
              service->setJunkBytes (2 << 20);
              service->setFault (Fault::junk, "/files/");
          },
          checksumLine,
          {} },
        { "a server that stops half way", [&] { service->setFault (Fault::cutHalfway, "/files/"); }, checksumLine,
          "The connection broke off after " },
        { "a trickle", [&] { service->setFault (Fault::trickle, "/files/"); }, checksumLine,
          "Timed out: less than 1 KB arrived in 1 second." },
        { "an HTML error page", [&] { service->setFault (Fault::htmlErrorPage, "/files/"); }, "No file stream",
          "The server answered with HTTP status 500 Internal Server Error." },
        { "not found", [&] { service->setFault (Fault::notFound, "/files/"); }, "No file stream",
          "The server answered with HTTP status 404 Not Found." },
        { "a 206 answer with other bytes", [&] { service->setFault (Fault::wrongPart, "/files/"); }, "No file stream",
          "The server sent another part of the file (206, bytes 150000-299999/300000)" },
        { "no answer at all", [&] { service->setFault (Fault::noAnswer, "/files/"); }, "No file stream",
          "The connection broke off after 0 KB (" },
        { "a redirect to http:", [&] { service->setRedirect (imagePath, "http://127.0.0.1/x.deb"); }, "No file stream",
          "The server redirected to http://127.0.0.1/x.deb; only https: addresses are followed." },
        { "an unknown authority",
          [&]
          {
              // The checksum is right but the URL is on the stranger service, so the failure can
              // only come from its certificate.
              service->setRevisionAnswer ("LINUX-MFM", "401 0 " + juce::MD5 (image).toHexString() + " "
                                                           + stranger.getBaseUrl() + imagePath);
          },
          "No file stream", "TLS: the server's certificate is not from an authority this computer trusts (" },
    };

    for (auto& c : cases)
    {
        // Faults, redirects and revision answers persist on the service, so each case first undoes
        // the previous one.
        service->setFault (Fault::none, "/files/");
        service->setFault (Fault::none, "/getRevision.php");
        service->setRedirect (imagePath, {});
        service->clearRevisionAnswers();
        c.arrange();
        // The check runs again for each case so that a changed revision answer or wrong checksum
        // reaches the download.
        runJob (JobKind::checkManagerUpdate);

        target().getParentDirectory().createDirectory();
        target().replaceWithText ("an older download");
        runJob (JobKind::downloadManagerUpdate);

        EXPECT_FALSE (engine->lastJobSucceeded()) << c.name;
        // A checksum failure means the damaged file is deleted and the folder is left empty.
        // Otherwise the older file stays, and the folder holds one entry.
        const bool checksumMessage = c.firstLine == checksumLine;

        // A download that never opened leaves an earlier file alone; one that arrived
        // damaged has replaced it and is deleted.
        if (checksumMessage)
        {
            EXPECT_FALSE (target().exists()) << c.name;
        }
        else
        {
            EXPECT_EQ (target().loadFileAsString(), "an older download") << c.name;
        }

        EXPECT_EQ (target().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                   checksumMessage ? 0 : 1)
            << "no partial file is left behind";

        const auto lines = juce::StringArray::fromLines (engine->getLastError());
        const auto causeLines = c.cause.isEmpty() ? 0 : 1;
        // The error has the first line, an optional cause line, and for a checksum failure two
        // more lines with the digests.
        ASSERT_EQ (lines.size(), 1 + causeLines + (checksumMessage ? 2 : 0))
            << c.name << ": " << lines.joinIntoString ("|");
        EXPECT_EQ (lines[0], c.firstLine) << c.name;

        if (causeLines > 0)
        {
            EXPECT_TRUE (lines[1].startsWith (c.cause)) << c.name << ": " << lines[1];
        }

        if (checksumMessage)
        {
            // The digest lines come in this order: from the file, then from the revision answer.
            const auto fromFile = lines[1 + causeLines], fromPhp = lines[2 + causeLines];
            const auto expected = engine->getManagerUpdateInfo().checksum;
            EXPECT_EQ (fromPhp, "from php:" + expected) << c.name;
            EXPECT_TRUE (fromFile.startsWith ("from file:")) << c.name;
            // "from file:" has 10 characters, followed by the 32 hex digits of an MD5.
            EXPECT_EQ (fromFile.length(), 10 + 32) << c.name;
            EXPECT_NE (fromFile, "from file:" + expected) << c.name;
        }
    }
}

TEST_F (ManagerDownloadTest, AnImageThatCannotTakeItsNameFailsTheJob)
{
    // A folder holds the image's name: the image is not saved, and the job says so.
    target().getChildFile ("kept.txt").create();
    runJob (JobKind::checkManagerUpdate);
    runJob (JobKind::downloadManagerUpdate);

    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_EQ (engine->getLastError(), "Download failed! no stream available.\nCould not name the image "
                                           + target().getFullPathName() + ": Is a directory.");
    EXPECT_TRUE (target().getChildFile ("kept.txt").existsAsFile());
    EXPECT_EQ (target().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no hidden partial file is left behind";

    // Without a desktop to write into, nothing is fetched at all.
    target().deleteRecursively();
    target().getParentDirectory().deleteRecursively();
    target().getParentDirectory().replaceWithText ("a file where the desktop should be");
    service->resetRequestLog();
    runJob (JobKind::downloadManagerUpdate);

    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_TRUE (engine->getLastError().startsWith ("Download failed! no stream available.\nCould not create a file in "
                                                    + target().getParentDirectory().getFullPathName() + ": "))
        << engine->getLastError();
    EXPECT_EQ (service->getRequestCount(), 0);
}

TEST_F (ManagerDownloadTest, ProgressShowsTheBytesOfTheImage)
{
    runJob (JobKind::checkManagerUpdate);
    runJob (JobKind::downloadManagerUpdate);
    ASSERT_TRUE (engine->lastJobSucceeded()) << engine->getLastError();

    // The first report has 0 bytes. The one before last has the whole image received, with the
    // total known. The last is no longer running.
    auto transfers = listener.transfersFor (JobKind::downloadManagerUpdate);
    ASSERT_GE (transfers.size(), 2u);
    EXPECT_EQ (transfers.front().received, 0);
    EXPECT_EQ (transfers[transfers.size() - 2].received, (juce::int64) image.getSize());
    EXPECT_EQ (transfers[transfers.size() - 2].total, (juce::int64) image.getSize());
    EXPECT_FALSE (transfers.back().isRunning());
}

TEST_F (ManagerDownloadTest, UpperCaseChecksumNeverMatches)
{
    // The same digest in upper case must fail, and no file may remain, so the checksum comparison
    // treats case as significant.
    service->setRevisionAnswer ("LINUX-MFM", "401 0 " + juce::MD5 (image).toHexString().toUpperCase() + " "
                                                 + service->getBaseUrl()
                                                 + "/files/manager/mistfold-license-manager_2.1.0_amd64.deb");
    runJob (JobKind::checkManagerUpdate);
    runJob (JobKind::downloadManagerUpdate);

    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_FALSE (target().exists());
}
