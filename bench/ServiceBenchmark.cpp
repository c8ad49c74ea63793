// Figures of the manager's requests against the stand-in service: the wall time of a cold and
// of a warm refresh of every product with the number of requests each made, and how long the
// online check holds the window when the service answers, stalls or is not there.
// Run it with scripts/bench.sh.

#include "app/ManagerJobBodies.h"
#include "bench/BenchCatalogue.h"
#include "engine/ApplicationManager.h"
#include "platform/SystemFolders.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"
#include "tools/standin/StandInService.h"

#include <iostream>

namespace
{
class ProductsSink : public ApplicationManagerListener
{
public:
    void jobProgressChanged (int, float) override {}
    void productsUpdated (juce::Array<ProductRecord>& records) override { delivered = records.size(); }
    std::atomic<int> delivered { 0 };
};
} // namespace

int main()
{
    auto trust = juce::SystemStats::getEnvironmentVariable ("MFM_TEST_TRUST", {});

    if (! juce::File::isAbsolutePath (trust))
    {
        std::cerr << "The stand-in's certificate is not trusted here; run this through scripts/bench.sh\n";
        return 1;
    }

    auto root = juce::File::createTempFile ("mfm-bench");
    root.createDirectory();
    SystemFolders::ScopedRoot folders (root);
    StandInService service (
        makeBenchCatalogue (root.getChildFile ("catalogue"), true),
        { juce::File (trust).getChildFile ("server.pem"), juce::File (trust).getChildFile ("server-key.pem") });

    if (! service.start())
    {
        std::cerr << "The stand-in service could not start\n";
        return 1;
    }

    ScopedServiceAddresses addresses ({ service.getBaseUrl(), service.getBaseUrl() });
    ProductsSink sink;
    ApplicationManager engine (std::make_unique<ManagerJobBodies>());
    engine.addListener (&sink);
    engine.setOnline (true);

    auto timeRefresh = [&] (const char* label)
    {
        service.resetRequestLog();
        auto start = juce::Time::getMillisecondCounterHiRes();
        engine.startJob (JobKind::refresh);
        engine.waitForThreadToExit (-1);
        auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        std::cout << label << " refresh of " << sink.delivered << " products: " << juce::String (elapsed, 1) << " ms, "
                  << service.getRequestCount() << " requests (" << service.getRequestCount ("/getRevision.php")
                  << " revision, " << service.getRequestCount ("/") << " change log)" << std::endl;
    };

    timeRefresh ("cold");
    timeRefresh ("warm");

    auto timeOnlineCheck = [] (const char* label)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        auto online = ServiceRequest::checkOnline();
        std::cout << "online check, " << label << ": " << (online ? "online" : "offline") << " after "
                  << juce::String (juce::Time::getMillisecondCounterHiRes() - start, 1) << " ms" << std::endl;
    };

    timeOnlineCheck ("service answers");
    service.setStallSeconds (60);
    service.setFault (StandInService::Fault::stall);
    timeOnlineCheck ("service stalls");
    service.setFault (StandInService::Fault::none);

    {
        ScopedServiceAddresses nowhere ({ "https://127.0.0.1:1", "https://127.0.0.1:1" });
        timeOnlineCheck ("nothing listens");
    }

    service.stop();
    root.deleteRecursively();
    return 0;
}
