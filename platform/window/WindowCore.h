// Inside of the window layer: the window table, the per-thread message queues, input state and
// the backend interface. Not for use outside platform/window.
#pragma once

#include "platform/base/WinError.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirabu::wnd {

// ---- bridges to the base layer ------------------------------------------------------------
DWORD ThreadId();
DWORD NowMs();
void SetLastErr(DWORD err);
std::string ToUtf8(std::u16string_view s);
std::u16string ToUtf16(std::string_view s);

// ---- cursors ------------------------------------------------------------------------------
struct SCursor {
    int systemId = 0; // IDC_* id, or 0 for a picture cursor
    int width = 0;
    int height = 0;
    POINT hotspot{};
    std::vector<std::uint32_t> argb; // picture cursors: 0xAARRGGBB
    void* native = nullptr;          // backend object
};

// ---- backend ------------------------------------------------------------------------------
class IBackend {
public:
    virtual ~IBackend() = default;
    virtual bool Headless() const = 0;
    virtual std::vector<SDisplayDesc> Displays() = 0;
    virtual void CreateSurface(HWND hwnd, const std::u16string& title, RECT clientScreen) = 0;
    virtual void DestroySurface(HWND hwnd) = 0;
    virtual void SetTitle(HWND hwnd, const std::u16string& title) = 0;
    virtual void SetGeometry(HWND hwnd, RECT clientScreen) = 0;
    virtual void SetVisible(HWND hwnd, bool visible) = 0;
    virtual void SetMinimized(HWND hwnd, bool minimized) = 0;
    virtual void Raise(HWND hwnd) = 0;
    virtual void SetFullscreen(HWND hwnd, bool fullscreen, RECT monitor) = 0;
    virtual bool OutputSize(HWND hwnd, int* w, int* h) = 0;
    virtual void Present(HWND hwnd, const std::uint32_t* px, int w, int h, int pitch,
                         bool vsync) = 0;
    virtual bool Capture(HWND hwnd, std::vector<std::uint32_t>* px, int* w, int* h) = 0;
    virtual void Pump() = 0;         // GUI thread: turns pending events into core calls
    virtual void Wait(DWORD ms) = 0; // GUI thread: until an event, Wake() or the timeout
    virtual void Wake() = 0;         // any thread
    virtual bool PointerInOutput(HWND hwnd, int* x, int* y) = 0;
    virtual void Warp(HWND hwnd, int x, int y) = 0;
    virtual void ApplyCursor(SCursor* cursor, bool visible) = 0;
    virtual void FreeCursor(SCursor* cursor) = 0;
    virtual void SetTextInput(bool on) = 0;
    virtual void SetTextInputRect(HWND hwnd, RECT outputRect) = 0;
    virtual void SetScreenSaver(bool allow) = 0;
    virtual void SetClipboard(const std::u16string& text) = 0;
    virtual std::optional<std::u16string> GetClipboard() = 0;
};
std::unique_ptr<IBackend> CreateSdlBackend(); // null when no display opens
std::unique_ptr<IBackend> CreateHeadlessBackend();

// ---- windows ------------------------------------------------------------------------------
struct SClass {
    std::u16string name;
    WNDCLASSEXW wc{};
    ATOM atom = 0;
};

struct SWindow {
    HWND handle = nullptr;
    std::shared_ptr<SClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{}; // screen coordinates for top-level windows, parent client for children
    HWND parent = nullptr;
    HWND owner = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    std::u16string title;
    std::vector<BYTE> extra;
    DWORD threadId = 0;
    bool iconic = false;
    bool surface = false;
    bool fullscreen = false;
    bool needsPaint = false;
    bool mouseInside = false;
    bool trackLeave = false;
    bool destroying = false;
    bool imeEnabled = true;
    RECT normalRect{};
    // The last frame: a copy of its pixels (alpha cleared), or the presented plane itself when the
    // presenter handed it over (keptFrame, rows keptPitch bytes apart, alpha as presented).
    std::vector<std::uint32_t> frame;
    std::shared_ptr<const std::uint32_t> keptFrame;
    int keptPitch = 0;
    int frameW = 0;
    int frameH = 0;
    HMENU sysMenu = nullptr;
    std::vector<SMenuItem> sysMenuItems;
    HWND lastActivePopup = nullptr;
};

struct STimer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    DWORD due;
    TIMERPROC proc;
    DWORD threadId;
};

struct SPosted {
    MSG msg;
    BYTE specificVk = 0; // key messages: the left/right key behind VK_SHIFT etc.
};

struct SSent {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    DWORD senderThread = 0;
};

struct SQueue {
    DWORD threadId = 0;
    std::deque<SPosted> posted;
    std::deque<std::shared_ptr<SSent>> sent;
    bool quit = false;
    int quitCode = 0;
    std::condition_variable_any cv;
    DWORD lastTime = 0;
    POINT lastPt{};
    int inSend = 0;
    HANDLE wakeEvent = nullptr; // made for MsgWaitForMultipleObjects, set by every wake-up
    ~SQueue();
};

struct SAccelTable {
    std::vector<ACCEL> entries;
};

struct SScriptState {
    std::deque<SInputEvent> events;
    std::deque<std::u16string> answers;
    bool loaded = false; // a script steers this run
};

// The whole state, guarded by one lock. Window procedures always run without it.
struct SCore {
    std::recursive_mutex mx;
    std::unique_ptr<IBackend> backend;
    bool backendChosen = false;
    DWORD guiThread = 0;

    std::uintptr_t nextHandle = 0x1000;
    std::map<std::u16string, std::shared_ptr<SClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<HWND, std::shared_ptr<SWindow>> windows;
    std::vector<HWND> zorder; // top-level windows, front first
    HWND mainWindow = nullptr;

    std::map<DWORD, std::shared_ptr<SQueue>> queues;
    std::vector<STimer> timers;
    UINT_PTR nextThreadTimerId = 0x7FF0;

    std::map<HACCEL, std::shared_ptr<SAccelTable>> accels;
    std::map<HMENU, HWND> menus;

    // activation and focus
    HWND active = nullptr;
    HWND lastActive = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    bool appForeground = false;

    // keyboard: async (as events arrive) and synchronous (as messages are taken)
    BYTE asyncKeys[256]{};
    BYTE syncKeys[256]{};

    // mouse in screen coordinates
    POINT cursorPos{};
    HWND cursorTop = nullptr;
    std::map<HCURSOR, std::shared_ptr<SCursor>> cursors;
    HCURSOR currentCursor = nullptr;
    int cursorCount = 0;
    std::optional<RECT> clip;

    // displays of the headless backend
    std::vector<SDisplayDesc> headlessDisplays;

    // caret, IME, keep-awake, clipboard
    HWND caretWindow = nullptr;
    POINT caretPos{};
    SIZE caretSize{};
    DWORD executionState = ES_CONTINUOUS;
    bool clipboardOpen = false;
    DWORD clipboardThread = 0;
    std::optional<std::u16string> clipboardPending; // set while the clipboard is open
    bool clipboardEmptied = false;
    HGLOBAL clipboardData = nullptr;

    // frames and the run controls
    std::uint32_t frameCount = 0;
    std::uint32_t frameLimit = 0;
    bool frameLimitReached = false;
    std::string dumpDir;
    std::uint32_t dumpEvery = 1;
    std::vector<std::string> namedDumps; // names for the next presented frame (dump lines)
    SScriptState script;

    std::vector<std::string> recorded;
};

SCore& Core();
using Lock = std::unique_lock<std::recursive_mutex>;

// Chooses the backend once (called by every entry point that needs it).
IBackend& Backend();
bool IsGuiThread();

// Window helpers; call with the lock held.
std::shared_ptr<SWindow> Find(HWND hwnd);
bool IsTopLevel(const SWindow& w);
RECT FrameInsets(DWORD style, DWORD exStyle); // border widths: left, top, right, bottom
POINT ClientOrigin(const SWindow& w);         // screen coordinates
SIZE ClientSize(const SWindow& w);
HWND TopLevelOf(HWND hwnd);
void Record(std::string line);
std::shared_ptr<SQueue> QueueFor(DWORD threadId, bool create);
void WakeQueue(SQueue& q);
void FrameSizeOf(const SWindow& w, int* fw, int* fh);
void RegisterQueueReaper(DWORD threadId); // the queue goes when the calling thread ends
bool TimeReached(DWORD now, DWORD due);
// Applies a key or mouse-button message to the synchronous key state as it is taken.
void ApplySyncInput(const SPosted& p);
// Mouse messages taken from the queue ask for the hit-test code and the cursor first.
void BeforeMouseMessage(const MSG& msg);

// Calls a window procedure (no lock held).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts with the input details the synchronous key state needs.
bool PostInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, BYTE specificVk);

// Activation and focus (GUI thread, no lock held).
void ActivateWindow(HWND top, bool fromBackend);
void DeactivateApp();
void SetFocusInternal(HWND hwnd);
void MinimizeWindow(HWND top, bool fromBackend);
// A disabled top-level window that the player clicks or focuses hands on to the box it waits for:
// that box is activated and raised. False when the window waits for none.
bool BringWaitedForWindowForward(HWND top);
void RestoreWindow(HWND top, bool fromBackend);

// Backend and script events (GUI thread, no lock held).
void OnKey(int vk, bool down, int extended = -1); // -1: as the key usually is
void SetLockState(bool capsLock, bool numLock);
void OnText(const std::u16string& text);
void OnMouseFrame(HWND top, int fx, int fy);
void OnMouseOutput(HWND top, int ox, int oy);
void OnMouseButton(HWND top, int button, bool down, int clicks);
void OnWheel(HWND top, int delta);
void OnMouseLeave(HWND top);
void OnFocus(HWND top, bool gained);
// The display's own focus changes. An input script owns the focus of the run it steers (its focus
// lines), so another window taking the display's focus cannot drop the script's keys.
void OnDisplayFocus(HWND top, bool gained);
void OnClose(HWND top);
void OnMoved(HWND top, int clientX, int clientY);
void OnExpose(HWND top);
void OnDisplayChange(int bits, int width, int height);
void ReleaseScriptEvents(bool forceNext);
void LoadRunSettings(); // MIRABU_FRAMES, MIRABU_INPUT, MIRABU_DUMP (once)
// The run controls as the environment gives them; false with a message naming the variable when
// one cannot be used (the dump folder is made on the way).
struct SRunSettings {
    std::uint32_t frames = 0; // 0: no limit
    std::string dumpDir;      // empty: no dumps
    std::uint32_t dumpEvery = 1;
    std::string inputScript; // the script's text; empty: none
};
bool ReadRunSettings(SRunSettings* out, std::string* error);
void LoadDisplaySettings(); // MIRABU_DISPLAY (headless displays)
// Pad lines to the pad layer (or kept until it sets its handler); ResetPadScript drops those kept.
void DeliverPadScriptEvent(const SPadScriptEvent& event);
void ResetPadScript();
// The watchdog of steered runs (lock held): a frame presented to the main window; the GUI thread
// about to wait for messages (it may end the run there) and done waiting; a fresh start.
void WatchdogFramePresented(DWORD nowMs);
void WatchdogEnterWait(DWORD nowMs);
void WatchdogLeaveWait();
void ResetWatchdog();

// Cursor application after a change (no lock held).
void RefreshCursor();
void ResetCursors();
void ResetClipboard();

} // namespace mirabu::wnd
