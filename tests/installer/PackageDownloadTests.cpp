// Package downloads from the stand-in service over real HTTPS.

#include <juce_cryptography/juce_cryptography.h>

#include "installer/LocalPackages.h"
#include "installer/PackageDownload.h"
#include "service/RevisionQuery.h"
#include "tests/ServiceFixture.h"
#include "tests/engine/EngineFixture.h"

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

TEST_F (PackageDownloadTest, FailedDownloadsLeaveNoFile)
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
        EXPECT_EQ (packagesFolderContent(), juce::StringArray()) << (int) fault;

        service->setFault (Fault::none, "/files/");
        service->setFault (Fault::none, "/getRevision.php");
    }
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

TEST_F (PackageDownloadTest, OfflineEmptyAddressAndLocalFiles)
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

    auto local = catalogue.getChildFile ("files/VPLR-package-r57.dmg");
    EXPECT_EQ (download (juce::URL (local).toString (false), announced.checksum, message), target().getFullPathName());
    EXPECT_EQ (message, "");
    EXPECT_TRUE (target().existsAsFile());
}
