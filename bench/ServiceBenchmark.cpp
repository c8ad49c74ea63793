// Figures of the manager's requests against the stand-in service, beside plain tools measured
// in the same run: the cost of one request through the manager's client, through a bare
// libcurl loop holding one handle, and through the curl program; the wall time of a cold and
// of a warm refresh of every product with the number of requests each made, beside the cold
// refresh's floor (its pauses plus its requests at bare libcurl's cost); the same cold refresh
// against real nginx serving the same catalogue, published with the publisher and served by
// the company's site as it ships, beside its floor measured against nginx; and how long the
// online check takes when the service answers, stalls or is not there.
// Run it with scripts/bench.sh.

#include "app/ManagerJobBodies.h"
#include "bench/BenchCatalogue.h"
#include "engine/ApplicationManager.h"
#include "platform/SystemFolders.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"
#include "tests/ReleaseFolder.h"
#include "tests/service/NginxSite.h"
#include "tools/standin/StandInService.h"

#include <curl/curl.h>

#include <functional>
#include <iostream>
#include <set>

namespace
{
constexpr int requestsPerLoop = 300;
constexpr int curlRuns = 20;
constexpr int revisionPauseMs = 100; // the pause after every revision request

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

class ProductsSink : public ApplicationManagerListener
{
public:
    void jobProgressChanged (int, float) override {}
    void productsUpdated (juce::Array<ProductRecord>& records) override { delivered = records.size(); }
    std::atomic<int> delivered { 0 };
};

/** Mean milliseconds per request of the manager's own client, one connection kept. */
double managerClientMs (HttpsClient& client, const juce::URL& url, bool& allAnswered)
{
    ServiceRequest::fetchText (client, url); // the connection and TLS session, as the first request of a run makes them
    allAnswered = true;
    const auto start = nowMs();

    for (int i = 0; i < requestsPerLoop; ++i)
        allAnswered = ServiceRequest::fetchText (client, url).isNotEmpty() && allAnswered;

    return (nowMs() - start) / requestsPerLoop;
}

/** Mean milliseconds per request of libcurl alone: one easy handle, the answer into memory. */
double bareLibcurlMs (const juce::String& url, bool& allAnswered)
{
    auto* curl = curl_easy_init();
    std::string answer;

    curl_easy_setopt (curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt (
        curl, CURLOPT_WRITEFUNCTION,
        +[] (char* data, size_t size, size_t count, void* user)
        {
            static_cast<std::string*> (user)->append (data, size * count);
            return size * count;
        });

    curl_easy_perform (curl);
    allAnswered = true;
    const auto start = nowMs();

    for (int i = 0; i < requestsPerLoop; ++i)
    {
        answer.clear();
        allAnswered = curl_easy_perform (curl) == CURLE_OK && ! answer.empty() && allAnswered;
    }

    const auto elapsed = nowMs() - start;
    curl_easy_cleanup (curl);
    return elapsed / requestsPerLoop;
}

/** Mean milliseconds of the curl program for one request, a process each. */
double curlProgramMs (const juce::String& url, bool& allAnswered)
{
    allAnswered = true;
    const auto start = nowMs();

    for (int i = 0; i < curlRuns; ++i)
    {
        juce::ChildProcess curl;
        allAnswered = curl.start (juce::StringArray { "curl", "-sS", "-f", "-o", "/dev/null", url }) && allAnswered;
        allAnswered = curl.waitForProcessToFinish (10000) && curl.getExitCode() == 0 && allAnswered;
    }

    return (nowMs() - start) / curlRuns;
}

juce::String ms (double value)
{
    return juce::String (value, value < 10.0 ? 2 : 1) + " ms";
}

/** The requests a service counted for one refresh. */
struct Requests
{
    int all = 0, revisions = 0, changeLogs = 0, connections = 0;
    double firstToLastMs = 0; // by the server's own clock, where it has one
};

/** What nginx logged after the first requests, once every request has reached its log. */
Requests nginxRequests (const NginxSite& site, int first)
{
    Requests counted;
    std::set<juce::int64> connections;
    const auto logged = site.getRequests();

    for (int i = first; i < logged.size(); ++i)
    {
        ++counted.all;
        counted.revisions += logged[i].target.startsWith ("/getRevision.php") ? 1 : 0;
        counted.changeLogs += logged[i].target.startsWith ("/?") ? 1 : 0;
        connections.insert (logged[i].connection);
    }

    counted.connections = (int) connections.size();

    if (counted.all > 1)
        counted.firstToLastMs = logged.getLast().endedMs - logged[first].endedMs;

    return counted;
}

const char* checked (bool allAnswered)
{
    return allAnswered ? "" : " (SOME REQUESTS FAILED)";
}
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

    // One request, three ways, in the same run.
    const auto revisionUrl =
        ServiceAddresses::get().serviceAddress ("/getRevision.php").withParameter ("req", "LINUX-VPLR");
    bool managerOk = false, bareOk = false, curlOk = false;
    service.resetRequestLog();
    const auto managerMs = managerClientMs (engine.getHttpsClient(), revisionUrl, managerOk);
    const auto managerConnections = service.getConnectionCount();
    const auto bareMs = bareLibcurlMs (revisionUrl.toString (true), bareOk);
    const auto curlMs = curlProgramMs (revisionUrl.toString (true), curlOk);

    std::cout << "one revision request, mean of " << requestsPerLoop << ": manager's client " << ms (managerMs)
              << checked (managerOk) << " over " << managerConnections << " connection(s); bare libcurl, one handle "
              << ms (bareMs) << checked (bareOk) << "; ratio " << juce::String (managerMs / bareMs, 2)
              << "; curl program, a process each (mean of " << curlRuns << ") " << ms (curlMs) << checked (curlOk)
              << std::endl;

    // A refresh, and the requests the service counted for it.
    auto timeRefresh = [&] (ApplicationManager& refreshing, const char* label, const std::function<Requests()>& count)
    {
        auto start = nowMs();
        refreshing.startJob (JobKind::refresh);
        refreshing.waitForThreadToExit (-1);
        auto elapsed = nowMs() - start;
        const auto requests = count();

        std::cout << label << " refresh of " << sink.delivered << " products: " << ms (elapsed) << ", " << requests.all
                  << " requests (" << requests.revisions << " revision, " << requests.changeLogs << " change log) over "
                  << requests.connections << " connection(s)";
        return std::pair { elapsed, requests };
    };

    // Its floor: the pauses after the revision requests plus every request at bare libcurl's cost.
    auto printFloor = [] (std::pair<double, Requests> cold, double requestMs)
    {
        const auto& [elapsed, requests] = cold;
        const auto floor = requests.revisions * revisionPauseMs + requests.all * requestMs;
        std::cout << "; its floor (" << requests.revisions << " pauses of " << revisionPauseMs << " ms and "
                  << requests.all << " requests at bare libcurl's cost of " << ms (requestMs) << ") " << ms (floor)
                  << ", ratio " << juce::String (elapsed / floor, 3);

        if (requests.firstToLastMs > 0)
            std::cout << "; by the server's clock, its first request ended " << ms (requests.firstToLastMs)
                      << " before its last";

        std::cout << std::endl;
    };

    auto standInRequests = [&]
    {
        return Requests { service.getRequestCount(), service.getRequestCount ("/getRevision.php"),
                          service.getRequestCount ("/"), service.getConnectionCount() };
    };

    service.resetRequestLog();
    printFloor (timeRefresh (engine, "stand-in, cold", standInRequests), bareMs);
    service.resetRequestLog();
    timeRefresh (engine, "stand-in, warm", standInRequests);
    std::cout << std::endl;

    // The same catalogue published as a company does and served by nginx with the site as it
    // ships, beside the floor measured against nginx; a new engine, so the refresh is cold again.
    {
        ReleaseFolder release (root.getChildFile ("release"));

        for (auto& r : benchReleases (true))
            release.add (r.code, r.beta ? "beta" : "released", r.revision);

        for (int i = 0; i < ProductTable::numProducts; ++i)
            if (ProductTable::getRow (i).hasChangeLog)
                release.addChangeLog (ProductTable::getRow (i).code, benchChangeLog);

        release.write();
        const auto serviceFolder = root.getChildFile ("service");
        NginxSite site (
            root.getChildFile ("nginx"), serviceFolder,
            { juce::File (trust).getChildFile ("server.pem"), juce::File (trust).getChildFile ("server-key.pem") });
        const auto published = ServicePublisher::publish (release.options (serviceFolder, site.getBaseUrl()));
        const auto problem = published.failed() ? published.getErrorMessage() : site.start();

        if (problem.isNotEmpty())
        {
            std::cout << "nginx, cold refresh: not measured: " << problem << std::endl;
        }
        else
        {
            ScopedServiceAddresses toNginx ({ site.getBaseUrl(), site.getBaseUrl() });
            const auto url = ServiceAddresses::get()
                                 .serviceAddress ("/getRevision.php")
                                 .withParameter ("req", "LINUX-VPLR")
                                 .toString (true);
            bool nginxBareOk = false;
            const auto nginxBareMs = bareLibcurlMs (url, nginxBareOk);
            ApplicationManager nginxEngine (std::make_unique<ManagerJobBodies>());
            nginxEngine.addListener (&sink);
            nginxEngine.setOnline (true);

            // The connection and TLS session, as the start's requests make them before the
            // first refresh (and as the stand-in's engine has them from the loop above).
            ServiceRequest::fetchText (nginxEngine.getHttpsClient(), juce::URL (url));
            const auto before = site.getRequests().size();
            printFloor (timeRefresh (nginxEngine, "nginx, cold", [&] { return nginxRequests (site, before); }),
                        nginxBareMs);

            if (! nginxBareOk)
                std::cout << "  (SOME BARE LIBCURL REQUESTS TO NGINX FAILED)" << std::endl;
        }
    }

    auto timeOnlineCheck = [] (const char* label)
    {
        auto start = nowMs();
        auto online = ServiceRequest::checkOnline();
        std::cout << "online check, " << label << ": " << (online ? "online" : "offline") << " after "
                  << ms (nowMs() - start) << std::endl;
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
