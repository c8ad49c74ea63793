#pragma once

//==============================================================================
/** What the X server itself says of a window, asked over a connection of the test's own, so
    the answer does not depend on the program's message loop. */
namespace WindowOnDisplay
{
/** True while the window exists on the display and is mapped. */
bool isShown (unsigned long windowId);
} // namespace WindowOnDisplay
