// The window table: classes, windows, geometry, activation and focus.
#include "platform/window/WindowCore.h"

#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mirabu::wnd {

// ---- bridges ------------------------------------------------------------------------------

namespace {
// Removes the thread's queue when the thread ends, as the system does.
struct SQueueReaper {
    // Zero marks a thread that never registered, so its destructor leaves the tables alone.
    // RegisterQueueReaper fills in the id.
    DWORD id = 0;
    ~SQueueReaper() {
        if (id != 0) {
            SCore& c = Core();
            Lock lk(c.mx);
            c.queues.erase(id);
            // Timers are tied to the thread as well as to a window. DestroyWindow drops the ones
            // of a window; this drops the ones whose thread is ending, since nothing would be left
            // to serve them.
            c.timers.erase(std::remove_if(c.timers.begin(), c.timers.end(),
                                          [&](const STimer& t) { return t.threadId == id; }),
                           c.timers.end());
        }
    }
};
thread_local SQueueReaper t_reaper;
} // namespace

// The assignment touches the thread_local object of the calling thread, so this has to run on the
// thread that threadId names. Called from another thread, it would tie the cleanup to the wrong
// thread's end.
void RegisterQueueReaper(DWORD threadId) {
    t_reaper.id = threadId;
}

DWORD ThreadId() {
    return GetCurrentThreadId();
}
DWORD NowMs() {
    return timeGetTime();
}
void SetLastErr(DWORD err) {
    SetLastError(err);
}
std::string ToUtf8(std::u16string_view s) {
    return mirabu::Utf16ToUtf8(s);
}
std::u16string ToUtf16(std::string_view s) {
    return mirabu::Utf8ToUtf16(s);
}

// ---- core ---------------------------------------------------------------------------------

SCore& Core() {
    static SCore* core = new SCore(); // lives to the end: threads may still post at exit
    return *core;
}

// The first call picks the backend under the lock and later calls return the same object. Callers
// in this file release their own lock before they come here, because the unlock further down gives
// up just the lock taken here, not one held by the caller.
IBackend& Backend() {
    SCore& c = Core();
    Lock lk(c.mx);
    if (!c.backendChosen) {
        // Set before the choice is made, so that a nested call to Backend() from the settings load
        // below finds the choice done and does not start it again.
        c.backendChosen = true;
        const char* headless = std::getenv("MIRABU_HEADLESS");
        if (!(headless && std::strcmp(headless, "1") == 0)) {
            c.backend = CreateSdlBackend();
        }
        // Reached with no backend in two cases: MIRABU_HEADLESS is exactly "1", or
        // CreateSdlBackend returned null. Other values of the variable, such as "0" or "true",
        // still try SDL first.
        if (!c.backend) {
            c.backend = CreateHeadlessBackend();
        }
        // A display list filled in before the first call is kept; the default applies just to an
        // empty one.
        if (c.headlessDisplays.empty()) {
            c.headlessDisplays.push_back({{0, 0, 1280, 800}, {0, 0, 1280, 760}, 32});
        }
        // The settings load runs without the lock, so it may call window functions or take its
        // time without holding up other threads.
        lk.unlock();
        LoadRunSettings();
        lk.lock();
    }
    return *c.backend;
}

// A guiThread of 0 means that no top-level window has been made yet, and then no thread counts as
// the GUI thread. CreateWindowExW sets it with the first top-level window.
bool IsGuiThread() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.guiThread != 0 && c.guiThread == ThreadId();
}

// Takes no lock itself: the caller must hold c.mx during the lookup. The shared_ptr keeps the
// record alive after the lock is released, even if the window is erased from the table meanwhile,
// but its fields still need the lock to be read or changed.
std::shared_ptr<SWindow> Find(HWND hwnd) {
    SCore& c = Core();
    auto it = c.windows.find(hwnd);
    if (it == c.windows.end()) {
        return nullptr;
    }
    return it->second;
}

bool IsTopLevel(const SWindow& w) {
    return (w.style & WS_CHILD) == 0;
}

void Record(std::string line) {
    SCore& c = Core();
    Lock lk(c.mx);
    c.recorded.push_back(std::move(line));
}

namespace {
constexpr int kCaption = 23;
constexpr int kDlgFrame = 3;
constexpr int kSizeFrame = 4;
constexpr int kBorder = 1;
constexpr int kClientEdge = 2;
} // namespace

// Gives the border widths per side, with the caption added to the top. The frame styles exclude
// one another in this order: sizing frame, dialog frame, plain border. A window with WS_THICKFRAME
// and WS_CAPTION gets 4 on each side and 4 + 23 = 27 on top; with WS_EX_CLIENTEDGE added it gets 6
// and 29. AdjustWindowRectEx, ClientOrigin and ClientSize rest on these numbers, so they stay
// consistent with each other.
RECT FrameInsets(DWORD style, DWORD exStyle) {
    int b = 0;
    if (style & WS_THICKFRAME) {
        b = kSizeFrame;
    } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
        b = kDlgFrame;
    } else if (style & WS_BORDER) {
        b = kBorder;
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        b += kClientEdge;
    }
    RECT r{b, b, b, b};
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, hence the comparison with the
    // full mask. A simple non-zero test would give a caption to a window that has just a border.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        r.top += kCaption;
    }
    return r;
}

// Returns the client area's top left corner in screen coordinates. A child's rect is relative to
// its parent's client area, so the parents' origins are added recursively. A sizable captioned
// window at (100, 100) has its origin at (104, 127); a borderless child at (10, 20) inside it gets
// (114, 147). Hold the lock, since Find is used on the way up.
POINT ClientOrigin(const SWindow& w) {
    RECT in = FrameInsets(w.style, w.exStyle);
    POINT p{w.rect.left + in.left, w.rect.top + in.top};
    if (!IsTopLevel(w) && w.parent) {
        if (auto parent = Find(w.parent)) {
            POINT po = ClientOrigin(*parent);
            p.x += po.x;
            p.y += po.y;
        }
    }
    return p;
}

SIZE ClientSize(const SWindow& w) {
    RECT in = FrameInsets(w.style, w.exStyle);
    SIZE s{w.rect.right - w.rect.left - in.left - in.right,
           w.rect.bottom - w.rect.top - in.top - in.bottom};
    // A window smaller than its own frame would come out negative. Clamping gives it an empty
    // client area instead. For comparison, a 640 x 480 window with a sizing frame and caption has
    // 640 - 8 = 632 by 480 - 27 - 4 = 449.
    s.cx = std::max<LONG>(s.cx, 0);
    s.cy = std::max<LONG>(s.cy, 0);
    return s;
}

void FrameSizeOf(const SWindow& w, int* fw, int* fh) {
    // The explicit frame size counts when both sides are positive; otherwise the client size
    // stands in, which can be 0 x 0.
    if (w.frameW > 0 && w.frameH > 0) {
        *fw = w.frameW;
        *fh = w.frameH;
    } else {
        SIZE s = ClientSize(w);
        *fw = s.cx;
        *fh = s.cy;
    }
}

// Climbs the parent chain to the first window without WS_CHILD. If a parent is no longer in the
// table, the climb stops and the last window found is returned, although it is a child.
// CreateWindowExW calls this with the lock held, so c.mx must be a mutex that its own thread can
// lock again.
HWND TopLevelOf(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    while (w && !IsTopLevel(*w)) {
        auto p = Find(w->parent);
        if (!p) {
            break;
        }
        w = p;
    }
    return w ? w->handle : nullptr;
}

// Looks up the procedure under the lock but runs it with this lock released. The procedure is
// arbitrary code that may send messages, destroy the window or wait for another thread, and
// holding the table meanwhile could block everyone. An unknown window or a null procedure gives 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            return 0;
        }
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

namespace {

// Returns a copy of the handles, so that callers can send messages while looping. A procedure may
// create or destroy windows, which would upset a direct walk through c.windows. A handle in the
// copy may therefore be gone when its turn comes.
std::vector<HWND> TopLevelWindows() {
    SCore& c = Core();
    Lock lk(c.mx);
    std::vector<HWND> out;
    for (auto& [h, w] : c.windows) {
        if (IsTopLevel(*w) && !w->destroying) {
            out.push_back(h);
        }
    }
    return out;
}

// A window counts as its own descendant. The climb ends at the first top-level window, so a popup
// is not a descendant of its owner, just of the windows linked through parent.
bool IsDescendant(HWND child, HWND ancestor) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(child);
    while (w) {
        if (w->handle == ancestor) {
            return true;
        }
        if (IsTopLevel(*w)) {
            return false;
        }
        w = Find(w->parent);
    }
    return false;
}

// Accepts a name or an atom; the caller must hold the lock. An atom arrives as a small integer in
// the pointer and is searched by value, so it must be tested before the pointer is read as a
// string.
std::shared_ptr<SClass> FindClass(LPCWSTR name) {
    SCore& c = Core();
    if (!name) {
        return nullptr;
    }
    if (IS_INTRESOURCE(name)) {
        auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (auto& [n, cls] : c.classes) {
            if (cls->atom == atom) {
                return cls;
            }
        }
        return nullptr;
    }
    // Folds a to z to capitals, so "Button" and "BUTTON" reach the same entry. Letters outside
    // ASCII are compared as they are. The folding must match ClassKey, which makes the keys under
    // which classes are stored.
    std::u16string key(name);
    for (auto& ch : key) {
        if (ch >= u'a' && ch <= u'z') {
            ch = static_cast<char16_t>(ch - u'a' + u'A');
        }
    }
    auto it = c.classes.find(key);
    return it == c.classes.end() ? nullptr : it->second;
}

// The name must be a real string: neither null nor an atom may come here. RegisterClassExW rejects
// both before it calls this.
std::u16string ClassKey(LPCWSTR name) {
    std::u16string key(name);
    for (auto& ch : key) {
        if (ch >= u'a' && ch <= u'z') {
            ch = static_cast<char16_t>(ch - u'a' + u'A');
        }
    }
    return key;
}

RECT ClientScreenRect(const SWindow& w) {
    POINT o = ClientOrigin(w);
    SIZE s = ClientSize(w);
    return {o.x, o.y, o.x + s.cx, o.y + s.cy};
}

// Moves the backend surface to the window's client rectangle in screen coordinates; the frame is
// not part of the surface. A fullscreen window is left alone, so a change to its rect does not
// pull the surface out of fullscreen. The rectangle is computed under the lock and handed over
// after it is released.
void SyncSurfaceGeometry(HWND hwnd) {
    RECT r{};
    bool surface = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w || !w->surface || w->fullscreen) {
            return;
        }
        surface = true;
        r = ClientScreenRect(*w);
    }
    if (surface) {
        Backend().SetGeometry(hwnd, r);
    }
}

void SetVisibleInternal(HWND hwnd, bool visible) {
    bool surface = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            return;
        }
        bool was = (w->style & WS_VISIBLE) != 0;
        // No change means no message: showing a visible window twice sends WM_SHOWWINDOW once.
        if (was == visible) {
            return;
        }
        // The style changes before WM_SHOWWINDOW goes out, so a handler that asks for the window's
        // own visible bit already sees the new state. Showing also asks for a paint, which
        // UpdateWindow can then deliver.
        w->style = visible ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
        surface = w->surface;
        if (visible) {
            w->needsPaint = true;
        }
    }
    SendMessageW(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    if (surface) {
        Backend().SetVisible(hwnd, visible);
    }
}

} // namespace

// ---- activation and focus -----------------------------------------------------------------

void SetFocusInternal(HWND hwnd) {
    HWND old = nullptr;
    bool ime = true;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        old = c.focus;
        if (old == hwnd) {
            return;
        }
        // The new focus is stored before the messages are sent. Handlers that call GetFocus see
        // the new window, and one that sets the same focus again returns early instead of looping.
        c.focus = hwnd;
        if (hwnd) {
            HWND top = nullptr;
            auto w = Find(hwnd);
            while (w && !IsTopLevel(*w)) {
                w = Find(w->parent);
            }
            if (w) {
                top = w->handle;
                // The input method setting belongs to the top-level window, so focus in a child
                // uses the setting of the window that contains it.
                ime = w->imeEnabled;
            }
            (void)top;
        }
    }
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    // Tested again because the WM_KILLFOCUS handler above may have destroyed the window that was
    // about to get the focus.
    if (hwnd && IsWindow(hwnd)) {
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        Backend().SetTextInput(ime);
    }
}

// Makes a top-level window active, in this order: table state, surface raise, WM_ACTIVATE to the
// old window, WM_ACTIVATEAPP if the program was in the background, WM_ACTIVATE to the new one.
// Children, unknown handles and windows being destroyed are ignored. Pass fromBackend as true when
// the backend reported the activation, so that it is not asked to raise the window again.
void ActivateWindow(HWND top, bool fromBackend) {
    HWND old = nullptr;
    bool wasForeground = false;
    bool iconic = false;
    bool oldIconic = false;
    bool surface = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        if (!w || !IsTopLevel(*w) || w->destroying) {
            return;
        }
        old = c.active;
        wasForeground = c.appForeground;
        // Both conditions are needed: the same window must still get its messages when the program
        // returns from the background.
        if (old == top && wasForeground) {
            return;
        }
        c.active = top;
        c.lastActive = top;
        c.appForeground = true;
        // Index 0 of zorder is the front. The handle is removed first so that it appears once in
        // the list; FindWindowW and WindowFromPoint search from the front.
        c.zorder.erase(std::remove(c.zorder.begin(), c.zorder.end(), top), c.zorder.end());
        c.zorder.insert(c.zorder.begin(), top);
        iconic = w->iconic;
        surface = w->surface;
        if (old) {
            if (auto ow = Find(old)) {
                oldIconic = ow->iconic;
            }
        }
        // Remembered on the owner for GetLastActivePopup. DestroyWindow clears the entry again
        // when the popup goes.
        if (w->owner) {
            if (auto ow = Find(w->owner)) {
                ow->lastActivePopup = top;
            }
        }
    }
    if (!fromBackend && surface) {
        Backend().Raise(top);
    }
    if (old && old != top && IsWindow(old)) {
        // The low word carries the activation state, the high word whether the window is
        // minimised.
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldIconic ? 1 : 0),
                     reinterpret_cast<LPARAM>(top));
    }
    if (!wasForeground) {
        for (HWND h : TopLevelWindows()) {
            SendMessageW(h, WM_ACTIVATEAPP, TRUE, 0);
        }
    }
    SendMessageW(top, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, iconic ? 1 : 0),
                 reinterpret_cast<LPARAM>(old));
}

// Puts the whole program in the background. The state is cleared before the messages, so
// GetActiveWindow and GetForegroundWindow already return null inside the handlers. A second call
// finds nothing active and sends nothing. lastActive is kept, so it still names the window that
// was active last.
void DeactivateApp() {
    HWND old = nullptr;
    bool oldIconic = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        if (!c.appForeground && !c.active) {
            return;
        }
        old = c.active;
        c.appForeground = false;
        c.active = nullptr;
        if (auto w = Find(old)) {
            oldIconic = w->iconic;
        }
    }
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldIconic ? 1 : 0), 0);
    }
    for (HWND h : TopLevelWindows()) {
        SendMessageW(h, WM_ACTIVATEAPP, FALSE, 0);
    }
    SetFocusInternal(nullptr);
}

// Works once per minimising: a window that is already iconic returns early, so a report from the
// backend after our own request sends no second WM_SIZE.
void MinimizeWindow(HWND top, bool fromBackend) {
    bool wasActive = false;
    bool surface = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        if (!w || w->iconic || !IsTopLevel(*w)) {
            return;
        }
        // Set before DeactivateApp runs, because that reads the flag to report the window as
        // minimised in its WM_ACTIVATE.
        w->iconic = true;
        w->style |= WS_MINIMIZE | WS_VISIBLE;
        // Keeps the normal position apart from rect. SetWindowPos leaves normalRect alone while
        // the window is iconic, and GetWindowPlacement returns it.
        w->normalRect = w->rect;
        wasActive = c.active == top;
        surface = w->surface;
    }
    if (!fromBackend && surface) {
        Backend().SetMinimized(top, true);
    }
    if (wasActive) {
        DeactivateApp();
    }
    SendMessageW(top, WM_SIZE, SIZE_MINIMIZED, 0);
}

// Undoes MinimizeWindow: clears the flag, restores the surface, reports the size and then
// activates. WM_SIZE comes before the activation, so the window knows its client size when
// WM_ACTIVATE arrives. A window that is not iconic is left as it is and is not activated either.
void RestoreWindow(HWND top, bool fromBackend) {
    bool surface = false;
    SIZE cs{};
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        if (!w || !w->iconic) {
            return;
        }
        w->iconic = false;
        w->style &= ~WS_MINIMIZE;
        w->style |= WS_VISIBLE;
        w->needsPaint = true;
        surface = w->surface;
        cs = ClientSize(*w);
    }
    if (!fromBackend && surface) {
        Backend().SetMinimized(top, false);
    }
    SendMessageW(top, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(cs.cx), static_cast<WORD>(cs.cy)));
    ActivateWindow(top, fromBackend);
}

} // namespace mirabu::wnd

using namespace mirabu::wnd;

// ---- classes ------------------------------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    // A return of 0 means failure, with the reason in the last error. cbSize must match exactly,
    // as it is what tells this structure from one with another layout.
    if (!wc || !wc->lpszClassName || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpfnWndProc) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    if (IS_INTRESOURCE(wc->lpszClassName)) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string key = ClassKey(wc->lpszClassName);
    if (c.classes.count(key)) {
        SetLastErr(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<SClass>();
    cls->name = wc->lpszClassName;
    cls->wc = *wc;
    // These pointers belong to the caller and may not outlive the call. The class keeps its own
    // copy of the name, and GetClassInfoExW puts that back in the result.
    cls->wc.lpszClassName = nullptr;
    cls->wc.lpszMenuName = nullptr;
    cls->atom = c.nextAtom++;
    c.classes[key] = cls;
    return cls->atom;
}

// Fails while a window of the class is still in the table, including one that is in the middle of
// its destruction.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto cls = FindClass(className);
    if (!cls) {
        SetLastErr(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    for (auto& [h, w] : c.windows) {
        if (w->cls == cls) {
            SetLastErr(1412); // ERROR_CLASS_HAS_WINDOWS
            return FALSE;
        }
    }
    // The key is made from the stored name, not from className, because className may be an atom
    // and cannot be folded as a string.
    c.classes.erase(ClassKey(cls->name.c_str()));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto cls = FindClass(className);
    if (!cls || !out) {
        SetLastErr(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    *out = cls->wc;
    // Points into the class record, so the caller must not use it after the class has been
    // unregistered.
    out->lpszClassName = cls->name.c_str();
    return TRUE;
}

// ---- windows ------------------------------------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    // Called before the lock is taken, because the first call loads the settings and wants the
    // table unlocked for that.
    Backend();
    SCore& c = Core();
    auto w = std::make_shared<SWindow>();
    HWND hwnd = nullptr;
    bool surface = false;
    RECT clientScreen{};
    {
        Lock lk(c.mx);
        auto cls = FindClass(className);
        if (!cls) {
            SetLastErr(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if ((style & WS_CHILD) && !Find(parent)) {
            SetLastErr(1406); // ERROR_TLW_WITH_WSCHILD
            return nullptr;
        }
        // CW_USEDEFAULT in x replaces y too, whatever y holds; the same goes for width and height
        // below.
        if (x == CW_USEDEFAULT) {
            x = 32;
            y = 32;
        }
        if (width == CW_USEDEFAULT) {
            width = 640;
            height = 480;
        }
        hwnd = reinterpret_cast<HWND>(c.nextHandle);
        c.nextHandle += 4;
        w->handle = hwnd;
        w->cls = cls;
        w->proc = cls->wc.lpfnWndProc;
        // WS_VISIBLE is held back until the end, where ShowWindow sets it. That way the first
        // showing sends WM_SHOWWINDOW and activates the window like a later one, and the window
        // stays hidden during WM_CREATE.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->rect = {x, y, x + width, y + height};
        w->normalRect = w->rect;
        // The parent and menu arguments mean different things here. For a child they are its
        // parent and control id. For a top-level window the parent becomes the owner, raised to
        // its own top-level window: a dialog made with a button as parent is owned by the window
        // around that button.
        if (style & WS_CHILD) {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            w->owner = parent ? TopLevelOf(parent) : nullptr;
        }
        w->instance = instance;
        w->title = windowName ? windowName : u"";
        // The extra bytes start at zero, and a negative cbWndExtra counts as none.
        w->extra.assign(static_cast<size_t>(std::max(cls->wc.cbWndExtra, 0)), 0);
        w->threadId = ThreadId();
        w->surface = !(style & WS_CHILD);
        // The window must be in the table before WM_NCCREATE is sent, since CallProc finds the
        // procedure there.
        c.windows[hwnd] = w;
        if (w->surface) {
            // A new window starts at the back of the order and comes to the front when it is
            // activated.
            c.zorder.push_back(hwnd);
            if (!c.mainWindow) {
                c.mainWindow = hwnd;
            }
            if (c.guiThread == 0) {
                c.guiThread = w->threadId;
            }
        }
        surface = w->surface;
        // With default position and size, a sizing frame and a caption, this is left 36, top 59,
        // right 668, bottom 508.
        clientScreen = ClientScreenRect(*w);
    }
    QueueFor(ThreadId(), true);
    if (surface) {
        Backend().CreateSurface(hwnd, w->title, clientScreen);
    }

    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // WM_NCCREATE refuses with 0, WM_CREATE with -1. Either way the half-made window goes through
    // the normal DestroyWindow, so its procedure gets WM_DESTROY and WM_NCDESTROY and can free
    // what it had set up.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastErr(1400);
        return nullptr;
    }
    // The procedure may have destroyed its own window during WM_CREATE and still returned success.
    // The local shared_ptr keeps the record valid, but the handle must not be given out.
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    SIZE size{};
    {
        Lock lk(c.mx);
        size = ClientSize(*w);
    }
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
    if (style & WS_VISIBLE) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

// Takes a window down from the outside in: owned windows, focus, activation, surface hidden,
// WM_DESTROY, children, WM_NCDESTROY, and last the table entry and the surface. The record stays
// in the table until WM_NCDESTROY has been handled, because messages need it to find the
// procedure. Only the thread that created the window may destroy it.
BOOL DestroyWindow(HWND hwnd) {
    SCore& c = Core();
    std::vector<HWND> owned;
    std::vector<HWND> children;
    bool surface = false;
    bool wasActive = false;
    {
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->threadId != ThreadId()) {
            SetLastErr(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A handler may call DestroyWindow again for the same window. That counts as success and
        // leaves the work to the outer call.
        if (w->destroying) {
            return TRUE;
        }
        w->destroying = true;
        // The handles are collected first, since the recursive calls below erase entries from the
        // map being walked here.
        for (auto& [h, o] : c.windows) {
            if (o->owner == hwnd && IsTopLevel(*o)) {
                owned.push_back(h);
            }
            if (o->parent == hwnd && !IsTopLevel(*o)) {
                children.push_back(h);
            }
        }
        surface = w->surface;
        wasActive = c.active == hwnd;
    }
    for (HWND h : owned) {
        DestroyWindow(h);
    }
    HWND focus = GetFocus();
    // A focus held by a child counts too. It is cleared while the parent chain is still complete,
    // so WM_KILLFOCUS can reach the window.
    if (focus && IsDescendant(focus, hwnd)) {
        SetFocusInternal(nullptr);
    }
    if (wasActive) {
        HWND owner = nullptr;
        {
            Lock lk(c.mx);
            c.active = nullptr;
            // The activation goes back to the owner, as it came from there: a closed dialog
            // must not leave the program with no active window.
            auto w = Find(hwnd);
            auto o = w ? Find(w->owner) : nullptr;
            // The owner takes over just if it could be used: the program is in the foreground and
            // the owner is visible, enabled and not being destroyed itself. A dialog that disabled
            // its owner must therefore enable it again before it is destroyed.
            if (c.appForeground && o && IsTopLevel(*o) && !o->destroying &&
                (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) {
                owner = o->handle;
            }
        }
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(owner));
        if (owner) {
            ActivateWindow(owner, false);
        }
    }
    if (surface) {
        Backend().SetVisible(hwnd, false);
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    // Children go after their parent's WM_DESTROY, so that handler can still read their contents.
    for (HWND h : children) {
        DestroyWindow(h);
    }
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    {
        Lock lk(c.mx);
        c.timers.erase(std::remove_if(c.timers.begin(), c.timers.end(),
                                      [&](const STimer& t) { return t.hwnd == hwnd; }),
                       c.timers.end());
        auto w = Find(hwnd);
        if (w && w->sysMenu) {
            c.menus.erase(w->sysMenu);
        }
        c.windows.erase(hwnd);
        // From here on, other places that stored the handle are cleared as well. A new field in
        // SCore or SWindow that holds a window handle needs its own line here, or it would go on
        // naming a dead window.
        c.zorder.erase(std::remove(c.zorder.begin(), c.zorder.end(), hwnd), c.zorder.end());
        if (c.mainWindow == hwnd) {
            c.mainWindow = nullptr;
        }
        if (c.active == hwnd) {
            c.active = nullptr;
        }
        if (c.lastActive == hwnd) {
            c.lastActive = nullptr;
        }
        if (c.capture == hwnd) {
            c.capture = nullptr;
        }
        if (c.caretWindow == hwnd) {
            c.caretWindow = nullptr;
        }
        if (c.cursorTop == hwnd) {
            c.cursorTop = nullptr;
        }
        for (auto& [h, o] : c.windows) {
            if (o->lastActivePopup == hwnd) {
                o->lastActivePopup = nullptr;
            }
        }
    }
    if (surface) {
        Backend().DestroySurface(hwnd);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    return w ? TRUE : FALSE;
}

// The window and its parents up to the top level must all carry WS_VISIBLE. A button with the bit
// set inside a hidden dialog gives FALSE, and so does a child whose parent is gone.
BOOL IsWindowVisible(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    while (w) {
        if (!(w->style & WS_VISIBLE)) {
            return FALSE;
        }
        if (IsTopLevel(*w)) {
            return TRUE;
        }
        w = Find(w->parent);
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

// Returns whether the window was disabled before, not whether the call worked: enabling a disabled
// window gives TRUE, disabling an enabled one gives FALSE.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // True when the state is already the wanted one. With enable TRUE and an enabled window,
        // both sides are false and no message is sent.
        if (wasDisabled == !enable) {
            return wasDisabled ? TRUE : FALSE;
        }
        w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    }
    // A disabled window must not keep the keyboard, nor may one of its children, so the focus is
    // cleared before WM_ENABLE goes out.
    if (!enable && GetFocus() && IsDescendant(GetFocus(), hwnd)) {
        SetFocusInternal(nullptr);
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    return (w && w->iconic) ? TRUE : FALSE;
}

// No maximised state is kept: ShowWindow handles SW_SHOWMAXIMIZED like SW_SHOWNORMAL.
BOOL IsZoomed(HWND) {
    return FALSE;
}

// Returns whether the window was visible before the call, so FALSE is no sign of failure. The
// state is read once at the start, before messages can change it.
BOOL ShowWindow(HWND hwnd, int cmd) {
    bool wasVisible = false;
    bool top = false;
    bool iconic = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        top = IsTopLevel(*w);
        iconic = w->iconic;
    }
    switch (cmd) {
        case SW_HIDE:
            SetVisibleInternal(hwnd, false);
            if (top && GetActiveWindow() == hwnd) {
                DeactivateApp();
            }
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            SetVisibleInternal(hwnd, true);
            if (top) {
                MinimizeWindow(hwnd, false);
            }
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
        case SW_SHOW:
        case SW_SHOWMAXIMIZED:
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
            SetVisibleInternal(hwnd, true);
            // The commands listed here bring a minimised window back, and RestoreWindow activates
            // it itself. SW_SHOW on a minimised window activates it but leaves it minimised.
            // SW_SHOWNA and SW_SHOWNOACTIVATE do no more than make the window visible.
            if (top && iconic &&
                (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWDEFAULT ||
                 cmd == SW_SHOWMAXIMIZED)) {
                RestoreWindow(hwnd, false);
            } else if (top && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) {
                ActivateWindow(hwnd, false);
            }
            break;
        default:
            SetLastErr(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    bool paint = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        paint = w->needsPaint && (w->style & WS_VISIBLE);
        if (paint) {
            // Cleared before WM_PAINT is sent, so that an InvalidateRect made during painting sets
            // it again and is not lost.
            w->needsPaint = false;
        }
    }
    if (paint) {
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL CloseWindow(HWND hwnd) {
    // ShowWindow reports the earlier visibility, which is FALSE for a hidden window. IsWindow then
    // turns that into success as long as the window exists.
    return ShowWindow(hwnd, SW_MINIMIZE) || IsWindow(hwnd);
}

BOOL OpenIcon(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ShowWindow(hwnd, SW_RESTORE);
    return TRUE;
}

// Changes position, size and visibility in one step, then sends the messages with the lock
// released. The coordinates are screen ones for a top-level window and relative to the parent's
// client area for a child.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    bool moved = false;
    bool sized = false;
    bool top = false;
    bool iconic = false;
    SIZE size{};
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            moved = (x != r.left || y != r.top);
            // A move keeps the size: {100, 100, 740, 580} moved to (50, 60) becomes {50, 60, 690,
            // 540}. The resize below starts from this result, so both can happen in one call.
            r = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
        }
        if (!(flags & SWP_NOSIZE)) {
            sized = (cx != r.right - r.left || cy != r.bottom - r.top);
            r.right = r.left + std::max(cx, 0);
            r.bottom = r.top + std::max(cy, 0);
        }
        w->rect = r;
        iconic = w->iconic;
        if (!iconic) {
            w->normalRect = r;
        }
        top = IsTopLevel(*w);
        if (top && !(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) {
                w->exStyle |= WS_EX_TOPMOST;
            } else if (insertAfter == HWND_NOTOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
            }
        }
        size = ClientSize(*w);
    }
    if (top) {
        SyncSurfaceGeometry(hwnd);
    }
    if (moved) {
        POINT o{};
        {
            SCore& c = Core();
            Lock lk(c.mx);
            if (auto w = Find(hwnd)) {
                RECT in = FrameInsets(w->style, w->exStyle);
                // WM_MOVE wants the client corner relative to the parent for a child. ClientOrigin
                // would add the parents' origins and give screen coordinates, so the insets are
                // added by hand.
                o = {w->rect.left + in.left, w->rect.top + in.top};
            }
        }
        SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(o.x), static_cast<WORD>(o.y)));
    }
    // SWP_FRAMECHANGED sends WM_SIZE even if the outer size is the same, because a changed frame
    // style alters the client area. A minimised window gets no SIZE_RESTORED here, as that would
    // tell it that it is open again.
    if ((sized || (flags & SWP_FRAMECHANGED)) && !iconic) {
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
    }
    if (flags & SWP_SHOWWINDOW) {
        SetVisibleInternal(hwnd, true);
        if (top && !(flags & SWP_NOACTIVATE)) {
            ActivateWindow(hwnd, false);
        }
    } else if (flags & SWP_HIDEWINDOW) {
        SetVisibleInternal(hwnd, false);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w || !wp) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    wp->length = sizeof(WINDOWPLACEMENT);
    wp->flags = 0;
    wp->showCmd = w->iconic ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    wp->ptMinPosition = {-1, -1};
    wp->ptMaxPosition = {-1, -1};
    wp->rcNormalPosition = w->iconic ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
    if (!wp || !IsWindow(hwnd)) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT& r = wp->rcNormalPosition;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        // Needed for a minimised window: SetWindowPos updates normalRect just when the window is
        // not iconic.
        w->normalRect = r;
    }
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, static_cast<int>(wp->showCmd));
    return TRUE;
}

// The reverse of ClientSize: turns a wanted client rectangle into a window rectangle. With a
// sizing frame and caption, {0, 0, 632, 449} becomes {-4, -27, 636, 453}, which is 640 x 480.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT in = FrameInsets(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    // A child has no menu bar; CreateWindowExW takes its menu argument as the control id.
    if (menu && !(style & WS_CHILD)) {
        rect->top -= 20;
    }
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w || !rect) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    SIZE s = ClientSize(*w);
    *rect = {0, 0, s.cx, s.cy};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w || !rect) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (IsTopLevel(*w)) {
        *rect = w->rect;
    } else {
        // A child's rect is moved from the parent's client area to the screen. With the parent's
        // client origin at (104, 127), {10, 20, 60, 40} becomes {114, 147, 164, 167}.
        POINT o{0, 0};
        if (auto p = Find(w->parent)) {
            o = ClientOrigin(*p);
        }
        *rect = {w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
    }
    return TRUE;
}

namespace {
// Moves a point by the window's client origin: +1 client to screen, -1 screen to client.
BOOL MoveByClientOrigin(HWND hwnd, LPPOINT pt, LONG sign) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w || !pt) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT o = ClientOrigin(*w);
    pt->x += sign * o.x;
    pt->y += sign * o.y;
    return TRUE;
}
} // namespace

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    return MoveByClientOrigin(hwnd, pt, -1);
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    return MoveByClientOrigin(hwnd, pt, 1);
}

// A null handle stands for the screen, whose origin is (0, 0). An unknown handle returns 0 and
// leaves the points untouched. A plain 0 is also the result when both origins are equal, so it
// does not prove a failure.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    SCore& c = Core();
    Lock lk(c.mx);
    POINT a{0, 0}, b{0, 0};
    if (from) {
        auto w = Find(from);
        if (!w) {
            return 0;
        }
        a = ClientOrigin(*w);
    }
    if (to) {
        auto w = Find(to);
        if (!w) {
            return 0;
        }
        b = ClientOrigin(*w);
    }
    // Going through the screen: add the source origin, subtract the target's. From an origin of
    // (104, 127) to the screen, a point (10, 20) becomes (114, 147).
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text goes through the window procedure, so a window that handles WM_SETTEXT itself can
    // keep its text in its own way. GetWindowTextW and GetWindowTextLengthW ask the procedure in
    // the same manner.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buf, int maxCount) {
    if (!buf || maxCount <= 0) {
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                         reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthW(HWND hwnd) {
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(IsTopLevel(*w) ? w->owner : w->parent);
        case GWLP_ID:
            return w->id;
        case GWL_STYLE:
            // The cast through LONG keeps the sign as a 32-bit caller expects it: a style with
            // WS_POPUP, the top bit, comes back negative in a 64-bit value.
            return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
        case GWLP_USERDATA:
            return w->userData;
        default:
            // Indexes from 0 up are byte offsets into the extra bytes, and the whole value must
            // fit. With 16 extra bytes and 8-byte values, 0 and 8 work, while 9 fails because 9 +
            // 8 is more than 16. The copy by memcpy allows offsets that are not aligned.
            if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                LONG_PTR v = 0;
                std::memcpy(&v, w->extra.data() + index, sizeof v);
                return v;
            }
            SetLastErr(1413); // ERROR_INVALID_INDEX
            return 0;
    }
}

// Returns the previous value. The style case can also change visibility; the backend is told about
// that after the lock is released, and no WM_SHOWWINDOW is sent on this way.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    SCore& c = Core();
    bool visibilityChange = false;
    bool nowVisible = false;
    bool surface = false;
    LONG_PTR old = 0;
    {
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        switch (index) {
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                // Takes effect with the next message, as CallProc reads the procedure anew for
                // each one. The returned old procedure is what a replacement passes to
                // CallWindowProcW.
                w->proc = reinterpret_cast<WNDPROC>(value);
                break;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->instance);
                w->instance = reinterpret_cast<HINSTANCE>(value);
                break;
            case GWLP_HWNDPARENT:
                old = reinterpret_cast<LONG_PTR>(w->owner);
                if (IsTopLevel(*w)) {
                    w->owner = reinterpret_cast<HWND>(value);
                }
                break;
            case GWLP_ID:
                old = w->id;
                w->id = value;
                break;
            case GWL_STYLE: {
                old = static_cast<LONG_PTR>(static_cast<LONG>(w->style));
                DWORD ns = static_cast<DWORD>(value);
                // The child bit and the minimised state are not changed this way.
                ns = (ns & ~(WS_CHILD | WS_MINIMIZE)) | (w->style & (WS_CHILD | WS_MINIMIZE));
                visibilityChange = ((ns ^ w->style) & WS_VISIBLE) != 0;
                nowVisible = (ns & WS_VISIBLE) != 0;
                w->style = ns;
                surface = w->surface;
                break;
            }
            case GWL_EXSTYLE:
                old = static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
                w->exStyle = static_cast<DWORD>(value);
                break;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = value;
                break;
            default:
                if (index >= 0 &&
                    static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                    std::memcpy(&old, w->extra.data() + index, sizeof old);
                    std::memcpy(w->extra.data() + index, &value, sizeof value);
                    break;
                }
                SetLastErr(1413);
                return 0;
        }
    }
    if (visibilityChange && surface) {
        Backend().SetVisible(hwnd, nowVisible);
    }
    // The old value may well be 0, just like the failure result. A last error of 0 lets the caller
    // tell the two apart.
    SetLastErr(0);
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    LONG_PTR v = value;
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        v = static_cast<LONG_PTR>(static_cast<DWORD>(value));
        v = static_cast<LONG>(v);
    }
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, v));
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const WNDCLASSEXW& wc = w->cls->wc;
    switch (index) {
        case GCLP_HBRBACKGROUND:
            return reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
        case GCLP_HCURSOR:
            return reinterpret_cast<ULONG_PTR>(wc.hCursor);
        case GCLP_HICON:
            return reinterpret_cast<ULONG_PTR>(wc.hIcon);
        case GCLP_HICONSM:
            return reinterpret_cast<ULONG_PTR>(wc.hIconSm);
        case GCLP_HMODULE:
            return reinterpret_cast<ULONG_PTR>(wc.hInstance);
        case GCLP_WNDPROC:
            return reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
        case GCL_STYLE:
            return wc.style;
        case GCL_CBWNDEXTRA:
            return static_cast<ULONG_PTR>(wc.cbWndExtra);
        case GCL_CBCLSEXTRA:
            return static_cast<ULONG_PTR>(wc.cbClsExtra);
        default:
            SetLastErr(1413);
            return 0;
    }
}

// Writes to the class record shared by the windows of that class, so the change is seen through
// each of them. Fewer indexes can be set than read; the window procedure, for one, can be read but
// not replaced here.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WNDCLASSEXW& wc = w->cls->wc;
    ULONG_PTR old = 0;
    switch (index) {
        case GCLP_HBRBACKGROUND:
            old = reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
            wc.hbrBackground = reinterpret_cast<HBRUSH>(value);
            break;
        case GCLP_HCURSOR:
            old = reinterpret_cast<ULONG_PTR>(wc.hCursor);
            wc.hCursor = reinterpret_cast<HCURSOR>(value);
            break;
        case GCLP_HICON:
            old = reinterpret_cast<ULONG_PTR>(wc.hIcon);
            wc.hIcon = reinterpret_cast<HICON>(value);
            break;
        case GCL_STYLE:
            old = wc.style;
            wc.style = static_cast<UINT>(value);
            break;
        default:
            SetLastErr(1413);
            return 0;
    }
    return old;
}

DWORD GetClassLongW(HWND hwnd, int index) {
    return static_cast<DWORD>(GetClassLongPtrW(hwnd, index));
}

// For a top-level window this is the owner, not a parent, and null if it has none.
HWND GetParent(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return IsTopLevel(*w) ? w->owner : w->parent;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        return nullptr;
    }
    if (flags == GA_PARENT) {
        return IsTopLevel(*w) ? GetDesktopWindow() : w->parent;
    }
    HWND root = TopLevelOf(hwnd);
    // The owner chain is followed past the top level. For a button in a dialog owned by the main
    // window, the root is the dialog and the root owner is the main window. Flags other than
    // GA_PARENT and GA_ROOTOWNER give the root.
    if (flags == GA_ROOTOWNER) {
        auto r = Find(root);
        while (r && r->owner) {
            auto o = Find(r->owner);
            if (!o) {
                break;
            }
            r = o;
        }
        return r ? r->handle : root;
    }
    return root;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Siblings come in the order of c.windows, not in the front-to-back order of zorder. The last
    // one has no next window and gives null.
    std::vector<HWND> siblings;
    auto collect = [&](HWND parent, bool top) {
        for (auto& [h, o] : c.windows) {
            if (top ? IsTopLevel(*o) : (!IsTopLevel(*o) && o->parent == parent)) {
                siblings.push_back(h);
            }
        }
    };
    switch (cmd) {
        case GW_OWNER:
            return IsTopLevel(*w) ? w->owner : nullptr;
        case GW_CHILD:
            collect(hwnd, false);
            return siblings.empty() ? nullptr : siblings.front();
        case GW_HWNDFIRST:
        case GW_HWNDNEXT: {
            collect(w->parent, IsTopLevel(*w));
            if (cmd == GW_HWNDFIRST) {
                return siblings.empty() ? nullptr : siblings.front();
            }
            auto it = std::find(siblings.begin(), siblings.end(), hwnd);
            return (it != siblings.end() && it + 1 != siblings.end()) ? *(it + 1) : nullptr;
        }
        default:
            return nullptr;
    }
}

HWND GetDlgItem(HWND dialog, int id) {
    SCore& c = Core();
    Lock lk(c.mx);
    // Looks at direct children only; a control nested one level deeper is not found. If several
    // share the id, the first in table order wins.
    for (auto& [h, o] : c.windows) {
        if (!IsTopLevel(*o) && o->parent == dialog && o->id == id) {
            return h;
        }
    }
    SetLastErr(1421); // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
}

// A null argument matches anything, while a class name that is not registered ends the search at
// once. Titles are compared exactly, including case. Windows nearer the front win, and those being
// destroyed are passed over.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    SCore& c = Core();
    Lock lk(c.mx);
    std::shared_ptr<SClass> cls;
    if (className) {
        cls = FindClass(className);
        if (!cls) {
            return nullptr;
        }
    }
    for (HWND h : c.zorder) {
        auto w = Find(h);
        if (!w || w->destroying) {
            continue;
        }
        if (cls && w->cls != cls) {
            continue;
        }
        if (windowName && w->title != windowName) {
            continue;
        }
        return h;
    }
    return nullptr;
}

HWND GetLastActivePopup(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        return nullptr;
    }
    // A popup that is no longer in the table does not count; the window itself is the answer then,
    // as it is when no popup was active.
    if (w->lastActivePopup && Find(w->lastActivePopup)) {
        return w->lastActivePopup;
    }
    return hwnd;
}

HWND WindowFromPoint(POINT pt) {
    SCore& c = Core();
    Lock lk(c.mx);
    // Front to back, so the first hit is the topmost window. The right and bottom edges lie
    // outside: a window from 100 to 740 contains x = 739 but not 740. The list holds top-level
    // windows, so a point over a child gives the window around it.
    for (HWND h : c.zorder) {
        auto w = Find(h);
        if (w && (w->style & WS_VISIBLE) && !w->iconic && pt.x >= w->rect.left &&
            pt.x < w->rect.right && pt.y >= w->rect.top && pt.y < w->rect.bottom) {
            return h;
        }
    }
    return nullptr;
}

HWND GetDesktopWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10));
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) {
        *processId = 1;
    }
    return w->threadId;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        return FALSE;
    }
    // One flag stands for the whole window, so several calls before the next paint lead to a
    // single one. The window's own thread is woken, since the call may come from another thread.
    w->needsPaint = true;
    if (auto q = QueueFor(w->threadId, false)) {
        WakeQueue(*q);
    }
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        return FALSE;
    }
    w->needsPaint = false;
    return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// ---- focus and activation -----------------------------------------------------------------

HWND GetForegroundWindow() {
    SCore& c = Core();
    Lock lk(c.mx);
    // The active window counts as foreground just while the program itself is in front.
    return c.appForeground ? c.active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    // A child may be passed; its top-level window is what gets activated. TRUE means that such a
    // window was found, also when it was active already.
    HWND top = TopLevelOf(hwnd);
    if (!top) {
        return FALSE;
    }
    ActivateWindow(top, false);
    return TRUE;
}

HWND GetActiveWindow() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.active;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND old = GetActiveWindow();
    HWND top = TopLevelOf(hwnd);
    if (top) {
        ActivateWindow(top, false);
    }
    return old;
}

HWND GetFocus() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.focus;
}

HWND SetFocus(HWND hwnd) {
    // Read before the activation below, whose handlers may move the focus. The caller gets the
    // window that had it when the call began.
    HWND old = GetFocus();
    if (!hwnd) {
        SetFocusInternal(nullptr);
        return old;
    }
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (w->style & WS_DISABLED) {
            return nullptr;
        }
    }
    HWND top = TopLevelOf(hwnd);
    if (top && GetActiveWindow() != top) {
        // Activation comes first: a WM_ACTIVATE handler may set the focus to a window of its
        // choice, and the call after this one then has the last word.
        ActivateWindow(top, false);
    }
    SetFocusInternal(hwnd);
    return old;
}

HWND GetCapture() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.capture;
}

HWND SetCapture(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    HWND old = c.capture;
    // An unknown or null handle clears the capture, so the field does not hold a window that is
    // not in the table.
    c.capture = Find(hwnd) ? hwnd : nullptr;
    return old;
}

BOOL ReleaseCapture() {
    HWND old = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        old = c.capture;
        // Cleared before WM_CAPTURECHANGED is sent, so a handler that calls ReleaseCapture again
        // finds nothing to release and the message is not repeated.
        c.capture = nullptr;
    }
    if (old) {
        SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetForegroundWindow(hwnd);
}
