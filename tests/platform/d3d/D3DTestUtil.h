// Helpers of the software Direct3D tests.
#pragma once

#include "platform/d3d/D3D9.h"
#include "platform/d3d/SoftD3D.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace mirabu::test {

template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }
    void Reset() {
        if (p != nullptr) {
            p->Release();
            p = nullptr;
        }
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

inline D3DPRESENT_PARAMETERS WindowedParams(UINT w = 800, UINT h = 600, bool autoDepth = true) {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = autoDepth ? TRUE : FALSE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// A Direct3D object and a windowed device with a back buffer of the given size.
struct DeviceFixture {
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> dev;
    D3DPRESENT_PARAMETERS params = {};

    explicit DeviceFixture(UINT w = 800, UINT h = 600, bool autoDepth = true,
                           DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED) {
        ClearD3DFaults();
        d3d.p = Direct3DCreate9(D3D_SDK_VERSION);
        params = WindowedParams(w, h, autoDepth);
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &params, &dev), D3D_OK);
    }
    ~DeviceFixture() { ClearD3DFaults(); }

    // Draws go from here on to an A8R8G8B8 render-target texture of the back buffer's size,
    // made into `texture`, where `inTexture`; else to the back buffer. `target`: the surface
    // drawn to.
    void SetTarget(bool inTexture, ComPtr<IDirect3DTexture9>& texture,
                   ComPtr<IDirect3DSurface9>& target) {
        if (!inTexture) {
            EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target), D3D_OK);
            return;
        }
        EXPECT_EQ(dev->CreateTexture(params.BackBufferWidth, params.BackBufferHeight, 1,
                                     D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     &texture, nullptr),
                  D3D_OK);
        EXPECT_EQ(texture->GetSurfaceLevel(0, &target), D3D_OK);
        EXPECT_EQ(dev->SetRenderTarget(0, target.get()), D3D_OK);
    }

    std::vector<uint32_t> BackBufferPixels() {
        ComPtr<IDirect3DSurface9> bb;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        std::vector<uint32_t> px;
        EXPECT_TRUE(ReadSurfaceArgb(bb.get(), &px));
        return px;
    }
};

// The target's bytes as they are (the X8R8G8B8 back buffer's unused byte included; a render
// target texture is read through the device, its A8R8G8B8 pixels as they are).
inline std::vector<uint32_t> RawPixels(IDirect3DSurface9* s, UINT w, UINT h, bool locked) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    if (!locked) {
        EXPECT_TRUE(ReadSurfaceArgb(s, &px));
        return px;
    }
    D3DLOCKED_RECT lr;
    EXPECT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < h; ++y) {
        std::memcpy(px.data() + static_cast<size_t>(y) * w,
                    static_cast<const BYTE*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch,
                    static_cast<size_t>(w) * 4);
    }
    s->UnlockRect();
    return px;
}

} // namespace mirabu::test
