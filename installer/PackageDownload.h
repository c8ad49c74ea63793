#pragma once

#include "service/JobContext.h"

//==============================================================================
/**
    Downloads the package of a product's revision into the packages folder and checks it
    against the announced MD5 checksum.

    Returns the package's path, or an empty string when offline (" not online" is then
    appended to the message). The caller tests whether the returned file exists: it does
    only when it is a package already present that matches the announced checksum (or when
    none is announced), or a download whose whole content matched the checksum. A failed
    download leaves no file at the path and sets the message.

    Only "https:" addresses are fetched ("http:" is fetched as "https:"); any other address
    fails as if nothing had arrived. The body is streamed into a hidden file beside the
    target (partialFileName), written and digested on a second thread as it arrives, so memory
    stays at a few blocks whatever the package's size, and the target appears only complete
    and verified, in one rename.

    A download that breaks (a lost connection, a cancel through the job's exit request, a
    server that sends too little for too long) keeps its hidden file, and the next call for
    the same product and revision asks the server for the rest only; the checksum always
    covers the whole file. A server that answers with the whole file instead gets it written
    from the start. A hidden file that fails the checksum is removed, and one that is not a
    regular file of this process's user with a single name is never continued.

    Progress goes to the job as the fraction received (when the size is announced), through
    the callback if given, and as bytes and rate for the overlay (reportTransfer, kind install).
*/
juce::String downloadPackage (JobContext& job, int productId, juce::String url, int revision,
                              const juce::String& expectedChecksum, juce::String& message,
                              const std::function<void (float)>& progress = {});

/** The hidden file in the packages folder into which a package's download goes until it is
    complete, e.g. ".ABCD-package-r57.dmg.part"; the name stays the same from one attempt to
    the next so a broken download can be continued. */
juce::String partialFileName (int productId, int revision);
