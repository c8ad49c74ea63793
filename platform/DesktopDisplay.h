#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The X display the window is shown on, and how window lists see the window there.
*/
namespace DesktopDisplay
{
/** Empty when the framework has a display to open windows on; otherwise why not, in words
    for the person who started the program (DISPLAY unset, or naming no display it could open). */
juce::String whyNoDisplay();

/** Publishes the window's title and icons (square images, any sizes) for window lists, task
    bars and window switchers.

    The framework writes the title only as WM_NAME and one icon; lists that read the desktop's
    UTF-8 name (_NET_WM_NAME) show none, and scaling one large icon down to a task bar's 16
    pixels blurs it. This writes the title as _NET_WM_NAME and _NET_WM_ICON_NAME in UTF-8,
    every given icon into _NET_WM_ICON, where a list picks the size it needs, and the host name
    as WM_CLIENT_MACHINE beside the framework's _NET_WM_PID. Does nothing without a display.
*/
void publishWindowIdentity (juce::ComponentPeer& peer, const juce::String& title,
                            const juce::Array<juce::Image>& icons);
} // namespace DesktopDisplay
