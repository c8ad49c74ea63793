#pragma once

#include <juce_core/juce_core.h>

#include <optional>

#include "platform/UserProcess.h"

//==============================================================================
/**
    The desktop session of the user the manager works for.

    The administrator's instance shows its window on that user's display and starts programs
    there for the user: the folder chooser (zenity) and the file manager (xdg-open). Those run
    as the user (their ids and groups, HOME and the display's environment), never as root. The
    display's cookie lies in the user's area, so it is read with the user's rights and kept in
    memory. Without a user who came through pkexec (the current user's own run, or root's own
    session) the programs run as this process, in its environment.
*/
namespace UserSession
{
/** In the privileged copy, before the display is opened: reads the X cookie the user's session
    names (XAUTHORITY, else ~/.Xauthority) with the user's rights into a private in-memory file
    that XAUTHORITY then names, so root's Xlib never opens a file in the user's area. */
void takeDisplayCookie();

/** How the user's programs are started: as the user who came through pkexec, with that user's
    home and display; otherwise as this process, in its environment. */
UserProcess::Options programOptions();

/** Lets the user choose a folder with the desktop's folder chooser (zenity), run as the user:
    the folder, an invalid File when the choice was cancelled, or nothing when this desktop has
    no such chooser. Waits for the answer with the message loop running. */
std::optional<juce::File> chooseFolder (const juce::String& title, const juce::File& startFolder);

/** Shows a folder (or the folder of a file) in the user's file manager, run as the user. */
bool reveal (const juce::File& item);
} // namespace UserSession
