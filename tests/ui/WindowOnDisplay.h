#pragma once

#include <string>
#include <vector>

//==============================================================================
/** What the X server itself says of a window, asked over a connection of the test's own, so
    the answer does not depend on the program's message loop. */
namespace WindowOnDisplay
{
/** True while the window exists on the display and is mapped. */
bool isShown (unsigned long windowId);

/** A property of a window as the server holds it. */
struct Property
{
    std::string type;                 ///< the name of its type; empty when the window has none
    int format = 0;                   ///< 8, 16 or 32 bits an item
    std::string bytes;                ///< the items of format 8
    std::vector<unsigned long> items; ///< the items of format 32
};

/** The window's property of that name. */
Property property (unsigned long windowId, const char* name);

/** The top-level windows on the display that a process names its own (_NET_WM_PID). */
std::vector<unsigned long> windowsOfProcess (int processId);

/** Holds what a window manager brings to the display while it lives: the atoms of the close
    protocol (WM_PROTOCOLS, WM_DELETE_WINDOW). A program takes part in that protocol only when
    they exist as it starts; a bare test display has no window manager to make them, and
    would lose them when its last connection closed. */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void* display = nullptr;
};

/** Asks the window to close as a window manager does when a person clicks its close button:
    the WM_DELETE_WINDOW message of the ICCCM. False when it could not be sent. */
bool askToClose (unsigned long windowId);
} // namespace WindowOnDisplay
