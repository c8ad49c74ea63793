#include "installer/PackageDownload.h"

#include "core/AppLogger.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "service/DownloadFolder.h"
#include "service/FileDownload.h"
#include "service/ServiceRequest.h"
#include "settings/PackagesFolder.h"

namespace
{
const HttpsClient::Limits downloadLimits { ServiceRequest::requestTimeoutMs, 0, ServiceRequest::lowSpeedBytes,
                                           ServiceRequest::lowSpeedWindowMs };

/** Fetches the address into the hidden file, continuing what an earlier attempt left there.
    Returns the digest of the whole file when it is complete and not empty, else an empty
    text; a file that is no use for a later attempt is removed. */
juce::String fetchIntoPartialFile (JobContext& job, DownloadFolder& folder, const juce::String& partialName,
                                   const juce::String& url, const std::function<void (float)>& progress)
{
    if (! HttpsClient::isFetchable (url))
        return {};

    auto partial = folder.openOwnFile (partialName);

    if (! partial.isOpen())
        return {};

    FileDownload::Options options;
    options.limits = downloadLimits;
    options.resumeFrom = partial.getSize();
    options.cancelled = [&job] { return job.exitRequested(); };
    options.progress = [&job, &progress] (const TransferStatus& status)
    {
        job.reportTransfer (JobKind::install, status);

        if (progress && status.total > 0)
            progress ((float) ((double) status.received / (double) status.total));
    };

    if (options.resumeFrom > 0)
        logLine ("Download continues after " + juce::String (options.resumeFrom) + " bytes");

    const auto download = FileDownload::fetch (job.getHttpsClient(), url, partial.getDescriptor(), options);
    job.reportTransfer (JobKind::install, {});

    if (download.complete && download.size > 0)
        return download.digest;

    // What arrived is kept for the next attempt, unless it is nothing or could not be written.
    if (download.writeFailed || download.size <= 0)
    {
        partial.close();
        folder.remove (partialName);
    }

    return {};
}
} // namespace

juce::String partialFileName (int productId, int revision)
{
    return "." + packageFileName (productId, revision) + ".part";
}

juce::String downloadPackage (JobContext& job, int productId, juce::String url, int revision,
                              const juce::String& expectedChecksum, juce::String& message,
                              const std::function<void (float)>& progress)
{
    if (! job.isOnline())
    {
        message << " not online";
        return {};
    }

    // Root's own cache for all users, reached and made along the folder rule: a folder the
    // check refuses gets nothing.
    PackagesFolder::Resolved packages;
    const auto opened = PackagesFolder::open (true, packages);

    if (! opened.isValid())
    {
        logLine ("Packages folder not used: " + packages.value + ": " + packages.problem);
        message = "Download failed: the packages folder " + packages.value + " cannot be used: " + packages.problem;
        return {};
    }

    const auto targetName = packageFileName (productId, revision);
    const auto target = packages.folder.getChildFile (targetName);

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

    DownloadFolder folder (packages.folder, opened);
    const auto partialName = partialFileName (productId, revision);
    auto digest = fetchIntoPartialFile (job, folder, partialName, url, progress);

    if (digest.isEmpty())
    {
        folder.remove (targetName);
        message = "Download failed: " + url;
    }

    logLine ("Download finished");

    // Only a complete file with the announced content takes the package's name; one with
    // other content is no base for another attempt either.
    bool inPlace = false;

    if (digest.isNotEmpty())
    {
        inPlace = digest.equalsIgnoreCase (expectedChecksum) && folder.rename (partialName, targetName);

        if (! inPlace)
            folder.remove (partialName);
    }

    if (! inPlace)
    {
        // No file is left at the target, and the message names the digest of what is there
        // (nothing) unless other content arrived.
        folder.remove (targetName);

        if (digest.isEmpty() || digest.equalsIgnoreCase (expectedChecksum))
            digest = fileDigest (target);

        message = "Download failed! checksum did not match.\nfrom file:" + digest + "\nfrom php:" + expectedChecksum;
    }

    return target.getFullPathName();
}
