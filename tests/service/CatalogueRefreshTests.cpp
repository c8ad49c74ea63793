#include "installer/InstallRecord.h"
#include "service/ServiceAddresses.h"
#include "tests/engine/EngineFixture.h"

namespace
{
std::vector<float> expectedRowReports (int rows)
{
    std::vector<float> values;
    for (int i = 0; i < rows; ++i)
        values.push_back (0.1f + 0.9f * (float) (i + 1) / (float) ProductTable::numProducts);
    return values;
}

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

using CatalogueRefreshTest = EngineTest;

TEST_F (CatalogueRefreshTest, OfflineRefreshReportsEveryRowAndDeliversSixteenEmptyRecords)
{
    runJob (JobKind::refresh);

    auto expected = concat (concat ({ 0.01f, 0.1f }, expectedRowReports (ProductTable::numProducts)), { 1.0f });
    EXPECT_EQ (listener.reportsFor (JobKind::refresh), expected);
    EXPECT_TRUE (engine->lastJobSucceeded());

    auto products = listener.getLastProducts();
    ASSERT_EQ (products.size(), ProductTable::numProducts);

    for (int i = 0; i < products.size(); ++i)
    {
        auto& p = products.getReference (i);
        EXPECT_EQ (p.productId, i);
        EXPECT_FALSE (p.installed);
        EXPECT_EQ (p.installedRevision + p.packageRevision + p.released.revision + p.beta.revision, 0);
        EXPECT_TRUE (p.changeLog.isEmpty());
    }

    EXPECT_EQ (*clock.pauses, 0) << "no request while offline";
}

TEST_F (CatalogueRefreshTest, RecordCombinesInstalledPackageAndBothChannels)
{
    // Installed at 12, a downloaded beta package at 14, the service says 10 and 13.
    root.folders().machineDataFolder.createDirectory();
    machineInstallRecord (2).replaceWithText ("<Files><Version rev=\"12\"/></Files>");
    auto package = root.folders().getDefaultPackagesFolder().getChildFile ("HZEQ-package-r14.dmg");
    package.getParentDirectory().createDirectory();
    package.replaceWithText ("image");

    // Every other answer fails at once: nothing listens on that port.
    ScopedServiceAddresses nowhere ({ "https://127.0.0.1:1", "https://127.0.0.1:1" });
    engine->setOnline (true);
    auto now = clock.now->load();
    engine->getCaches().revision (2, Channel::released) = { 10, juce::String::repeatedString ("a", 32), "https://x/r10",
                                                            now };
    engine->getCaches().revision (2, Channel::beta) = { 13, juce::String::repeatedString ("b", 32), "https://x/r13",
                                                        now };

    runJob (JobKind::refresh);

    auto products = listener.getLastProducts();
    ASSERT_EQ (products.size(), ProductTable::numProducts);
    auto& record = products.getReference (2);
    EXPECT_TRUE (record.installed);
    EXPECT_EQ (record.installedRevision, 12);
    EXPECT_EQ (record.packageRevision, 14);
    EXPECT_EQ (record.released.revision, 10);
    EXPECT_EQ (record.released.downloadUrl, "https://x/r10");
    EXPECT_EQ (record.beta.revision, 13);
    EXPECT_EQ (record.beta.checksum, juce::String::repeatedString ("b", 32));

    // An unusable answer is never kept, so each unanswered product was asked three times
    // (the package lookup asks for the released channel too), each request followed by its
    // pause; the cached product was not asked at all.
    EXPECT_EQ (*clock.pauses, 3 * (ProductTable::numProducts - 1));
    EXPECT_EQ (*clock.pausedMilliseconds, 100 * *clock.pauses);
}

TEST_F (CatalogueRefreshTest, ExitRequestStopsTakingProductsAndDeliversAnEmptyList)
{
    const int rowsBeforeExit = 3;
    const auto exitAt = expectedRowReports (rowsBeforeExit).back();

    listener.onReport = [this, exitAt] (JobKind kind, float progress)
    {
        if (kind == JobKind::refresh && progress == exitAt)
            engine->signalThreadShouldExit();
    };

    runJob (JobKind::refresh);

    // The row reports go on to the last row, but no report of 1 follows.
    auto expected = concat ({ 0.01f, 0.1f }, expectedRowReports (ProductTable::numProducts));
    EXPECT_EQ (listener.reportsFor (JobKind::refresh), expected);
    EXPECT_EQ (listener.getDeliveries(), std::vector<int> { 0 });

    // The next post starts a normal pass.
    listener.onReport = nullptr;
    runJob (JobKind::refresh);
    EXPECT_EQ (listener.getDeliveries(), (std::vector<int> { 0, ProductTable::numProducts }));
}
