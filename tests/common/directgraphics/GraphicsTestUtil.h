// Shared fixture of the graphics tests: a headless window, the software Direct3D object and a
// device object of its own, created with the parameters the boot passes.
#pragma once

#include "common/directgraphics/DirectGraphics.h"
#include "lib/app/Logger.h"
#include "platform/d3d/SoftD3D.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "tests/support/StrictRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gfxtest {

// Collects every log line while it lives (what it collects is the test's to check); the hook
// before it comes back afterwards, so a test's run checks keep watching.
class LogLines {
public:
    // The previous hook is read in the initialiser, before SetLogHook replaces it; read any later
    // it would be this class's own Hook. The line store is shared by all instances, so starting a
    // second collector empties what the first has gathered.
    LogLines() : m_previous(GetLogHook()) {
        testsupport::CExpectedErrors::MarkUsed();
        Lines().clear();
        SetLogHook(&Hook);
    }
    ~LogLines() { SetLogHook(m_previous); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Counts lines, not occurrences: a line holding the text twice adds 1. The match is
    // case-sensitive, so Errors() passes over a line that says "Error".
    size_t Count(const std::u16string& text) const {
        size_t n = 0;
        for (const auto& line : Lines()) {
            n += line.find(text) != std::u16string::npos ? 1 : 0;
        }
        return n;
    }
    size_t Errors() const { return Count(u"error"); }
    void Clear() { Lines().clear(); }
    // Hook is a static function and gets no instance pointer, so the collected lines have to live
    // in static storage that it can reach.
    static std::vector<std::u16string>& Lines() {
        static std::vector<std::u16string> lines;
        return lines;
    }

private:
    static std::int32_t Hook(DWORD, const WCHAR* text, DWORD) {
        Lines().emplace_back(text);
        return 0;
    }
    LogHookProc m_previous;
};

inline LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline HWND CreateTestWindow() {
    // A window class name can be registered once per process, so the flag keeps later tests from
    // registering it again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TestWindowProc;
        wc.lpszClassName = u"GraphicsTest";
        RegisterClassExW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, u"GraphicsTest", u"graphics", 0x02CB0000, 0, 0, 800, 600, nullptr,
                           nullptr, nullptr, nullptr);
}

// The present parameters the boot passes for window mode.
inline D3DPRESENT_PARAMETERS BootParams(HWND window, bool vsync = false) {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = 800;
    p.BackBufferHeight = 600;
    // D3DFMT_UNKNOWN asks for the current display format, which Direct3D 9 accepts in window mode
    // only.
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    // Direct3D 9 lets a back buffer be locked only when this flag was given at creation.
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.PresentationInterval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// The frame the program's device drew last, as 0x00RRGGBB pixels.
inline std::vector<std::uint32_t> BackBufferRgb() {
    std::vector<std::uint32_t> px;
    IDirect3DSurface9* back = nullptr;
    // With no device, or when the call fails, the result is an empty vector, so check the size
    // before indexing it.
    if (g_Graphics.GetDevice() != nullptr &&
        SUCCEEDED(g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        mirabu::ReadSurfaceArgb(back, &px);
        back->Release();
    }
    for (auto& p : px) {
        p &= 0xFFFFFF;
    }
    return px;
}

class GraphicsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mirabu::ClearD3DFaults();
        window = CreateTestWindow();
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        const DWORD windowStyles[2] = {0x02CB0000, 0};
        const DWORD fullStyles[2] = {0x82000000, WS_EX_TOPMOST};
        gfx.SetWindowStyles(0, windowStyles);
        gfx.SetWindowStyles(1, fullStyles);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, so d3d may still be null below.
        // The device goes first because it was made from d3d and draws on the window.
        gfx.ReleaseDevice();
        if (d3d != nullptr) {
            d3d->Release();
        }
        DestroyWindow(window);
        mirabu::ClearD3DFaults();
        mirabu::ResetSoftAdapters();
    }

    HRESULT Create(DWORD behaviour = 0x24, D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_NONE,
                   BYTE mipmaps = 0, DWORD filter = 0) {
        // Rebuilt at each call, so changes a test made to params do not carry over into a second
        // Create. The multisample type travels as its own argument; BootParams leaves that member
        // at zero.
        params = BootParams(window);
        return gfx.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, behaviour, &params, D3DFMT_X8R8G8B8,
                                D3DFMT_A8R8G8B8, filter, mipmaps, multisample);
    }

    // ARGB of level 0 of a texture, whatever its pool.
    static std::vector<uint32_t> Pixels(IDirect3DTexture9* texture) {
        std::vector<uint32_t> px;
        IDirect3DSurface9* level = nullptr;
        // A null texture or a failing level gives an empty vector. GetSurfaceLevel hands out a
        // reference, which is given back below.
        if (texture == nullptr || FAILED(texture->GetSurfaceLevel(0, &level))) {
            return px;
        }
        mirabu::ReadSurfaceArgb(level, &px);
        level->Release();
        return px;
    }
    // Reads the fixture's own device, not g_Graphics, and keeps the alpha byte that BackBufferRgb
    // masks off. It needs a successful Create first, since the device pointer is dereferenced
    // directly.
    std::vector<uint32_t> BackBuffer() {
        std::vector<uint32_t> px;
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(gfx.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            mirabu::ReadSurfaceArgb(back, &px);
            back->Release();
        }
        return px;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    CGraphics gfx;
    D3DPRESENT_PARAMETERS params = {};
};

} // namespace gfxtest
