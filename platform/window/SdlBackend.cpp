// The real backend on SDL2: one SDL window with a renderer per top-level window, the frame in a
// streaming texture letterboxed into it, SDL events turned into window messages.
#include "platform/window/Letterbox.h"
#include "platform/window/SdlEvents.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowCore.h"
#include "platform/window/X11Desktop.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

namespace mirabu {

namespace {
// Allocated on first use and not deleted, so code that runs while the program exits can still
// reach the list. It has no lock of its own: adding, removing and the copy taken in Handle each
// hold the core's mutex.
std::vector<std::pair<SdlEventHook, void*>>& Hooks() {
    static auto* hooks = new std::vector<std::pair<SdlEventHook, void*>>();
    return *hooks;
}
} // namespace

// Hooks run in the order they were added, and the first one that returns true ends the delivery. A
// pair added twice is called twice. user is handed back as it came, so what it points to has to
// outlive the registration.
void AddSdlEventHook(SdlEventHook hook, void* user) {
    wnd::Lock lk(wnd::Core().mx);
    Hooks().emplace_back(hook, user);
}

// Function and user pointer must both match, so one function registered for two objects can be
// removed for one of them. Equal pairs all go at once; a pair that is not in the list changes
// nothing.
void RemoveSdlEventHook(SdlEventHook hook, void* user) {
    wnd::Lock lk(wnd::Core().mx);
    auto& h = Hooks();
    h.erase(std::remove(h.begin(), h.end(), std::make_pair(hook, user)), h.end());
}

} // namespace mirabu

namespace mirabu::wnd {

namespace {

// An id without a case of its own gets the arrow, so the result is a valid SDL shape for any
// number: 32649 gives the hand, 32512 falls through to the default.
SDL_SystemCursor SystemCursorFor(int id) {
    switch (id) {
        case 32513:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case 32514:
            return SDL_SYSTEM_CURSOR_WAIT;
        case 32515:
            return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case 32642:
            return SDL_SYSTEM_CURSOR_SIZENWSE;
        case 32643:
            return SDL_SYSTEM_CURSOR_SIZENESW;
        case 32644:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case 32645:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case 32646:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        case 32648:
            return SDL_SYSTEM_CURSOR_NO;
        case 32649:
            return SDL_SYSTEM_CURSOR_HAND;
        case 32650:
            return SDL_SYSTEM_CURSOR_WAITARROW;
        default:
            return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// Both drivers start without a screen, so a successful SDL_InitSubSystem alone does not show that
// anyone can see the window. Init asks here before it accepts the driver.
bool IsInvisibleDriver(const char* driver) {
    return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0;
}

// SDL_VIDEODRIVER may list several drivers, separated by commas.
bool AskedForDriver(const char* driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked) {
        return false;
    }
    const std::string_view list(asked);
    const std::size_t len = std::strlen(driver);
    std::size_t start = 0;
    // start may equal the size: that pass looks at the empty piece of an empty list or after a
    // trailing comma. The last piece puts start one past the size, which ends the loop. In
    // "x11,dummy" the pieces run from 0 to 3 and from 4 to 9, then start is 10.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        const std::string_view name = list.substr(start, end - start);
        // name points into the list and has no NUL at its end, so the compare is bounded by len.
        // Comparing the lengths first keeps a longer name that merely begins with the driver's
        // name from matching.
        if (name.size() == len && SDL_strncasecmp(name.data(), driver, len) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Ties each window handle to its SDL objects. Calls from the window layer go through Get to the
// surface; events come back through Pump or Wait into Handle, which finds the handle by SDL's
// window id. The two maps must therefore change together, as they do in CreateSurface and
// DestroySurface. An unknown handle turns a call into a no-op or a false result.
class CSdlBackend final : public IBackend {
public:
    CSdlBackend() = default;
    ~CSdlBackend() override {
        // The textures, renderers and windows have to go while the video subsystem is still up,
        // because quitting it takes away what they are built on.
        for (auto& [h, s] : m_surfaces) {
            Release(s);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Returns false when there is no display to play on, and CreateSdlBackend then gives out no
    // backend. The hints come before SDL_InitSubSystem because SDL decides about its signal
    // handlers while it starts.
    bool Init() {
        // A fullscreen window stays on the screen when it loses the focus, for example to a box
        // that opens over it.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // The click that brings a window to the front also arrives as a button event; without the
        // hint SDL may swallow it.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // SDL would turn SIGINT and SIGTERM into a quit event the game has no use for, so the
        // program could be ended neither from its terminal nor by the session. The signals keep
        // their usual meaning: the saves are written whole or not at all, so ending is safe.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        // Without a display SDL settles for a driver that shows nothing: the run would wait for
        // input no one can give. The headless backends serve such a run, unless it asked for it.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && IsInvisibleDriver(driver) && !AskedForDriver(driver)) {
            std::fprintf(stderr, "No display is available (video driver %s): running headless.\n",
                         driver);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        if (SDL_GetNumVideoDisplays() < 1) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        if (driver && SDL_strcasecmp(driver, "x11") == 0) {
            InstallX11ErrorReport();
        }
        // A number from SDL's range for user events, so a wake-up cannot be mistaken for real
        // input. Handle compares against it first.
        m_wakeEvent = SDL_RegisterEvents(1);
        SDL_EnableScreenSaver();
        // SDL can switch text input on by itself when video starts. It is off from here until
        // SetTextInput asks for it.
        SDL_StopTextInput();
        return true;
    }

    bool Headless() const override { return false; }

    // Displays come in SDL's order, but one whose bounds cannot be read is left out, so a position
    // in the result is not necessarily SDL's display index.
    std::vector<SDisplayDesc> Displays() override {
        std::vector<SDisplayDesc> out;
        int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; ++i) {
            SDL_Rect b{}, u{};
            if (SDL_GetDisplayBounds(i, &b) != 0) {
                continue;
            }
            // Without a known work area the whole display counts as usable.
            if (SDL_GetDisplayUsableBounds(i, &u) != 0) {
                u = b;
            }
            SDL_DisplayMode mode{};
            int bits = 32;
            if (SDL_GetDesktopDisplayMode(i, &mode) == 0) {
                // The storage size counts, not the colour depth: a format with 24 colour bits kept
                // in 4 bytes gives 32. Formats that pack several pixels into one byte report 0
                // bytes, and for them the bits per pixel are taken instead. If the mode cannot be
                // read, 32 stays.
                bits = SDL_BYTESPERPIXEL(mode.format) * 8;
                if (bits == 0) {
                    bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
                }
            }
            // SDL gives position and size, the description holds edges with right and bottom just
            // outside: x 1920 with a width of 1280 becomes 1920 to 3200.
            out.push_back(
                {{b.x, b.y, b.x + b.w, b.y + b.h}, {u.x, u.y, u.x + u.w, u.y + u.h}, bits});
        }
        return out;
    }

    // The window is made hidden, which lets SetVisible set its relation to other windows before it
    // appears. If SDL cannot make it, nothing is stored and later calls for this handle find no
    // surface.
    void CreateSurface(HWND hwnd, const std::u16string& title, RECT client) override {
        std::lock_guard<std::mutex> wakeLock(m_wakeLock);
        SSurface s;
        // An empty or reversed rectangle still gives a window of at least one pixel: left 100 and
        // right 100 make a width of 1.
        int w = std::max<int>(client.right - client.left, 1);
        int h = std::max<int>(client.bottom - client.top, 1);
        s.window = SDL_CreateWindow(ToUtf8(title).c_str(), client.left, client.top, w, h,
                                    SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!s.window) {
            return;
        }
        s.renderer = SDL_CreateRenderer(s.window, -1, 0);
        // The first try leaves the choice of driver to SDL, the second asks for the software
        // renderer. If both fail the window is kept without a renderer, and Present and Capture
        // return early for it.
        if (!s.renderer) {
            s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
        }
        m_byId[SDL_GetWindowID(s.window)] = hwnd;
        m_surfaces[hwnd] = s;
    }

    void DestroySurface(HWND hwnd) override {
        // SDL sends a wake-up to one of its windows: a wake-up from another thread must not be on
        // its way to the window that goes now.
        std::lock_guard<std::mutex> wakeLock(m_wakeLock);
        auto it = m_surfaces.find(hwnd);
        if (it == m_surfaces.end()) {
            return;
        }
        // The id has to be read before Release destroys the window. Events still queued for it
        // then find no handle in WindowOf and are dropped.
        m_byId.erase(SDL_GetWindowID(it->second.window));
        Release(it->second);
        m_surfaces.erase(it);
    }

    void SetTitle(HWND hwnd, const std::u16string& title) override {
        if (auto* s = Get(hwnd)) {
            SDL_SetWindowTitle(s->window, ToUtf8(title).c_str());
        }
    }

    // A fullscreen window keeps covering its monitor, so a new rectangle is ignored until
    // SetFullscreen has ended that state.
    void SetGeometry(HWND hwnd, RECT client) override {
        auto* s = Get(hwnd);
        if (!s || s->fullscreen) {
            return;
        }
        SDL_SetWindowPosition(s->window, client.left, client.top);
        SDL_SetWindowSize(s->window, std::max<int>(client.right - client.left, 1),
                          std::max<int>(client.bottom - client.top, 1));
    }

    void SetVisible(HWND hwnd, bool visible) override {
        if (auto* s = Get(hwnd)) {
            if (visible) {
                // The relation is set on the step from hidden to shown. A window that is already
                // visible keeps the relation it appeared with.
                if (!(SDL_GetWindowFlags(s->window) & SDL_WINDOW_SHOWN)) {
                    KeepAbove(hwnd, *s);
                }
                SDL_ShowWindow(s->window);
            } else {
                SDL_HideWindow(s->window);
            }
        }
    }

    void SetMinimized(HWND hwnd, bool minimized) override {
        if (auto* s = Get(hwnd)) {
            if (minimized) {
                SDL_MinimizeWindow(s->window);
            } else {
                SDL_RestoreWindow(s->window);
            }
        }
    }

    void Raise(HWND hwnd) override {
        if (auto* s = Get(hwnd)) {
            SDL_RaiseWindow(s->window);
        }
    }

    void SetFullscreen(HWND hwnd, bool fullscreen, RECT monitor) override {
        auto* s = Get(hwnd);
        if (!s) {
            return;
        }
        // Desktop fullscreen fills the display the window is on, so the window moves to the wanted
        // monitor first. In the other order it would fill the old one.
        if (fullscreen) {
            SDL_SetWindowPosition(s->window, monitor.left, monitor.top);
        }
        // This kind of fullscreen leaves the display mode alone; Draw fits the frame into the
        // desktop's size. Zero returns to a normal window.
        SDL_SetWindowFullscreen(s->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        s->fullscreen = fullscreen;
    }

    // The size is in window units, as are the mouse positions SDL reports. On a high-density
    // display the renderer's pixel size, used by Draw and Capture, can be larger. On failure w and
    // h stay as they were, so a caller can preset a fallback.
    bool OutputSize(HWND hwnd, int* w, int* h) override {
        auto* s = Get(hwnd);
        if (!s) {
            return false;
        }
        SDL_GetWindowSize(s->window, w, h);
        return true;
    }

    // A null px repaints the window from the last frame in the texture and leaves the frame size
    // and vsync alone. pitch is the length of a source row in bytes.
    void Present(HWND hwnd, const std::uint32_t* px, int w, int h, int pitch, bool vsync) override {
        auto* s = Get(hwnd);
        if (!s || !s->renderer) {
            return;
        }
        if (px) {
            // The texture is kept from frame to frame and replaced when the frame size changes,
            // say from 640x480 to 800x600. If making it failed, the pointer is null and the next
            // frame tries again.
            if (!s->texture || s->texW != w || s->texH != h) {
                if (s->texture) {
                    SDL_DestroyTexture(s->texture);
                }
                // Four bytes per pixel without alpha, so the top byte of each frame pixel has no
                // effect on what is shown.
                s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_RGB888,
                                               SDL_TEXTUREACCESS_STREAMING, w, h);
                s->texW = w;
                s->texH = h;
            }
            if (s->texture) {
                SDL_UpdateTexture(s->texture, nullptr, px, pitch);
            }
            // The renderer is made without vsync, which matches the false that SSurface starts
            // with, so the call is needed only on a change.
            if (vsync != s->vsync) {
                SDL_RenderSetVSync(s->renderer, vsync ? 1 : 0);
                s->vsync = vsync;
            }
        }
        Draw(*s);
        SDL_RenderPresent(s->renderer);
    }

    // Reads back the window's whole picture, bars included, so the size is the renderer's output
    // and not the frame's. When it fails before drawing, px, w and h are left untouched.
    bool Capture(HWND hwnd, std::vector<std::uint32_t>* px, int* w, int* h) override {
        auto* s = Get(hwnd);
        if (!s || !s->renderer) {
            return false;
        }
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(s->renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) {
            return false;
        }
        // The back buffer's content is undefined after a present, so the picture is drawn afresh
        // before it is read.
        Draw(*s);
        px->assign(static_cast<size_t>(ow) * oh, 0);
        bool ok = SDL_RenderReadPixels(s->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px->data(),
                                       ow * 4) == 0;
        SDL_RenderPresent(s->renderer);
        // Clears the alpha byte, so 0xFF102030 becomes 0x00102030 and pixels can be compared by
        // colour alone.
        for (auto& p : *px) {
            p &= 0x00FFFFFFu;
        }
        *w = ow;
        *h = oh;
        return ok;
    }

    void Pump() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            Handle(e);
        }
    }

    void Wait(DWORD ms) override {
        SDL_Event e;
        // One call waits a second at most, so a caller that wants longer has to call again:
        // INFINITE and 5000 both become 1000, 20 stays 20. Taking the minimum before the cast
        // keeps a large DWORD from turning into a negative timeout.
        int timeout = ms == INFINITE ? 1000 : static_cast<int>(std::min<DWORD>(ms, 1000));
        if (SDL_WaitEventTimeout(&e, timeout)) {
            Handle(e);
        }
    }

    // Ends a running Wait early, also from another thread. The event carries nothing, since Handle
    // drops it; whoever wakes the loop must have left the work elsewhere beforehand.
    void Wake() override {
        std::lock_guard<std::mutex> wakeLock(m_wakeLock);
        SDL_Event e{};
        e.type = m_wakeEvent;
        SDL_PushEvent(&e);
    }

    // Worked out from the desktop position and not from the last motion event, so it also holds
    // outside the window, where values may be negative: a pointer at 500 and a window at 620 give
    // -120.
    bool PointerInOutput(HWND hwnd, int* x, int* y) override {
        auto* s = Get(hwnd);
        if (!s) {
            return false;
        }
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(s->window, &wx, &wy);
        *x = gx - wx;
        *y = gy - wy;
        return true;
    }

    void Warp(HWND hwnd, int x, int y) override {
        if (auto* s = Get(hwnd)) {
            SDL_WarpMouseInWindow(s->window, x, y);
        }
    }

    void ApplyCursor(SCursor* cursor, bool visible) override {
        if (!cursor || !visible) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        // The SDL cursor is made the first time it is shown and kept in native until FreeCursor.
        // If making it fails, native stays null, the former shape remains and the next call tries
        // again.
        if (!cursor->native) {
            if (cursor->systemId) {
                cursor->native = SDL_CreateSystemCursor(SystemCursorFor(cursor->systemId));
            } else {
                // The surface borrows the pixels in argb instead of copying them, so freeing it
                // below leaves the cursor's data intact.
                SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormatFrom(
                    cursor->argb.data(), cursor->width, cursor->height, 32, cursor->width * 4,
                    SDL_PIXELFORMAT_ARGB8888);
                if (surf) {
                    cursor->native =
                        SDL_CreateColorCursor(surf, cursor->hotspot.x, cursor->hotspot.y);
                    SDL_FreeSurface(surf);
                }
            }
        }
        if (cursor->native) {
            SDL_SetCursor(static_cast<SDL_Cursor*>(cursor->native));
        }
        SDL_ShowCursor(SDL_ENABLE);
    }

    void FreeCursor(SCursor* cursor) override {
        if (cursor && cursor->native) {
            SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor->native));
            // Clearing the pointer makes a second call harmless and lets ApplyCursor build the
            // cursor anew.
            cursor->native = nullptr;
        }
    }

    void SetTextInput(bool on) override {
        if (on) {
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    }

    void SetTextInputRect(HWND, RECT r) override {
        SDL_Rect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
        SDL_SetTextInputRect(&rect);
    }

    void SetScreenSaver(bool allow) override {
        if (allow) {
            SDL_EnableScreenSaver();
        } else {
            SDL_DisableScreenSaver();
        }
    }

    void SetClipboard(const std::u16string& text) override {
        SDL_SetClipboardText(ToUtf8(text).c_str());
    }

    // No value means that there is no text or that it could not be read. SDL hands over a UTF-8
    // copy that must go back through SDL_free once it is converted.
    std::optional<std::u16string> GetClipboard() override {
        if (!SDL_HasClipboardText()) {
            return std::nullopt;
        }
        char* t = SDL_GetClipboardText();
        if (!t) {
            return std::nullopt;
        }
        std::u16string out = ToUtf16(t);
        SDL_free(t);
        return out;
    }

private:
    // Plain pointers without a destructor: the copy in m_surfaces is the owner and Release has to
    // be called before it is erased. texW and texH are the size of the frame in the texture, from
    // which Draw computes the box.
    struct SSurface {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int texW = 0;
        int texH = 0;
        bool vsync = false;
        bool fullscreen = false;
    };

    // A renderer takes its textures with it and depends on its window, so they go in the order
    // texture, renderer, window. The reset at the end makes a second call do nothing.
    static void Release(SSurface& s) {
        if (s.texture) {
            SDL_DestroyTexture(s.texture);
        }
        if (s.renderer) {
            SDL_DestroyRenderer(s.renderer);
        }
        if (s.window) {
            SDL_DestroyWindow(s.window);
        }
        s = {};
    }

    // The pointer stays good while other windows come and go, because map entries do not move. It
    // ends when this window's own entry is erased.
    SSurface* Get(HWND hwnd) {
        auto it = m_surfaces.find(hwnd);
        return it == m_surfaces.end() ? nullptr : &it->second;
    }

    // Clearing to black also paints the bars beside the frame. Before the first frame there is no
    // texture and the window is plain black.
    static void Draw(SSurface& s) {
        SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
        SDL_RenderClear(s.renderer);
        if (!s.texture) {
            return;
        }
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(s.renderer, &ow, &oh);
        SLetterbox box = ComputeLetterbox(ow, oh, s.texW, s.texH);
        SDL_Rect dst{box.x, box.y, box.width, box.height};
        SDL_RenderCopy(s.renderer, s.texture, nullptr, &dst);
    }

    // A box over the game is transient for the window it belongs to (the window manager keeps it
    // above that window) and modal while that window waits for it. Set before the window appears.
    void KeepAbove(HWND hwnd, SSurface& s) {
        // With no window above, or one without a surface here, the window appears independent.
        const SDesktopRelation relation = GetDesktopRelation(hwnd);
        SSurface* above = Get(relation.above);
        if (!above || !above->window) {
            return;
        }
        SDL_SetWindowModalFor(s.window, above->window);
        MarkX11WindowModal(s.window, relation.modal);
    }

    // Null for a window made elsewhere through SDL and for one already destroyed; window and mouse
    // events for it are then ignored.
    HWND WindowOf(Uint32 id) {
        auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }

    // Wake-ups are dropped first, then the hooks may take the event, and what is left is
    // translated. Keys and text are passed on without a window handle, window and mouse events
    // with one.
    void Handle(const SDL_Event& e) {
        if (e.type == m_wakeEvent) {
            return;
        }
        std::vector<std::pair<SdlEventHook, void*>> hooks;
        {
            // The hooks are copied so that they run without the mutex held. A hook may add or
            // remove hooks itself; the change counts from the next event.
            Lock lk(Core().mx);
            hooks = Hooks();
        }
        for (auto& [hook, user] : hooks) {
            if (hook(e, user)) {
                return;
            }
        }
        switch (e.type) {
            case SDL_WINDOWEVENT: {
                HWND h = WindowOf(e.window.windowID);
                if (!h) {
                    return;
                }
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        OnClose(h);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: {
                        SDL_Keymod mod = SDL_GetModState();
                        // Caps Lock and Num Lock may have been switched while another program had
                        // the focus, so their state is brought up to date before the focus is
                        // announced.
                        SetLockState((mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0);
                        OnDisplayFocus(h, true);
                        break;
                    }
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        OnDisplayFocus(h, false);
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        MinimizeWindow(h, true);
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        RestoreWindow(h, true);
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        OnExpose(h);
                        break;
                    case SDL_WINDOWEVENT_MOVED:
                        // Going fullscreen moves the window too. That position is not one chosen
                        // for the window, so it is not passed on.
                        if (auto* s = Get(h); s && !s->fullscreen) {
                            OnMoved(h, e.window.data1, e.window.data2);
                        }
                        break;
                    case SDL_WINDOWEVENT_LEAVE:
                        OnMouseLeave(h);
                        break;
                    default:
                        break;
                }
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                bool ext = false;
                bool numLock = (SDL_GetModState() & KMOD_NUM) != 0;
                // The scancode stands for the place of the key, so the keyboard layout plays no
                // part here; characters arrive as text input. Repeats count as further key-downs,
                // and a key that maps to 0 is dropped.
                int vk = VirtualKeyFromScancode(e.key.keysym.scancode, numLock, &ext);
                if (vk) {
                    OnKey(vk, e.type == SDL_KEYDOWN, ext ? 1 : 0);
                }
                break;
            }
            case SDL_TEXTINPUT:
                OnText(ToUtf16(e.text.text));
                break;
            case SDL_MOUSEMOTION:
                if (HWND h = WindowOf(e.motion.windowID)) {
                    OnMouseOutput(h, e.motion.x, e.motion.y);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                HWND h = WindowOf(e.button.windowID);
                // The window layer counts left, right, middle, while SDL has middle before right,
                // hence the explicit mapping. A button that stays at -1 is ignored.
                int button = -1;
                switch (e.button.button) {
                    case SDL_BUTTON_LEFT:
                        button = 0;
                        break;
                    case SDL_BUTTON_RIGHT:
                        button = 1;
                        break;
                    case SDL_BUTTON_MIDDLE:
                        button = 2;
                        break;
                    case SDL_BUTTON_X1:
                        button = 3;
                        break;
                    case SDL_BUTTON_X2:
                        button = 4;
                        break;
                    default:
                        break;
                }
                if (h && button >= 0) {
                    // The position goes first, so the click lands where it happened even if no
                    // motion event came before it.
                    OnMouseOutput(h, e.button.x, e.button.y);
                    OnMouseButton(h, button, e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks);
                }
                break;
            }
            case SDL_MOUSEWHEEL: {
                HWND h = WindowOf(e.wheel.windowID);
                // With reversed scrolling SDL reports the opposite sign, which is undone here: a
                // flipped -1 becomes 1, one full notch. Purely sideways scrolling leaves y at 0
                // and sends nothing.
                int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                if (h && y != 0) {
                    OnWheel(h, y * WHEEL_DELTA);
                }
                break;
            }
            case SDL_DISPLAYEVENT: {
                auto ds = Displays();
                // The first display in the list is the one reported, whichever display the event
                // was about. With no display left nothing is sent.
                if (!ds.empty()) {
                    OnDisplayChange(ds.front().bitsPerPixel,
                                    ds.front().bounds.right - ds.front().bounds.left,
                                    ds.front().bounds.bottom - ds.front().bounds.top);
                }
                break;
            }
            default:
                break;
        }
    }

    std::map<HWND, SSurface> m_surfaces;
    // The way back from an event's window id to the handle.
    std::map<Uint32, HWND> m_byId;
    Uint32 m_wakeEvent = 0;
    std::mutex m_wakeLock; // wake-ups against windows made and destroyed
};

} // namespace

// Null when SDL has no usable display, so the caller must check before using the result.
std::unique_ptr<IBackend> CreateSdlBackend() {
    auto b = std::make_unique<CSdlBackend>();
    if (!b->Init()) {
        return nullptr;
    }
    return b;
}

} // namespace mirabu::wnd
