// Presenting frames, the frame counter with its limit and dumps, full screen, PNG writing and the
// run settings read from the environment.
#include "platform/window/Letterbox.h"
#include "platform/window/WindowCore.h"
#include "platform/window/FrameDump.h"
#include "platform/window/FrameCopy.h"

#include <png.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace mirabu::wnd {

// Display settings are loaded first and separately, so they take effect even when the run settings
// cannot be read. In that case the reason goes to stderr and the core keeps the values it had.
void LoadRunSettings() {
    LoadDisplaySettings();
    SRunSettings settings;
    std::string error;
    if (!ReadRunSettings(&settings, &error)) {
        std::cerr << error << "\n";
        return;
    }
    SCore& c = Core();
    {
        Lock lk(c.mx);
        // Zero means no limit was asked for, and a limit already in the core is left as it is.
        if (settings.frames != 0) {
            c.frameLimit = settings.frames;
        }
        // The interval is taken only together with a folder, since PresentPixels looks at
        // dumpEvery only when dumpDir is set.
        if (!settings.dumpDir.empty()) {
            c.dumpDir = settings.dumpDir;
            c.dumpEvery = settings.dumpEvery;
        }
    }
    if (!settings.inputScript.empty()) {
        mirabu::LoadInputScript(settings.inputScript, &error);
    }
}

} // namespace mirabu::wnd

using namespace mirabu::wnd;

namespace {

// libpng reports failures through these: the message is kept and the write abandoned.
void OnPngError(png_structp png, png_const_charp message) {
    // The error pointer is the `why` string that EncodeRgbPng gave to png_create_write_struct, so
    // the text lands directly in the caller's string.
    auto* why = static_cast<std::string*>(png_get_error_ptr(png));
    *why = message != nullptr ? message : "cannot be written";
    // libpng does not allow an error handler to return. This jumps back to the setjmp in
    // EncodeRgbPng, which then returns false.
    png_longjmp(png, 1);
}

// An empty handler keeps warnings quiet; with a null one libpng would print them to stderr itself.
void OnPngWarning(png_structp, png_const_charp) {}

// Encodes rows of 8-bit RGB into an open file. Dumps are written every time a run asks for
// them and read back only by tests, so they favour speed over size: the fastest deflate level
// and no row filters (a sixth larger than the library's default, three times faster to write,
// the same pixels). Holds no object with a destructor, as libpng leaves it by longjmp on error.
bool EncodeRgbPng(std::FILE* file, const std::uint8_t* rgb, int width, int height,
                  std::string* why) {
    // `why` must not be null here, because both OnPngError and the out-of-memory paths write
    // through it. WritePngFile passes its own local string for that reason.
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, why, &OnPngError, &OnPngWarning);
    if (png == nullptr) {
        *why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *why = "out of memory";
        return false;
    }
    // setjmp gives 0 on the first pass and the code goes on. After an error in any libpng call
    // below, control comes back here with a non-zero value, and both structs are freed. The file
    // stays open for the caller to close.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows are packed without padding, three bytes a pixel: at width 640, row 2 starts at byte
        // 3840.
        png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Turns 32-bit rows into packed RGB and writes them as one PNG. The result is true only when
// encoding, flushing and closing all succeeded. `why` may be null, and is set only on failure.
bool WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height,
                  int pitchBytes, std::string* why) {
    // A pitch larger than width * 4 is fine, as the padding is skipped row by row; a smaller one
    // would make rows overlap and the last one run past the picture.
    if (!pixels || width <= 0 || height <= 0 || pitchBytes < width * 4) {
        if (why != nullptr) {
            *why = "no picture";
        }
        return false;
    }
    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            reinterpret_cast<const std::uint8_t*>(pixels) + static_cast<size_t>(y) * pitchBytes);
        std::uint8_t* dst = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and the top byte is
            // dropped: 0xFF112233 becomes the bytes 0x11, 0x22, 0x33.
            dst[3 * x] = static_cast<std::uint8_t>(row[x] >> 16);
            dst[3 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
            dst[3 * x + 2] = static_cast<std::uint8_t>(row[x]);
        }
    }
    // The system's reason for a file that cannot be made or written (no space left, no such
    // folder); a partly written file is removed.
    std::string reason;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        reason = std::strerror(errno);
    } else {
        bool ok = EncodeRgbPng(file, rgb.data(), width, height, &reason);
        // stdio buffers its output, so a full disk may show only when the buffer is flushed. If
        // encoding has failed too, the system's reason replaces libpng's message.
        if (std::fflush(file) != 0 || std::ferror(file) != 0) {
            reason = std::strerror(errno);
            ok = false;
        }
        // fclose comes first in the condition so that the file is closed in every case; testing
        // `ok` after it keeps an earlier reason from being overwritten.
        if (std::fclose(file) != 0 && ok) {
            reason = std::strerror(errno);
            ok = false;
        }
        if (ok) {
            return true;
        }
        std::remove(path.c_str());
    }
    if (why != nullptr) {
        *why = reason.empty() ? "cannot be written" : reason;
    }
    return false;
}

// Lost frames are lost test evidence: the first is said with its reason, every one counts
// toward the run's exit code.
std::atomic<bool> s_DumpsLost{false};

void LoseDump(const std::string& path, const std::string& why) {
    // exchange returns the old value, so of several threads losing dumps at once just one sees
    // false and prints. SetFrameDump and ResetWindowSystem clear the flag, after which the next
    // loss is named again.
    if (!s_DumpsLost.exchange(true)) {
        std::cerr << "MIRABU_DUMP: " << path << " cannot be written: " << why
                  << " (later frames that fail are not named; the run ends with exit code "
                  << mirabu::kExitFramesLost << ")\n";
    }
}

} // namespace

namespace mirabu {

bool IsHeadless() {
    return Backend().Headless();
}

namespace {
// While this is null, PresentPixels copies all rows itself on the calling thread.
std::atomic<FrameRowSplitter> s_RowSplitter{nullptr};

// The pitch counts bytes, so the step is made on a byte pointer: with a pitch of 2624, row 2
// starts 5248 bytes in, whatever the width.
const std::uint32_t* FrameRow(const std::uint32_t* pixels, int pitchBytes, long y) {
    return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                  static_cast<size_t>(y) * pitchBytes);
}

// The window's last frame as plain XRGB rows (alpha cleared); false when it has none.
bool LastFrameOf(const SWindow& w, std::vector<std::uint32_t>* pixels) {
    // A window holds its frame in one of two forms: `frame`, already packed and opaque, or
    // `keptFrame`, a shared plane with its own pitch. PresentPixels empties one when it fills the
    // other, and only the kept plane needs converting here.
    if (!w.keptFrame) {
        *pixels = w.frame;
        return !w.frame.empty();
    }
    pixels->resize(static_cast<size_t>(w.frameW) * w.frameH);
    for (long y = 0; y < w.frameH; ++y) {
        CopyFrameRowOpaque(pixels->data() + static_cast<size_t>(y) * w.frameW,
                           FrameRow(w.keptFrame.get(), w.keptPitch, y), w.frameW);
    }
    return true;
}
} // namespace

void SetFrameRowSplitter(FrameRowSplitter splitter) {
    // The release store pairs with the acquire load in PresentPixels, so whatever was set up
    // before this call is visible to the thread that uses the splitter.
    s_RowSplitter.store(splitter, std::memory_order_release);
}

namespace {

// PresentFrame and PresentKeptFrame: `kept` (may be null) holds `pixels`, kept by the window in
// place of a copy.
bool PresentPixels(HWND hwnd, const std::uint32_t* pixels,
                   std::shared_ptr<const std::uint32_t> kept, int width, int height, int pitchBytes,
                   bool vsync) {
    // Bad sizes are refused before the window is looked up and leave the last error alone. With
    // both sides at most 16384, width * 4 is at most 65536 and cannot overflow.
    if (!pixels || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        pitchBytes < width * 4) {
        return false;
    }
    IBackend& b = Backend();
    bool show = false;
    bool postLimit = false;
    // Paths are gathered under the lock, while the counter and names are stable, and the files are
    // written after it is released.
    std::vector<std::string> dumpPaths;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w || !w->surface) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (kept) {
            // The plane replaced is let go after the lock, with `kept`.
            w->frame.clear();
            std::swap(w->keptFrame, kept);
            w->keptPitch = pitchBytes;
        } else {
            w->keptFrame.reset();
            w->frame.resize(static_cast<size_t>(width) * height);
            std::uint32_t* frame = w->frame.data();
            // Copies the rows from y0 up to but not including y1. Each row writes only its own
            // part of `frame`, so separate ranges may run at the same time.
            const auto copy = [&](long y0, long y1) {
                for (long y = y0; y < y1; ++y) {
                    CopyFrameRowOpaque(frame + static_cast<size_t>(y) * width,
                                       FrameRow(pixels, pitchBytes, y), width);
                }
            };
            if (const FrameRowSplitter split = s_RowSplitter.load(std::memory_order_acquire)) {
                // The splitter must cover all rows and return only when they are done: `copy`
                // refers to locals of this function, and the frame is taken as complete from here
                // on.
                split(0, height, width, copy);
            } else {
                copy(0, height);
            }
        }
        w->frameW = width;
        w->frameH = height;
        // A hidden or minimised window still keeps its frame, counts it and dumps it; only the
        // drawing is skipped.
        show = (w->style & WS_VISIBLE) && !w->iconic;
        if (hwnd == c.mainWindow) {
            ++c.frameCount;
            WatchdogFramePresented(NowMs());
            // The counter has already been raised, so a limit of 3 is met by the third frame. The
            // flag makes sure the message is posted once, though frames may go on arriving.
            if (c.frameLimit && c.frameCount >= c.frameLimit && !c.frameLimitReached) {
                c.frameLimitReached = true;
                postLimit = true;
            }
            // The interval must not be zero here. With dumpEvery at 5, frames 5, 10 and 15 are
            // written, the first as frame-000005.png.
            if (!c.dumpDir.empty() && c.frameCount % c.dumpEvery == 0) {
                char name[32];
                std::snprintf(name, sizeof name, "frame-%06u.png", c.frameCount);
                dumpPaths.push_back(c.dumpDir + "/" + name);
            }
            if (!c.dumpDir.empty()) {
                for (const std::string& named : c.namedDumps) {
                    dumpPaths.push_back(c.dumpDir + "/" + named);
                }
            }
            // Names apply to this frame alone. They are dropped even without a dump folder, so
            // they cannot attach to a later picture.
            c.namedDumps.clear();
        }
    }
    if (show) {
        b.Present(hwnd, pixels, width, height, pitchBytes, vsync);
    }
    for (const std::string& path : dumpPaths) {
        std::string why;
        if (!WritePngFile(path, pixels, width, height, pitchBytes, &why)) {
            LoseDump(path, why);
        }
    }
    // Posted after the dumps, so the files of the last frame are written, or counted as lost,
    // before the message is queued.
    if (postLimit) {
        PostInternal(hwnd, MSG_FRAME_LIMIT, 0, 0, 0);
    }
    return true;
}

} // namespace

bool PresentFrame(HWND hwnd, const std::uint32_t* pixels, int width, int height, int pitchBytes,
                  bool vsync) {
    return PresentPixels(hwnd, pixels, nullptr, width, height, pitchBytes, vsync);
}

bool PresentKeptFrame(HWND hwnd, std::shared_ptr<const std::uint32_t> frame, int width, int height,
                      int pitchBytes, bool vsync) {
    // The pointer is read before the call because the order in which arguments are evaluated is
    // not fixed, and `frame` may already have been moved from.
    const std::uint32_t* pixels = frame.get();
    return frame && PresentPixels(hwnd, pixels, std::move(frame), width, height, pitchBytes, vsync);
}

// Draws the stored picture again without counting a frame or writing dumps. A hidden or minimised
// window counts as success with nothing drawn.
bool RepresentLastFrame(HWND hwnd) {
    std::vector<std::uint32_t> frame;
    int w = 0, h = 0;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto win = Find(hwnd);
        if (!win || !win->surface) {
            return false;
        }
        if (!(win->style & WS_VISIBLE) || win->iconic) {
            return true;
        }
        // The pixels are copied out under the lock, so the backend works on a private copy after
        // it is released. An empty copy leads to the null picture below.
        if (!LastFrameOf(*win, &frame)) {
            frame.clear();
        }
        w = win->frameW;
        h = win->frameH;
    }
    if (frame.empty()) {
        Backend().Present(hwnd, nullptr, 0, 0, 0, false);
    } else {
        Backend().Present(hwnd, frame.data(), w, h, w * 4, false);
    }
    return true;
}

// The flag is recorded first, then the backend switches, and the last frame is drawn again at the
// end. The lock is not held during the window and backend calls.
bool SetWindowFullscreen(HWND hwnd, bool fullscreen) {
    RECT monitor{};
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(hwnd);
        if (!w || !w->surface) {
            return false;
        }
        w->fullscreen = fullscreen;
        c.recorded.push_back(std::string("SetWindowFullscreen ") + (fullscreen ? "1" : "0"));
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // If the monitor cannot be read, the backend gets the all-zero rectangle.
    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &mi)) {
        monitor = mi.rcMonitor;
    }
    Backend().SetFullscreen(hwnd, fullscreen, monitor);
    // On leaving full screen the window's own rectangle is applied again: 100, 50, 900, 650 gives
    // position 100, 50 and size 800 by 600. Order and activation stay unchanged.
    if (!fullscreen) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RepresentLastFrame(hwnd);
    return true;
}

bool IsWindowFullscreen(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    return w && w->fullscreen;
}

HWND GetMainWindow() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.mainWindow;
}

std::uint32_t GetPresentedFrameCount() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.frameCount;
}

bool FrameDumpsLost() {
    // The flag is atomic, so no lock is needed.
    return s_DumpsLost;
}

bool FrameLimitReached() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.frameLimitReached;
}

std::uint32_t GetFrameLimit() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.frameLimit;
}

// A run counts as steered when it has a frame limit or a loaded input script.
bool IsSteeredRun() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.frameLimit != 0 || c.script.loaded;
}

void SetFrameLimit(std::uint32_t frames) {
    Backend();
    SCore& c = Core();
    Lock lk(c.mx);
    c.frameLimit = frames;
    // Zero turns the limit off. A limit at or below the current count is marked as reached at
    // once, and PresentPixels then posts no message for it: with 10 frames shown, a limit of 5
    // does this.
    c.frameLimitReached = frames != 0 && c.frameCount >= frames;
}

bool GetLastFrame(HWND hwnd, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(hwnd);
    // On failure the outputs are left untouched. Each output pointer may be null when the caller
    // does not need that value.
    if (!w || (w->frame.empty() && !w->keptFrame)) {
        return false;
    }
    if (pixels) {
        LastFrameOf(*w, pixels);
    }
    if (width) {
        *width = w->frameW;
    }
    if (height) {
        *height = w->frameH;
    }
    return true;
}

bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height,
              int pitchBytes) {
    return WritePngFile(path, pixels, width, height, pitchBytes, nullptr);
}

void SetFrameDump(const std::string& dir, std::uint32_t every) {
    Backend();
    if (!dir.empty()) {
        std::error_code ec;
        // An error here is not reported at once: if the folder is missing, opening the first dump
        // fails and LoseDump prints the reason.
        std::filesystem::create_directories(dir, ec);
    }
    SCore& c = Core();
    Lock lk(c.mx);
    c.dumpDir = dir;
    // Zero becomes 1, every frame, because PresentPixels divides by this number.
    c.dumpEvery = every == 0 ? 1 : every;
    s_DumpsLost = false;
}

bool CaptureWindow(HWND hwnd, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    return Backend().Capture(hwnd, pixels, width, height);
}

bool CaptureWindowPng(HWND hwnd, const std::string& path) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (!Backend().Capture(hwnd, &px, &w, &h) || px.empty()) {
        return false;
    }
    return WritePng(path, px.data(), w, h, w * 4);
}

// Windows go first, while the tables they are recorded in still exist; then the separate modules
// are reset, and last the core's own state goes back to its starting values.
void ResetWindowSystem() {
    IBackend& b = Backend();
    std::vector<HWND> tops;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        for (auto& [h, w] : c.windows) {
            // Handles are collected first and destroyed after the lock, so the map is not changed
            // while it is walked. Only the calling thread's top-level windows take this path, as
            // Win32 lets a thread destroy just its own windows.
            if (IsTopLevel(*w) && w->threadId == ThreadId()) {
                tops.push_back(h);
            }
        }
    }
    for (HWND h : tops) {
        DestroyWindow(h);
    }
    std::vector<HWND> rest;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        for (auto& [h, w] : c.windows) {
            // Windows that still have a surface after that lose it here, before clearing the map
            // drops their records.
            if (w->surface) {
                rest.push_back(h);
            }
        }
    }
    for (HWND h : rest) {
        b.DestroySurface(h);
    }
    ResetCursors();
    ResetClipboard();
    // This drops the waiting pad events but leaves the handler set, so a pad layer that is already
    // running stays connected.
    ResetPadScript();
    {
        SCore& c = Core();
        Lock lk(c.mx);
        ResetWatchdog();
    }
    SCore& c = Core();
    Lock lk(c.mx);
    c.windows.clear();
    c.zorder.clear();
    c.classes.clear();
    c.queues.clear();
    c.timers.clear();
    c.accels.clear();
    c.menus.clear();
    c.mainWindow = nullptr;
    c.guiThread = 0;
    c.active = c.lastActive = c.focus = c.capture = nullptr;
    c.appForeground = false;
    std::memset(c.asyncKeys, 0, sizeof c.asyncKeys);
    std::memset(c.syncKeys, 0, sizeof c.syncKeys);
    c.cursorPos = {0, 0};
    c.cursorTop = nullptr;
    c.clip.reset();
    c.headlessDisplays = {{{0, 0, 1280, 800}, {0, 0, 1280, 760}, 32}};
    c.caretWindow = nullptr;
    c.caretPos = {0, 0};
    c.caretSize = {0, 0};
    c.executionState = ES_CONTINUOUS;
    // Counting restarts, so the next frame of a main window is number 1 again, for the limit as
    // well as for dump names.
    c.frameCount = 0;
    c.frameLimit = 0;
    c.frameLimitReached = false;
    c.dumpDir.clear();
    c.dumpEvery = 1;
    s_DumpsLost = false;
    c.namedDumps.clear();
    c.script = {};
    c.recorded.clear();
    if (b.Headless()) {
        b.SetClipboard(u"");
    }
}

} // namespace mirabu
