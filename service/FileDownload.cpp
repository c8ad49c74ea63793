/*
 * Runs one download into the caller's descriptor through HttpsClient handlers. answered decides
 * from the status and headers whether the body continues the kept bytes, replaces them or is
 * refused, and only then creates the DigestingFileWriter; body feeds that writer and reports
 * progress. fetchOnce makes one request, and fetch() makes at most one more, from byte 0, when the
 * range was refused. After the transfer the writer is finished, and its size and digest, together
 * with the outcome, decide complete and the cause.
 */
#include "service/FileDownload.h"

#include "core/NumberText.h"
#include "platform/DiskSpace.h"
#include "service/DigestingFileWriter.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double reportIntervalMs = 100.0;
constexpr double rateWindowMs = 2000.0;

/** The rate over the last couple of seconds. */
class RecentRate
{
public:
    // Returns bytes per second since the oldest kept sample, keeping at least two samples even
    // when they are older than the window. Example: 400000 more bytes over 500 ms gives 800000.
    // Under 200 ms of span it returns 0, so the first readings show no rate.
    double add (double timeMs, juce::int64 bytes)
    {
        samples.push_back ({ timeMs, bytes });

        while (samples.size() > 2 && timeMs - samples.front().timeMs > rateWindowMs)
            samples.pop_front();

        const auto& first = samples.front();
        const auto elapsedMs = timeMs - first.timeMs;
        return elapsedMs >= 200.0 ? (double) (bytes - first.bytes) * 1000.0 / elapsedMs : 0.0;
    }

private:
    struct Sample
    {
        double timeMs;
        juce::int64 bytes;
    };

    std::deque<Sample> samples;
};

/** The first byte and the whole length of a "Content-Range: bytes FIRST-LAST/LENGTH"
    header; the length is -1 when given as "*". */
struct ContentRange
{
    juce::int64 first = -1, total = -1;

    // "bytes 500-999/2000" gives first 500 and total 2000. A "*" length, or any part that is not
    // all digits, leaves that field at -1, and a header without the "bytes " prefix leaves both at
    // -1.
    static ContentRange parse (const juce::String& header)
    {
        ContentRange range;
        auto text = header.trim();

        if (! text.startsWithIgnoreCase ("bytes "))
            return range;

        auto span = text.substring (6).upToFirstOccurrenceOf ("/", false, false).trim();
        auto length = text.fromFirstOccurrenceOf ("/", false, false).trim();
        auto first = span.upToFirstOccurrenceOf ("-", false, false);

        if (first.isNotEmpty() && first.containsOnly ("0123456789"))
            range.first = first.getLargeIntValue();

        if (length.isNotEmpty() && length.containsOnly ("0123456789"))
            range.total = length.getLargeIntValue();

        return range;
    }
};

/** One request: either the rest after the kept bytes, or the whole file. */
struct Attempt
{
    enum class Ending
    {
        done,
        rangeRefused // ask again for the whole file
    };

    Ending ending = Ending::done;
    FileDownload::Result result;
};

Attempt fetchOnce (HttpsClient& client, const juce::String& url, int fd, const FileDownload::Options& options,
                   juce::int64 resumeFrom)
{
    Attempt attempt;
    auto& result = attempt.result;
    std::unique_ptr<DigestingFileWriter> writer;
    juce::int64 base = 0, total = -1, received = 0;
    bool writeFailed = false;
    juce::String refusal; // why the answer was not written

    RecentRate rate;
    // Far in the past, so the first unforced report is never held back by the interval.
    double lastReportMs = -1.0e9;
    int lastPercent = -1;

    auto report = [&] (bool force)
    {
        if (! options.progress)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto done = base + received;
        // done counts kept and received bytes: 3000 kept plus 2000 received of 10000 gives 50
        // percent.
        const auto percent = total > 0 ? (int) (done * 100 / total) : -1;

        // An unforced report goes out only when 100 ms have passed or the percent changed.
        if (! force && now - lastReportMs < reportIntervalMs && percent == lastPercent)
            return;

        lastReportMs = now;
        lastPercent = percent;
        // The rate is fed received alone, so kept bytes never count as speed.
        options.progress ({ done, total, rate.add (now, received) });
    };

    HttpsClient::Handlers handlers;
    handlers.cancelled = options.cancelled;

    handlers.answered = [&] (const HttpsClient::Answer& answer)
    {
        // 416 to a range request ends this attempt without a refusal, and fetch() asks again for
        // the whole file.
        if (answer.status == 416 && resumeFrom > 0)
        {
            attempt.ending = Attempt::Ending::rangeRefused;
            return false;
        }

        // An error page is not the file.
        if (answer.status >= 400 || answer.status < 200)
        {
            refusal = "The server answered with " + answer.describeStatus() + ".";
            return false;
        }

        if (answer.status == 206)
        {
            const auto range = ContentRange::parse (answer.headers["content-range"]);

            // Only the rest right after the kept bytes continues the file.
            if (range.first != resumeFrom || resumeFrom <= 0)
            {
                refusal =
                    "The server sent another part of the file (206, " + answer.headers["content-range"]
                    + ") than the one asked for ("
                    + (resumeFrom > 0 ? "from byte " + juce::String (resumeFrom) : juce::String ("the whole file"))
                    + ").";

                // A wrong part after a range request gets one retry for the whole file; without a
                // range request it ends here.
                if (resumeFrom > 0)
                    attempt.ending = Attempt::Ending::rangeRefused;

                return false;
            }

            // The writer keeps base bytes and digests them first; for a whole-file answer base
            // stays 0 after the truncation below.
            base = resumeFrom;
            total = range.total;
            result.resumed = true;
        }
        else
        {
            // The whole file: what was kept goes. An empty file is not cut, as ext4 would then
            // write out everything that follows when the file is closed (a third of a second
            // for 1 GB, with nothing else done meanwhile).
            struct stat kept;

            if (::fstat (fd, &kept) != 0 || (kept.st_size > 0 && ::ftruncate (fd, 0) != 0))
            {
                refusal = "Could not write " + options.file.getFullPathName() + ": "
                          + DiskSpace::errorText (errno, options.file.getParentDirectory());
                writeFailed = true;
                return false;
            }

            const auto length = answer.getContentLength();
            // Only a 200 answer's Content-Length counts as the total. Other 2xx statuses leave it
            // at -1, which skips the space check and the length check at the end.
            total = answer.status == 200 ? length : -1;
        }

        // The announced length must fit before the first byte is written.
        if (total > base)
        {
            const auto available = DiskSpace::availableAt (fd);

            // Only the missing part must fit: a total of 10 GB after 4 GB kept needs 6 GB. A
            // negative available value skips the check.
            if (available >= 0 && total - base > available)
            {
                refusal = DiskSpace::shortageText (options.file.getParentDirectory(), "the download", total - base,
                                                   available);
                return false;
            }
        }

        result.opened = true;
        writer = std::make_unique<DigestingFileWriter> (fd, base);

        if (options.opened)
            options.opened();

        report (true);
        return true;
    };

    handlers.body = [&] (const char* data, size_t size)
    {
        // Returning false stops the request in HttpsClient; the writer's failure is reported after
        // finish().
        if (! writer->append (data, size))
        {
            writeFailed = true;
            return false;
        }

        received += (juce::int64) size;
        report (false);
        return true;
    };

    juce::StringArray headers;

    // An open-ended range: everything from resumeFrom to the end.
    if (resumeFrom > 0)
        headers.add ("Range: bytes=" + juce::String (resumeFrom) + "-");

    const auto transfer = client.get (url, options.limits, handlers, headers);
    result.outcome = transfer.outcome;
    result.received = received;

    if (writer != nullptr)
    {
        const auto written = writer->finish();
        writeFailed = writeFailed || ! written.written;
        result.size = written.size;

        // With an unknown total any size is accepted; otherwise the file must hold exactly the
        // announced length, kept bytes included.
        result.complete =
            transfer.outcome == HttpsClient::Outcome::complete && ! writeFailed && (total < 0 || written.size == total);

        if (result.complete)
            result.digest = written.digest;

        if (writeFailed && refusal.isEmpty())
            refusal =
                "Could not write " + options.file.getFullPathName() + ": "
                + DiskSpace::errorText (written.error != 0 ? written.error : EIO, options.file.getParentDirectory())
                + (total > 0 ? " (" + byteSizeText (written.size) + " of " + byteSizeText (total) + " written)"
                             : juce::String())
                + ".";

        report (true);
    }
    else
    {
        // Nothing was written; size is the file's end as it stands, and a failed lseek gives 0.
        result.size = juce::jmax ((juce::int64) 0, (juce::int64)::lseek (fd, 0, SEEK_END));
    }

    result.writeFailed = writeFailed;

    if (result.complete)
        return attempt;

    // A refusal takes precedence, then a cancel. A transfer that completed but was short is
    // described by its sizes, and anything else uses the client's cause.
    if (refusal.isNotEmpty())
        result.cause = refusal;
    else if (transfer.outcome == HttpsClient::Outcome::cancelled)
        result.cause = "The download was cancelled.";
    else if (transfer.outcome == HttpsClient::Outcome::complete)
        result.cause = "Only " + byteSizeText (result.size) + " of " + byteSizeText (total) + " arrived.";
    else
        result.cause = transfer.cause;

    return attempt;
}
} // namespace

namespace FileDownload
{
Result fetch (HttpsClient& client, const juce::String& url, int fd, const Options& options)
{
    if (! HttpsClient::isFetchable (url) || fd < 0)
    {
        jassert (fd >= 0);
        Result refused;
        refused.cause = "Only https: addresses are fetched, not " + url + ".";
        return refused;
    }

    // A negative resumeFrom is taken as 0, so no Range header is sent.
    auto attempt = fetchOnce (client, url, fd, options, juce::jmax ((juce::int64) 0, options.resumeFrom));

    // A server that cannot send the rest (the kept bytes were all there is, or more) is
    // asked once more for the whole file.
    if (attempt.ending == Attempt::Ending::rangeRefused)
        attempt = fetchOnce (client, url, fd, options, 0);

    // After a retry the result is the second attempt's alone; the first one's cause is not kept.
    return attempt.result;
}
} // namespace FileDownload
