#include "service/ManagerUpdate.h"

#include <unistd.h>

#include "core/AppLogger.h"
#include "core/NumberText.h"
#include "core/ProductInfo.h"
#include "platform/DiskSpace.h"
#include "platform/SystemFolders.h"
#include "platform/UserOwnership.h"
#include "service/DownloadFolder.h"
#include "service/FileDownload.h"
#include "service/RunningDigest.h"
#include "service/ServiceAddresses.h"
#include "service/ServicePlatform.h"
#include "service/ServiceRequest.h"
#include "settings/SettingsStore.h"

namespace
{
constexpr const char* noStreamText = "Download failed! no stream available.";

/** The connection gets 10 seconds; after that the image must keep coming. */
constexpr int connectTimeoutMs = 10000;
} // namespace

bool shouldOfferManagerUpdate (bool checkSucceeded, const ManagerUpdateInfo& info)
{
    return checkSucceeded && info.revision >= managerUpdateThreshold;
}

juce::File managerUpdateTarget (const ManagerUpdateInfo& info)
{
    auto fileName = info.downloadUrl.fromLastOccurrenceOf ("/", false, false);
    auto extension = fileName.containsChar ('.') ? fileName.fromLastOccurrenceOf (".", true, false) : fileName;

    return SystemFolders::get().desktopFolder.getChildFile ("MistFoldLicenseManager-r" + juce::String (info.revision)
                                                            + extension);
}

bool parseManagerUpdateAnswer (const juce::String& answer, ManagerUpdateInfo& info)
{
    auto tokens = ServiceRequest::tokenise (answer);

    if (tokens.size() != 4)
        return false;

    info = { readLeadingInteger (tokens[0].trim()), tokens[2].trim(), tokens[3].trim() };
    return true;
}

bool checkManagerUpdate (JobContext& job)
{
    constexpr auto kind = JobKind::checkManagerUpdate;

    job.reportJobStarted (kind);
    logLine ("Checking for " + juce::String (ProductInfo::applicationName) + " update");

    const bool online = job.isOnline();

    if (online)
    {
        auto url = ServiceAddresses::get()
                       .serviceAddress ("/getRevision.php")
                       .withParameter ("req", ServicePlatform::managerRequestCode());
        ManagerUpdateInfo info;

        if (parseManagerUpdateAnswer (ServiceRequest::fetchText (job, url), info))
            job.setManagerUpdateInfo (info);

        job.reportProgress (kind, 0.5f);
    }

    job.reportProgress (kind, 1.0f);
    return online;
}

bool downloadManagerUpdate (JobContext& job, juce::String& errorText)
{
    constexpr auto kind = JobKind::downloadManagerUpdate;

    auto finish = [&job, &errorText] (bool succeeded)
    {
        if (errorText.isNotEmpty())
            logLine ("Manager update: " + errorText.replace ("\n", " "));

        job.reportProgress (kind, 1.0f);
        return succeeded;
    };

    if (! job.isOnline())
        return finish (false);

    job.reportJobStarted (kind);

    const auto info = job.getManagerUpdateInfo();

    if (info.downloadUrl.isEmpty())
        return finish (false);

    // The image goes to a hidden file beside the target and takes the target's name only
    // when complete and verified, so memory stays bounded whatever the image's size and no
    // partial file ever shows on the desktop.
    const auto target = managerUpdateTarget (info);
    const auto targetName = target.getFileName();
    UserOwnership::createUserFolder (target.getParentDirectory());
    DownloadFolder desktop (target.getParentDirectory());
    auto partial = desktop.createHiddenFile (targetName);

    // The cause, when there is one, follows the message's first line.
    const auto checksumMismatch = [&] (const juce::String& digest, const juce::String& cause)
    {
        desktop.remove (targetName);
        errorText = "Download failed! checksum did not match.\n" + (cause.isNotEmpty() ? cause + "\n" : juce::String())
                    + "from file:" + digest + "\nfrom php:" + info.checksum;
        return finish (false);
    };

    if (! partial.isOpen())
    {
        errorText = noStreamText + juce::String ("\nCould not create a file in ")
                    + desktop.getFolder().getFullPathName() + ": " + DiskSpace::errorText (errno, desktop.getFolder())
                    + ".";
        return finish (false);
    }

    FileDownload::Options options;
    options.limits = ServiceRequest::downloadLimits();
    options.limits.connectTimeoutMs = connectTimeoutMs;
    options.file = desktop.getFolder().getChildFile (partial.getName());
    options.cancelled = [&job] { return job.exitRequested(); };
    options.opened = [&job] { job.reportProgress (kind, 0.1f); };
    options.progress = [&job] (const TransferStatus& status) { job.reportTransfer (kind, status); };

    const auto download =
        FileDownload::fetch (job.getHttpsClient(), info.downloadUrl, partial.getDescriptor(), options);
    job.reportTransfer (kind, {});

    // An error page is not the image; saying so is truer than a checksum mismatch.
    if (! download.opened)
    {
        desktop.remove (partial.getName());
        errorText = "No file stream\n" + download.cause;
        return finish (false);
    }

    job.reportProgress (kind, 0.9f);

    if (download.writeFailed)
    {
        desktop.remove (partial.getName());
        errorText = noStreamText + juce::String ("\n") + download.cause;
        return finish (false);
    }

    if (! download.complete || download.digest != info.checksum)
    {
        // A broken download has no digest of its own; the message names what arrived.
        auto digest = download.complete ? download.digest : RunningDigest::ofFile (partial.getDescriptor());
        desktop.remove (partial.getName());
        return checksumMismatch (digest, download.cause);
    }

    // The image replaces an earlier file of the name; a folder of the name stays, and the
    // job says that the image could not be saved.
    ::fsync (partial.getDescriptor());
    partial.close();

    if (! desktop.rename (partial.getName(), targetName))
    {
        errorText = noStreamText + juce::String ("\nCould not name the image ") + target.getFullPathName() + ": "
                    + DiskSpace::errorText (errno, desktop.getFolder()) + ".";
        desktop.remove (partial.getName());
        return finish (false);
    }

    // Success means the file now on the desktop is the announced image, read back from it.
    auto written = desktop.openForReading (targetName);
    auto digest = written.isOpen() ? RunningDigest::ofFile (written.getDescriptor()) : juce::String();

    if (digest.isEmpty())
        digest = juce::String::repeatedString ("0", 32);

    if (digest != info.checksum)
        return checksumMismatch (digest, {});

    return finish (true);
}
