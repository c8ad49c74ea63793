#include "service/ServiceRequest.h"

#include "core/TextOfBytes.h"
#include "service/ServiceAddresses.h"

namespace ServiceRequest
{
namespace
{
std::atomic<bool> limitsReplaced { false };
HttpsClient::Limits replacedLimits; // read only while limitsReplaced, set before it is

const HttpsClient::Limits standardDownloadLimits { requestTimeoutMs, 0, lowSpeedBytes, lowSpeedWindowMs };
} // namespace

HttpsClient::Limits downloadLimits()
{
    return limitsReplaced ? replacedLimits : standardDownloadLimits;
}

ScopedDownloadLimits::ScopedDownloadLimits (const HttpsClient::Limits& limits) : previous (downloadLimits())
{
    limitsReplaced = false;
    replacedLimits = limits;
    limitsReplaced = true;
}

ScopedDownloadLimits::~ScopedDownloadLimits()
{
    limitsReplaced = false;
    replacedLimits = previous;
    limitsReplaced = true;
}

juce::String fetchText (HttpsClient& client, const juce::URL& url, int timeoutMs,
                        const std::function<bool()>& cancelled)
{
    HttpsClient::Limits limits;
    limits.connectTimeoutMs = timeoutMs;
    limits.wholeAnswerTimeoutMs = timeoutMs;

    juce::MemoryOutputStream answer;
    HttpsClient::Handlers handlers;
    handlers.cancelled = cancelled;

    // An error page is not an answer of the service, nor is anything larger than its texts.
    handlers.answered = [] (const HttpsClient::Answer& a) { return a.status < 400; };
    handlers.body = [&answer] (const char* data, size_t size)
    { return answer.getDataSize() + size <= (size_t) maximumTextBytes && answer.write (data, size); };

    if (client.get (url.toString (true), limits, handlers).outcome != HttpsClient::Outcome::complete)
        return {};

    return textOfBytes (answer.getData(), answer.getDataSize());
}

juce::String fetchText (JobContext& job, const juce::URL& url)
{
    return fetchText (job.getHttpsClient(), url, requestTimeoutMs, [&job] { return job.exitRequested(); });
}

juce::StringArray tokenise (const juce::String& answer)
{
    juce::StringArray tokens;
    tokens.addTokens (answer, " \n\r\t", "\"");
    tokens.removeEmptyStrings (false); // runs of separators leave empty tokens behind
    return tokens;
}

bool isTimeAnswer (const juce::String& answer)
{
    return answer.isNotEmpty() && answer.containsOnly ("0123456789");
}

bool checkOnline()
{
    // A generator of its own: the start-up asks on a thread of its own.
    auto url = ServiceAddresses::get()
                   .serviceAddress ("/getTime.php")
                   .withParameter ("var", juce::String (juce::Random().nextInt()));

    HttpsClient client;
    return isTimeAnswer (fetchText (client, url, onlineCheckTimeoutMs));
}
} // namespace ServiceRequest
