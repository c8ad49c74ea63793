#include "service/ManagerUpdate.h"

#include "core/NumberText.h"
#include <juce_cryptography/juce_cryptography.h>

#include "core/AppLogger.h"
#include "core/ProductInfo.h"
#include "platform/SystemFolders.h"
#include "service/ServiceAddresses.h"
#include "service/ServicePlatform.h"
#include "service/ServiceRequest.h"
#include "settings/SettingsStore.h"

namespace
{
constexpr int downloadTimeoutMs = 10000;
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

        if (parseManagerUpdateAnswer (ServiceRequest::fetchText (url), info))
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
    // when complete, so memory stays bounded whatever the image's size and no partial file
    // ever shows on the desktop.
    const auto target = managerUpdateTarget (info);
    target.getParentDirectory().createDirectory();
    juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);

    bool receiving = false;
    auto reportReceiving = [&job, &receiving] (float)
    {
        if (! std::exchange (receiving, true))
            job.reportProgress (kind, 0.1f);
    };

    const auto download = ServiceRequest::downloadToFile (juce::URL (info.downloadUrl), partial.getFile(),
                                                          downloadTimeoutMs, reportReceiving);

    // An error page is not the image; saying so is truer than a checksum mismatch.
    if (! download.opened)
    {
        errorText = "No file stream";
        return finish (false);
    }

    reportReceiving (0.0f);

    if (! download.writable)
    {
        errorText = "Download failed! no stream available.";
        return finish (false);
    }

    job.reportProgress (kind, 0.9f);

    target.deleteFile();
    partial.overwriteTargetFileWithTemporary();

    // A broken download has no digest of its own; the message names what arrived.
    auto digest = download.complete ? download.digest : juce::MD5 (target).toHexString();

    if (digest != info.checksum)
    {
        target.deleteFile();
        errorText = "Download failed! checksum did not match.\nfrom file:" + digest + "\nfrom php:" + info.checksum;
        return finish (false);
    }

    return finish (true);
}
