// Everything the program stops, saves and releases when the main window is destroyed, in a
// fixed order, ending with the quit message of the message loop.
#pragma once

#include "platform/base/WinTypes.h"

// WM_DESTROY of the main window.
void DestroyMainWindowResources(HWND window);
