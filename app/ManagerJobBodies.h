#pragma once

#include "engine/JobBodies.h"

//==============================================================================
/** The manager's job bodies: the catalogue refresh, the package installer and the
    manager's own update, wired to the engine here so that neither knows the other. */
class ManagerJobBodies : public JobBodies
{
public:
    void refresh (JobContext& job) override;
    bool install (JobContext& job, int productId, bool beta, juce::String& errorText) override;
    void uninstall (JobContext& job, int productId, juce::String& errorText) override;
    bool checkManagerUpdate (JobContext& job) override;
    bool downloadManagerUpdate (JobContext& job, juce::String& errorText) override;
};
