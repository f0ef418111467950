// Shared fixture of the window tests: a headless window system, a main window whose procedure
// logs every message, and a message pump in the program's own style.
#pragma once

#include "platform/base/LastError.h"
#include "platform/base/Sync.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace wtest {

struct SLogged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

class CLog {
public:
    void Add(const SLogged& m) {
        std::lock_guard<std::mutex> lk(m_mx);
        m_items.push_back(m);
    }
    std::vector<SLogged> Take() {
        std::lock_guard<std::mutex> lk(m_mx);
        std::vector<SLogged> out;
        out.swap(m_items);
        return out;
    }
    // Only the messages of interest, in order.
    std::vector<SLogged> Take(std::initializer_list<UINT> kinds) {
        std::vector<SLogged> out;
        for (auto& m : Take()) {
            for (UINT k : kinds) {
                if (m.msg == k) {
                    out.push_back(m);
                }
            }
        }
        return out;
    }

private:
    std::mutex m_mx;
    std::vector<SLogged> m_items;
};

inline CLog& Log() {
    static CLog log;
    return log;
}

// Per-test override of a message's handling; return true when handled (result in *result).
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>& Handler() {
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> h;
    return h;
}

inline LRESULT LoggingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Log().Add({hwnd, msg, wp, lp, GetCurrentThreadId()});
    LRESULT r = 0;
    if (Handler() && Handler()(hwnd, msg, wp, lp, &r)) {
        return r;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The program's loop without frames: take everything that waits, translate, dispatch.
inline int PumpAll(HACCEL accel = nullptr, HWND accelWindow = nullptr) {
    MSG m{};
    int n = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            break;
        }
        ++n;
        if (accel && TranslateAcceleratorW(accelWindow, accel, &m)) {
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return n;
}

constexpr DWORD kWindowStyle = 0x02CB0000; // caption, system menu, minimise and maximise boxes

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        mirabu::ResetWindowSystem();
        Handler() = nullptr;
        Log().Take();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = LoggingProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = u"Quon|MirabuTest";
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    void TearDown() override {
        Handler() = nullptr;
        mirabu::ResetWindowSystem();
    }

    // An 800x600 client at (100, 50), shown and focused as the boot does it.
    HWND CreateMain(DWORD style = kWindowStyle) {
        RECT r{0, 0, 800, 600};
        AdjustWindowRectEx(&r, style, FALSE, 0);
        HWND h = CreateWindowExW(0, u"Quon|MirabuTest", u"Test", style, 100, 50, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(h, nullptr);
        ShowWindow(h, SW_SHOW);
        UpdateWindow(h);
        SetFocus(h);
        PumpAll();
        Log().Take();
        return h;
    }

    void Present(HWND h, std::uint32_t colour = 0x00336699) {
        std::vector<std::uint32_t> px(800 * 600, colour);
        ASSERT_TRUE(mirabu::PresentFrame(h, px.data(), 800, 600, 800 * 4, false));
    }

    void RunScript(const char* text) {
        std::string error;
        ASSERT_TRUE(mirabu::LoadInputScript(text, &error)) << error;
    }
};

} // namespace wtest
