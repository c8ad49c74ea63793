#include "installer/PackageDownload.h"

#include <openssl/evp.h>

#include "app/AppLogger.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"

namespace
{
constexpr int chunkBytes = 1 << 20;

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

struct ReceivedBody
{
    juce::String digest;
    juce::int64 size = 0;
    bool complete = false; // the whole announced body arrived and was written
};

/** Streams the URL's body into the file, digesting it on the way; memory stays at one chunk
    whatever the size of the body. */
ReceivedBody receiveInto (const juce::URL& url, const juce::File& file, const std::function<void (float)>& progress)
{
    int statusCode = 0;
    std::unique_ptr<juce::InputStream> stream;

    if (url.isLocalFile())
        stream = url.getLocalFile().createInputStream();
    else
        stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                            .withNumRedirectsToFollow (5)
                                            .withStatusCode (&statusCode));

    // An error page is not the package.
    if (stream == nullptr || statusCode >= 400)
        return {};

    const auto announced = stream->getTotalLength();
    juce::FileOutputStream out (file, chunkBytes);

    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
        return {};

    juce::HeapBlock<char> chunk (chunkBytes);
    RunningDigest digest;
    ReceivedBody body;
    bool writeFailed = false;
    auto lastReported = -1.0f;

    for (;;)
    {
        const auto n = stream->read (chunk, chunkBytes);

        if (n <= 0)
            break;

        digest.add (chunk, (size_t) n);
        writeFailed = writeFailed || ! out.write (chunk, (size_t) n);
        body.size += n;

        if (progress && announced > 0)
        {
            const auto fraction = (float) ((double) body.size / (double) announced);

            if (fraction - lastReported >= 0.01f || body.size == announced)
            {
                lastReported = fraction;
                progress (fraction);
            }
        }
    }

    out.flush();
    body.digest = digest.finish();
    body.complete = body.size > 0 && ! writeFailed && out.getStatus().wasOk() && body.digest.isNotEmpty()
                    && (announced < 0 || body.size == announced);
    return body;
}
} // namespace

juce::String downloadPackage (ApplicationManager& engine, int productId, juce::String url, int revision,
                              const juce::String& expectedChecksum, juce::String& message,
                              const std::function<void (float)>& progress)
{
    if (! engine.isOnline())
    {
        message << " not online";
        return {};
    }

    auto folder = packagesFolder();
    folder.createDirectory();
    const auto target = folder.getChildFile (packageFileName (productId, revision));

    url = url.replace ("http://", "https://", true);

    if (target.existsAsFile())
    {
        // A damaged package would otherwise be reused for ever.
        if (expectedChecksum.isEmpty() || fileDigest (target).equalsIgnoreCase (expectedChecksum))
            return target.getFullPathName();
    }

    if (url.isEmpty())
        return target.getFullPathName();

    logLine ("Download generic, cross fingers: " + target.getFullPathName());
    juce::String digest;

    {
        juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);
        auto body = receiveInto (juce::URL (url), partial.getFile(), progress);

        if (body.complete)
        {
            target.deleteFile();

            if (partial.overwriteTargetFileWithTemporary())
                digest = body.digest;
        }
        else
        {
            target.deleteFile();
            message = "Download failed: " + url;
        }
    }

    logLine ("Download finished");

    if (digest.isEmpty())
        digest = fileDigest (target);

    if (! digest.equalsIgnoreCase (expectedChecksum))
    {
        target.deleteFile();
        message = "Download failed! checksum did not match.\nfrom file:" + digest + "\nfrom php:" + expectedChecksum;
    }

    return target.getFullPathName();
}
