// What the SDL backend asks of the X window system directly, where SDL has no call for it. Every
// function does nothing when the window is not on X11.
#pragma once

struct SDL_Window;

namespace mirabu::wnd {

// Marks a window that is not shown yet as modal for the window it is transient for, so that the
// window manager keeps the focus on it while its owner waits.
void MarkX11WindowModal(SDL_Window* window, bool modal);

// From now on a failed X request is written to standard error and the program goes on; Xlib's
// own handler would end the program for a request that came too late for a window just gone.
// A lost connection to the display ends the program at once with exit code 1 and one line on
// standard error.
void InstallX11ErrorReport();

} // namespace mirabu::wnd
