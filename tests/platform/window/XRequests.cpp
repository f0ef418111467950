// Requests to the X server made outside the program's own connection (kept apart from the Win32
// names of the tests).
#include <X11/Xlib.h>

namespace xrequests {

// Sends an event to a window id that names no window and waits for the server's answer: the
// BadWindow error of a wake-up that came too late for its window.
bool SendEventToAWindowThatIsGone() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = 0x1FFFFF;
    e.xclient.format = 32;
    XSendEvent(d, 0x1FFFFF, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

} // namespace xrequests
