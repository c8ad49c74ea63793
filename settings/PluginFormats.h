#pragma once

#include "platform/SystemFolders.h"

//==============================================================================
/**
    One plug-in format the manager installs into: the token a package description names it by,
    the settings that hold its folder and switch it on, its label in the settings view, and its
    default folder in each mode. The settings, the installer, the records and the settings view
    all read the one table below; a new format is a new row there.
*/
struct PluginFormat
{
    const char* label;     // as the settings view names it
    const char* token;     // a description's "targetbase" token
    const char* folderKey; // setting: the format's folder
    const char* flagKey;   // setting: installing into it is on

    /** The default folder for all users, an absolute path below the system's root. */
    const char* folderForAllUsers;

    /** The default folder for me only ("--user"), relative to the user's home folder. */
    const char* folderForMeOnly;

    /** Installing into the format is on until the user switches it off: the formats Linux
        hosts load. Those no Linux host loads start off, and still install when switched on. */
    bool onByDefault;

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
static constexpr const char* clapFolder = "clap-folder";
static constexpr const char* clapInstall = "CLAP-install";
static constexpr const char* lv2Folder = "lv2-folder";
static constexpr const char* lv2Install = "LV2-install";
static constexpr const char* rtasFolder = "rtas-folder";
static constexpr const char* rtasInstall = "RTAS-install";
static constexpr const char* aaxFolder = "aax-folder";
static constexpr const char* aaxInstall = "AAX-install";
static constexpr const char* packagesFolder = "packages-folder";
static constexpr const char* betaToggle = "beta-toggle";
} // namespace Keys
} // namespace Settings

/** The formats in the order the settings view shows them. The first six tokens are those every
    package of the company has carried since the manager's first release; they name a format's
    folder on any system (an "OSXVST3" item goes into the VST3 folder here). CLAP and LV2 are
    named as their hosts name them. The folders for all users are those Linux hosts search:
    CLAP's only system folder in its standard path and the LV2 folder of the default LV2 path;
    for me only the folders in the home that the same hosts search first. */
inline constexpr PluginFormat pluginFormats[] = {
    // label, token, folder key, flag key, for all users, for me only, on by default, folder changeable
    { "Applications", "OSXAPP", Settings::Keys::appFolder, Settings::Keys::appInstall, "/opt", ".local/opt", true,
      true },
    { "Audio Units", "OSXAU", Settings::Keys::auFolder, Settings::Keys::auInstall, "/usr/local/lib/components",
      ".local/lib/components", false, true },
    { "VST2", "OSXVST", Settings::Keys::vstFolder, Settings::Keys::vstInstall, "/usr/local/lib/vst", ".vst", true,
      true },
    { "VST3", "OSXVST3", Settings::Keys::vst3Folder, Settings::Keys::vst3Install, "/usr/local/lib/vst3", ".vst3", true,
      true },
    { "CLAP", "CLAP", Settings::Keys::clapFolder, Settings::Keys::clapInstall, "/usr/lib/clap", ".clap", true, true },
    { "LV2", "LV2", Settings::Keys::lv2Folder, Settings::Keys::lv2Install, "/usr/local/lib/lv2", ".lv2", true, true },
    { "RTAS (Legacy)", "OSXRTAS", Settings::Keys::rtasFolder, Settings::Keys::rtasInstall, "/usr/local/lib/rtas",
      ".local/lib/rtas", false, false },
    { "AAX", "OSXAAX", Settings::Keys::aaxFolder, Settings::Keys::aaxInstall, "/usr/local/lib/aax", ".local/lib/aax",
      false, false },
};

/** The target base of the manager's own data folder (manuals, shared data), always installed
    into; it has no setting. */
inline constexpr const char* machineDataToken = "APPDATA";

/** The format a description's token names, or nullptr for a token no format has. */
const PluginFormat* findPluginFormat (const juce::String& token);

/** A format's default folder in the given layout: below its system root for all users, in its
    home folder for me only. */
juce::File defaultFolderOf (const PluginFormat& format, const SystemFolders& layout = SystemFolders::get());

/** The default folder of the format with the token, in the layout in force. */
juce::File defaultFolderOf (const juce::String& token);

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
