// Clipboard with movable memory, IME switch, caret and the system menu.
#include "platform/window/Letterbox.h"
#include "platform/window/WindowCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace mirabu::wnd {

namespace {

// An HGLOBAL is the address of one of these. data keeps its size from NewGlobal on, so a pointer
// into it stays good until the block is freed.
struct SGlobal {
    std::vector<BYTE> data;
    int locks = 0;
};

// The blocks that are alive; a handle counts as valid while it is in this set. Access needs the
// core's mutex.
std::set<SGlobal*>& Globals() {
    static auto* globals = new std::set<SGlobal*>();
    return *globals;
}

// The address is looked up and not read through, so null, a freed block or a foreign pointer gives
// null instead of a bad memory access.
SGlobal* AsGlobal(HGLOBAL h) {
    auto* g = static_cast<SGlobal*>(h);
    SCore& c = Core();
    Lock lk(c.mx);
    return Globals().count(g) ? g : nullptr;
}

// At least one byte is kept, so GlobalLock has an address to return: a request for 0 bytes gives a
// block of size 1.
HGLOBAL NewGlobal(SIZE_T bytes) {
    auto* g = new SGlobal();
    g->data.assign(std::max<SIZE_T>(bytes, 1), 0);
    SCore& c = Core();
    Lock lk(c.mx);
    Globals().insert(g);
    return g;
}

// A handle that is not in the set is ignored, so freeing twice does nothing the second time. The
// clipboard functions call this while they hold the core's mutex, which therefore has to allow
// locking again by the same thread.
void FreeGlobal(HGLOBAL h) {
    auto* g = static_cast<SGlobal*>(h);
    SCore& c = Core();
    Lock lk(c.mx);
    if (Globals().erase(g)) {
        delete g;
    }
}

// The context is the window handle with its lowest bit set, 0x1000 giving 0x1001. No object stands
// behind it; the state is the window's imeEnabled.
HIMC DefaultContext(HWND hwnd) {
    return reinterpret_cast<HIMC>(reinterpret_cast<std::uintptr_t>(hwnd) | 0x1);
}

// Passes the top-level window's switch to the backend if the focus is in that window. Otherwise
// the backend stays as it is. The values are read under the lock and the backend is called after
// it is released.
void ApplyIme(HWND hwnd) {
    bool enabled = true;
    bool focused = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(TopLevelOf(hwnd));
        if (!w) {
            return;
        }
        enabled = w->imeEnabled;
        focused = c.focus && TopLevelOf(c.focus) == w->handle;
    }
    if (focused) {
        Backend().SetTextInput(enabled);
    }
}

} // namespace

// Frees the blocks callers allocated as well as the clipboard's own, so any HGLOBAL from before is
// invalid afterwards. clipboardData points to one of them and just needs clearing.
void ResetClipboard() {
    SCore& c = Core();
    Lock lk(c.mx);
    for (SGlobal* g : Globals()) {
        delete g;
    }
    Globals().clear();
    c.clipboardOpen = false;
    c.clipboardPending.reset();
    c.clipboardEmptied = false;
    c.clipboardData = nullptr;
    c.clipboardThread = 0;
}

} // namespace mirabu::wnd

using namespace mirabu::wnd;

// ---- movable memory -----------------------------------------------------------------------

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    (void)flags; // always zero-filled
    return NewGlobal(bytes);
}

LPVOID GlobalLock(HGLOBAL mem) {
    SGlobal* g = AsGlobal(mem);
    if (!g) {
        SetLastErr(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    // The count decides what GlobalUnlock returns. The block keeps its address whether it is
    // locked or not.
    ++g->locks;
    return g->data.data();
}

BOOL GlobalUnlock(HGLOBAL mem) {
    SGlobal* g = AsGlobal(mem);
    if (!g) {
        SetLastErr(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    if (g->locks > 0) {
        --g->locks;
    }
    // FALSE has two meanings, told apart by the last error: NO_ERROR when no lock is left,
    // ERROR_INVALID_HANDLE for a bad handle. After two locks the first unlock returns TRUE, the
    // second FALSE.
    SetLastErr(NO_ERROR);
    return g->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    SGlobal* g = AsGlobal(mem);
    return g ? g->data.size() : 0;
}

// Null means success; on failure the handle itself comes back.
HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!AsGlobal(mem)) {
        SetLastErr(ERROR_INVALID_HANDLE);
        return mem;
    }
    FreeGlobal(mem);
    return nullptr;
}

// ---- clipboard ----------------------------------------------------------------------------

BOOL OpenClipboard(HWND) {
    SCore& c = Core();
    Lock lk(c.mx);
    // The clipboard belongs to a thread, not to the window passed in. The same thread may open it
    // again, which discards text it has set but not yet published by closing.
    if (c.clipboardOpen && c.clipboardThread != ThreadId()) {
        SetLastErr(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.clipboardOpen = true;
    c.clipboardThread = ThreadId();
    c.clipboardPending.reset();
    c.clipboardEmptied = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    SCore& c = Core();
    Lock lk(c.mx);
    if (!c.clipboardOpen || c.clipboardThread != ThreadId()) {
        SetLastErr(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    c.clipboardEmptied = true;
    // An empty text is not the same as no pending text: CloseClipboard writes the empty one out,
    // which clears the desktop's clipboard, and leaves the clipboard alone when there is none.
    c.clipboardPending = std::u16string();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    SGlobal* g = AsGlobal(data);
    SCore& c = Core();
    Lock lk(c.mx);
    if (!c.clipboardOpen || c.clipboardThread != ThreadId()) {
        SetLastErr(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (format != CF_UNICODETEXT || !g) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Text ends at the first NUL or at the end of the block, whichever comes first.
    std::u16string text;
    // A single byte left at the end is ignored: 7 bytes hold 3 units. Each unit has its low byte
    // first, so 0x41 0x00 is the letter A.
    size_t units = g->data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        char16_t ch = static_cast<char16_t>(g->data[2 * i] | (g->data[2 * i + 1] << 8));
        if (ch == 0) {
            break;
        }
        text += ch;
    }
    // The text is copied now and reaches the desktop in CloseClipboard, so later writes to the
    // block have no effect on it.
    c.clipboardPending = text;
    // The clipboard owns the block from now on.
    if (c.clipboardData && c.clipboardData != data) {
        FreeGlobal(c.clipboardData);
    }
    c.clipboardData = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    {
        SCore& c = Core();
        Lock lk(c.mx);
        if (!c.clipboardOpen || c.clipboardThread != ThreadId()) {
            SetLastErr(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
    }
    if (format != CF_UNICODETEXT) {
        return nullptr;
    }
    // Read from the backend, so text set since OpenClipboard is not seen until the clipboard has
    // been closed. The lock taken above is already released here.
    auto text = mirabu::GetClipboardText();
    if (!text) {
        return nullptr;
    }
    // One unit more than the text, for the NUL that the zero-filled block already holds: "Hi"
    // takes 6 bytes.
    HGLOBAL h = NewGlobal((text->size() + 1) * 2);
    auto* g = static_cast<SGlobal*>(h);
    for (size_t i = 0; i < text->size(); ++i) {
        g->data[2 * i] = static_cast<BYTE>((*text)[i] & 0xFF);
        g->data[2 * i + 1] = static_cast<BYTE>((*text)[i] >> 8);
    }
    SCore& c = Core();
    Lock lk(c.mx);
    // The returned block belongs to the clipboard and the caller must not free it. It lasts until
    // the next successful GetClipboardData or until SetClipboardData puts another in its place.
    if (c.clipboardData) {
        FreeGlobal(c.clipboardData);
    }
    c.clipboardData = h;
    return h;
}

// Works without opening the clipboard. Empty text counts as not available.
BOOL IsClipboardFormatAvailable(UINT format) {
    if (format != CF_UNICODETEXT) {
        return FALSE;
    }
    auto text = mirabu::GetClipboardText();
    return (text && !text->empty()) ? TRUE : FALSE;
}

BOOL CloseClipboard() {
    std::optional<std::u16string> pending;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        if (!c.clipboardOpen || c.clipboardThread != ThreadId()) {
            SetLastErr(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        c.clipboardOpen = false;
        // Taking the text out under the lock leaves nothing pending, and the backend is called
        // after the lock is gone. A thread that just read the clipboard has no pending text and
        // writes nothing.
        pending.swap(c.clipboardPending);
    }
    if (pending) {
        mirabu::SetClipboardText(*pending);
    }
    return TRUE;
}

namespace mirabu {

bool SetClipboardText(std::u16string_view text) {
    Record("SetClipboardText " + ToUtf8(text));
    Backend().SetClipboard(std::u16string(text));
    return true;
}

std::optional<std::u16string> GetClipboardText() {
    return Backend().GetClipboard();
}

// The switch of the top-level window counts, so a child window gives its parent's answer. An
// unknown window gives false.
bool IsImeEnabled(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(TopLevelOf(hwnd));
    return w && w->imeEnabled;
}

// ---- system menu --------------------------------------------------------------------------

std::vector<SMenuItem> GetSystemMenuItems(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    return w ? w->sysMenuItems : std::vector<SMenuItem>{};
}

// The command is posted, so it has not been carried out yet when this returns. Separators and ids
// that are not in the menu are refused.
bool InvokeSystemMenuItem(HWND hwnd, UINT id) {
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            return false;
        }
        bool known =
            std::any_of(w->sysMenuItems.begin(), w->sysMenuItems.end(),
                        [&](const SMenuItem& m) { return m.type != MFT_SEPARATOR && m.id == id; });
        if (!known) {
            return false;
        }
    }
    return PostInternal(hwnd, WM_SYSCOMMAND, id, 0, 0);
}

} // namespace mirabu

// ---- IME and caret ------------------------------------------------------------------------

BOOL WINNLSEnableIME(HWND hwnd, BOOL enable) {
    // Also the answer when no window is found, in which case no switch is changed.
    bool previous = true;
    HWND target = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        // The switch belongs to the thread's windows; a null window means the focus window's.
        target = hwnd ? TopLevelOf(hwnd) : (c.focus ? TopLevelOf(c.focus) : c.mainWindow);
        auto w = Find(target);
        if (w) {
            previous = w->imeEnabled;
            w->imeEnabled = enable != FALSE;
        }
        c.recorded.push_back(std::string("WINNLSEnableIME ") + (enable ? "1" : "0"));
    }
    if (target) {
        ApplyIme(target);
    }
    return previous ? TRUE : FALSE;
}

HIMC ImmAssociateContext(HWND hwnd, HIMC context) {
    HIMC previous = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w) {
            return nullptr;
        }
        previous = w->imeEnabled ? DefaultContext(hwnd) : nullptr;
        // What matters is whether the context is null. Passing back the value returned earlier
        // therefore restores the former state: null for off, the default context for on.
        w->imeEnabled = context != nullptr;
        c.recorded.push_back(std::string("ImmAssociateContext ") + (context ? "1" : "0"));
    }
    ApplyIme(hwnd);
    return previous;
}

HIMC ImmGetContext(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    return (w && w->imeEnabled) ? DefaultContext(hwnd) : nullptr;
}

// ImmGetContext hands out a computed value and counts nothing, so there is nothing to give back.
BOOL ImmReleaseContext(HWND, HIMC) {
    return TRUE;
}

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
    SCore& c = Core();
    Lock lk(c.mx);
    if (!Find(hwnd)) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // There is one caret for the whole core, so a new one replaces the last, whichever window had
    // it, and starts at 0, 0.
    c.caretWindow = hwnd;
    c.caretSize = {width, height};
    c.caretPos = {0, 0};
    // Enough for any two ints: 12 characters of name and space, 11 for each number, a space and
    // the NUL make 36.
    char line[64];
    std::snprintf(line, sizeof line, "CreateCaret %d %d", width, height);
    c.recorded.push_back(line);
    return TRUE;
}

BOOL DestroyCaret() {
    SCore& c = Core();
    Lock lk(c.mx);
    if (!c.caretWindow) {
        return FALSE;
    }
    c.caretWindow = nullptr;
    c.recorded.push_back("DestroyCaret");
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    HWND top = nullptr;
    RECT out{};
    {
        SCore& c = Core();
        Lock lk(c.mx);
        if (!c.caretWindow) {
            return FALSE;
        }
        c.caretPos = {x, y};
        char line[64];
        std::snprintf(line, sizeof line, "SetCaretPos %d %d", x, y);
        c.recorded.push_back(line);
        auto w = Find(c.caretWindow);
        top = TopLevelOf(c.caretWindow);
        auto t = Find(top);
        // The position is already stored, so the call succeeds even if there is no window to place
        // the IME for.
        if (!w || !t) {
            return TRUE;
        }
        // Where the IME shows its candidates: the caret in output pixels.
        POINT screen = ClientOrigin(*w);
        POINT topOrigin = ClientOrigin(*t);
        // Turns the position in the caret's window into one in the top-level frame: a child 100
        // pixels to the right and x 5 give 105.
        int fx = screen.x - topOrigin.x + x, fy = screen.y - topOrigin.y + y;
        int fw = 0, fh = 0;
        FrameSizeOf(*t, &fw, &fh);
        // The frame size stands in when the backend cannot tell the output size.
        int ow = fw, oh = fh;
        LONG caretW = c.caretSize.cx, caretH = c.caretSize.cy;
        // What is needed further on has been copied to locals, so the backend can be called
        // without the lock.
        lk.unlock();
        Backend().OutputSize(top, &ow, &oh);
        mirabu::SLetterbox box = mirabu::ComputeLetterbox(ow, oh, fw, fh);
        POINT a = mirabu::FrameToOutput(box, fw, fh, fx, fy);
        out = {a.x, a.y, a.x + std::max<LONG>(caretW, 1), a.y + std::max<LONG>(caretH, 1)};
    }
    Backend().SetTextInputRect(top, out);
    return TRUE;
}

BOOL GetCaretPos(LPPOINT pt) {
    SCore& c = Core();
    Lock lk(c.mx);
    if (!pt) {
        return FALSE;
    }
    *pt = c.caretPos;
    return TRUE;
}

// Showing and hiding are recorded and have no effect on the stored caret.
BOOL ShowCaret(HWND) {
    Record("ShowCaret");
    return TRUE;
}

BOOL HideCaret(HWND) {
    Record("HideCaret");
    return TRUE;
}

// ---- menus --------------------------------------------------------------------------------

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    if (!w) {
        SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Drops the items but keeps the handle: a later call without revert returns the same one, if
    // there was one.
    if (revert) {
        w->sysMenuItems.clear();
        return nullptr;
    }
    if (!w->sysMenu) {
        // Made on the first request and the same from then on. The number comes from the core's
        // handle counter, and c.menus leads from it back to the window.
        w->sysMenu = reinterpret_cast<HMENU>(c.nextHandle);
        c.nextHandle += 4;
        c.menus[w->sysMenu] = hwnd;
    }
    return w->sysMenu;
}

namespace {
// Takes no lock, so the caller must hold the core's mutex. Null for an unknown menu and for one
// whose window is gone.
std::shared_ptr<SWindow> MenuOwner(HMENU menu) {
    SCore& c = Core();
    auto it = c.menus.find(menu);
    return it == c.menus.end() ? nullptr : Find(it->second);
}

// A position past the end appends: with 3 items, 10 becomes 3. An id puts the new item before the
// first match that is not a separator, and an id that is not found appends too.
void InsertItem(SWindow& w, UINT item, BOOL byPosition, mirabu::SMenuItem m) {
    auto& items = w.sysMenuItems;
    size_t pos = items.size();
    if (byPosition) {
        pos = std::min<size_t>(item, items.size());
    } else {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].id == item && items[i].type != MFT_SEPARATOR) {
                pos = i;
                break;
            }
        }
    }
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(m));
}
} // namespace

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = MenuOwner(menu);
    if (!w) {
        SetLastErr(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Fields the mask does not name keep these values: id 0, a text item, no text.
    mirabu::SMenuItem m{0, MFT_STRING, {}};
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) {
        m.type = (info->fType & MFT_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
    }
    if (info->fMask & MIIM_ID) {
        m.id = info->wID;
    }
    // MIIM_TYPE covers type and text together, so its text counts for a text item and not for a
    // separator. MIIM_STRING names the text by itself.
    bool hasText =
        (info->fMask & MIIM_STRING) || ((info->fMask & MIIM_TYPE) && m.type == MFT_STRING);
    if (hasText && info->dwTypeData) {
        m.text = info->dwTypeData;
    }
    InsertItem(*w, item, byPosition, std::move(m));
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = MenuOwner(menu);
    if (!w) {
        SetLastErr(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // The id arrives as wide as a pointer and is cut to UINT, the width in which items are stored
    // and compared. A null text becomes an empty one.
    mirabu::SMenuItem m{static_cast<UINT>(id), (flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING,
                        text ? std::u16string(text) : std::u16string()};
    w->sysMenuItems.push_back(std::move(m));
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = MenuOwner(menu);
    if (!w) {
        SetLastErr(ERROR_INVALID_MENU_HANDLE);
        // Sets a bad handle apart from an empty menu, which gives 0. Separators count as items.
        return -1;
    }
    return static_cast<int>(w->sysMenuItems.size());
}
