#include "service/ServiceRequest.h"

#include <openssl/evp.h>

#include "core/TextOfBytes.h"
#include "service/ServiceAddresses.h"

namespace
{
constexpr int downloadChunkBytes = 1 << 20;

/** An MD5 digest computed piece by piece, as the bytes arrive. */
class RunningDigest
{
public:
    RunningDigest() : context (EVP_MD_CTX_new())
    {
        valid = context != nullptr && EVP_DigestInit_ex (context, EVP_md5(), nullptr) == 1;
    }

    ~RunningDigest() { EVP_MD_CTX_free (context); }

    void add (const void* data, size_t size) { valid = valid && EVP_DigestUpdate (context, data, size) == 1; }

    /** The digest text, or an empty string when the digest could not be computed. */
    juce::String finish()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;

        if (! valid || EVP_DigestFinal_ex (context, digest, &size) != 1)
            return {};

        return juce::String::toHexString (digest, (int) size, 0);
    }

private:
    EVP_MD_CTX* context;
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE (RunningDigest)
};
} // namespace

namespace ServiceRequest
{
juce::String fetchText (const juce::URL& url, int timeoutMs)
{
    int statusCode = 0;
    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                       .withConnectionTimeoutMs (timeoutMs)
                       .withStatusCode (&statusCode);

    auto stream = url.createInputStream (options);

    if (stream == nullptr || statusCode >= 400)
        return {};

    juce::MemoryOutputStream answer;

    if (answer.writeFromInputStream (*stream, maximumTextBytes + 1) > maximumTextBytes)
        return {};

    return textOfBytes (answer.getData(), answer.getDataSize());
}

FileDownload downloadToFile (const juce::URL& url, const juce::File& file, int timeoutMs,
                             const std::function<void (float)>& progress)
{
    int statusCode = 0;
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                             .withConnectionTimeoutMs (timeoutMs)
                                             .withStatusCode (&statusCode));
    FileDownload download;

    // An error page is not the file.
    if (stream == nullptr || statusCode >= 400)
        return download;

    download.opened = true;

    const auto announced = stream->getTotalLength();
    juce::FileOutputStream out (file, downloadChunkBytes);

    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
        return download;

    download.writable = true;

    juce::HeapBlock<char> chunk (downloadChunkBytes);
    RunningDigest digest;
    bool writeFailed = false;
    auto lastReported = -1.0f;

    for (;;)
    {
        const auto n = stream->read (chunk, downloadChunkBytes);

        if (n <= 0)
            break;

        digest.add (chunk, (size_t) n);
        writeFailed = writeFailed || ! out.write (chunk, (size_t) n);
        download.size += n;

        if (progress && announced > 0)
        {
            const auto fraction = (float) ((double) download.size / (double) announced);

            if (fraction - lastReported >= 0.01f || download.size == announced)
            {
                lastReported = fraction;
                progress (fraction);
            }
        }
    }

    out.flush();
    download.complete = ! writeFailed && out.getStatus().wasOk() && (announced < 0 || download.size == announced);

    if (download.complete)
        download.digest = digest.finish();

    download.complete = download.complete && download.digest.isNotEmpty();
    return download;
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
    auto url = ServiceAddresses::get()
                   .serviceAddress ("/getTime.php")
                   .withParameter ("var", juce::String (juce::Random::getSystemRandom().nextInt()));

    return isTimeAnswer (fetchText (url, onlineCheckTimeoutMs));
}
} // namespace ServiceRequest
