/*
 * Asks the X server about windows over a fresh connection for each call, opened with
 * XOpenDisplay(nullptr) and closed before returning. X errors during a query go to a temporary
 * handler that ignores them, so a window that has vanished yields false or an empty result. Each
 * function returns false or an empty value when no display can be opened. windowsOfProcess reads
 * each top-level window's _NET_WM_PID through property, and WindowManagerAtoms keeps its own
 * connection open for as long as it lives.
 */
#include "tests/ui/WindowOnDisplay.h"

// Xlib's names clash with JUCE's, so this file includes Xlib alone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
// Returning zero lets the failed request simply report failure, where Xlib's default handler would
// end the process.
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

    // The previous handler is put back before the connection closes, so the process-wide handler
    // changes only for this query.
    auto* previous = XSetErrorHandler (ignoreErrors);
    XWindowAttributes attributes;
    // XGetWindowAttributes returns zero for a missing window. IsViewable needs the window and all
    // its ancestors to be mapped.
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
        // The type atom is turned into its name. A null name gives an empty type, and items of
        // format 16 are stored in neither vector.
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

    // Xlib may allocate data even when the type comes back as None, so it is freed whenever it is
    // set.
    if (data != nullptr)
        XFree (data);

    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return result;
}

std::vector<unsigned long> windowsOfProcess (int processId)
{
    std::vector<unsigned long> found;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return found;

    Window rootWindow = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    // Only the root's direct children are examined, so windows nested below them are not found.
    if (XQueryTree (display, DefaultRootWindow (display), &rootWindow, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            const auto pid = property (children[i], "_NET_WM_PID");

            // A match needs exactly one 32-bit item equal to the process id.
            if (pid.format == 32 && pid.items.size() == 1 && pid.items[0] == (unsigned long) processId)
                found.push_back (children[i]);
        }

        XFree (children);
    }

    XCloseDisplay (display);
    return found;
}

// Interning with only_if_exists set to False creates the atoms, and XSync makes sure the server
// has them before the constructor returns. The connection then stays open until destruction.
WindowManagerAtoms::WindowManagerAtoms() : display (XOpenDisplay (nullptr))
{
    if (auto* d = static_cast<Display*> (display))
    {
        XInternAtom (d, "WM_PROTOCOLS", False);
        XInternAtom (d, "WM_DELETE_WINDOW", False);
        XSync (d, False);
    }
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool askToClose (unsigned long windowId)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    auto* previous = XSetErrorHandler (ignoreErrors);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) windowId;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // By the ICCCM, the first item names the protocol requested and the second is its timestamp.
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // A nonzero return means only that the event was sent, not that the window closed.
    const bool sent = XSendEvent (display, (Window) windowId, False, NoEventMask, &event) != 0;
    // XSync delivers the request, and any error it raises, while ignoreErrors is still installed.
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return sent;
}
} // namespace WindowOnDisplay
