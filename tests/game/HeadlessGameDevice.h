// The program's device (g_Graphics) on a headless window while it lives, with the game's two
// shared bloom work textures, as the game makes them with its device.
#pragma once

#include <gtest/gtest.h>

#include "common/directgraphics/DirectGraphics.h"
#include "game/GameUtil.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"

namespace gametest {

class CHeadlessDevice {
public:
    CHeadlessDevice() {
        m_Window = gfxtest::CreateTestWindow();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = gfxtest::BootParams(m_Window);
        EXPECT_EQ(g_Graphics.CreateDevice(m_D3D, 0, D3DDEVTYPE_HAL, m_Window, 0x24, &params,
                                          D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                          D3DMULTISAMPLE_NONE),
                  S_OK);
        EXPECT_EQ(g_BloomTexture1.CreateTexture(), S_OK);
        EXPECT_EQ(g_BloomTexture2.CreateTexture(), S_OK);
    }
    ~CHeadlessDevice() {
        g_BloomTexture1.ReleaseTexture();
        g_BloomTexture2.ReleaseTexture();
        g_Graphics.ReleaseDevice();
        if (m_D3D != nullptr) {
            m_D3D->Release();
        }
        DestroyWindow(m_Window);
    }
    CHeadlessDevice(const CHeadlessDevice&) = delete;
    CHeadlessDevice& operator=(const CHeadlessDevice&) = delete;

private:
    HWND m_Window = nullptr;
    IDirect3D9* m_D3D = nullptr;
};

} // namespace gametest
