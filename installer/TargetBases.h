#pragma once

#include "settings/SettingsStore.h"

//==============================================================================
/** A plug-in folder that a package description may name as a target base, with the settings
    that hold the folder and enable installing into it. */
struct TargetBase
{
    const char* token;
    const char* folderKey;
    const char* flagKey;
};

inline constexpr TargetBase targetBases[] = {
    { "OSXAPP", Settings::Keys::appFolder, Settings::Keys::appInstall },
    { "OSXVST", Settings::Keys::vstFolder, Settings::Keys::vstInstall },
    { "OSXVST3", Settings::Keys::vst3Folder, Settings::Keys::vst3Install },
    { "OSXAU", Settings::Keys::auFolder, Settings::Keys::auInstall },
    { "OSXRTAS", Settings::Keys::rtasFolder, Settings::Keys::rtasInstall },
    { "OSXAAX", Settings::Keys::aaxFolder, Settings::Keys::aaxInstall },
};
