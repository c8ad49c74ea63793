#pragma once

#include <juce_core/juce_core.h>

#include "settings/PluginFormats.h"

//==============================================================================
/**
    The settings: string values under case-sensitive keys in one properties file, an XML
    document "PROPERTIES" with a "VALUE" element per key (its "name" and "val").

    Nothing is cached. Every read opens and parses the file, every effective write opens,
    changes and saves it before returning, so the GUI thread and the worker always see
    the file as it is. Double quotes are stored escaped as "&quot;".

    For all users the settings steer root, so they are root's: a file in root's data folder
    that only the administrator's instance writes, read only when it belongs to root and
    nobody else may write it; a settings file in a user's home is never read then. With
    "--user" the file is the user's own. Either way it is read as data only: bounded in size,
    without document type declarations.
*/
namespace Settings
{
/** A settings file holds a few short values; a much larger file is not read. */
constexpr juce::int64 maximumFileSize = 1024 * 1024;

/** The values stored in the bytes of a settings file, keys compared case-sensitively, as
    stored (still escaped). A value element without a name is ignored, a later element of a
    name replaces an earlier one; bytes that are no settings document hold no values. */
juce::StringPairArray parseFile (const juce::MemoryBlock& bytes);

/** The settings document that holds the values. */
std::unique_ptr<juce::XmlElement> createFile (const juce::StringPairArray& values);
} // namespace Settings

/** The value stored under the key, unescaped; empty when the key is missing. */
juce::String getSetting (const juce::String& key);

/** Every value stored, unescaped, keys compared case-sensitively, from one read of the file:
    for showing many settings at once. */
juce::StringPairArray getAllSettings();

/** Stores the value under the key; the file is left untouched when the value is already there.
    A user's instance that hands over to the administrator's stores nothing. */
void setSetting (const juce::String& key, const juce::String& value);

/** Writes the default of every key whose value is empty; existing values are never replaced. */
void fillDefaultSettings();

/** An install flag is on unless it holds exactly "0". */
bool isInstallFlagOn (const juce::String& value);

/** The beta opt-in is on when the value, read as atoi() reads it, is above 0. */
bool isBetaToggleOn (const juce::String& value);
