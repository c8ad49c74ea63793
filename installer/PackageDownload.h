#pragma once

#include "service/JobContext.h"

//==============================================================================
/**
    Downloads the package of a product's revision into the packages folder and checks it
    against the announced MD5 checksum.

    Returns the package's path, or an empty string when offline (" not online" is then
    appended to the message). A failed download leaves no file and sets the message; the
    caller tests whether the returned file exists. A package already present is reused,
    unless a checksum is announced and the file does not match it: then it is fetched anew.

    The body is streamed into a hidden file beside the target and digested on the way, so
    memory stays at one buffer whatever the package's size; the target appears only complete.
    The progress callback, if any, receives the fraction received so far (when the size is
    announced). A server that sends nothing for the request time-out fails the download, so a
    stalled server cannot hold the install job.
*/
juce::String downloadPackage (JobContext& job, int productId, juce::String url, int revision,
                              const juce::String& expectedChecksum, juce::String& message,
                              const std::function<void (float)>& progress = {});
