// The X declarations of the framework come with its header only when asked for, before the
// header is first included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/DesktopDisplay.h"

#include <vector>

namespace
{
/** _NET_WM_ICON's cardinals: each icon as width, height, then its rows of unpremultiplied ARGB.
    Format 32 travels as an array of long, whatever the size of long. */
std::vector<unsigned long> iconCardinals (const juce::Array<juce::Image>& icons)
{
    std::vector<unsigned long> cardinals;

    for (auto& icon : icons)
    {
        jassert (icon.isValid());
        cardinals.push_back ((unsigned long) icon.getWidth());
        cardinals.push_back ((unsigned long) icon.getHeight());

        const juce::Image::BitmapData pixels (icon, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < icon.getHeight(); ++y)
            for (int x = 0; x < icon.getWidth(); ++x)
                cardinals.push_back ((unsigned long) pixels.getPixelColour (x, y).getARGB());
    }

    return cardinals;
}
} // namespace

namespace DesktopDisplay
{
juce::String whyNoDisplay()
{
    // The framework's own connection, opened the way it opens it (and after it made Xlib safe
    // for threads); it stays open for the windows.
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        return {};

    const auto name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    return name.isEmpty() ? "DISPLAY is not set" : "the display \"" + name + "\" cannot be opened";
}

void publishWindowIdentity (juce::ComponentPeer& peer, const juce::String& title, const juce::Array<juce::Image>& icons)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();

    if (display == nullptr || window == 0)
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    const auto utf8String = x->xInternAtom (display, "UTF8_STRING", False);
    const auto* titleBytes = reinterpret_cast<const unsigned char*> (title.toRawUTF8());
    const auto titleLength = (int) title.getNumBytesAsUTF8();

    for (auto* name : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
        x->xChangeProperty (display, window, x->xInternAtom (display, name, False), utf8String, 8, PropModeReplace,
                            titleBytes, titleLength);

    // The framework gives the window its process id; the host that id belongs to completes it
    // (ICCCM's WM_CLIENT_MACHINE, a host name in plain text).
    const auto host = juce::SystemStats::getComputerName();
    x->xChangeProperty (display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (host.toRawUTF8()), (int) host.getNumBytesAsUTF8());

    const auto cardinals = iconCardinals (icons);

    if (! cardinals.empty())
        x->xChangeProperty (display, window, x->xInternAtom (display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*> (cardinals.data()),
                            (int) cardinals.size());

    x->xFlush (display);
}
} // namespace DesktopDisplay
