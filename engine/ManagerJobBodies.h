#pragma once

#include "engine/JobBodies.h"

//==============================================================================
/** The manager's job bodies: the catalogue refresh, the package installer and the
    manager's own update. */
class ManagerJobBodies : public JobBodies
{
public:
    void refresh (ApplicationManager& engine) override;
    bool install (ApplicationManager& engine, int productId, bool beta, juce::String& errorText) override;
    void uninstall (ApplicationManager& engine, int productId, juce::String& errorText) override;
    bool checkManagerUpdate (ApplicationManager& engine) override;
    bool downloadManagerUpdate (ApplicationManager& engine, juce::String& errorText) override;
};
