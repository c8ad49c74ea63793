#include "installer/PackageDownload.h"

#include "core/AppLogger.h"
#include "core/NumberText.h"
#include "installer/LocalPackages.h"
#include "installer/PackageDigests.h"
#include "platform/DiskSpace.h"
#include "service/DownloadFolder.h"
#include "service/FileDownload.h"
#include "service/ServiceRequest.h"
#include "settings/PackagesFolder.h"

namespace
{
/** What an attempt left in the hidden file. */
struct Fetched
{
    juce::String digest; // of the whole file when it is complete and not empty, else empty
    juce::String cause;  // why not, in words
    juce::int64 size = 0;
};

/** Fetches the address into the hidden file, continuing what an earlier attempt left there.
    A file that is no use for a later attempt is removed. */
Fetched fetchIntoPartialFile (JobContext& job, DownloadFolder& folder, const juce::String& partialName,
                              const juce::String& url, const std::function<void (float)>& progress)
{
    Fetched fetched;

    if (! HttpsClient::isFetchable (url))
    {
        fetched.cause = "Only https: addresses are fetched, not " + url + ".";
        return fetched;
    }

    auto partial = folder.openOwnFile (partialName);

    if (! partial.isOpen())
    {
        fetched.cause = "Could not open " + folder.getFolder().getChildFile (partialName).getFullPathName() + ": "
                        + DiskSpace::errorText (errno, folder.getFolder()) + ".";
        return fetched;
    }

    FileDownload::Options options;
    options.limits = ServiceRequest::downloadLimits();
    options.resumeFrom = partial.getSize();
    options.file = folder.getFolder().getChildFile (partialName);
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
    fetched.size = download.size;

    if (download.complete && download.size > 0)
    {
        fetched.digest = download.digest;
        return fetched;
    }

    fetched.cause = download.complete ? juce::String ("The server sent an empty file.") : download.cause;

    // What arrived is kept for the next attempt, unless it is nothing or could not be written.
    if (download.writeFailed || download.size <= 0)
    {
        partial.close();
        folder.remove (partialName);
    }

    return fetched;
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

        // A digest cut short by a cancel or a closed window says nothing of the package: it stays.
        if (job.exitRequested())
            return {};
    }

    if (url.isEmpty())
        return target.getFullPathName();

    logLine ("Download generic, cross fingers: " + target.getFullPathName());

    DownloadFolder folder (packages.folder, opened);
    const auto partialName = partialFileName (productId, revision);
    const auto fetched = fetchIntoPartialFile (job, folder, partialName, url, progress);

    // No file is left at the target unless it is the complete file with the announced content.
    if (fetched.digest.isEmpty())
    {
        folder.remove (targetName);
        message = "Download failed: " + url + "\n" + fetched.cause;
        logLine ("Download failed: " + fetched.cause);
        return target.getFullPathName();
    }

    logLine ("Download finished");

    if (fetched.digest.equalsIgnoreCase (expectedChecksum))
    {
        if (folder.rename (partialName, targetName))
            return target.getFullPathName();

        message = "Download failed: " + url + "\nCould not name the package " + target.getFullPathName() + ": "
                  + DiskSpace::errorText (errno, packages.folder) + ".";
    }
    else
    {
        // Other content is no base for another attempt either.
        message =
            "Download failed! checksum did not match.\nfrom file:" + fetched.digest + "\nfrom php:" + expectedChecksum;
    }

    logLine (message.replace ("\n", " ") + " (" + byteSizeText (fetched.size) + " arrived)");
    folder.remove (partialName);
    folder.remove (targetName);
    return target.getFullPathName();
}
