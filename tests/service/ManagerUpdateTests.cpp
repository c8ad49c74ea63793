/*
 * Checks when a license manager update is offered, how the downloaded file is named on the
 * desktop, and how the check and download jobs behave offline or with an unreachable service.
 * Offline, both jobs fail without requests or error text. Online but unanswered, the check still
 * succeeds with revision 0, and the download then fails with no address to fetch.
 */
#include "service/ManagerUpdate.h"
#include "service/ServiceAddresses.h"
#include "tests/engine/EngineFixture.h"

TEST (ManagerUpdateOffer, ThresholdIsRevision400OfASuccessfulCheck)
{
    struct Case
    {
        bool checkSucceeded;
        int revision;
        bool offered;
    };

    // Revision 400 is the first one offered. A failed check offers nothing even above it, and
    // revision 0 from a successful check stays below the threshold.
    const Case cases[] = { { true, 399, false },
                           { true, 400, true },
                           { true, 401, true },
                           { false, 401, false },
                           { true, 0, false } };

    for (auto& c : cases)
        EXPECT_EQ (shouldOfferManagerUpdate (c.checkSucceeded, { c.revision, {}, {} }), c.offered) << c.revision;
}

TEST (ManagerUpdateTarget, DesktopFileNamedByRevisionAndTheAddressExtension)
{
    TemporaryRoot root;

    struct Case
    {
        const char* url;
        const char* fileName;
    };

    // The extension is what follows the last dot of the address, so tar.gz gives gz. An address
    // whose last part has no dot gives a name with that last part appended after the revision.
    const Case cases[] = {
        { "https://h/downloads/mistfold-license-manager_2.1.0_amd64.deb", "MistFoldLicenseManager-r401.deb" },
        { "https://h/downloads/MFM-2.1.dmg", "MistFoldLicenseManager-r401.dmg" },
        { "https://h/downloads/manager.tar.gz", "MistFoldLicenseManager-r401.gz" },
        { "https://h/downloads/latest", "MistFoldLicenseManager-r401latest" },
        { "https://h/v1.2/latest", "MistFoldLicenseManager-r401latest" },
    };

    for (auto& c : cases)
        EXPECT_EQ (managerUpdateTarget ({ 401, {}, c.url }), root.folders().desktopFolder.getChildFile (c.fileName))
            << c.url;
}

using ManagerUpdateJobTest = EngineTest;

TEST_F (ManagerUpdateJobTest, OfflineCheckAndDownloadFailWithoutRequestsOrErrorText)
{
    runJob (JobKind::checkManagerUpdate);
    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_EQ (listener.reportsFor (JobKind::checkManagerUpdate), (std::vector<float> { 0.01f, 1.0f }));

    runJob (JobKind::downloadManagerUpdate);
    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_EQ (engine->getLastError(), "");
    // Offline, the download reports only the final 1, without the starting 0.01 it reports when
    // online.
    EXPECT_EQ (listener.reportsFor (JobKind::downloadManagerUpdate), (std::vector<float> { 1.0f }));
}

TEST_F (ManagerUpdateJobTest, UnansweredCheckStillSucceedsAndDownloadWithoutAddressFails)
{
    ScopedServiceAddresses nowhere ({ "https://127.0.0.1:1", "https://127.0.0.1:1" });
    engine->setOnline (true);

    runJob (JobKind::checkManagerUpdate);
    EXPECT_TRUE (engine->lastJobSucceeded());
    EXPECT_EQ (listener.reportsFor (JobKind::checkManagerUpdate), (std::vector<float> { 0.01f, 0.5f, 1.0f }));
    EXPECT_EQ (engine->getManagerUpdateInfo().revision, 0);

    runJob (JobKind::downloadManagerUpdate);
    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_EQ (engine->getLastError(), "");
    EXPECT_EQ (listener.reportsFor (JobKind::downloadManagerUpdate), (std::vector<float> { 0.01f, 1.0f }));
}
