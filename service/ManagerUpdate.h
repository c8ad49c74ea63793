#pragma once

#include "service/JobContext.h"

//==============================================================================
/** Managers of this revision or newer are offered to the user. */
constexpr int managerUpdateThreshold = 400;

/** True when a successful check names a revision worth offering. */
bool shouldOfferManagerUpdate (bool checkSucceeded, const ManagerUpdateInfo& info);

/** Where the downloaded manager goes: the desktop, "MistFoldLicenseManager-r" + revision +
    the extension of the download address. */
juce::File managerUpdateTarget (const ManagerUpdateInfo& info);

/** Reads the service's answer about the manager's own newest revision: exactly four tokens,
    the revision (read as a number), one that is not used, the checksum and the download
    address. False for any other answer. */
bool parseManagerUpdateAnswer (const juce::String& answer, ManagerUpdateInfo& info);

/** The check job: asks the service for the manager's newest revision. Returns false only
    when offline; an answer that is not exactly four tokens keeps the previous one. */
bool checkManagerUpdate (JobContext& job);

/** The download job: fetches the newest manager image to the desktop and verifies it.
    Returns true only when the file is in place with the announced checksum. */
bool downloadManagerUpdate (JobContext& job, juce::String& errorText);
