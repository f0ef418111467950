/*
 * Questions an X display over a connection of its own, so that a test can follow the windows of
 * another process. Open has to succeed before the other methods are called, because they work on
 * the connection and root window it stores. The waits share one pattern: read a property, and
 * while it does not say what is wanted, block for one more event and read again. The event itself
 * is thrown away; it only means that something may have changed.
 */
#include "XDesktopProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xprobe {

namespace {

// The header holds the connection as a void pointer, so the Xlib types are needed in this source
// only.
Display* D(void* display) {
    return static_cast<Display*>(display);
}

} // namespace

CDesktop::~CDesktop() {
    // Null when Open was not called or failed; there is no connection to close then.
    if (m_display) {
        XCloseDisplay(D(m_display));
    }
}

bool CDesktop::Open(const std::string& display) {
    m_display = XOpenDisplay(display.c_str());
    if (!m_display) {
        return false;
    }
    m_root = DefaultRootWindow(D(m_display));
    // These two masks make the waits work: property changes on the root carry the window manager's
    // news, and the substructure events tell of windows created, mapped or restacked. Without them
    // NextRootEvent would have nothing to wake it.
    XSelectInput(D(m_display), m_root, PropertyChangeMask | SubstructureNotifyMask);
    // The server has taken the event selection by the time Open returns, so a window manager
    // started afterwards cannot announce itself unnoticed.
    XSync(D(m_display), False);
    return true;
}

void CDesktop::NextRootEvent() {
    XEvent e;
    XNextEvent(D(m_display), &e);
}

// Reads a root property that holds window ids. A property that is missing or of another type gives
// an empty list. The length 1024 counts 32-bit units, so at most 1024 ids come back.
std::vector<unsigned long> CDesktop::WindowList(const char* property) {
    std::vector<unsigned long> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(D(m_display), m_root, XInternAtom(D(m_display), property, False), 0,
                           1024, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 32) {
            // Xlib delivers items of format 32 as C longs, 8 bytes each on 64-bit Linux, so the
            // data must not be read as 32-bit integers.
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            out.assign(ids, ids + count);
        }
        XFree(data);
    }
    return out;
}

std::string CDesktop::Title(unsigned long window) {
    std::string out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is again in 32-bit units: 256 of them are 1024 bytes of UTF-8. For this text,
    // count is a number of bytes.
    if (XGetWindowProperty(D(m_display), window, XInternAtom(D(m_display), "_NET_WM_NAME", False),
                           0, 256, False, XInternAtom(D(m_display), "UTF8_STRING", False), &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return out;
}

void CDesktop::WaitForWindowManager() {
    for (;;) {
        if (!WindowList("_NET_SUPPORTING_WM_CHECK").empty()) {
            return;
        }
        NextRootEvent();
    }
}

unsigned long CDesktop::WaitForWindow(const std::string& title) {
    for (;;) {
        for (unsigned long w : WindowList("_NET_CLIENT_LIST")) {
            XWindowAttributes a{};
            // The title alone is not enough, since a listed window may not be on the screen yet.
            // IsViewable requires its ancestors to be mapped too, the window manager's frame
            // included.
            if (Title(w) == title && XGetWindowAttributes(D(m_display), w, &a) &&
                a.map_state == IsViewable) {
                return w;
            }
        }
        NextRootEvent();
    }
}

unsigned long CDesktop::ActiveWindow() {
    auto active = WindowList("_NET_ACTIVE_WINDOW");
    // 0 stands for no active window, both when the property is absent and when it holds None.
    return active.empty() ? 0 : active.front();
}

void CDesktop::WaitUntilActive(unsigned long window) {
    while (ActiveWindow() != window) {
        NextRootEvent();
    }
}

void CDesktop::RoundTripThroughWindowManager() {
    Display* d = D(m_display);
    // The probe is not mapped, so it disturbs neither the stacking nor the focus under test. Its
    // property events are selected before the request goes out, so the answer cannot slip by.
    Window probe = XCreateSimpleWindow(d, m_root, 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(d, probe, PropertyChangeMask);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // Sent to the root with the substructure masks, the message reaches the client that manages
    // windows there.
    XSendEvent(d, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(d);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        // Other events read here are dropped. That costs the later waits nothing, as they read the
        // property before they block.
        if (e.type == PropertyNotify && e.xproperty.window == probe &&
            e.xproperty.atom == extents) {
            break;
        }
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
}

bool CDesktop::IsAbove(unsigned long upper, unsigned long lower) {
    auto stack = WindowList("_NET_CLIENT_LIST_STACKING"); // bottom first
    // -1 marks a window not in the list, and the answer is then false. With the game at 0 and the
    // box at 1, IsAbove(box, game) is true.
    int upperAt = -1, lowerAt = -1;
    for (int i = 0; i < static_cast<int>(stack.size()); ++i) {
        if (stack[i] == upper) {
            upperAt = i;
        }
        if (stack[i] == lower) {
            lowerAt = i;
        }
    }
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

unsigned long CDesktop::TransientFor(unsigned long window) {
    Window owner = 0;
    if (!XGetTransientForHint(D(m_display), window, &owner)) {
        return 0;
    }
    return owner;
}

bool CDesktop::HasState(unsigned long window, const char* stateAtom) {
    Display* d = D(m_display);
    const Atom wanted = XInternAtom(d, stateAtom, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Asks for atoms only; a window without the property has no states and gives false.
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            found = found || atoms[i] == wanted;
        }
        XFree(data);
    }
    return found;
}

bool CDesktop::Geometry(unsigned long window, int* x, int* y, int* width, int* height) {
    XWindowAttributes a{};
    Window child = 0;
    // The attributes give a position relative to the parent, which is the frame once a window
    // manager has reparented the window. Translating the client's own corner (0, 0) gives root
    // coordinates instead.
    if (!XGetWindowAttributes(D(m_display), window, &a) ||
        !XTranslateCoordinates(D(m_display), window, m_root, 0, 0, x, y, &child)) {
        return false;
    }
    *width = a.width;
    *height = a.height;
    return true;
}

bool CDesktop::Screenshot(std::vector<std::uint32_t>* pixels, int* width, int* height) {
    Display* d = D(m_display);
    XWindowAttributes a{};
    XGetWindowAttributes(d, m_root, &a);
    // An image of the root includes the visible parts of the windows on it.
    XImage* image = XGetImage(d, m_root, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) {
        return false;
    }
    pixels->resize(static_cast<std::size_t>(a.width) * a.height);
    // Rows are packed without padding: on a screen 1024 wide, pixel (3, 2) goes to index 2 * 1024
    // + 3 = 2051. XGetPixel takes care of the image's own row layout and byte order.
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            (*pixels)[static_cast<std::size_t>(y) * a.width + x] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0x00FFFFFFu);
        }
    }
    XDestroyImage(image);
    *width = a.width;
    *height = a.height;
    return true;
}

} // namespace xprobe
