#include "ui/SettingsComponent.h"

#include "settings/SettingsStore.h"

SettingsComponent::SettingsComponent()
{
    fillDefaultSettings();

    setSize (600, 400);
}

SettingsComponent::~SettingsComponent() = default;

//==============================================================================
void SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}
