#include "tests/ui/WindowOnDisplay.h"

// Xlib's names clash with JUCE's, so this file includes Xlib alone.
#include <X11/Xlib.h>

namespace
{
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0; // a window that is gone answers with BadWindow
}
} // namespace

namespace WindowOnDisplay
{
bool isShown (unsigned long windowId)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    auto* previous = XSetErrorHandler (ignoreErrors);
    XWindowAttributes attributes;
    const bool shown = XGetWindowAttributes (display, (Window) windowId, &attributes) != 0
                       && attributes.map_state == IsViewable;
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return shown;
}
} // namespace WindowOnDisplay
