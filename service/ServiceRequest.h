#pragma once

#include "service/HttpsClient.h"
#include "service/JobContext.h"

//==============================================================================
/**
    Plain-text GET requests to the company's service host and web site.

    A request that fails for any reason (no connection, time-out, an HTTP error status, an
    answer too large to be one of the service's short texts) yields an empty answer.
*/
namespace ServiceRequest
{
/** The online check waits at most this long for a host that does not answer, since it
    runs on the message thread. */
constexpr int onlineCheckTimeoutMs = 3000;

/** Other text requests run on the worker; connecting and the whole answer get this long. */
constexpr int requestTimeoutMs = 15000;

/** Downloads run as long as they need, but fail when less than this arrives within the
    window: a server that stalls or trickles cannot hold the job for ever. */
constexpr int lowSpeedBytes = 16 * 1024;
constexpr int lowSpeedWindowMs = 15000;

/** The limits of a download: connecting gets the request time-out, and from then on less than
    lowSpeedBytes within lowSpeedWindowMs ends it. */
HttpsClient::Limits downloadLimits();

/** Replaces the download limits for its lifetime, so that a test of a trickling server need
    not wait the whole window. */
struct ScopedDownloadLimits
{
    explicit ScopedDownloadLimits (const HttpsClient::Limits& limits);
    ~ScopedDownloadLimits();

    HttpsClient::Limits previous;
};

/** Text answers longer than this are not the service's and count as failed requests. */
constexpr int maximumTextBytes = 1 << 20;

/** Fetches the answer of a GET request as text, or an empty string. The time-out bounds the
    connection and the whole answer; the cancel, if given, ends the request when it says so. */
juce::String fetchText (HttpsClient& client, const juce::URL& url, int timeoutMs = requestTimeoutMs,
                        const std::function<bool()>& cancelled = {});

/** Fetches a job's request with the job's client; the job's exit request ends it. */
juce::String fetchText (JobContext& job, const juce::URL& url);

/** Splits an answer into tokens: runs of space, newline, carriage return and tab separate
    them; a double-quoted stretch is one token, its quotes kept. */
juce::StringArray tokenise (const juce::String& answer);

/** True for an answer of the time request: not empty and only decimal digits. */
bool isTimeAnswer (const juce::String& answer);

/** Asks the service host for its time; true when it answers with a time within the online
    check's time-out. The window waits for it, so it uses a client of its own. */
bool checkOnline();
} // namespace ServiceRequest
