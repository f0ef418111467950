// The device object of a benchmark: a CGraphics on the software device of a headless 800x600
// window, created with the parameters the boot passes (filterIndex: the texture filter setting,
// 0 point, 1 bilinear). The destructor releases the device (and the textures still registered
// with it), then the window.
#pragma once

#include <cstdlib>

#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "platform/window/WinUser.h"

class CBenchDevice {
public:
    CBenchDevice(CGraphics* graphics, const WCHAR* className, DWORD filterIndex = 0)
        : m_graphics(graphics) {
        setenv("MIRABU_HEADLESS", "1", 1);
        g_MainThreadId = GetCurrentThreadId();
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WindowProc;
        wc.lpszClassName = className;
        RegisterClassExW(&wc);
        m_window = CreateWindowExW(0, className, u"bench", 0x02CB0000, 0, 0, 800, 600, nullptr,
                                   nullptr, nullptr, nullptr);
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
        ok = m_d3d != nullptr && SUCCEEDED(graphics->CreateDevice(
                                     m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x24, &p, D3DFMT_X8R8G8B8,
                                     D3DFMT_A8R8G8B8, filterIndex, 0, D3DMULTISAMPLE_NONE));
    }
    ~CBenchDevice() {
        m_graphics->ReleaseDevice();
        if (m_d3d != nullptr) {
            m_d3d->Release();
        }
        DestroyWindow(m_window);
    }
    CBenchDevice(const CBenchDevice&) = delete;
    CBenchDevice& operator=(const CBenchDevice&) = delete;

    bool ok = false;

private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    CGraphics* m_graphics;
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
};
