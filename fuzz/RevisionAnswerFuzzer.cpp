// The service's answers to the time and revision requests: plain text from the network, read by
// the privileged process; the manager's own revision answer also names the file its download
// becomes on the user's desktop.

#include "fuzz/FuzzInput.h"
#include "platform/SystemFolders.h"
#include "service/ManagerUpdate.h"
#include "service/RevisionQuery.h"
#include "service/ServiceRequest.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using FuzzInput::require;

    const auto answer = FuzzInput::text (data, size);
    juce::ignoreUnused (ServiceRequest::isTimeAnswer (answer));

    const auto info = parseRevisionAnswer (answer);
    require (info.revision < 1 || (info.checksum.isNotEmpty() && info.downloadUrl.isNotEmpty()),
             "a usable revision comes with a checksum and an address");
    require (info.revision >= 1 || (info.checksum.isEmpty() && info.downloadUrl.isEmpty()),
             "an unusable revision brings nothing else");

    ManagerUpdateInfo update;

    if (parseManagerUpdateAnswer (answer, update))
    {
        const auto desktop = SystemFolders::get().desktopFolder;
        const auto target = managerUpdateTarget (update);
        require (target.getParentDirectory() == desktop
                     && target.getFileName().startsWith ("MistFoldLicenseManager-r" + juce::String (update.revision)),
                 "the manager's download is a file of our own name on the desktop", target.getFullPathName());
    }

    return 0;
}
