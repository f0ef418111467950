// The window keeps the presented back buffer's plane itself (the draws still kept drawn first),
// and the device draws on in another plane that gets the frame's pixels back only where they are
// used. Frame by frame, what the windows show and what the back buffer holds are those of a
// device whose frames are never handed over (it presents to no window), whatever the frame does
// first, for any number of drawing threads.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/RasterThreads.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

#include <cstring>
#include <string>
#include <vector>

namespace presentlent {

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::NoiseTexture;
using raster::Quad;
using raster::SRandom;
using raster::SpriteStates;

constexpr UINT kW = 97, kH = 61;

// What a frame does before it is presented.
enum class EStep {
    kClearAndSprites, // a clear of the whole target, sprites over it
    kSpritesOver,     // sprites over the frame before (its pixels needed back)
    kCoverOverClear,  // a clear of the whole target under a picture covering every pixel
    kPartClear,       // a clear of a rectangle, sprites
    kNothing,         // presented again as it is
    kLockWrite,       // rows written through a lock of the back buffer
    kScreenCopy,      // part of the frame copied into a texture, drawn back over it
    kReadBack,        // the back buffer read, sprites
    kColorFillPart,   // a rectangle of the back buffer filled
    kClearOnly,       // a clear of the whole target, nothing drawn
    kLockedAcross,    // presented while locked, written through the lock after the present
    kOtherWindow,     // sprites, presented to the second window
};

std::vector<uint32_t> Rgb(std::vector<uint32_t> px) {
    for (uint32_t& p : px) {
        p &= 0x00FFFFFFu;
    }
    return px;
}

// A device and what it draws with; `window` null: it presents to no window.
struct SPlayer {
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> dev;
    ComPtr<IDirect3DTexture9> sprite, picture, work;
    ComPtr<IDirect3DSurface9> back, workSurface;

    explicit SPlayer(HWND window) {
        d3d.p = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = WindowedParams(kW, kH, false);
        params.hDeviceWindow = window;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                    &params, &dev),
                  D3D_OK);
        sprite.p = NoiseTexture(dev.get(), 16, 16, 7);
        picture.p = NoiseTexture(dev.get(), kW, kH, 8);
        EXPECT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &work, nullptr),
                  D3D_OK);
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(work->GetSurfaceLevel(0, &workSurface), D3D_OK);
        SpriteStates(dev.get());
        dev->SetFVF(kFvf);
    }

    void Sprites(uint32_t seed, IDirect3DTexture9* texture) {
        SRandom r{seed};
        dev->BeginScene();
        dev->SetTexture(0, texture);
        for (int i = 0; i < 12; ++i) {
            const auto q = Quad(r.Unit() * kW - 8, r.Unit() * kH - 8, 4 + r.Unit() * 30,
                                4 + r.Unit() * 30, 0, 0, 1, 1, r.Next() | 0x40000000u);
            EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof q[0]), D3D_OK);
        }
        dev->EndScene();
    }

    // Does what the step does before the present.
    void Draw(EStep step, uint32_t seed) {
        switch (step) {
            case EStep::kClearAndSprites:
                EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | seed, 1.0f, 0),
                          D3D_OK);
                Sprites(seed, sprite.get());
                break;
            case EStep::kSpritesOver:
                Sprites(seed, sprite.get());
                break;
            case EStep::kCoverOverClear: {
                EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80000000u | seed, 1.0f, 0),
                          D3D_OK);
                dev->BeginScene();
                dev->SetTexture(0, picture.get());
                const auto q =
                    Quad(0, 0, static_cast<float>(kW), static_cast<float>(kH), 0, 0, 1, 1);
                EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof q[0]),
                          D3D_OK);
                dev->EndScene();
                Sprites(seed, sprite.get());
                break;
            }
            case EStep::kPartClear: {
                const D3DRECT r = {5, 7, 60, 33};
                EXPECT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF203040u ^ seed, 1.0f, 0), D3D_OK);
                Sprites(seed, sprite.get());
                break;
            }
            case EStep::kNothing:
                break;
            case EStep::kLockWrite:
                EXPECT_EQ(back->LockRect(&lr, nullptr, 0), D3D_OK);
                for (UINT y = 10; y < 20; ++y) {
                    auto* row =
                        reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                    for (UINT x = 3; x < 50; ++x) {
                        row[x] = seed * 2654435761u + x * 977u + y;
                    }
                }
                back->UnlockRect();
                break;
            case EStep::kScreenCopy: {
                const RECT from = {11, 4, 75, 52}, to32 = {0, 0, 32, 32};
                EXPECT_EQ(
                    dev->StretchRect(back.get(), &from, workSurface.get(), &to32, D3DTEXF_POINT),
                    D3D_OK);
                Sprites(seed, work.get());
                break;
            }
            case EStep::kReadBack: {
                std::vector<uint32_t> px;
                EXPECT_TRUE(ReadSurfaceArgb(back.get(), &px));
                Sprites(seed, sprite.get());
                break;
            }
            case EStep::kColorFillPart: {
                const RECT r = {40, 20, 90, 58};
                EXPECT_EQ(dev->ColorFill(back.get(), &r, 0xFF00FF00u ^ seed), D3D_OK);
                break;
            }
            case EStep::kClearOnly:
                EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu ^ seed, 1.0f, 0),
                          D3D_OK);
                break;
            case EStep::kLockedAcross:
                Sprites(seed, sprite.get());
                EXPECT_EQ(back->LockRect(&lr, nullptr, 0), D3D_OK);
                break;
            case EStep::kOtherWindow:
                Sprites(seed, sprite.get());
                break;
        }
    }

    // Presents (to `other` for kOtherWindow, where the device presents to a window); the frame
    // presented, read from the back buffer where it presents to no window.
    std::vector<uint32_t> Present(EStep step, HWND other) {
        std::vector<uint32_t> shown;
        if (!presentsToWindow) {
            EXPECT_TRUE(ReadSurfaceArgb(back.get(), &shown));
        }
        HWND to = presentsToWindow && step == EStep::kOtherWindow ? other : nullptr;
        EXPECT_EQ(dev->Present(nullptr, nullptr, to, nullptr), D3D_OK);
        if (step == EStep::kLockedAcross) {
            for (UINT y = 30; y < 40; ++y) {
                auto* row =
                    reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                for (UINT x = 0; x < kW; ++x) {
                    row[x] = ~row[x];
                }
            }
            back->UnlockRect();
        }
        return shown;
    }

    bool presentsToWindow = false;
    D3DLOCKED_RECT lr{};
};

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(PresentLentPlane, WindowsAndBackBufferShowTheFramesOfADeviceThatCopiesNothing) {
    ResetWindowSystem();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"PresentLent";
    RegisterClassExW(&wc);
    const HWND first = CreateWindowExW(0, u"PresentLent", u"first", 0x02CB0000, 0, 0, kW, kH,
                                       nullptr, nullptr, nullptr, nullptr);
    const HWND second = CreateWindowExW(0, u"PresentLent", u"second", 0x02CB0000, 0, 0, kW, kH,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const int oldThreads = RasterThreads();
    const long oldBands = d3d::RasterBandMinimum(), oldCopy = RasterCopyMinimum();
    // With more than one thread every run of kept draws and every copy or fill is shared in
    // bands, however small.
    SetRasterBandMinimum(0);
    SetRasterCopyMinimum(0);
    // Each step after each other (the planes taken in turn, a plane held by a window while the
    // frames go to the other), some twice in a row.
    const EStep steps[] = {
        EStep::kClearAndSprites, EStep::kSpritesOver,     EStep::kNothing,
        EStep::kSpritesOver,     EStep::kCoverOverClear,  EStep::kPartClear,
        EStep::kLockWrite,       EStep::kReadBack,        EStep::kScreenCopy,
        EStep::kColorFillPart,   EStep::kClearOnly,       EStep::kSpritesOver,
        EStep::kOtherWindow,     EStep::kSpritesOver,     EStep::kSpritesOver,
        EStep::kLockedAcross,    EStep::kSpritesOver,     EStep::kNothing,
        EStep::kNothing,         EStep::kClearAndSprites, EStep::kOtherWindow,
        EStep::kOtherWindow,     EStep::kSpritesOver,     EStep::kClearOnly,
        EStep::kCoverOverClear,  EStep::kOtherWindow,     EStep::kClearOnly,
        EStep::kNothing,         EStep::kLockedAcross,    EStep::kScreenCopy,
        EStep::kSpritesOver,
    };
    for (const int threads : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(threads);
        SetRasterThreads(threads);
        SPlayer lent(first), copied(nullptr);
        lent.presentsToWindow = true;
        std::vector<uint32_t> expected[2]; // what the first and second windows must show
        auto check = [&](const char* when) {
            for (int w = 0; w < 2; ++w) {
                if (expected[w].empty()) {
                    continue;
                }
                std::vector<uint32_t> px;
                int fw = 0, fh = 0;
                EXPECT_TRUE(GetLastFrame(w == 0 ? first : second, &px, &fw, &fh));
                EXPECT_TRUE(px == expected[w]) << when << ": window " << w;
            }
        };
        uint32_t seed = 1;
        for (const EStep step : steps) {
            SCOPED_TRACE("step " + std::to_string(seed) + " (" +
                         std::to_string(static_cast<int>(step)) + ")");
            copied.Draw(step, seed);
            lent.Draw(step, seed);
            check("drawn, not presented");
            const std::vector<uint32_t> shown = copied.Present(step, nullptr);
            lent.Present(step, second);
            expected[step == EStep::kOtherWindow ? 1 : 0] = Rgb(shown);
            check("presented");
            // The back buffer after the present, as it goes on being drawn into.
            std::vector<uint32_t> mine, theirs;
            if (seed % 3 == 0) {
                EXPECT_TRUE(ReadSurfaceArgb(lent.back.get(), &mine));
                EXPECT_TRUE(ReadSurfaceArgb(copied.back.get(), &theirs));
                EXPECT_TRUE(mine == theirs) << "the back buffer";
            }
            ++seed;
        }
        // The next frame drawn but not presented: the windows still show the frames presented.
        copied.Sprites(seed, copied.sprite.get());
        lent.Sprites(seed, lent.sprite.get());
        check("drawn on");
        std::vector<uint32_t> mine, theirs;
        EXPECT_TRUE(ReadSurfaceArgb(lent.back.get(), &mine));
        EXPECT_TRUE(ReadSurfaceArgb(copied.back.get(), &theirs));
        EXPECT_TRUE(mine == theirs) << "the last back buffer";
    }
    SetRasterThreads(oldThreads);
    SetRasterBandMinimum(oldBands);
    SetRasterCopyMinimum(oldCopy);
    DestroyWindow(first);
    DestroyWindow(second);
    ResetWindowSystem();
}

} // namespace presentlent
