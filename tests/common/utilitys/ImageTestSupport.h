// The image-loading tests: a temporary data folder and the program's device object (g_Graphics)
// on a headless window, which the loaders create their textures and surfaces with.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/directgraphics/DirectGraphics.h"
#include "platform/base/File.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tools/imgsynth/ImgSynth.h"

// Derived fixtures call this SetUp before their own steps and this TearDown after them, because
// the data folder and device must exist for as long as their own state uses them.
class CImageDeviceTest : public CDataFolderTest {
protected:
    void SetUp() override {
        // The last argument 0 keeps a value already present in the environment. It is set before
        // the test window is created.
        setenv("MIRABU_HEADLESS", "1", 0);
        CDataFolderTest::SetUp();
        mirabu::ClearD3DFaults();
        m_Window = gfxtest::CreateTestWindow();
        ASSERT_NE(m_Window, nullptr);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_D3D, nullptr);
        D3DPRESENT_PARAMETERS params = gfxtest::BootParams(m_Window);
        ASSERT_EQ(g_Graphics.CreateDevice(m_D3D, 0, D3DDEVTYPE_HAL, m_Window, 0x24, &params,
                                          D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                          D3DMULTISAMPLE_NONE),
                  S_OK);
    }
    void TearDown() override {
        for (HANDLE h : m_Handles) {
            CloseHandle(h);
        }
        // Released in the reverse order of creation: device, Direct3D object, window. The null
        // check covers a SetUp that stopped before m_D3D was made.
        g_Graphics.ReleaseDevice();
        if (m_D3D != nullptr) {
            m_D3D->Release();
        }
        DestroyWindow(m_Window);
        mirabu::ClearD3DFaults();
        CDataFolderTest::TearDown();
    }

    // The file under the data folder, opened for reading and positioned at `offset`.
    HANDLE OpenAt(const std::string& relative, LONG offset = 0) {
        const HANDLE h = CreateFileW(PathOf(relative).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        SetFilePointer(h, offset, nullptr, FILE_BEGIN);
        m_Handles.push_back(h);
        return h;
    }

    static std::string Png(DWORD w, DWORD h, int type = 6) {
        imgsynth::SPngSpec spec;
        spec.width = w;
        spec.height = h;
        spec.colourType = type;
        return imgsynth::MakePng(spec);
    }

    // A8R8G8B8 (or X8R8G8B8) pixel of level 0.
    static DWORD TexturePixel(CSTexture* texture, DWORD x, DWORD y) {
        void* bits = nullptr;
        INT32 pitch = 0;
        // A failed lock returns a marker value, so the caller's comparison fails instead of
        // reading through a null pointer.
        if (FAILED(texture->LockRect(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) {
            return 0xDEADBEEF;
        }
        DWORD v = 0;
        // Rows are pitch bytes apart, not width * 4: with a pitch of 2048, pixel (3, 2) is at byte
        // 2 * 2048 + 3 * 4 = 4108.
        std::memcpy(&v, static_cast<BYTE*>(bits) + y * pitch + x * 4, 4);
        texture->UnlockRect(0);
        return v;
    }

    // Packs a colour in the layout TexturePixel returns, so the two can be compared directly.
    static DWORD Argb(const imgsynth::SRgba& c) {
        return (DWORD(c.a) << 24) | (DWORD(c.r) << 16) | (DWORD(c.g) << 8) | c.b;
    }

    HWND m_Window = nullptr;
    IDirect3D9* m_D3D = nullptr;
    std::vector<HANDLE> m_Handles;
};
