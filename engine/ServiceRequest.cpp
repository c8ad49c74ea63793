/*
 * Reads short text answers from the service and reads its time answer to decide whether the
 * service is online.
 */
#include "engine/ServiceRequest.h"

#include "engine/ServiceAddresses.h"

namespace ServiceRequest
{
juce::String fetchText (const juce::URL& url, int timeoutMs)
{
    int statusCode = 0;
    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                       .withConnectionTimeoutMs (timeoutMs)
                       .withStatusCode (&statusCode);

    auto stream = url.createInputStream (options);

    // A failed connection and any HTTP error status both yield an empty string, the same as an
    // empty answer.
    if (stream == nullptr || statusCode >= 400)
        return {};

    juce::MemoryOutputStream answer;

    // Reading one byte past the limit shows whether the answer is too long: with a limit of 1000,
    // receiving 1001 bytes yields an empty string instead of a cut-off answer.
    if (answer.writeFromInputStream (*stream, maximumTextBytes + 1) > maximumTextBytes)
        return {};

    return answer.toString();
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
    // Only a non-empty run of decimal digits counts, so an empty, failed or error page answer
    // means offline.
    return answer.isNotEmpty() && answer.containsOnly ("0123456789");
}

bool checkOnline()
{
    auto url = ServiceAddresses::get()
                   .serviceAddress ("/getTime.php")
                   .withParameter ("var", juce::String (juce::Random::getSystemRandom().nextInt()));

    return isTimeAnswer (fetchText (url, onlineCheckTimeoutMs));
}
} // namespace ServiceRequest
