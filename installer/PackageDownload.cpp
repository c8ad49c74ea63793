#include "installer/PackageDownload.h"

#include <juce_cryptography/juce_cryptography.h>

#include "app/AppLogger.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"

namespace
{
constexpr int readAheadBytes = 1 << 20;
constexpr int fileBufferBytes = 1 << 20;

/** Passes the bytes of a stream through while writing them to a file and counting them. */
class CopyingInputStream : public juce::InputStream
{
public:
    CopyingInputStream (juce::InputStream& sourceStream, juce::OutputStream& copyStream,
                        const std::function<void (juce::int64)>& onBytes)
        : source (sourceStream), copy (copyStream), bytesRead (onBytes)
    {
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto n = source.read (destBuffer, maxBytesToRead);

        if (n > 0)
        {
            writeFailed = writeFailed || ! copy.write (destBuffer, (size_t) n);
            position += n;

            if (bytesRead)
                bytesRead (position);
        }

        return n;
    }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    juce::int64 position = 0;
    bool writeFailed = false;

private:
    juce::InputStream& source;
    juce::OutputStream& copy;
    std::function<void (juce::int64)> bytesRead;
};

struct ReceivedBody
{
    juce::String digest;
    juce::int64 size = 0;
    bool complete = false; // the whole announced body arrived and was written
};

/** Streams the URL's body into the file; nothing is kept in memory beyond the buffers. */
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
    juce::FileOutputStream out (file, fileBufferBytes);

    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
        return {};

    juce::BufferedInputStream buffered (*stream, readAheadBytes);
    auto lastReported = -1.0f;
    CopyingInputStream copying (buffered, out,
                                [&] (juce::int64 received)
                                {
                                    if (! progress || announced <= 0)
                                        return;

                                    auto fraction = (float) ((double) received / (double) announced);

                                    if (fraction - lastReported >= 0.01f || received == announced)
                                    {
                                        lastReported = fraction;
                                        progress (fraction);
                                    }
                                });

    // Digesting while the bytes pass saves reading a large package a second time.
    juce::MD5 digest (copying);
    out.flush();

    ReceivedBody body;
    body.digest = digest.toHexString();
    body.size = copying.position;
    body.complete =
        body.size > 0 && ! copying.writeFailed && out.getStatus().wasOk() && (announced < 0 || body.size == announced);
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
