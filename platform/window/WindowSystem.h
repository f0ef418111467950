// Our own calls of the window layer: presenting frames, the screen-mode switch, cursors from PNG,
// the run controls of MIRABU_FRAMES / MIRABU_INPUT / MIRABU_DUMP, and small helpers the Win32
// calls do not cover.
#pragma once

#include "platform/window/WinUser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirabu {

// Backend, chosen once at the first use: headless when MIRABU_HEADLESS=1 or no display opens.
bool IsHeadless();

// The run's clock, set once by the program's entry before anything reads the time: headless runs
// use a virtual clock driven by the calling (main) thread unless MIRABU_CLOCK=real; a window
// uses the real one unless MIRABU_CLOCK=virtual. False, with a message in *error, for any other
// value.
bool SetUpRunClock(std::string* error);

// Presents an X8R8G8B8 frame into the window, letterboxed into its client area (or the whole
// desktop in full screen). Every frame presented to the main window counts for MIRABU_FRAMES,
// MIRABU_DUMP and the script's frame keys. Returns false for an unknown window or bad sizes.
bool PresentFrame(HWND hwnd, const std::uint32_t* pixels, int width, int height, int pitchBytes,
                  bool vsync);
// The same, the window keeping `frame` itself as its last frame instead of a copy of it: the caller
// never writes those pixels again (it may reuse the plane once it holds the only reference).
bool PresentKeptFrame(HWND hwnd, std::shared_ptr<const std::uint32_t> frame, int width, int height,
                      int pitchBytes, bool vsync);
// Shares the rows of a presented frame's copy between threads: rows(y0, y1) for parts of
// [top, bottom) of `width` pixels, all done when it returns. Set once by the drawing device (its
// threads); unset, PresentFrame copies on the calling thread.
using FrameRowSplitter = void (*)(long top, long bottom, long width,
                                  const std::function<void(long, long)>& rows);
void SetFrameRowSplitter(FrameRowSplitter splitter);
// Shows the last presented frame again (window exposed, WM_PAINT).
bool RepresentLastFrame(HWND hwnd);
// Desktop full screen on or off. The window keeps the rectangle the program gave it; the frame is
// letterboxed into the monitor that holds the window.
bool SetWindowFullscreen(HWND hwnd, bool fullscreen);
bool IsWindowFullscreen(HWND hwnd);

// The main window is the first top-level window created; frames presented to it are counted.
HWND GetMainWindow();
std::uint32_t GetPresentedFrameCount();

// The frame limit (MIRABU_FRAMES=N): once N frames have been presented the query turns true and
// MSG_FRAME_LIMIT is posted once to the main window. The program ends itself in its own way.
constexpr UINT MSG_FRAME_LIMIT = 0xBF00;
bool FrameLimitReached();
std::uint32_t GetFrameLimit(); // 0 = none

// Checks MIRABU_FRAMES, MIRABU_DUMP, MIRABU_DUMP_EVERY and MIRABU_INPUT as a run will read them:
// false, with a message naming the variable, for a count that is not 1..4294967295, a dump
// folder that cannot be made or written, or a script that is missing, not a file or does not
// parse. A program calls it before its first window; a run with an unusable value applies none.
bool CheckRunSettings(std::string* error);

// Dialog answers from the input script, in file order (the dialog library takes them).
std::optional<std::u16string> TakeScriptedDialogAnswer();
// A frame limit or an input script steers the run: nothing in it may wait for a player.
bool IsSteeredRun();
// A steered run that waits for messages while no frame comes to its main window (ten minutes of
// the run's clock, or a minute of real time) writes one line on standard error naming the active
// window, the focus and the next script event, and ends at once with this exit code.
constexpr int STALLED_EXIT_CODE = 4;

// The last frame presented to a window (0x00RRGGBB pixels, tightly packed).
bool GetLastFrame(HWND hwnd, std::vector<std::uint32_t>* pixels, int* width, int* height);
// Writes a PNG of X8R8G8B8 pixels (alpha ignored). Returns false on any failure.
bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height,
              int pitchBytes);
// Reads back what the window shows (real backend: from the renderer; headless: the last frame,
// letterboxed into the output) and writes it as PNG.
bool CaptureWindowPng(HWND hwnd, const std::string& path);
bool CaptureWindow(HWND hwnd, std::vector<std::uint32_t>* pixels, int* width, int* height);

// The program's own cursor from a PNG (file or memory) with its hot spot. Null on failure.
HCURSOR LoadCursorFromPng(std::u16string_view path, POINT hotspot);
HCURSOR LoadCursorFromPngMemory(const void* data, std::size_t size, POINT hotspot);
// What a cursor shows: a system shape (systemId, no pixels) or the program's picture.
struct SCursorPicture {
    int systemId = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // 0xAARRGGBB
};
bool GetCursorPicture(HCURSOR cursor, SCursorPicture* out);

// Desktop colour depth of the primary display (what GetDeviceCaps(BITSPIXEL) reports).
int GetDesktopColorDepth();

// Clipboard text in one call each.
bool SetClipboardText(std::u16string_view text);
std::optional<std::u16string> GetClipboardText();

// System-menu items added by the program; the real backend shows no system menu of its own, so
// the items are invoked from here (a WM_SYSCOMMAND with the item's id is posted).
struct SMenuItem {
    UINT id;
    UINT type; // MFT_STRING or MFT_SEPARATOR
    std::u16string text;
};
std::vector<SMenuItem> GetSystemMenuItems(HWND hwnd);
bool InvokeSystemMenuItem(HWND hwnd, UINT id);

// Where a top-level window stands on the desktop: above the top-level window of its owner, or of
// the main window when it has no owner (a box over the game stays over it); modal while that
// window is disabled, waiting for it. Nothing for the main window itself and for child windows.
struct SDesktopRelation {
    HWND above = nullptr;
    bool modal = false;
};
SDesktopRelation GetDesktopRelation(HWND hwnd);

// IME state of a window as WINNLSEnableIME left it.
bool IsImeEnabled(HWND hwnd);

} // namespace mirabu
