#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A small HTTPS service on 127.0.0.1 that answers like the company's service host and web
    site, for tests and demos.

    Its answers come from a catalogue folder that a person can edit while it runs (see
    tools/standin/README.md): "revisions.txt" names a revision and a file per request code,
    "files/" holds the served files and "changelogs/CODE.txt" the change-log texts.

    Faults can be switched on per path prefix to show the manager what a broken or slow
    service looks like. All operations are safe to call from any thread; requests are
    answered on the service's own threads.
*/
class StandInService
{
public:
    /** The service's certificate and its private key, both PEM files. */
    struct Certificate
    {
        juce::File certificateFile, privateKeyFile;
    };

    StandInService (const juce::File& catalogueFolder, const Certificate& certificate);

    /** Stops the service. */
    ~StandInService();

    //==============================================================================
    /** Starts listening on 127.0.0.1; port 0 picks a free one. Returns false when it could
        not listen (port taken, unusable certificate). Starting a running service does nothing.
    */
    bool start (int port = 0);

    /** Stops listening and waits for the requests in progress; stalled requests are let go
        and idle connections closed. */
    void stop();

    /** Like real web servers, the service keeps HTTP/1.1 connections open for further
        requests; with this switch on it closes each after one request. Takes effect at the
        next start(). */
    void setClosesConnections (bool shouldClose);

    bool isRunning() const;

    /** The port it listens on, or 0 when stopped. */
    int getPort() const;

    /** "https://127.0.0.1:PORT", without a trailing slash; empty when stopped. */
    juce::String getBaseUrl() const;

    //==============================================================================
    enum class Fault
    {
        none,          // answer normally
        noAnswer,      // drop the connection without any answer
        stall,         // hold the request for the stall time, then answer normally
        emptyBody,     // status 200 with an empty body
        garbage,       // status 200 with nonsense bytes
        htmlErrorPage, // status 500 with a small HTML page
        notFound,      // status 404 with a small HTML page
        cutHalfway,    // announce the full length, send half the body, drop the connection
        wrongChecksum, // revision answers carry a digest that does not match the file
        trickle,       // headers at once, then the body at 100 bytes a second
        ignoreRange,   // files always in full, as from a server that does not serve ranges
        wrongPart,     // files as status 206 with bytes from another place than the one asked for
        junk           // status 200 with the junk size of random bytes (setJunkBytes)
    };

    /** Applies a fault to the requests whose path starts with the prefix ("" = every request).
        The last call for a prefix wins and Fault::none clears it; when several prefixes match
        a path, the longest one decides.
    */
    void setFault (Fault fault, const juce::String& pathPrefix = {});

    /** How long a stalled request is held before it is answered (30 seconds at first). */
    void setStallSeconds (double seconds);

    /** How many bytes the junk fault sends (1 MiB at first); they are made as they go out. */
    void setJunkBytes (juce::int64 bytes);

    /** Answers requests for exactly this path with a redirect (302) to the address; an empty
        address removes the redirect. */
    void setRedirect (const juce::String& path, const juce::String& location);

    //==============================================================================
    /** Answers the revision request of one request code with this exact text instead of the
        catalogue's line; an empty text gives an empty body.
    */
    void setRevisionAnswer (const juce::String& requestCode, const juce::String& rawText);
    void clearRevisionAnswers();

    //==============================================================================
    /** The number of requests for exactly this path (e.g. "/getRevision.php"), or of all
        requests when the path is empty.
    */
    int getRequestCount (const juce::String& path = {}) const;

    /** Every request as "path?query", as it arrived, oldest first. */
    juce::StringArray getRequestLog() const;

    /** Body bytes sent since the last reset, for every request together. */
    juce::int64 getBytesServed() const;

    /** Connections that carried requests since the last reset. */
    int getConnectionCount() const;

    /** Clears the request log, the bytes served and the connections counted. */
    void resetRequestLog();

private:
    //==============================================================================
    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandInService)
};
