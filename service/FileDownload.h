#pragma once

#include "service/HttpsClient.h"
#include "service/TransferStatus.h"

//==============================================================================
/**
    A GET request streamed into an open file, written and digested beside the transfer
    (DigestingFileWriter), so memory stays at a few blocks whatever the file's size.

    Given bytes already in the file, it asks the server for the rest only ("Range"); a server
    that sends the rest continues the file, one that answers with the whole file (or refuses
    the range) gets it written from the start. Either way the digest covers the whole file.
*/
namespace FileDownload
{
struct Options
{
    HttpsClient::Limits limits;

    /** Bytes at the start of the file that the server may be asked to skip. */
    juce::int64 resumeFrom = 0;

    /** Asked often; true ends the transfer. */
    std::function<bool()> cancelled;

    /** An answer that will be written arrived (a status below 400). */
    std::function<void()> opened;

    /** How far the file has come; a few times a second and at every percent. */
    std::function<void (const TransferStatus&)> progress;

    /** The file as messages name it: a full disk names its folder. */
    juce::File file;
};

struct Result
{
    /** The server answered with a status below 400. */
    bool opened = false;

    /** The whole body arrived and is in the file, all of the announced length. */
    bool complete = false;

    /** The server sent only the rest, after the bytes that were already there. */
    bool resumed = false;

    /** A write into the file failed (a full disk, say). */
    bool writeFailed = false;

    HttpsClient::Outcome outcome = HttpsClient::Outcome::failed;

    /** Bytes in the file now. */
    juce::int64 size = 0;

    /** Bytes the server sent for the file in this call. */
    juce::int64 received = 0;

    /** MD5 of the whole file as 32 lower-case hexadecimal digits; empty unless complete. */
    juce::String digest;

    /** Why the file is not complete, in words for messages and the log: the HTTP status, a
        part other than the one asked for, too little space, a failed write, or the client's
        cause (time-out, TLS, redirect, cancel, broken connection). Empty when complete. */
    juce::String cause;
};

/** Fetches the address into the open file. Addresses other than "https:" fetch nothing.
    Before writing, the room the announced length needs is checked on the file's file system. */
Result fetch (HttpsClient& client, const juce::String& url, int fd, const Options& options);
} // namespace FileDownload
