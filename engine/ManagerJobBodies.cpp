/*
 * Routes each job kind of the engine to the free function that does its work: catalogue refresh,
 * install, uninstall and the manager's own update check and download. Every method passes its
 * arguments through unchanged and returns that function's result.
 */
#include "engine/ManagerJobBodies.h"

#include "engine/ApplicationManager.h"
#include "engine/CatalogueRefresh.h"
#include "engine/ManagerUpdate.h"
#include "installer/InstallTransaction.h"
#include "installer/Uninstall.h"

void ManagerJobBodies::refresh (ApplicationManager& engine)
{
    refreshCatalogue (engine);
}

bool ManagerJobBodies::install (ApplicationManager& engine, int productId, bool beta, juce::String& errorText)
{
    return installProduct (engine, productId, beta, errorText);
}

void ManagerJobBodies::uninstall (ApplicationManager& engine, int productId, juce::String& errorText)
{
    // The trailing true is passed on to uninstallProduct() unchanged.
    uninstallProduct (engine, productId, errorText, true);
}

bool ManagerJobBodies::checkManagerUpdate (ApplicationManager& engine)
{
    // The global qualifier calls the free function of the same name instead of recursing into this
    // member.
    return ::checkManagerUpdate (engine);
}

bool ManagerJobBodies::downloadManagerUpdate (ApplicationManager& engine, juce::String& errorText)
{
    return ::downloadManagerUpdate (engine, errorText);
}
