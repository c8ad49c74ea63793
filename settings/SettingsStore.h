#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "settings/PluginFormats.h"

//==============================================================================
/**
    The user's settings: string values under case-sensitive keys in one properties file.

    Nothing is cached. Every read opens and parses the file, every effective write opens,
    changes and saves it before returning, so the GUI thread and the worker always see
    the file as it is. Double quotes are stored escaped as "&quot;".
*/
namespace Settings
{
/** The storage options of the settings file. */
juce::PropertiesFile::Options storageOptions();
} // namespace Settings

/** The value stored under the key, unescaped; empty when the key is missing. */
juce::String getSetting (const juce::String& key);

/** Stores the value under the key; the file is left untouched when the value is already there. */
void setSetting (const juce::String& key, const juce::String& value);

/** Writes the default of every key whose value is empty; existing values are never replaced. */
void fillDefaultSettings();

/** An install flag is on unless it holds exactly "0". */
bool isInstallFlagOn (const juce::String& value);

/** The beta opt-in is on when the value, read as atoi() reads it, is above 0. */
bool isBetaToggleOn (const juce::String& value);
