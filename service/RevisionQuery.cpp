/*
 * Asks the service for a product's newest revision on a channel. Good answers are kept in the
 * job's caches, so a repeated query within the freshness window sends no request.
 */
#include "service/RevisionQuery.h"

#include "core/NumberText.h"
#include "service/ServiceAddresses.h"
#include "service/ServicePlatform.h"
#include "service/ServiceRequest.h"
#include "settings/SettingsStore.h"

namespace
{
constexpr int pauseAfterRequestMs = 100;
}

juce::String revisionRequestCode (int productId, Channel channel)
{
    auto code = ServicePlatform::requestCode (ProductTable::getRow (productId).code);
    // The beta channel asks with the release request code plus "-BETA".
    return channel == Channel::beta ? code + "-BETA" : code;
}

RevisionInfo parseRevisionAnswer (const juce::String& answer)
{
    auto tokens = ServiceRequest::tokenise (answer);

    if (tokens.size() < 4)
        return {};

    RevisionInfo info;
    info.revision = readLeadingInteger (tokens[0]);

    // A revision below 1 returns with only the revision set. The second token is never read.
    if (info.revision < 1)
        return info;

    info.checksum = tokens[2];
    info.downloadUrl = tokens[3];
    return info;
}

RevisionInfo queryRevision (JobContext& job, int productId, Channel channel)
{
    if (! job.isOnline() || ProductTable::find (productId) == nullptr)
        return {};

    const auto& clock = job.getServiceClock();
    auto& cached = job.getCaches().revision (productId, channel);

    if (ServiceCaches::isFresh (cached.fetchedAt, clock.nowSeconds()))
        return cached;

    auto url = ServiceAddresses::get()
                   .serviceAddress ("/getRevision.php")
                   .withParameter ("req", revisionRequestCode (productId, channel));

    auto answer = ServiceRequest::fetchText (job, url);
    // The pause follows every request, whether or not its answer parses.
    clock.pause (pauseAfterRequestMs);

    auto info = parseRevisionAnswer (answer);

    // A failed answer is neither stored nor stamped, so the cached entry stays as it was and the
    // next call asks again.
    if (info.revision < 1)
        return info;

    info.fetchedAt = clock.nowSeconds();
    cached = info;
    return info;
}
