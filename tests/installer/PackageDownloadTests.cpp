// Package downloads from the stand-in service over real HTTPS.

#include <juce_cryptography/juce_cryptography.h>

#include "installer/LocalPackages.h"
#include "installer/PackageDownload.h"
#include "service/RevisionQuery.h"
#include "settings/SettingsStore.h"
#include "tests/ServiceFixture.h"
#include "tests/TimingMargin.h"
#include "tests/engine/EngineFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int vplr = 0;
const juce::String checksumFailure = "Download failed! checksum did not match.\nfrom file:";

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}
} // namespace

class PackageDownloadTest : public ServiceFixture, protected EngineHarness
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        engine->setOnline (true);
        addFile ("VPLR-package-r57.dmg", package);
        addRevision ("LINUX-VPLR", 57, "VPLR-package-r57.dmg");
        announced = queryRevision (*engine, vplr, Channel::released);
    }

    juce::String download (const juce::String& url, const juce::String& checksum, juce::String& message)
    {
        return downloadPackage (*engine, vplr, url, 57, checksum, message,
                                [this] (float fraction) { fractions.push_back (fraction); });
    }

    juce::File target() const { return packagesFolder().getChildFile ("VPLR-package-r57.dmg"); }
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

    const juce::MemoryBlock package = randomBytes (3 * 1024 * 1024 + 17, 57);
    RevisionInfo announced;
    std::vector<float> fractions;
};

TEST_F (PackageDownloadTest, StreamsThePackageIntoThePackagesFolder)
{
    ASSERT_EQ (announced.checksum, juce::MD5 (package).toHexString());

    // Plain http is fetched over https, and the checksum is compared in any letter case.
    juce::String message = "earlier text";
    auto url = announced.downloadUrl.replace ("https://", "HTTP://");
    auto path = download (url, announced.checksum.toUpperCase(), message);

    EXPECT_EQ (path, target().getFullPathName());
    EXPECT_EQ (message, "earlier text");

    juce::MemoryBlock stored;
    target().loadFileAsData (stored);
    EXPECT_TRUE (stored == package);
    EXPECT_EQ (packagesFolderContent(), juce::StringArray ({ "VPLR-package-r57.dmg" }));

    // Progress grows while the body arrives and reaches the whole.
    ASSERT_GE (fractions.size(), 3u);
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_FLOAT_EQ (fractions.back(), 1.0f);
    EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), 1);

    // The overlay hears the bytes as they come, of the whole size, and the end of the download.
    auto transfers = listener.transfersFor (JobKind::install);
    ASSERT_GE (transfers.size(), 3u);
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
        auto path =
            download (announced.downloadUrl, c.checksumAnnounced ? announced.checksum : juce::String(), message);

        EXPECT_EQ (path, target().getFullPathName()) << c.name;
        EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), c.fetched ? 1 : 0) << c.name;

        juce::MemoryBlock stored;
        target().loadFileAsData (stored);
        EXPECT_EQ (stored == package, ! c.damaged || c.fetched) << c.name;
        target().deleteFile();
    }
}

TEST_F (PackageDownloadTest, FailedDownloadsLeaveNoPackageAndKeepOnlyWhatCanBeContinued)
{
    using Fault = StandInService::Fault;

    for (auto fault : { Fault::cutHalfway, Fault::emptyBody, Fault::garbage, Fault::notFound, Fault::htmlErrorPage,
                        Fault::noAnswer, Fault::wrongChecksum })
    {
        service->setFault (fault, "/files/");
        engine->getCaches() = {};

        if (fault == Fault::wrongChecksum)
            service->setFault (fault, "/getRevision.php");

        auto info = queryRevision (*engine, vplr, Channel::released);
        juce::String message;
        auto path = download (info.downloadUrl, info.checksum, message);

        EXPECT_EQ (path, target().getFullPathName()) << (int) fault;
        EXPECT_FALSE (target().exists()) << (int) fault;
        EXPECT_TRUE (message.startsWith (checksumFailure)) << (int) fault << message;
        EXPECT_TRUE (message.endsWith ("\nfrom php:" + info.checksum)) << (int) fault << message;

        // Only a broken download leaves its hidden file for the next attempt; a complete one
        // with the wrong content and nothing at all leave nothing.
        EXPECT_EQ (packagesFolderContent(),
                   fault == Fault::cutHalfway ? juce::StringArray (partial().getFileName()) : juce::StringArray())
            << (int) fault;

        partial().deleteFile();
        service->setFault (Fault::none, "/files/");
        service->setFault (Fault::none, "/getRevision.php");
    }
}

TEST_F (PackageDownloadTest, ABrokenDownloadAsksForTheRestOnlyUnlessTheServerSendsItAll)
{
    using Fault = StandInService::Fault;

    struct Case
    {
        Fault secondTime;
        bool rangeServed;
    };

    for (auto c : { Case { Fault::none, true }, Case { Fault::ignoreRange, false } })
    {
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
        EXPECT_EQ (served, (juce::int64) package.getSize() - (c.rangeServed ? kept : 0)) << (int) c.secondTime;
        EXPECT_GE (fractions.front(), c.rangeServed ? (float) kept / (float) package.getSize() - 0.01f : 0.0f);

        target().deleteFile();
    }
}

TEST_F (PackageDownloadTest, AHiddenFileThatCannotBeContinuedIsReplacedOrFailsTheChecksum)
{
    const auto outside = root.getFolder().getChildFile ("someone-elses.dmg");
    const juce::String outsideText = "not ours to write";

    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        bool firstSucceeds;
    };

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
        outside.replaceWithText (outsideText);
        c.prepare();
        service->resetRequestLog();

        juce::String message;
        download (announced.downloadUrl, announced.checksum, message);

        EXPECT_EQ (outside.loadFileAsString(), outsideText) << c.name;
        EXPECT_EQ (target().existsAsFile(), c.firstSucceeds) << c.name << ": " << message;
        EXPECT_FALSE (partial().exists() || partial().isSymbolicLink()) << c.name;

        if (c.firstSucceeds)
        {
            EXPECT_TRUE (contentOf (target()) == package) << c.name;
            EXPECT_GE (service->getBytesServed(), (juce::int64) package.getSize()) << c.name;
        }
        else
        {
            EXPECT_TRUE (message.startsWith (checksumFailure)) << c.name;

            // The next attempt starts afresh and succeeds.
            message.clear();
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
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), 1LL << 30), 0);
    service->setRevisionAnswer ("LINUX-VPLR", "58 0 " + juce::String::repeatedString ("0", 32) + " "
                                                  + service->getBaseUrl() + "/files/big/VPLR-package-r58.dmg");
    engine->getCaches() = {};

    engine->startJob (JobKind::install, juce::Array<juce::var> { vplr, false });

    const auto part = packagesFolder().getChildFile (partialFileName (vplr, 58));
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    while (part.getSize() < (1 << 20) && juce::Time::getMillisecondCounterHiRes() < giveUp)
        juce::Thread::sleep (5);

    ASSERT_GE (part.getSize(), 1 << 20) << "the download did not get going";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (engine->cancelJobs());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0 * testSlowness);

    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_GT (part.getSize(), 0);
    EXPECT_LT (part.getSize(), 1LL << 30);
    EXPECT_FALSE (packagesFolder().getChildFile (packageFileName (vplr, 58)).exists());
}

TEST_F (PackageDownloadTest, ASilentServerIsGivenUpOnBeforeItAnswers)
{
    // The server would send the whole package after a minute; the download must not wait
    // that long for it.
    service->setStallSeconds (60);
    service->setFault (StandInService::Fault::stall, "/files/");

    juce::String message;
    auto path = download (announced.downloadUrl, announced.checksum, message);

    EXPECT_FALSE (juce::File (path).exists());
    EXPECT_TRUE (message.startsWith (checksumFailure)) << message;
    EXPECT_EQ (packagesFolderContent(), juce::StringArray());
}

TEST_F (PackageDownloadTest, NothingReceivedFromAnUnreachableAddress)
{
    juce::String message;
    auto path = download ("https://127.0.0.1:1/files/VPLR-package-r57.dmg", announced.checksum, message);

    // The checksum text replaces the download's own; a missing file digests to zeros.
    EXPECT_EQ (message, checksumFailure + juce::String::repeatedString ("0", 32) + "\nfrom php:" + announced.checksum);
    EXPECT_FALSE (juce::File (path).exists());
}

TEST_F (PackageDownloadTest, OfflineEmptyAddressAndAddressesOtherThanHttps)
{
    juce::String message = "x";
    engine->setOnline (false);
    EXPECT_EQ (download (announced.downloadUrl, announced.checksum, message), "");
    EXPECT_EQ (message, "x not online");
    EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), 0);

    engine->setOnline (true);
    message.clear();
    EXPECT_EQ (download ("", announced.checksum, message), target().getFullPathName());
    EXPECT_EQ (message, "");
    EXPECT_FALSE (target().exists());

    // Nothing but https is fetched: a local file or another protocol is nothing received.
    const auto local = catalogue.getChildFile ("files/VPLR-package-r57.dmg");
    const juce::String nothingReceived =
        checksumFailure + juce::String::repeatedString ("0", 32) + "\nfrom php:" + announced.checksum;

    for (auto url : { juce::URL (local).toString (false), juce::String ("ftp://127.0.0.1/VPLR-package-r57.dmg"),
                      juce::String ("127.0.0.1/files/VPLR-package-r57.dmg") })
    {
        message.clear();
        EXPECT_EQ (download (url, announced.checksum, message), target().getFullPathName()) << url;
        EXPECT_EQ (message, nothingReceived) << url;
        EXPECT_EQ (packagesFolderContent(), juce::StringArray()) << url;
    }
}

TEST_F (PackageDownloadTest, RootDownloadsIntoItsOwnCacheAndNeverIntoARefusedFolder)
{
    // What root downloads for a user who came through pkexec stays root's, in root's cache.
    constexpr uid_t desktopUser = 65534;
    const auto home = SystemFolders::get().homeFolder;
    ASSERT_TRUE (home.createDirectory());
    ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);
    ::setenv ("PKEXEC_UID", juce::String ((int) desktopUser).toRawUTF8(), 1);
    juce::String message;
    const auto path = download (announced.downloadUrl, announced.checksum, message);
    ASSERT_EQ (path, target().getFullPathName()) << message;
    ASSERT_EQ (packagesFolder(), root.folders().getDefaultPackagesFolder());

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
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);

    for (auto folder : { root.getFolder().getChildFile ("etc"), shared.getChildFile ("packages") })
    {
        setSetting (Settings::Keys::packagesFolder, folder.getFullPathName());
        message.clear();
        EXPECT_EQ (download (announced.downloadUrl, announced.checksum, message), "") << folder.getFullPathName();
        EXPECT_TRUE (message.startsWith ("Download failed: the packages folder " + folder.getFullPathName()))
            << message;
        EXPECT_FALSE (folder.getChildFile (target().getFileName()).exists()) << folder.getFullPathName();
    }

    ::unsetenv ("PKEXEC_UID");
    EXPECT_FALSE (shared.getChildFile ("packages").exists());
    EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), requests);
}
