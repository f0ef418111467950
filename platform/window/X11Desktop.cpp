#include "platform/window/X11Desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace mirabu::wnd {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

bool X11Info(SDL_Window* window, Display** display, Window* xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

int ReportXError(Display* display, XErrorEvent* error) {
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X request failed and was left: %s (request %u.%u, resource 0x%lx)\n",
                 text, static_cast<unsigned>(error->request_code),
                 static_cast<unsigned>(error->minor_code), error->resourceid);
    return 0;
}

// The display is gone (its server ended or the connection broke): nothing can be shown or read any
// more. Xlib's own handler calls exit(), whose static destructors would run while the program's
// other threads still use what they destroy; the program ends at once instead. Saves are written
// whole or not at all, so nothing is left half written.
int EndOnLostDisplay(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    std::fprintf(stderr, "The connection to the X display %s was lost: the program ends.\n",
                 name ? name : "");
    _exit(1);
}

} // namespace

void MarkX11WindowModal(SDL_Window* window, bool modal) {
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Info(window, &display, &xwindow)) {
        return;
    }
    // Before the window is mapped its state is its own property; the window manager reads it when
    // the window appears.
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom modalAtom = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    Atom* atoms = nullptr;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> kept;
    if (XGetWindowProperty(display, xwindow, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                if (atoms[i] != modalAtom) {
                    kept.push_back(atoms[i]);
                }
            }
        }
        XFree(data);
    }
    if (modal) {
        kept.push_back(modalAtom);
    }
    XChangeProperty(display, xwindow, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kept.data()),
                    static_cast<int>(kept.size()));
    XFlush(display);
}

void InstallX11ErrorReport() {
    XSetErrorHandler(ReportXError);
    XSetIOErrorHandler(EndOnLostDisplay);
}

#else

void MarkX11WindowModal(SDL_Window*, bool) {}
void InstallX11ErrorReport() {}

#endif

} // namespace mirabu::wnd
