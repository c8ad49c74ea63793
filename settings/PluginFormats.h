#pragma once

#include "platform/SystemFolders.h"

//==============================================================================
/**
    The plug-in formats the manager installs into, in the order the settings view shows them:
    the settings that hold each format's folder and switch it on, the token a package
    description names it by, its label and its default folder. The settings, the installer
    and the settings view all read this one table.
*/
struct PluginFormat
{
    const char* label;     // as the settings view names it
    const char* token;     // a description's "targetbase" token
    const char* folderKey; // setting: the format's folder
    const char* flagKey;   // setting: installing into it is on
    juce::File SystemFolders::*defaultFolder;

    /** Off by default when the default folder does not exist; otherwise on by default. */
    bool offWhenFolderMissing;

    /** The settings view offers the folder for change; otherwise only the switch. */
    bool folderChangeable;
};

namespace Settings
{
/** Keys of the settings file. */
namespace Keys
{
static constexpr const char* appFolder = "app-folder";
static constexpr const char* appInstall = "APP-install";
static constexpr const char* auFolder = "au-folder";
static constexpr const char* auInstall = "AU-install";
static constexpr const char* vstFolder = "vst-folder";
static constexpr const char* vstInstall = "VST-install";
static constexpr const char* vst3Folder = "vst3-folder";
static constexpr const char* vst3Install = "VST3-install";
static constexpr const char* rtasFolder = "rtas-folder";
static constexpr const char* rtasInstall = "RTAS-install";
static constexpr const char* aaxFolder = "aax-folder";
static constexpr const char* aaxInstall = "AAX-install";
static constexpr const char* packagesFolder = "packages-folder";
static constexpr const char* betaToggle = "beta-toggle";
} // namespace Keys
} // namespace Settings

inline constexpr PluginFormat pluginFormats[] = {
    { "Applications", "OSXAPP", Settings::Keys::appFolder, Settings::Keys::appInstall,
      &SystemFolders::applicationsFolder, false, true },
    { "Audio Units", "OSXAU", Settings::Keys::auFolder, Settings::Keys::auInstall, &SystemFolders::auFolder, false,
      true },
    { "VST2", "OSXVST", Settings::Keys::vstFolder, Settings::Keys::vstInstall, &SystemFolders::vstFolder, false, true },
    { "VST3", "OSXVST3", Settings::Keys::vst3Folder, Settings::Keys::vst3Install, &SystemFolders::vst3Folder, true,
      true },
    { "RTAS (Legacy)", "OSXRTAS", Settings::Keys::rtasFolder, Settings::Keys::rtasInstall, &SystemFolders::rtasFolder,
      true, false },
    { "AAX", "OSXAAX", Settings::Keys::aaxFolder, Settings::Keys::aaxInstall, &SystemFolders::aaxFolder, true, false },
};

//==============================================================================
/**
    Why a folder value may not serve as a format's folder or as the packages folder; empty
    when it may. Refused are: a value that is no plain absolute path, the system's root, the
    system's own top folders (a default folder among them stays allowed), the folders above
    the default folders, the manager's own data and cache folders with everything in them, the
    data folders of the manager's other mode, and every folder that someone other than root
    could change the way to (SecurePath). The administrator writes and removes in these
    folders, so a refused one is never used.
*/
juce::String whyFolderIsRefused (const juce::String& value);

/** The folder a value names, as a plain absolute path, when the folder check lets it pass; an
    invalid File with the check's reason in problem otherwise. */
juce::File checkedFolder (const juce::String& value, juce::String& problem);

/** A format's folder as the settings name it, when the format is on and its folder is not
    refused; an invalid File otherwise. */
juce::File usableFormatFolder (const PluginFormat& format);

/** The folders the administrator may change, and so the only ones a record may name as roots
    or a transaction journal as bases: the plug-in folders of the settings that pass the folder
    check, and the machine-wide data folder. */
juce::Array<juce::File> trustedRecordRoots();
