// The real backend opens a window on the display, shows a frame and closes. It runs in a child
// process of its own (the backend is chosen once per process; the other tests are headless).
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

// Exit codes tell the parent which step failed.
int RunSmoke() {
    if (mirabu::IsHeadless()) {
        return 2;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SmokeProc;
    wc.lpszClassName = u"MirabuSmoke";
    if (!RegisterClassExW(&wc)) {
        return 3;
    }
    RECT r{0, 0, 800, 600};
    AdjustWindowRectEx(&r, 0x02CB0000, FALSE, 0);
    HWND h = CreateWindowExW(0, u"MirabuSmoke", u"Smoke", 0x02CB0000, 40, 40, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (!h) {
        return 4;
    }
    ShowWindow(h, SW_SHOW);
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

} // namespace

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
