#pragma once

#include "service/JobContext.h"

//==============================================================================
/** The code that names a product's channel to the service, e.g. "LINUX-ABCD-BETA". */
juce::String revisionRequestCode (int productId, Channel channel);

/** Reads an answer of the revision request: the first of its tokens is the revision, read
    as a number, the third the package's checksum and the fourth its download address. An
    answer of fewer than four tokens is empty; one whose revision is below 1 has only that. */
RevisionInfo parseRevisionAnswer (const juce::String& answer);

/**
    The newest revision of a product's channel, from the engine's cache while it is fresh,
    else from the service. Offline it is an empty answer without a request. Runs on the
    worker; every request is followed by a 100 ms pause, and only usable answers (revision
    1 or more) are kept.
*/
RevisionInfo queryRevision (JobContext& job, int productId, Channel channel);
