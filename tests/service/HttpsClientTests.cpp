// The program's HTTPS client against the stand-in service over real HTTPS.

#include "service/HttpsClient.h"
#include "service/ServiceRequest.h"
#include "tests/ServiceFixture.h"
#include "tests/TimingMargin.h"

namespace
{
using Fault = StandInService::Fault;

// Reads JUCE's high-resolution millisecond counter. Only the difference between two calls is used,
// for elapsed times and for the cancel deadline.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

// Each test shares one client with the fixture's running service. address joins a path onto the
// service's base URL, and timed measures one request after an untimed warm-up.
class HttpsClientTest : public ServiceFixture
{
protected:
    juce::String address (const juce::String& path) const { return service->getBaseUrl() + path; }

    /** Runs a request and returns how long it took in milliseconds. The client first makes its
        connection with a request the test does not time, so the timed one measures the limits,
        not the TLS handshake. */
    double timed (const juce::String& url, const HttpsClient::Limits& limits, const HttpsClient::Handlers& handlers,
                  HttpsClient::Result& result)
    {
        // The warm-up must get a time answer. Otherwise the timed request would include making the
        // connection, and the elapsed-time bounds in the tests would not hold.
        EXPECT_TRUE (ServiceRequest::isTimeAnswer (
            ServiceRequest::fetchText (client, juce::URL (address ("/getTime.php?var=0")), 30000)));
        const auto start = nowMs();
        result = client.get (url, limits, handlers);
        return nowMs() - start;
    }

    // One client serves every request in a test, so connection reuse and the return to normal work
    // after a cancel can be observed.
    HttpsClient client;
};

// With keep-alive, all five requests go over one connection. A server that closes after each
// answer forces a new connection per request, which gives five.
TEST_F (HttpsClientTest, ConsecutiveRequestsShareOneConnectionUnlessTheServerClosesIt)
{
    struct Case
    {
        bool serverCloses;
        int connections;
    };

    for (auto c : { Case { false, 1 }, Case { true, 5 } })
    {
        // The service is restarted so that the new closing behaviour takes effect before the five
        // requests are counted.
        service->stop();
        service->setClosesConnections (c.serverCloses);
        ASSERT_TRUE (service->start());

        for (int i = 0; i < 5; ++i)
        {
            auto answer =
                ServiceRequest::fetchText (client, juce::URL (address ("/getTime.php?var=" + juce::String (i))));
            EXPECT_TRUE (ServiceRequest::isTimeAnswer (answer)) << answer;
        }

        EXPECT_EQ (service->getRequestCount(), 5);
        EXPECT_EQ (service->getConnectionCount(), c.connections) << "the server closes: " << c.serverCloses;
        // The counts are cleared after each case, so the second case expects 5 requests of its own
        // rather than 10.
        service->resetRequestLog();
    }
}

// The expected causes show how the limits are read: the second field is a whole-answer time limit,
// and the last two are lowSpeedBytes and the period it must arrive in.
TEST_F (HttpsClientTest, StalledAndTricklingServersEndAtTheirTimeOuts)
{
    addFile ("slow.txt", juce::String::repeatedString ("x", 20000));
    // A 30-second stall is far beyond every limit tested, so a stalled answer can only end through
    // the client's own timeout.
    service->setStallSeconds (30);

    struct Case
    {
        const char* name;
        Fault fault;
        HttpsClient::Limits limits;
    };

    // The trickle sends 100 bytes a second, below the low-speed limit of 1024 bytes a second.
    const Case cases[] = {
        { "stalled, whole-answer limit", Fault::stall, { 5000, 1000, 0, 0 } },
        { "trickling, whole-answer limit", Fault::trickle, { 5000, 1000, 0, 0 } },
        { "stalled, low-speed limit", Fault::stall, { 5000, 0, 1024, 1000 } },
        { "trickling, low-speed limit", Fault::trickle, { 5000, 0, 1024, 1000 } },
    };

    for (auto& c : cases)
    {
        service->setFault (c.fault, "/files/");
        HttpsClient::Result result;
        // Here 1000 ms is the lower bound, and the upper bound allows 200 ms of lateness scaled by
        // testSlowness.
        auto elapsed = timed (address ("/files/slow.txt"), c.limits, {}, result);

        EXPECT_EQ (result.outcome, HttpsClient::Outcome::timedOut) << c.name << ": " << result.error;
        // The cause names the limit that fired. 1024 bytes is reported as 1 KB, and both the 1000
        // ms period and the 1000 ms whole-answer limit as 1 second.
        EXPECT_EQ (result.cause, c.limits.lowSpeedBytes > 0
                                     ? "Timed out: less than 1 KB arrived in 1 second."
                                     : "Timed out: the whole answer did not arrive within 1 second.")
            << c.name;
        EXPECT_GE (elapsed, 1000.0) << c.name;
        EXPECT_LE (elapsed, 1000.0 + 200.0 * testSlowness) << c.name;
        // A body shorter than the 20000-byte file proves the transfer was cut off rather than
        // completed slowly.
        EXPECT_LT (result.bodyBytes, 20000) << c.name;
    }

    // A server that keeps up passes the same limits.
    service->setFault (Fault::none, "/files/");
    HttpsClient::Result result;
    // All limits apply at once. A normal server sends the 20000 bytes well within one second and
    // well above 1024 bytes a second, so the request completes.
    timed (address ("/files/slow.txt"), { 5000, 1000, 1024, 1000 }, {}, result);
    EXPECT_EQ (result.outcome, HttpsClient::Outcome::complete) << result.error;
    EXPECT_EQ (result.bodyBytes, 20000);
}

TEST_F (HttpsClientTest, ACancelEndsTheRequestWhileTheServerIsSilentAndWhileItSends)
{
    addFile ("slow.txt", juce::String::repeatedString ("x", 20000));
    service->setStallSeconds (30);

    for (auto fault : { Fault::stall, Fault::trickle })
    {
        service->setFault (fault, "/files/");
        // 300 ms into the request: the stalled one waits for its answer then, the trickling
        // one has its headers and the first bytes.
        double cancelAt = 0.0;
        HttpsClient::Handlers handlers;
        // The client polls this handler. The first call arms a deadline 300 ms ahead, and later
        // calls return true once the deadline has passed.
        handlers.cancelled = [&cancelAt]
        {
            if (cancelAt == 0.0)
                cancelAt = nowMs() + 300.0;

            return nowMs() >= cancelAt;
        };

        HttpsClient::Result result;
        // Only the first limit field is set. With no time or speed limit, only the cancel can end
        // the 30-second stall or the trickle of 20000 bytes at 100 a second.
        timed (address ("/files/slow.txt"), { 5000, 0, 0, 0 }, handlers, result);

        EXPECT_EQ (result.outcome, HttpsClient::Outcome::cancelled) << (int) fault;
        // The request must end within 100 ms of the deadline, scaled by testSlowness. So the
        // cancel has to be honoured both before any answer arrives and while the body arrives.
        EXPECT_LE (nowMs() - cancelAt, 100.0 * testSlowness) << (int) fault;
    }

    // The client goes on with the next request as if nothing had happened.
    service->setFault (Fault::none, "/files/");
    // After two cancelled requests, the same client fetches all 20000 characters.
    EXPECT_EQ (ServiceRequest::fetchText (client, juce::URL (address ("/files/slow.txt"))).length(), 20000);
}

TEST_F (HttpsClientTest, RefusesAnUnknownAuthorityAndAWrongHostName)
{
    for (auto name : { "stranger", "misnamed" })
    {
        auto folder = getTestTrustFolder();
        // A second service on its own port uses the certificate and key files named after the
        // case. The stranger pair has an untrusted issuer, and the misnamed pair names another
        // host.
        StandInService other (catalogue, { folder.getChildFile (juce::String (name) + ".pem"),
                                           folder.getChildFile (juce::String (name) + "-key.pem") });
        ASSERT_TRUE (other.start()) << name;

        HttpsClient::Result result;
        timed (other.getBaseUrl() + "/getTime.php?var=1", { 5000, 5000, 0, 0 }, {}, result);

        EXPECT_EQ (result.outcome, HttpsClient::Outcome::failed) << name;
        // Status 0 means no HTTP answer was read. The request count of 0 on the other service
        // confirms that nothing was sent.
        EXPECT_EQ (result.answer.status, 0) << name;
        EXPECT_TRUE (result.cause.startsWith (juce::String (name) == "stranger"
                                                  ? "TLS: the server's certificate is not from an authority this "
                                                    "computer trusts ("
                                                  : "TLS: the server's certificate is not made out for 127.0.0.1 ("))
            << name << ": " << result.cause;
        EXPECT_EQ (other.getRequestCount(), 0) << name << ": no request went over the refused connection";
    }

    // The certificate that names the host, from the trusted authority, is taken.
    HttpsClient::Result result;
    // The fixture's own certificate passes with the same limits, so the two failures come from the
    // certificates alone.
    timed (address ("/getTime.php?var=1"), { 5000, 5000, 0, 0 }, {}, result);
    EXPECT_EQ (result.outcome, HttpsClient::Outcome::complete) << result.error;
}

TEST_F (HttpsClientTest, SpeaksOnlyHttpsAlsoWhenRedirected)
{
    addFile ("a.txt", "the file");
    const auto port = juce::String (service->getPort());

    struct Case
    {
        juce::String url;
        bool fetched;
        juce::String redirectedTo;
    };

    // The redirects lead to https, http, file and ftp targets. Only an https one may be followed.
    service->setRedirect ("/to-https", address ("/files/a.txt"));
    service->setRedirect ("/to-http", "http://127.0.0.1:" + port + "/files/a.txt");
    service->setRedirect ("/to-file", "file:///etc/passwd");
    service->setRedirect ("/to-ftp", "ftp://127.0.0.1:" + port + "/files/a.txt");

    const Case cases[] = {
        { address ("/files/a.txt"), true, {} },
        { address ("/files/a.txt").replace ("https://", "HTTPS://"), true, {} },
        { address ("/to-https"), true, {} },
        { address ("/to-http"), false, "http://127.0.0.1:" + port + "/files/a.txt" },
        { address ("/to-file"), false, "file:///etc/passwd" },
        { address ("/to-ftp"), false, "ftp://127.0.0.1:" + port + "/files/a.txt" },
        { "http://127.0.0.1:" + port + "/files/a.txt", false, {} },
        { "file:///etc/passwd", false, {} },
        { "ftp://127.0.0.1:" + port + "/files/a.txt", false, {} },
        { "127.0.0.1:" + port + "/files/a.txt", false, {} },
    };

    for (auto& c : cases)
    {
        // isFetchable accepts the https: prefix in any letter case. So the upper-case address
        // counts, and the address without a scheme does not.
        EXPECT_EQ (HttpsClient::isFetchable (c.url), c.url.startsWithIgnoreCase ("https:")) << c.url;

        juce::MemoryBlock body;
        HttpsClient::Handlers handlers;
        // The handler keeps every chunk and returns true to go on reading. The collected body must
        // equal the file only when the request is expected to fetch it.
        handlers.body = [&body] (const char* data, size_t size)
        {
            body.append (data, size);
            return true;
        };

        auto result = client.get (c.url, { 5000, 5000, 0, 0 }, handlers);
        EXPECT_EQ (result.outcome == HttpsClient::Outcome::complete, c.fetched) << c.url << ": " << result.error;

        // What was refused is named: the address a redirect led to, or the address itself.
        EXPECT_EQ (result.cause, c.fetched                  ? juce::String()
                                 : c.redirectedTo.isEmpty() ? "Only https: addresses are fetched, not " + c.url + "."
                                                            : "The server redirected to " + c.redirectedTo
                                                                  + "; only https: addresses are followed.")
            << c.url;
        EXPECT_EQ (body.toString() == "the file", c.fetched) << c.url;
        // No body may hold text from the password file, whether it was asked for directly or
        // reached through a redirect.
        EXPECT_FALSE (body.toString().contains ("root:")) << c.url;
    }
}

TEST_F (HttpsClientTest, TextAnswersAreEmptyForErrorPagesAndAboveTheSizeLimit)
{
    const auto limit = ServiceRequest::maximumTextBytes;
    addFile ("limit.txt", juce::String::repeatedString ("a", limit));
    addFile ("above.txt", juce::String::repeatedString ("a", limit + 1));

    // The text limit is inclusive. Exactly maximumTextBytes characters come back whole, and one
    // more gives an empty text.
    EXPECT_EQ (ServiceRequest::fetchText (client, juce::URL (address ("/files/limit.txt"))).length(), limit);
    EXPECT_EQ (ServiceRequest::fetchText (client, juce::URL (address ("/files/above.txt"))), "");

    for (auto fault : { Fault::htmlErrorPage, Fault::notFound })
    {
        service->setFault (fault);
        // Error pages and not-found answers also yield an empty text rather than the page's
        // content.
        EXPECT_EQ (ServiceRequest::fetchText (client, juce::URL (address ("/getTime.php?var=1"))), "") << (int) fault;
    }
}
