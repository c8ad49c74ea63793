// Figures of the main window's work on the message thread: one timer tick while a job runs
// (smoothing and the pie rebuilt), one hand-over of a refreshed product list, the copy of a
// dropped package, and the scan that "clear cache" makes of a full packages folder.
// Run it with scripts/bench.sh (it needs a display; the script gives it Xvfb).

#include "app/ManagerRun.h"
#include "app/MistFoldManagerApplication.h"
#include "platform/PackageCache.h"
#include "platform/PrivilegedLauncher.h"
#include "platform/SystemFolders.h"
#include "service/ServiceAddresses.h"
#include "settings/PackagesFolder.h"
#include "ui/MainComponent.h"

#include <iostream>

namespace
{
/** Jobs that end at once: the figures are the window's own. */
class QuietJobBodies : public JobBodies
{
public:
    void refresh (JobContext& engine) override
    {
        juce::Array<ProductRecord> none;
        engine.deliverProducts (none);
        engine.reportProgress (JobKind::refresh, 1.0f);
    }

    bool install (JobContext&, int, bool, juce::String&) override { return true; }
    void uninstall (JobContext&, int, juce::String&) override {}

    bool checkManagerUpdate (JobContext& engine) override
    {
        engine.reportProgress (JobKind::checkManagerUpdate, 1.0f);
        return false;
    }

    bool downloadManagerUpdate (JobContext&, juce::String&) override { return false; }
};

template <typename Work>
double averageMicroseconds (int repetitions, Work&& work)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < repetitions; ++i)
        work (i);

    return (juce::Time::getMillisecondCounterHiRes() - start) * 1000.0 / repetitions;
}

juce::JUCEApplicationBase* createApplication()
{
    return new MistFoldManagerApplication();
}
} // namespace

int main()
{
    // With a factory JUCE installs its X error handlers; the factory itself is never called.
    juce::JUCEApplicationBase::createInstance = &createApplication;
    juce::ScopedJuceInitialiser_GUI gui;

    auto root = juce::File::createTempFile ("mfm-bench");
    root.createDirectory();

    {
        SystemFolders::ScopedRoot folders (root);
        ScopedServiceAddresses nowhere ({ "https://127.0.0.1:1", "https://127.0.0.1:1" });

        auto& hooks = PrivilegedLauncher::currentHooks();
        hooks.parameters = [] { return juce::StringArray (PrivilegedLauncher::marker); };

        ManagerRun run (std::make_unique<QuietJobBodies>());
        auto& main = run.getContent();
        main.stopTimer();
        main.getEngine()->waitForThreadToExit (-1);

        main.jobProgressChanged ((int) JobKind::install, 0.5f);
        const auto tick = averageMicroseconds (3000, [&main] (int) { main.timerCallback(); });
        main.jobProgressChanged ((int) JobKind::install, 0.0f);
        main.timerCallback();
        const auto idleTick = averageMicroseconds (3000, [&main] (int) { main.timerCallback(); });

        std::cout << "timer tick while a job runs: " << juce::String (tick, 1)
                  << " us (period 33000 us); idle: " << juce::String (idleTick, 2) << " us" << std::endl;

        const auto handOver = averageMicroseconds (2000,
                                                   [&main] (int)
                                                   {
                                                       juce::Array<ProductRecord> records;
                                                       for (int id = 0; id < ProductTable::numProducts; ++id)
                                                       {
                                                           ProductRecord r;
                                                           r.productId = id;
                                                           r.released.revision = id;
                                                           records.add (r);
                                                       }
                                                       main.productsUpdated (records);
                                                   });

        std::cout << "hand-over of 16 product records: " << juce::String (handOver, 1) << " us" << std::endl;

        // A dropped package of 256 MB, copied while the window waits.
        const auto package = root.getChildFile ("drop/Big-r1.dmg");
        package.getParentDirectory().createDirectory();
        {
            juce::FileOutputStream out (package);
            juce::MemoryBlock chunk (1 << 20);
            juce::Random random (1);
            random.fillBitsRandomly (chunk.getData(), chunk.getSize());

            for (int i = 0; i < 256; ++i)
                out.write (chunk.getData(), chunk.getSize());
        }

        const auto copyStart = juce::Time::getMillisecondCounterHiRes();
        main.filesDropped (juce::StringArray (package.getFullPathName()), 0, 0);
        const auto copyMs = juce::Time::getMillisecondCounterHiRes() - copyStart;
        std::cout << "drop of a 256 MB package: " << juce::String (juce::roundToInt (copyMs)) << " ms ("
                  << juce::String (juce::roundToInt (256.0 * 1000.0 / copyMs)) << " MB/s)" << std::endl;

        // A packages folder of 2000 files in 20 folders, half of them disk images.
        const auto packagesFolder = PackagesFolder::resolve().folder;
        for (int folder = 0; folder < 20; ++folder)
            for (int file = 0; file < 100; ++file)
                packagesFolder.getChildFile ("f" + juce::String (folder))
                    .getChildFile ("p" + juce::String (file) + (file % 2 == 0 ? ".dmg" : ".txt"))
                    .create();

        int found = 0;
        const auto scan =
            averageMicroseconds (20, [&] (int) { found = (int) PackageCache::scan (packagesFolder).packages.size(); });
        std::cout << "clear-cache scan of 2000 files: " << juce::String (scan / 1000.0, 1) << " ms, " << found
                  << " disk images" << std::endl;
    }

    root.deleteRecursively();
    return 0;
}
