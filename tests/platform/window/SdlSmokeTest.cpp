// The real backend opens a window on the display, shows a frame and closes; scripted mouse moves
// on it reach the cursor the program reads. Each runs in a child process of its own (the backend
// is chosen once per process; the other tests are headless).
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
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
