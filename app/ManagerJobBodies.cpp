/*
 * Implements the engine's JobBodies interface on top of the catalogue refresh, installer,
 * uninstaller and manager-update functions. Every method except refresh forwards its arguments
 * unchanged.
 */
#include "app/ManagerJobBodies.h"

#include "installer/InstallRecord.h"
#include "installer/InstallTransaction.h"
#include "installer/LocalPackages.h"
#include "installer/Uninstall.h"
#include "service/CatalogueRefresh.h"
#include "service/ManagerUpdate.h"

void ManagerJobBodies::refresh (JobContext& job)
{
    LocalProductState local;
    local.installedRevision = [] (int productId) { return readInstalledRevision (productId); };
    // revision starts at 0, so 0 is returned unless findLocalPackage writes a revision into it.
    local.packageRevision = [&job] (int productId)
    {
        int revision = 0;
        findLocalPackage (job, productId, true, revision);
        return revision;
    };

    refreshCatalogue (job, local);
}

bool ManagerJobBodies::install (JobContext& job, int productId, bool beta, juce::String& errorText)
{
    return installProduct (job, productId, beta, errorText);
}

void ManagerJobBodies::uninstall (JobContext& job, int productId, juce::String& errorText)
{
    uninstallProduct (job, productId, errorText);
}

bool ManagerJobBodies::checkManagerUpdate (JobContext& job)
{
    // The global qualifier calls the free function of the same name instead of recursing into this
    // member.
    return ::checkManagerUpdate (job);
}

bool ManagerJobBodies::downloadManagerUpdate (JobContext& job, juce::String& errorText)
{
    return ::downloadManagerUpdate (job, errorText);
}
