// The device the screen benchmarks draw on (the program's device object on a headless window,
// the screen texture and the capture manager), a task holding a transition work, and the
// baseline: one full-screen opaque textured quad. The counter "vs_quad" is a case's time over
// the quad's (register BM_FullScreenQuad first).
#pragma once

#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/transition/Transition.h"
#include "common/main.h"
#include "platform/window/WinUser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

LRESULT BenchWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The program's device object on a headless window, the screen texture and the capture manager.
class CDevice {
public:
    CDevice() {
        setenv("MIRABU_HEADLESS", "1", 1);
        g_MainThreadId = GetCurrentThreadId();
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &BenchWindowProc;
        wc.lpszClassName = u"TransitionBench";
        RegisterClassExW(&wc);
        m_window = CreateWindowExW(0, u"TransitionBench", u"bench", 0x02CB0000, 0, 0, 800, 600,
                                   nullptr, nullptr, nullptr, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 800;
        p.BackBufferHeight = 600;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = m_window;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ok = SUCCEEDED(g_Graphics.CreateDevice(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x24, &p,
                                               D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                               D3DMULTISAMPLE_NONE)) &&
             SUCCEEDED(g_Graphics.CreateVTexture(&g_ScreenTexture, 1024, 1, -1, true, u"")) &&
             SUCCEEDED(InitTransManager()) &&
             SUCCEEDED(g_Graphics.CreateVTexture(&old, 1024, 1, -1, true, u""));
    }
    ~CDevice() {
        ReleaseTransManager();
        g_Graphics.ReleaseDevice(); // the textures go with it
        g_ScreenTexture = nullptr;
        if (m_d3d != nullptr) {
            m_d3d->Release();
        }
        DestroyWindow(m_window);
    }

    bool ok = false;
    CVTexture* old = nullptr; // the old screen's picture

private:
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
};

CDevice& Device() {
    static CDevice device;
    return device;
}

double g_QuadNs = 0;

template <typename F> void Run(benchmark::State& state, bool quad, F&& body) {
    if (!Device().ok) {
        state.SkipWithError("no device");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ns =
        state.iterations() != 0 ? seconds * 1e9 / static_cast<double>(state.iterations()) : 0;
    if (quad) {
        g_QuadNs = ns;
    } else if (g_QuadNs > 0) {
        state.counters["vs_quad"] = ns / g_QuadNs;
    }
}

// A task that holds a transition work whose old screen is the bench's picture.
template <typename Work> class CTransitionTask {
public:
    CTransitionTask() {
        auto* work = new Work();
        work->m_pManager = &g_TransManager;
        work->m_pCapturedTexture = Device().old;
        m_task.SetWork(work);
        this->work = work;
    }
    ~CTransitionTask() {
        work->m_pCapturedTexture = nullptr; // the device's, not the work's
        delete work;
        m_task.SetWork(nullptr);
    }
    CTaskInfo* Task() { return &m_task; }

    Work* work = nullptr;

private:
    CTaskInfo m_task;
};

void BM_FullScreenQuad(benchmark::State& state) {
    Run(state, true, [] {
        g_Graphics.BeginScene();
        g_Graphics.RestoreDefaultStates();
        DrawScreenPicture(Device().old, 255, BLEND_NORMAL);
        g_Graphics.EndScene();
    });
}

} // namespace
