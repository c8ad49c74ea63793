/*
 * Drives an nginx site over HTTPS with the curl program and checks what each address returns.
 * SetUp makes the site on a folder under the temporary root, with a server certificate from the
 * test trust folder. It then writes a release with two VPLR revisions and a change log, publishes
 * it into the service folder and starts nginx. fetch runs one curl process for one or more
 * requests, writes each request's headers and body to numbered files, and parses them back into
 * Answer values. The tests compare these with the published revision files, a 404 for anything
 * else, range replies, and a republish.
 */
#include "tests/ReleaseFolder.h"
#include "tests/ServiceFixture.h"
#include "tests/service/NginxSite.h"

//==============================================================================
/**
    The company's nginx site, asked by the curl program as any client would: what each
    request answers from a published tree, with which headers, and what it refuses.
*/
class NginxSiteTest : public ::testing::Test
{
protected:
    // The site is made before publish() because publishing needs its base URL, so that download
    // addresses in the answers point at this site. start() comes last and is expected to return an
    // empty string; any other text is shown as the failure.
    void SetUp() override
    {
        const auto trust = ServiceFixture::getTestTrustFolder();

        // An empty File means no trust folder was found. FAIL() ends SetUp with the fixture's
        // reason, so gtest skips the test body.
        if (trust == juce::File())
            FAIL() << ServiceFixture::whyUntrusted();

        site = std::make_unique<NginxSite> (
            root.getFolder().getChildFile ("nginx"), service,
            NginxSite::Certificate { trust.getChildFile ("server.pem"), trust.getChildFile ("server-key.pem") });

        // Revision 57 on the released channel and 58 on beta. The republish test later removes the
        // beta 58 line by its exact text.
        release.add ("VPLR", "released", 57);
        release.add ("VPLR", "beta", 58);
        release.addChangeLog ("VPLR", changeLog);
        publish();
        ASSERT_EQ (site->start(), "");
    }

    // Writes the release folder, then publishes it for the service folder and the site's address.
    // ASSERT_TRUE inside this helper returns only from publish(), not from the calling test.
    void publish()
    {
        release.write();
        const auto published = ServicePublisher::publish (release.options (service, site->getBaseUrl()));
        ASSERT_TRUE (published.wasOk()) << published.getErrorMessage();
    }

    // One parsed reply. status stays 0 when curl did not run or no status line could be read.
    struct Answer
    {
        int status = 0;
        juce::StringPairArray headers; // names in lower case
        juce::String body;
    };

    /** One or more GETs through one curl process (which keeps its connection), each with its
        own extra arguments; the path goes out exactly as written. */
    juce::Array<Answer> fetch (const std::vector<std::pair<juce::String, juce::StringArray>>& requests)
    {
        // Every request trusts only the test CA, so the site's certificate must chain to it.
        const auto ca = ServiceFixture::getTestTrustFolder().getChildFile ("ca.pem").getFullPathName();
        // -sS hides the progress meter but still prints errors. --path-as-is stops curl from
        // collapsing ../ segments, which the 404 test needs in order to send them as written.
        juce::StringArray args { "curl", "-sS", "--path-as-is" };

        for (int i = 0; i < (int) requests.size(); ++i)
        {
            // --next starts a new request in the same curl run, and options set before it don't
            // carry over, so --path-as-is is given again.
            if (i > 0)
                args.addArray ({ "--next", "--path-as-is" });

            // -D writes the headers and -o writes the body to files numbered by the request's
            // index, so answer i is later read from files i.
            args.addArray (
                { "--cacert", ca, "-D", headerFile (i).getFullPathName(), "-o", bodyFile (i).getFullPathName() });
            // Per-request extras such as a Range header go before that request's URL.
            args.addArray (requests[i].second);
            args.add (site->getBaseUrl() + requests[i].first);
        }

        juce::ChildProcess curl;
        juce::Array<Answer> answers;

        // If curl can't start or is still running after 20 seconds, no answers come back. The
        // single-target fetch then returns a default Answer with status 0.
        if (! curl.start (args) || ! curl.waitForProcessToFinish (20000))
            return answers;

        for (int i = 0; i < (int) requests.size(); ++i)
        {
            Answer a;
            // The header file's first line is the status line. From "HTTP/1.1 200 OK", the text
            // after the first space is "200 OK", and getIntValue reads the leading 200.
            auto lines = juce::StringArray::fromLines (headerFile (i).loadFileAsString());
            a.status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();

            // Each line with a colon becomes a header keyed by its lower-cased name. The status
            // line has none and is skipped, and set() keeps only the last of repeated names.
            for (auto& line : lines)
                if (line.contains (":"))
                    a.headers.set (line.upToFirstOccurrenceOf (":", false, false).toLowerCase(),
                                   line.fromFirstOccurrenceOf (":", false, false).trim());

            a.body = bodyFile (i).loadFileAsString();
            answers.add (a);
        }

        return answers;
    }

    // A single request. An empty result from the batch form becomes a default Answer, so a test
    // fails on status rather than on an empty array.
    Answer fetch (const juce::String& target, const juce::StringArray& extra = {})
    {
        auto answers = fetch ({ { target, extra } });
        return answers.isEmpty() ? Answer() : answers[0];
    }

    juce::File headerFile (int i) const { return root.getFolder().getChildFile ("headers-" + juce::String (i)); }
    juce::File bodyFile (int i) const { return root.getFolder().getChildFile ("body-" + juce::String (i)); }

    // Reads the revision answer the publish wrote for a code, which the site is expected to serve
    // for getRevision.php?req= with that code.
    juce::String answerFor (const juce::String& code) const
    {
        return service.getChildFile ("current/revisions").getChildFile (code).loadFileAsString();
    }

    const juce::String changeLog = "- revision: 57\n- operating system: LINUX\nfix one\nnew two\n";
    // Members are built in declaration order, so root exists before service and release take
    // folders inside it.
    TemporaryRoot root;
    juce::File service = root.getFolder().getChildFile ("service");
    ReleaseFolder release { root.getFolder().getChildFile ("release") };
    std::unique_ptr<NginxSite> site;
};

TEST_F (NginxSiteTest, EachRequestAnswersFromTheServedTreeWithItsCacheHeader)
{
    const auto answer = "public, max-age=60";
    const auto immutable = "public, max-age=31536000, immutable";

    // Each case gives the target with the body, Cache-Control and Content-Type the site must
    // answer with.
    const struct
    {
        const char* target;
        juce::String body, cacheControl, contentType;
    } cases[] = {
        { "/getRevision.php?req=LINUX-VPLR", answerFor ("LINUX-VPLR"), answer, "text/plain; charset=utf-8" },
        { "/getRevision.php?req=LINUX-VPLR-BETA", answerFor ("LINUX-VPLR-BETA"), answer, "text/plain; charset=utf-8" },
        { "/getRevision.php?req=LINUX-DWPC", "0", answer, "text/plain; charset=utf-8" }, // no such line: no revision
        { "/?get_changelog=VPLR&dl=false&beta=true", changeLog, answer, "text/plain; charset=utf-8" },
        { "/files/VPLR-package-r57.dmg", "VPLR r57", immutable, "application/octet-stream" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        const auto a = fetch (c.target);
        EXPECT_EQ (a.status, 200);
        EXPECT_EQ (a.body, c.body);
        EXPECT_EQ (a.headers["cache-control"], c.cacheControl);
        EXPECT_EQ (a.headers["content-type"], c.contentType);
    }

    // Ties answerFor to SetUp: the released answer starts with revision 57 and a 0 field.
    EXPECT_TRUE (answerFor ("LINUX-VPLR").startsWith ("57 0 "));

    // The time: this machine's clock in whole seconds, digits only, never kept by a cache.
    const auto before = juce::Time::currentTimeMillis() / 1000;
    // The clock is read in whole seconds before and after the request, so a body equal to either
    // bound passes. The var argument must not appear in the reply.
    const auto time = fetch ("/getTime.php?var=-1234567");
    const auto after = juce::Time::currentTimeMillis() / 1000;
    EXPECT_EQ (time.status, 200);
    EXPECT_TRUE (time.body.isNotEmpty() && time.body.containsOnly ("0123456789")) << time.body;
    EXPECT_GE (time.body.getLargeIntValue(), before);
    EXPECT_LE (time.body.getLargeIntValue(), after);
    EXPECT_EQ (time.headers["cache-control"], "no-store");
}

// Every target here either differs from a published code (wrong case, percent-encoded letters or
// slashes, ../, a NUL, empty, overlong, a trailing dot) or names a path other than the served
// endpoints and files. Each must get 404.
TEST_F (NginxSiteTest, CodesOutsideTheSetAndEveryOtherPathGet404)
{
    for (auto target : { "/getRevision.php?req=..%2Frelease.txt",
                         "/getRevision.php?req=../release.txt",
                         "/getRevision.php?req=..%2F..%2F..%2Fetc%2Fpasswd",
                         "/getRevision.php?req=linux-vplr",
                         "/getRevision.php?req=LINUX-VPLR%00",
                         "/getRevision.php?req=LINUX%2FVPLR",
                         "/getRevision.php?req=LINUX-VPLR.",
                         "/getRevision.php?req=%4CINUX-VPLR",
                         "/getRevision.php?req=",
                         "/getRevision.php",
                         "/getRevision.php?req=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                         "/?get_changelog=..%2Frelease&dl=false&beta=true",
                         "/?get_changelog=vplr",
                         "/?get_changelog=",
                         "/?get_changelog=NONE",
                         "/",
                         "/release.txt",
                         "/revisions/LINUX-VPLR",
                         "/changelogs/VPLR.txt",
                         "/files/../release.txt",
                         "/files/..%2Frelease.txt",
                         "/current/release.txt",
                         "/getRevision.php/../release.txt",
                         "/getTime.php/x" })
    {
        SCOPED_TRACE (target);
        const auto a = fetch (target);
        EXPECT_EQ (a.status, 404);
        // The body must carry neither a product code nor text from the passwd file that the ../
        // targets point at.
        EXPECT_FALSE (a.body.contains ("VPLR") || a.body.contains ("root:")) << a.body;
    }
}

TEST_F (NginxSiteTest, APackageResumesWithARangeOverTheConnectionItCameOn)
{
    // Three GETs in one curl run. The package body "VPLR r57" has 8 bytes, indices 0 to 7.
    const auto answers = fetch ({ { "/files/VPLR-package-r57.dmg", {} },
                                  { "/files/VPLR-package-r57.dmg", { "-H", "Range: bytes=5-" } },
                                  { "/files/VPLR-package-r57.dmg", { "-H", "Range: bytes=8-" } } });
    ASSERT_EQ (answers.size(), 3);

    EXPECT_EQ (answers[0].status, 200);
    EXPECT_EQ (answers[0].headers["accept-ranges"], "bytes");
    // bytes=5- asks for indices 5 to 7, so the reply is "r57" with Content-Range 5-7/8. bytes=8-
    // starts past the last index, hence 416.
    EXPECT_EQ (answers[1].status, 206);
    EXPECT_EQ (answers[1].body, "r57");
    EXPECT_EQ (answers[1].headers["content-range"], "bytes 5-7/8");
    EXPECT_EQ (answers[1].headers["cache-control"], "public, max-age=31536000, immutable");
    EXPECT_EQ (answers[2].status, 416); // from the end on: nothing left

    // The site logs each request it received. The first and third entries share a connection only
    // if curl kept it open through all three.
    const auto requests = site->getRequests();
    ASSERT_EQ (requests.size(), 3);
    EXPECT_EQ (requests[1].range, "bytes=5-");
    EXPECT_EQ (requests[0].connection, requests[2].connection) << "the connection was not kept";
}

TEST_F (NginxSiteTest, APublishWhileNginxServesSwitchesTheAnswersAtOnce)
{
    // The old beta answer names revision 58. Removing its release line and adding 59 makes the
    // republish change that answer.
    const auto oldBeta = answerFor ("LINUX-VPLR-BETA");

    release.lines.removeString ("VPLR beta 58 VPLR-package-r58.dmg");
    release.add ("VPLR", "beta", 59);
    juce::Thread::sleep (1000); // a tree of its own name
    publish();

    // No reload: the next request already reads the new tree, and the package the old answer
    // named is still there for a client that asked a moment before.
    const auto a = fetch ("/getRevision.php?req=LINUX-VPLR-BETA");
    // Read straight after publish(), with no restart between.
    EXPECT_NE (a.body, oldBeta);
    EXPECT_TRUE (a.body.startsWith ("59 0 ")) << a.body;
    // The package named in the old answer must still be served after the switch.
    EXPECT_EQ (fetch ("/files/VPLR-package-r58.dmg").status, 200);
    EXPECT_EQ (fetch ("/files/VPLR-package-r59.dmg").body, "VPLR r59");
}
