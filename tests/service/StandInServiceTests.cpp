/*
 * Tests StandInService inside the test process, through ServiceFixture, which provides a running
 * service, its catalogue folder and the helpers addFile, addRevision and addChangeLog. SetUp puts
 * a released package and a beta package of seeded random bytes into the catalogue, together with a
 * revisions.txt that holds a comment, a blank line and uneven whitespace. Each test sends HTTPS
 * requests through get, which puts the service's base URL in front of a path and query. The tests
 * cover catalogue answers, edits and raw answers made while the service runs, faults chosen by
 * path prefix, stalls, the request log and its counts, refusal of paths outside files/, and
 * starting again after a stop.
 */
#include <gtest/gtest.h>

#include "tests/ServiceFixture.h"
#include "tests/service/ServiceReply.h"

#include <juce_cryptography/juce_cryptography.h>

using Fault = StandInService::Fault;

namespace
{
/** Bytes of every value, zeros included, in an order that differs per seed. */
juce::MemoryBlock packageBytes (size_t size, int seed)
{
    juce::MemoryBlock bytes (size);
    // A fixed seed gives the same bytes on every run, so a failing comparison repeats; the two
    // seeds make the released and beta packages differ.
    juce::Random random (seed);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

juce::String md5Of (const juce::MemoryBlock& bytes)
{
    // The hex digest that each test compares against the third token of a revision answer.
    return juce::MD5 (bytes).toHexString();
}

juce::StringArray tokensOf (const juce::String& answer)
{
    // Splits on single spaces with no quote characters, so a revision answer yields revision,
    // second field, digest and URL; a quoted token is split like any other.
    return juce::StringArray::fromTokens (answer, " ", {});
}
} // namespace

//==============================================================================
class StandInServiceTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();

        // A fixture that was skipped or failed has no running service to fill, so the catalogue is
        // left alone.
        if (IsSkipped() || HasFatalFailure())
            return;

        addFile ("VPLR-package-r57.dmg", released);
        // The beta file has spaces in its name and lies in a subfolder, so its announced URL must
        // carry the spaces percent-encoded.
        addFile ("beta/VPLR package r58.dmg", beta);
        // The beta line starts with spaces and a tab and ends with spaces, so parsing must split
        // on runs of whitespace yet keep the spaces inside the file name; the two false arguments
        // and nullptr write the text without a byte-order mark and keep its line feeds as they
        // are.
        catalogue.getChildFile ("revisions.txt")
            .replaceWithText ("# request code, revision, file below files/\n\n"
                              "LINUX-VPLR 57 VPLR-package-r57.dmg\n"
                              "  LINUX-VPLR-BETA\t58   beta/VPLR package r58.dmg  \n",
                              false, false, nullptr);
    }

    ServiceReply get (const juce::String& pathAndQuery, int timeOutMs = 10000) const
    {
        // The timeout defaults to 10 seconds; the stall test passes 1 second so that a held
        // request ends on the client side.
        return ServiceReply::fetch (juce::URL (service->getBaseUrl() + pathAndQuery), timeOutMs);
    }

    // More than one read buffer of either side, so a cut or a short read shows.
    const juce::MemoryBlock released = packageBytes (70000, 1);
    const juce::MemoryBlock beta = packageBytes (4099, 2);
};

TEST_F (StandInServiceTest, AnswersTheManagersRequestsFromItsCatalogue)
{
    // The change log mixes CRLF and LF, so an answer that changed its line endings would not
    // match.
    addChangeLog ("VPLR", "- revision: 57\r\nfix a crash\nnew a knob\n");
    const auto base = service->getBaseUrl();

    struct Case
    {
        juce::String request, expectedText;
    };

    // Unknown codes, a known code in other letter case and a missing req all answer "0"; an
    // unknown change log, or one named with a path, answers an empty body with status 200.
    const Case cases[] = {
        { "/getRevision.php?req=LINUX-VPLR", "57 0 " + md5Of (released) + " " + base + "/files/VPLR-package-r57.dmg" },
        { "/getRevision.php?req=LINUX-VPLR-BETA",
          "58 0 " + md5Of (beta) + " " + base + "/files/beta/VPLR%20package%20r58.dmg" },
        { "/getRevision.php?req=LINUX-ABCD", "0" },
        { "/getRevision.php?req=osx-vplr", "0" },
        { "/getRevision.php", "0" },
        { "/?get_changelog=VPLR&dl=false&beta=true", "- revision: 57\r\nfix a crash\nnew a knob\n" },
        { "/?get_changelog=ABCD&dl=false&beta=true", "" },
        // Only plain product codes name change logs, never a path beside them.
        { "/?get_changelog=..%2Frevisions&dl=false&beta=true", "" },
    };

    for (auto& c : cases)
    {
        auto reply = get (c.request);
        EXPECT_EQ (reply.status, 200) << c.request;
        EXPECT_EQ (reply.text(), c.expectedText) << c.request;
    }

    // The time is the server's clock in whole seconds, digits only.
    auto time = get ("/getTime.php?var=-2147483648").text();
    EXPECT_TRUE (time.isNotEmpty() && time.containsOnly ("0123456789")) << time;
    // Allows up to 60 seconds between the service's clock and the test's.
    EXPECT_NEAR (time.getLargeIntValue(), juce::Time::currentTimeMillis() / 1000, 60);

    // Each announced address serves exactly the announced file.
    for (auto [code, bytes] : { std::pair { "LINUX-VPLR", &released }, std::pair { "LINUX-VPLR-BETA", &beta } })
    {
        auto answer = tokensOf (get ("/getRevision.php?req=" + juce::String (code)).text());
        ASSERT_EQ (answer.size(), 4) << code;

        auto download = ServiceReply::fetch (juce::URL (answer[3]));
        EXPECT_EQ (download.status, 200) << code;
        // The size is printed on a mismatch, so a download that was cut short shows up as a short
        // size.
        EXPECT_TRUE (download.body == *bytes) << code << ": " << download.body.getSize() << " bytes";
        EXPECT_EQ (md5Of (download.body), answer[2]) << code;
    }
}

TEST_F (StandInServiceTest, CatalogueEditsAndRawAnswersTakeEffectWhileItRuns)
{
    auto revisionOf = [this] (const char* code) { return get ("/getRevision.php?req=" + juce::String (code)).text(); };

    // A later line for a code replaces the earlier one; a changed file gets a new digest.
    auto newer = packageBytes (5000, 3);
    // Writing new bytes under the same name changes the digest without any catalogue edit, so the
    // digest must come from the current file.
    addFile ("VPLR-package-r59.dmg", newer);
    addRevision ("LINUX-VPLR", 59, "VPLR-package-r59.dmg");
    EXPECT_EQ (tokensOf (revisionOf ("LINUX-VPLR"))[0], "59");
    EXPECT_EQ (tokensOf (revisionOf ("LINUX-VPLR"))[2], md5Of (newer));

    auto rebuilt = packageBytes (5001, 4);
    addFile ("VPLR-package-r59.dmg", rebuilt);
    EXPECT_EQ (tokensOf (revisionOf ("LINUX-VPLR"))[2], md5Of (rebuilt));

    // Raw answers go out byte for byte, an empty one as an empty body.
    const juce::String odd = "57abc\t0 \"quoted token\" https://elsewhere.example/x.dmg extra\n";
    // The raw answer has a tab, quotes, another host and a fifth token; it must come back
    // unchanged, with nothing parsed or rebuilt.
    service->setRevisionAnswer ("LINUX-VPLR", odd);
    // An empty string is set as the beta answer, which must give an empty body rather than the
    // catalogue line.
    service->setRevisionAnswer ("LINUX-VPLR-BETA", {});
    EXPECT_EQ (revisionOf ("LINUX-VPLR"), odd);

    auto empty = get ("/getRevision.php?req=LINUX-VPLR-BETA");
    EXPECT_EQ (empty.status, 200);
    EXPECT_EQ (empty.body.getSize(), 0u);

    // Clearing goes back to catalogue answers for both codes, including the revision 59 line added
    // above.
    service->clearRevisionAnswers();
    EXPECT_EQ (tokensOf (revisionOf ("LINUX-VPLR"))[0], "59");
    EXPECT_EQ (tokensOf (revisionOf ("LINUX-VPLR-BETA"))[0], "58");
}

TEST_F (StandInServiceTest, EachFaultLooksToTheClientAsItsNameSays)
{
    addChangeLog ("VPLR", "fix a crash\n");
    // The good answer is read before any fault is set, so the wrongChecksum case can compare the
    // digest and URL with it.
    const auto goodAnswer = tokensOf (get ("/getRevision.php?req=LINUX-VPLR").text());
    ASSERT_EQ (goodAnswer.size(), 4);

    struct Case
    {
        Fault fault;
        juce::String request;
        std::function<void (const ServiceReply&)> expect;
    };

    const Case cases[] = {
        { Fault::noAnswer, "/getTime.php?var=1",
          [] (auto& reply)
          {
              // With noAnswer the connection never opens, so the reply has status 0 and no text.
              EXPECT_FALSE (reply.opened);
              EXPECT_EQ (reply.status, 0);
              EXPECT_TRUE (reply.text().isEmpty());
          } },
        { Fault::emptyBody, "/getRevision.php?req=LINUX-VPLR",
          [] (auto& reply)
          {
              EXPECT_EQ (reply.status, 200);
              EXPECT_TRUE (reply.text().isEmpty());
          } },
        { Fault::garbage, "/getTime.php?var=1",
          [] (auto& reply)
          {
              EXPECT_EQ (reply.status, 200);
              EXPECT_GT (reply.body.getSize(), 0u);
              EXPECT_FALSE (reply.text().containsOnly ("0123456789"));
          } },
        { Fault::htmlErrorPage, "/getRevision.php?req=LINUX-VPLR",
          [] (auto& reply)
          {
              EXPECT_EQ (reply.status, 500);
              EXPECT_TRUE (reply.text().contains ("<html>"));
          } },
        { Fault::notFound, "/?get_changelog=VPLR&dl=false&beta=true",
          [] (auto& reply) { EXPECT_EQ (reply.status, 404); } },
        { Fault::cutHalfway, "/files/VPLR-package-r57.dmg",
          [this] (auto& reply)
          {
              // Some bytes arrive, but never all of them.
              EXPECT_GT (reply.body.getSize(), 0u);
              EXPECT_LT (reply.body.getSize(), released.getSize());
              // The bytes that did arrive must be the start of the released package, not other
              // data.
              EXPECT_TRUE (juce::MemoryBlock (released.getData(), reply.body.getSize()) == reply.body);
          } },
        { Fault::wrongChecksum, "/getRevision.php?req=LINUX-VPLR",
          [&goodAnswer] (auto& reply)
          {
              auto answer = tokensOf (reply.text());
              ASSERT_EQ (answer.size(), 4);
              EXPECT_NE (answer[2], goodAnswer[2]);
              // A wrong digest must still have the 32 hex characters of an MD5 digest and keep the
              // same URL.
              EXPECT_EQ (answer[2].length(), 32);
              EXPECT_EQ (answer[3], goodAnswer[3]);
          } },
    };

    for (auto& c : cases)
    {
        // The fault is set on the path alone, without the query; the requests themselves keep
        // their queries.
        auto path = c.request.upToFirstOccurrenceOf ("?", false, false);
        SCOPED_TRACE (c.request);

        service->setFault (c.fault, path);
        c.expect (get (c.request));

        // Fault::none clears it again.
        service->setFault (Fault::none, path);
        // With the fault cleared, every request must answer 200 with a body; that is why a change
        // log was added at the start.
        auto reply = get (c.request);
        EXPECT_EQ (reply.status, 200);
        EXPECT_GT (reply.body.getSize(), 0u);
    }
}

TEST_F (StandInServiceTest, TheLongestMatchingPrefixDecidesAndTheLastCallForAPrefixWins)
{
    // A fault set with no path applies to every request; both /getTime calls name the same prefix,
    // so the second one replaces the first.
    service->setFault (Fault::notFound);
    service->setFault (Fault::garbage, "/getTime");
    service->setFault (Fault::emptyBody, "/getTime");

    EXPECT_EQ (get ("/getRevision.php?req=LINUX-VPLR").status, 404);
    auto time = get ("/getTime.php?var=3");
    EXPECT_EQ (time.status, 200);
    // The time request gets emptyBody from the longer /getTime prefix, not notFound from the root.
    EXPECT_TRUE (time.text().isEmpty());

    // Clearing the root fault leaves the /getTime fault in place, so the time answer stays empty.
    service->setFault (Fault::none);
    EXPECT_EQ (tokensOf (get ("/getRevision.php?req=LINUX-VPLR").text())[0], "57");
    EXPECT_TRUE (get ("/getTime.php?var=3").text().isEmpty());
}

TEST_F (StandInServiceTest, AStalledRequestOutlastsAShortTimeOutWhileOthersAreAnswered)
{
    // The stall of 20 seconds is far longer than the 1-second client timeout used below.
    service->setStallSeconds (20);
    service->setFault (Fault::stall, "/getTime.php");

    auto stalled = get ("/getTime.php?var=4", 1000);
    EXPECT_TRUE (stalled.text().isEmpty());
    // The revision answer arrives while the time request is still held, so a stall holds only its
    // own connection.
    EXPECT_EQ (tokensOf (get ("/getRevision.php?req=LINUX-VPLR").text())[0], "57");

    // A short stall ends in the normal answer.
    service->setStallSeconds (0.2);
    // A stall of 0.2 seconds ends well within the default 10-second timeout, and the normal time
    // answer follows.
    EXPECT_TRUE (get ("/getTime.php?var=5").text().containsOnly ("0123456789"));

    // The first request is still held; stopping lets it go rather than waiting for it.
    service->setStallSeconds (20);
    get ("/getTime.php?var=6", 1000);
    // stop must return while the 20-second requests are still held, ending them rather than
    // waiting for them.
    service->stop();
    EXPECT_FALSE (service->isRunning());
}

TEST_F (StandInServiceTest, CountsAndLogsEveryRequestInArrivalOrder)
{
    // File downloads get no answer, yet the log below still lists the download request.
    service->setFault (Fault::noAnswer, "/files/");

    // These requests are built from ServiceAddresses and must reach this service, where they are
    // logged in the same form as the hand-written paths.
    ServiceReply::fetch (ServiceAddresses::get().serviceAddress ("/getTime.php").withParameter ("var", "-5"));
    ServiceReply::fetch (
        ServiceAddresses::get().serviceAddress ("/getRevision.php").withParameter ("req", "LINUX-VPLR"));
    get ("/files/VPLR-package-r57.dmg");
    get ("/getRevision.php?req=LINUX-VPLR-BETA");
    ServiceReply::fetch (juce::URL (ServiceAddresses::get().pageAddress ("/"))
                             .withParameter ("get_changelog", "VPLR")
                             .withParameter ("dl", "false")
                             .withParameter ("beta", "true"));

    EXPECT_EQ (service->getRequestLog().joinIntoString ("\n"),
               "/getTime.php?var=-5\n/getRevision.php?req=LINUX-VPLR\n/files/VPLR-package-r57.dmg\n"
               "/getRevision.php?req=LINUX-VPLR-BETA\n/?get_changelog=VPLR&dl=false&beta=true");
    EXPECT_EQ (service->getRequestCount(), 5);
    // A count by path matches the whole path before the query: /getRevision.php counts 2, the bare
    // prefix /getRevision counts 0, and "/" counts only the change log request.
    EXPECT_EQ (service->getRequestCount ("/getRevision.php"), 2);
    EXPECT_EQ (service->getRequestCount ("/files/VPLR-package-r57.dmg"), 1);
    EXPECT_EQ (service->getRequestCount ("/getRevision"), 0);
    EXPECT_EQ (service->getRequestCount ("/"), 1);

    service->resetRequestLog();
    EXPECT_EQ (service->getRequestCount(), 0);
    EXPECT_TRUE (service->getRequestLog().isEmpty());
}

TEST_F (StandInServiceTest, ServesNothingOutsideItsFilesFolder)
{
    const juce::String secret = "not for download";
    // The secret lies in the catalogue but outside files/, and a link inside files/ points to it.
    catalogue.getChildFile ("secret.txt").replaceWithText (secret);
    catalogue.getChildFile ("secret.txt").createSymbolicLink (catalogue.getChildFile ("files/link.txt"), false);
    addFile ("sub/inside.txt", "inside");

    // The refused paths include encoded dot segments, an encoded slash, an encoded absolute path,
    // a NUL byte, a link, a folder, the files root itself and a path outside files/.
    const juce::String refused[] = {
        "/files/%2e%2e/secret.txt",
        "/files/..%2fsecret.txt",
        "/files/sub/%2e%2e/%2e%2e/secret.txt",
        "/files/%2fetc%2fpasswd",
        "/files/sub/inside.txt%00.dmg",
        "/files/link.txt",
        "/files/sub",
        "/files/",
        "/secret.txt",
    };

    for (auto& request : refused)
    {
        // The log is reset each time, so it holds only this request.
        service->resetRequestLog();
        auto reply = get (request);

        EXPECT_EQ (reply.status, 404) << request;
        EXPECT_FALSE (reply.text().contains (secret)) << request;
        EXPECT_FALSE (reply.text().contains ("root:")) << request;
        // The request reached the service as written, not tidied up by the client.
        EXPECT_EQ (service->getRequestLog().joinIntoString ("\n"), request);
    }

    EXPECT_EQ (get ("/files/sub/inside.txt").text(), "inside");
}

TEST_F (StandInServiceTest, StartsOnlyWhereItCanListenAndStartsAgainAfterAStop)
{
    // A second service with the same catalogue and certificate cannot listen on a port the first
    // one already holds.
    StandInService samePort (catalogue, getTestCertificate());
    EXPECT_FALSE (samePort.start (service->getPort()));
    // A start that failed leaves no base URL.
    EXPECT_EQ (samePort.getBaseUrl(), juce::String());

    // The certificate path names a file that does not exist, while the key is valid.
    StandInService noCertificate (
        catalogue, { root.getFolder().getChildFile ("missing.pem"), getTestCertificate().privateKeyFile });
    EXPECT_FALSE (noCertificate.start());

    service->stop();
    // After a stop the port reads 0; start with no argument listens again, and the base URL
    // follows the new port.
    EXPECT_EQ (service->getPort(), 0);
    ASSERT_TRUE (service->start());
    EXPECT_TRUE (service->getBaseUrl().startsWith ("https://127.0.0.1:"));
    EXPECT_EQ (service->getBaseUrl(), "https://127.0.0.1:" + juce::String (service->getPort()));
    EXPECT_EQ (tokensOf (get ("/getRevision.php?req=LINUX-VPLR").text())[0], "57");
}
