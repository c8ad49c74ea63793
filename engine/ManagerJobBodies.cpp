#include "engine/ManagerJobBodies.h"

#include "engine/ApplicationManager.h"
#include "engine/CatalogueRefresh.h"
#include "engine/ManagerUpdate.h"

void ManagerJobBodies::refresh (ApplicationManager& engine)
{
    refreshCatalogue (engine);
}

bool ManagerJobBodies::install (ApplicationManager& engine, int, bool, juce::String& errorText)
{
    engine.reportJobStarted (JobKind::install);
    errorText = ApplicationManager::jobUnavailableText;
    return false;
}

void ManagerJobBodies::uninstall (ApplicationManager& engine, int, juce::String& errorText)
{
    engine.reportJobStarted (JobKind::uninstall);
    errorText = ApplicationManager::jobUnavailableText;
}

bool ManagerJobBodies::checkManagerUpdate (ApplicationManager& engine)
{
    return ::checkManagerUpdate (engine);
}

bool ManagerJobBodies::downloadManagerUpdate (ApplicationManager& engine, juce::String& errorText)
{
    return ::downloadManagerUpdate (engine, errorText);
}
