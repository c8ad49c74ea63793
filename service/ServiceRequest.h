#pragma once

#include <juce_core/juce_core.h>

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

/** Other requests run on the worker; a stalled server cannot hold them longer than this
    without sending data. */
constexpr int requestTimeoutMs = 15000;

/** Text answers longer than this are not the service's and count as failed requests. */
constexpr int maximumTextBytes = 1 << 20;

/** Fetches the answer of a GET request as text, or an empty string. */
juce::String fetchText (const juce::URL& url, int timeoutMs = requestTimeoutMs);

/** What a download into a file received. */
struct FileDownload
{
    /** The server answered with a body (an HTTP error status counts as none). */
    bool opened = false;

    /** The file could be opened for writing. */
    bool writable = false;

    /** The whole body arrived (all of it, when its length was announced) and was written. */
    bool complete = false;

    juce::int64 size = 0;

    /** The MD5 of what arrived, as lower-case hexadecimal digits; empty when not complete. */
    juce::String digest;
};

/** Streams the body of a GET request into the file, replacing its content, and digests it
    on the way: memory stays at one buffer whatever the size of the body. The progress
    callback, if any, receives the fraction received so far when the length is announced.
    A timeout of 0 lets a silent server hold the download for as long as it likes. */
FileDownload downloadToFile (const juce::URL& url, const juce::File& file, int timeoutMs,
                             const std::function<void (float)>& progress = {});

/** Splits an answer into tokens: runs of space, newline, carriage return and tab separate
    them; a double-quoted stretch is one token, its quotes kept. */
juce::StringArray tokenise (const juce::String& answer);

/** True for an answer of the time request: not empty and only decimal digits. */
bool isTimeAnswer (const juce::String& answer);

/** Asks the service host for its time; true when it answers with a time. */
bool checkOnline();
} // namespace ServiceRequest
