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
} // namespace WindowOnDisplay
