// The real backend opens a window on the display, shows a frame and closes; scripted mouse moves
// on it reach the cursor the program reads. Each runs in a child process of its own (the backend
// is chosen once per process; the other tests are headless).
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

LRESULT SmokeProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(h, m, wp, lp);
}

void PumpFor(int rounds) {
    MSG m{};
    for (int i = 0; i < rounds; ++i) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

// A shown window with an 800x600 client area at (40, 40) on the display; 0 with the exit code to
// give when it does not open.
HWND OpenWindow(int* failure) {
    if (mirabu::IsHeadless()) {
        *failure = 2;
        return nullptr;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SmokeProc;
    wc.lpszClassName = u"MirabuSmoke";
    if (!RegisterClassExW(&wc)) {
        *failure = 3;
        return nullptr;
    }
    RECT r{0, 0, 800, 600};
    AdjustWindowRectEx(&r, 0x02CB0000, FALSE, 0);
    HWND h = CreateWindowExW(0, u"MirabuSmoke", u"Smoke", 0x02CB0000, 40, 40, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (!h) {
        *failure = 4;
        return nullptr;
    }
    ShowWindow(h, SW_SHOW);
    return h;
}

// Exit codes tell the parent which step failed.
int RunSmoke() {
    int failure = 0;
    HWND h = OpenWindow(&failure);
    if (!h) {
        return failure;
    }
    // A blue frame with a red square in its middle.
    std::vector<std::uint32_t> px(800 * 600, 0x00204080);
    for (int y = 250; y < 350; ++y) {
        for (int x = 350; x < 450; ++x) {
            px[y * 800 + x] = 0x00FF0000;
        }
    }
    for (int i = 0; i < 5; ++i) {
        if (!mirabu::PresentFrame(h, px.data(), 800, 600, 800 * 4, false)) {
            return 5;
        }
        PumpFor(2);
    }
    std::vector<std::uint32_t> shot;
    int w = 0, hgt = 0;
    if (!mirabu::CaptureWindow(h, &shot, &w, &hgt) || w <= 0 || hgt <= 0) {
        return 6;
    }
    if (shot[static_cast<size_t>(hgt / 2) * w + w / 2] != 0x00FF0000u ||
        shot[static_cast<size_t>(5) * w + 5] != 0x00204080u) {
        return 7;
    }
    if (!mirabu::CaptureWindowPng(h, "sdl-window.png")) {
        return 8;
    }
    if (!DestroyWindow(h) || IsWindow(h)) {
        return 9;
    }
    PumpFor(2);
    return 0;
}

// Scripted moves on a real window land on the frame pixel they name, as headless, wherever the
// display's own pointer was; the exit code names the first point that did not.
int RunScriptedMouse() {
    int failure = 0;
    HWND h = OpenWindow(&failure);
    if (!h) {
        return failure;
    }
    std::vector<std::uint32_t> px(800 * 600, 0x00204080);
    mirabu::PresentFrame(h, px.data(), 800, 600, 800 * 4, false);
    PumpFor(2);
    const POINT points[] = {{400, 261}, {17, 590}, {799, 0}, {400, 300}};
    for (int i = 0; i < 4; ++i) {
        mirabu::SInputEvent move;
        move.kind = mirabu::EInputKind::MouseMove;
        move.x = points[i].x;
        move.y = points[i].y;
        mirabu::InjectInput(move);
        PumpFor(2);
        POINT cursor{};
        if (!GetCursorPos(&cursor) || !ScreenToClient(h, &cursor) || cursor.x != points[i].x ||
            cursor.y != points[i].y) {
            std::fprintf(stderr, "moved to %ld,%ld, the cursor is at %ld,%ld\n",
                         static_cast<long>(points[i].x), static_cast<long>(points[i].y),
                         static_cast<long>(cursor.x), static_cast<long>(cursor.y));
            return 10 + i;
        }
    }
    DestroyWindow(h);
    PumpFor(2);
    return 0;
}

} // namespace

TEST(SdlWindow, ScriptedMouseMovesLandOnTheFramePixelTheyName) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no display";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("MIRABU_WINDOW_SDL_CHILD", "1", 1);
    EXPECT_EXIT(_exit(RunScriptedMouse()), ::testing::ExitedWithCode(0), "");
    unsetenv("MIRABU_WINDOW_SDL_CHILD");
}

TEST(SdlWindow, OpensPresentsAndClosesOnTheDisplay) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no display";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("MIRABU_WINDOW_SDL_CHILD", "1", 1);
    // _exit: the child leaves without running the leak check over the display libraries.
    EXPECT_EXIT(_exit(RunSmoke()), ::testing::ExitedWithCode(0), "");
    unsetenv("MIRABU_WINDOW_SDL_CHILD");
    FILE* f = std::fopen("sdl-window.png", "rb");
    EXPECT_NE(f, nullptr) << "the capture was not written";
    if (f) {
        std::fclose(f);
    }
}

namespace {

// Exit 0 when the backend chosen is the one the case expects.
int RunChooseBackend(bool expectHeadless) {
    return mirabu::IsHeadless() == expectHeadless ? 0 : 1;
}

// Sets an environment variable for the life of the object (a null value removes it).
class CEnvOverride {
public:
    CEnvOverride(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~CEnvOverride() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

// With no display SDL still opens a driver that shows nothing; the run must not wait invisibly
// for input, so the headless backends take over and say so. A run that asks SDL for that driver
// itself keeps it.
TEST(SdlWindow, WithoutADisplayTheHeadlessBackendsAreTaken) {
    struct SCase {
        const char* videoDriver;
        bool headless;
        const char* stderrPattern;
    } cases[] = {
        {nullptr, true,
         "No display is available \\(video driver (offscreen|dummy)\\): running headless"},
        {"offscreen", false, ""},
        {"x11,offscreen", false, ""},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CEnvOverride child("MIRABU_WINDOW_SDL_CHILD", "1");
    CEnvOverride display("DISPLAY", nullptr);
    CEnvOverride wayland("WAYLAND_DISPLAY", nullptr);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.videoDriver ? c.videoDriver : "(none asked)");
        CEnvOverride driver("SDL_VIDEODRIVER", c.videoDriver);
        EXPECT_EXIT(_exit(RunChooseBackend(c.headless)), ::testing::ExitedWithCode(0),
                    c.stderrPattern);
    }
}

namespace xrequests {
bool SendEventToAWindowThatIsGone();
}

namespace {

int RunFailedRequest() {
    int failure = 0;
    HWND h = OpenWindow(&failure);
    if (!h) {
        return failure;
    }
    if (!xrequests::SendEventToAWindowThatIsGone()) {
        return 20;
    }
    // Still here: the window still takes a frame.
    std::vector<std::uint32_t> px(800 * 600, 0x00204080);
    if (!mirabu::PresentFrame(h, px.data(), 800, 600, 800 * 4, false)) {
        return 21;
    }
    DestroyWindow(h);
    PumpFor(2);
    return 0;
}

} // namespace

// Xlib's own handler ends the program on any failed request; one that came too late for a window
// just destroyed must not end the game.
TEST(DesktopBackend, AFailedXRequestIsReportedAndTheProgramGoesOn) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no display";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("MIRABU_WINDOW_SDL_CHILD", "1", 1);
    EXPECT_EXIT(_exit(RunFailedRequest()), ::testing::ExitedWithCode(0),
                "X request failed and was left: BadWindow");
    unsetenv("MIRABU_WINDOW_SDL_CHILD");
}

namespace {

// Opens the window, then asks the process to end as a terminal or the session would; returning
// means the signal was swallowed.
int RunEndSignal(int signal) {
    int failure = 0;
    HWND h = OpenWindow(&failure);
    if (!h) {
        return failure;
    }
    PumpFor(2);
    raise(signal);
    PumpFor(2);
    return 30;
}

} // namespace

// Ctrl+C in the terminal and the session's SIGTERM end the program, as they end any other.
TEST(SdlWindow, TheEndSignalsEndTheProgram) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no display";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CEnvOverride child("MIRABU_WINDOW_SDL_CHILD", "1");
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(_exit(RunEndSignal(signal)), ::testing::KilledBySignal(signal), "");
    }
}
