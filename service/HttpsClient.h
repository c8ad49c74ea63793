#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The program's HTTPS client: GET requests over libcurl, one connection kept between them.

    One easy handle and its connection cache live as long as the client, so consecutive
    requests to one host reuse the connection and its TLS session instead of connecting and
    shaking hands again. Only "https:" is spoken, also on redirects; the server's certificate
    is verified against the system's trust store and must name the host.

    A client serves one thread at a time. Every request runs in a loop that wakes at least
    every 50 milliseconds, so a cancel is seen within that time whatever the server does.
*/
class HttpsClient
{
public:
    HttpsClient();
    ~HttpsClient();

    //==============================================================================
    /** Limits of one request; zero means no limit. */
    struct Limits
    {
        /** Time allowed to reach the server: TCP and TLS. */
        int connectTimeoutMs = 15000;

        /** Time allowed for the whole answer, from the start of the request. */
        int wholeAnswerTimeoutMs = 0;

        /** A transfer fails when fewer than lowSpeedBytes of the body arrive within
            lowSpeedWindowMs (counted from the start, then from each time that many arrived),
            so a server that stalls or trickles cannot hold a download for ever. */
        int lowSpeedBytes = 0;
        int lowSpeedWindowMs = 0;
    };

    /** The status line and headers of the final answer (after any redirects). */
    struct Answer
    {
        int status = 0;
        juce::String reason;           // the status line's words after the code, if any
        juce::StringPairArray headers; // names in lower case

        /** "HTTP status 500 Internal Server Error", for messages. */
        juce::String describeStatus() const;

        /** The announced body length, or -1. */
        juce::int64 getContentLength() const;
    };

    /** What a request hands out while it runs, all on the calling thread. */
    struct Handlers
    {
        /** The final answer's headers arrived; returning false ends the request. */
        std::function<bool (const Answer&)> answered;

        /** A piece of the body; returning false ends the request. */
        std::function<bool (const char* data, size_t size)> body;

        /** Asked often (at least every 50 ms); returning true ends the request. */
        std::function<bool()> cancelled;
    };

    enum class Outcome
    {
        complete,     // the whole answer arrived
        failed,       // no connection, TLS refused, broken off, refused address ...
        timedOut,     // a time-out or the low-speed limit ended it
        cancelled,    // the cancel handler asked for the end
        stoppedByUser // a handler returned false
    };

    struct Result
    {
        Outcome outcome = Outcome::failed;
        Answer answer; // status 0 when no answer arrived
        juce::int64 bodyBytes = 0;
        juce::String error; // curl's own words, for logs and tests

        /** Why a request that did not complete ended, in words for messages and the log: the
            time-out with its limit, the TLS refusal, the redirect that was not followed, the
            cancel, the broken connection. Empty when it completed or a handler ended it. */
        juce::String cause;
    };

    /** Runs one GET request. Extra header lines are sent as given ("Range: bytes=5-"). */
    Result get (const juce::String& url, const Limits& limits, const Handlers& handlers,
                const juce::StringArray& extraHeaders = {});

    /** True for addresses this client fetches: "https:" in any letter case. */
    static bool isFetchable (const juce::String& url);

    /** "15 seconds", "1 second", "0.5 seconds": a limit in words. */
    static juce::String durationText (int milliseconds);

private:
    //==============================================================================
    struct Handles; // the easy handle and the multi handle that keeps its connections
    std::unique_ptr<Handles> handles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpsClient)
};
