#include "installer/PackageDownload.h"

#include "core/AppLogger.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "service/ServiceRequest.h"

juce::String downloadPackage (JobContext& job, int productId, juce::String url, int revision,
                              const juce::String& expectedChecksum, juce::String& message,
                              const std::function<void (float)>& progress)
{
    if (! job.isOnline())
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
        auto body = ServiceRequest::downloadToFile (juce::URL (url), partial.getFile(),
                                                    ServiceRequest::requestTimeoutMs, progress);

        if (body.complete && body.size > 0)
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
