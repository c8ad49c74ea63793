#include "tests/ui/WindowOnDisplay.h"

// Xlib's names clash with JUCE's, so this file includes Xlib alone.
#include <X11/Xatom.h>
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
    const bool shown =
        XGetWindowAttributes (display, (Window) windowId, &attributes) != 0 && attributes.map_state == IsViewable;
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return shown;
}

Property property (unsigned long windowId, const char* name)
{
    Property result;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return result;

    auto* previous = XSetErrorHandler (ignoreErrors);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, bytesAfter = 0;
    unsigned char* data = nullptr;

    // Up to 1 MB (the length is counted in 32-bit units), far more than a title or icons need.
    if (XGetWindowProperty (display, (Window) windowId, XInternAtom (display, name, False), 0, 256 * 1024, False,
                            AnyPropertyType, &type, &format, &count, &bytesAfter, &data)
            == Success
        && type != None)
    {
        auto* typeName = XGetAtomName (display, type);
        result.type = typeName != nullptr ? typeName : "";
        XFree (typeName);
        result.format = format;

        // Xlib hands out 32-bit items as longs, sign-extended.
        if (format == 8)
            result.bytes.assign (reinterpret_cast<const char*> (data), count);
        else if (format == 32)
            for (unsigned long i = 0; i < count; ++i)
                result.items.push_back (reinterpret_cast<const unsigned long*> (data)[i] & 0xffffffffUL);
    }

    if (data != nullptr)
        XFree (data);

    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return result;
}
} // namespace WindowOnDisplay
