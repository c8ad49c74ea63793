#include "service/ManagerUpdate.h"

#include <unistd.h>

#include "core/AppLogger.h"
#include "core/NumberText.h"
#include "core/ProductInfo.h"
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
const HttpsClient::Limits downloadLimits { 10000, 0, ServiceRequest::lowSpeedBytes, ServiceRequest::lowSpeedWindowMs };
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

    auto finish = [&job] (bool succeeded)
    {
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

    const auto checksumMismatch = [&] (const juce::String& digest)
    {
        desktop.remove (targetName);
        errorText = "Download failed! checksum did not match.\nfrom file:" + digest + "\nfrom php:" + info.checksum;
        return finish (false);
    };

    if (! partial.isOpen())
    {
        errorText = noStreamText;
        return finish (false);
    }

    FileDownload::Options options;
    options.limits = downloadLimits;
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
        errorText = "No file stream";
        return finish (false);
    }

    job.reportProgress (kind, 0.9f);

    if (download.writeFailed)
    {
        desktop.remove (partial.getName());
        errorText = noStreamText;
        return finish (false);
    }

    if (! download.complete || download.digest != info.checksum)
    {
        // A broken download has no digest of its own; the message names what arrived.
        auto digest = download.complete ? download.digest : RunningDigest::ofFile (partial.getDescriptor());
        desktop.remove (partial.getName());
        return checksumMismatch (digest);
    }

    // The image replaces an earlier file of the name; a folder of the name stays, and the
    // job says that the image could not be saved.
    ::fsync (partial.getDescriptor());
    partial.close();

    if (! desktop.rename (partial.getName(), targetName))
    {
        desktop.remove (partial.getName());
        errorText = noStreamText;
        return finish (false);
    }

    // Success means the file now on the desktop is the announced image, read back from it.
    auto written = desktop.openForReading (targetName);
    auto digest = written.isOpen() ? RunningDigest::ofFile (written.getDescriptor()) : juce::String();

    if (digest.isEmpty())
        digest = juce::String::repeatedString ("0", 32);

    if (digest != info.checksum)
        return checksumMismatch (digest);

    return finish (true);
}
