// Copies of a target made while draws into it are still kept: a screen copy into a work texture
// is made in the draws' bands, and the present hands the window the frame's plane once they are
// drawn, copying nothing. The frame the window keeps, the frame dumped, the frame an observer sees
// and the copy are the frame drawn, the same bytes for any number of threads.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/Presenter.h"
#include "platform/d3d/RasterThreads.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace presentbands {

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::NoiseTexture;
using raster::Quad;
using raster::SRandom;
using raster::SpriteStates;

constexpr UINT kW = 203, kH = 171;

enum class EEnd {
    kDrawsKept,     // the frame's last draws into the back buffer are still kept
    kFewDrawsKept,  // the same, over some middle rows, too few pixels to be shared alone
    kCopyNotShared, // the same, the copy too small to be shared
    kTextureLast,   // the last draws kept go into a texture, drawn over the frame before
    kNothingKept,   // the frame read back before the present: nothing kept
};

struct SCase {
    const char* name;
    EEnd end;
    bool toWindow = true; // else presented to no window: only the observer sees the frame
    bool noSpare = false; // the plane to lend the window cannot be had: the window gets a copy
};

struct SPresented {
    std::vector<uint32_t> window, observed, dumped, back;
    unsigned long long rowRuns = 0, tailRuns = 0;
};

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool ReadRgb(const std::filesystem::path& path, std::vector<uint32_t>* px) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.string().c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    px->assign(size_t{image.width} * image.height, 0);
    return png_image_finish_read(&image, nullptr, px->data(), 0, nullptr) != 0;
}

// Draws a frame of blended sprites ending as the case says, presents it to a window and takes
// what the window kept, what the observer saw and what was dumped.
SPresented PresentWith(int threads, const SCase& c, HWND window,
                       const std::filesystem::path& dumps) {
    const int oldThreads = RasterThreads();
    const long oldBands = d3d::RasterBandMinimum(), oldCopy = RasterCopyMinimum();
    SetRasterThreads(threads);
    SetRasterBandMinimum(c.end == EEnd::kFewDrawsKept ? 1L << 40 : 0);
    SetRasterCopyMinimum(c.end == EEnd::kCopyNotShared ? 1L << 40 : 0);
    SPresented out;
    {
        ComPtr<IDirect3D9> d3d;
        d3d.p = Direct3DCreate9(D3D_SDK_VERSION);
        // No depth buffer: the kept draws reach only the rows their sprites cover.
        D3DPRESENT_PARAMETERS params = WindowedParams(kW, kH, false);
        params.hDeviceWindow = c.toWindow ? window : nullptr;
        ComPtr<IDirect3DDevice9> dev;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, params.hDeviceWindow,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                    &params, &dev),
                  D3D_OK);
        ComPtr<IDirect3DTexture9> sprite, work;
        sprite.p = NoiseTexture(dev.get(), 16, 16, 7);
        EXPECT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &work, nullptr),
                  D3D_OK);
        ComPtr<IDirect3DSurface9> back, workSurface;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(work->GetSurfaceLevel(0, &workSurface), D3D_OK);
        SpriteStates(dev.get());
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetFVF(kFvf);
        SRandom r{11};
        auto sprites = [&](int count, float y0, float w, float h) {
            for (int i = 0; i < count; ++i) {
                const float x = r.Unit() * w - 12, y = y0 + r.Unit() * h - 12;
                const float sw = 4 + r.Unit() * 40, sh = 4 + r.Unit() * 40;
                const auto q = Quad(x, y, sw, std::min(sh, y0 + h - y), 0, 0, 1, 1, r.Next());
                EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof q[0]),
                          D3D_OK);
            }
        };
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80305070, 1.0f, 0);
        dev->BeginScene();
        dev->SetTexture(0, sprite.get());
        if (c.end == EEnd::kFewDrawsKept) {
            // The clear drawn first (a kept clear would reach every row).
            D3DLOCKED_RECT lr;
            EXPECT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            back->UnlockRect();
            sprites(30, 50, kW, 60);
        } else {
            sprites(60, 0, kW, kH);
        }
        if (c.end == EEnd::kTextureLast) {
            EXPECT_EQ(dev->SetRenderTarget(0, workSurface.get()), D3D_OK);
            sprites(20, 0, 64, 64);
            EXPECT_EQ(dev->SetRenderTarget(0, back.get()), D3D_OK);
        }
        if (c.end == EEnd::kNothingKept) {
            D3DLOCKED_RECT lr;
            EXPECT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            back->UnlockRect();
        }
        dev->EndScene();
        // The window's frame is another picture before, so that rows the present leaves out
        // show.
        const std::vector<uint32_t> other(size_t{kW} * kH, 0x00ABCDEFu);
        EXPECT_TRUE(PresentFrame(window, other.data(), kW, kH, kW * 4, false));
        std::filesystem::remove_all(dumps);
        std::filesystem::create_directories(dumps);
        SetFrameDump(dumps.string(), 1);
        SetFramePresenter([&](const uint32_t* px, int w, int h, int pitch) {
            for (int y = 0; y < h; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(
                    reinterpret_cast<const uint8_t*>(px) + static_cast<size_t>(y) * pitch);
                out.observed.insert(out.observed.end(), row, row + w);
            }
        });
        if (c.noSpare) {
            D3DFaults().lendSpare.push_back(E_OUTOFMEMORY);
        }
        const SRasterBandCounts before = RasterBandCounts();
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const SRasterBandCounts after = RasterBandCounts();
        EXPECT_TRUE(D3DFaults().lendSpare.empty());
        ClearD3DFaults();
        SetFramePresenter(nullptr);
        SetFrameDump("", 1);
        out.rowRuns = after.rowRuns - before.rowRuns;
        out.tailRuns = after.tailRuns - before.tailRuns;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dumps)) {
            files.push_back(e.path());
        }
        if (c.toWindow) {
            int w = 0, h = 0;
            EXPECT_TRUE(GetLastFrame(window, &out.window, &w, &h));
            EXPECT_EQ(w, static_cast<int>(kW));
            EXPECT_EQ(h, static_cast<int>(kH));
            EXPECT_EQ(files.size(), 1u);
            if (!files.empty()) {
                EXPECT_TRUE(ReadRgb(files[0], &out.dumped));
            }
        } else {
            EXPECT_TRUE(files.empty());
        }
        EXPECT_TRUE(ReadSurfaceArgb(back.get(), &out.back));
    }
    SetRasterThreads(oldThreads);
    SetRasterBandMinimum(oldBands);
    SetRasterCopyMinimum(oldCopy);
    return out;
}

std::vector<uint32_t> ReadTarget(IDirect3DDevice9* dev, IDirect3DSurface9* target) {
    D3DSURFACE_DESC d;
    EXPECT_EQ(target->GetDesc(&d), D3D_OK);
    ComPtr<IDirect3DSurface9> copy;
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM,
                                               &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(dev->GetRenderTargetData(target, copy.get()), D3D_OK);
    std::vector<uint32_t> px;
    EXPECT_TRUE(ReadSurfaceArgb(copy.get(), &px));
    return px;
}

std::vector<uint32_t> Opaque(std::vector<uint32_t> px, uint32_t alpha) {
    for (uint32_t& p : px) {
        p = (p & 0x00FFFFFFu) | alpha;
    }
    return px;
}

TEST(RasterBandsPresent, TheKeptDumpedAndObservedFramesAreTheFrameDrawn) {
    ResetWindowSystem(); // the window made here is the main one: its frames are dumped
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"PresentBands";
    RegisterClassExW(&wc);
    const HWND window = CreateWindowExW(0, u"PresentBands", u"present", 0x02CB0000, 0, 0, kW, kH,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const std::filesystem::path dumps =
        std::filesystem::temp_directory_path() /
        ("present-bands-" + std::to_string(static_cast<long>(::getpid())));
    const SCase cases[] = {
        {"draws kept", EEnd::kDrawsKept},
        {"few draws kept", EEnd::kFewDrawsKept},
        {"copy not shared", EEnd::kCopyNotShared},
        {"a texture drawn last", EEnd::kTextureLast},
        {"nothing kept", EEnd::kNothingKept},
        {"draws kept, no window", EEnd::kDrawsKept, false},
        {"draws kept, no spare plane", EEnd::kDrawsKept, true, true},
        {"nothing kept, no spare plane", EEnd::kNothingKept, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SPresented one = PresentWith(1, c, window, dumps);
        ASSERT_EQ(one.back.size(), size_t{kW} * kH);
        for (int threads : {1, 2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            const SPresented p = threads == 1 ? one : PresentWith(threads, c, window, dumps);
            // Every reader saw the finished frame: what the back buffer holds after the present.
            EXPECT_TRUE(Opaque(p.observed, 0) == Opaque(p.back, 0)) << "the observer";
            if (c.toWindow) {
                EXPECT_TRUE(p.window == Opaque(p.back, 0)) << "the window's frame";
                EXPECT_TRUE(p.dumped == Opaque(p.back, 0xFF000000u)) << "the dumped frame";
            }
            EXPECT_TRUE(p.back == one.back) << "the frame against one thread's";
            if (c.noSpare) {
                // The window gets a copy: made in the bands of the draws still kept, else in
                // runs of its own.
                EXPECT_EQ(p.tailRuns, threads > 1 && c.end == EEnd::kDrawsKept ? 1u : 0u);
                EXPECT_EQ(p.rowRuns, threads > 1 && c.end == EEnd::kNothingKept ? 1u : 0u);
                continue;
            }
            // No copy of the frame: the window keeps its plane, and a device presenting to no
            // window hands the observer its back buffer.
            EXPECT_EQ(p.tailRuns, 0u);
            EXPECT_EQ(p.rowRuns, 0u);
        }
    }
    std::filesystem::remove_all(dumps);
    DestroyWindow(window);
    ResetWindowSystem();
}

struct SCopyCase {
    const char* name;
    RECT from, to; // in the back buffer and in the 64 x 64 work texture
    D3DTEXTUREFILTERTYPE filter;
    bool readLater = false; // the work texture is read by the draws kept before the copy
    bool inBands = true;    // the copy is made in the draws' bands with more than one thread
};

struct SCopied {
    std::vector<uint32_t> back, work;
    unsigned long long tailRuns = 0;
};

// Sprites into the back buffer, kept; the screen copied into a work texture; sprites drawn over
// the back buffer with the copy after it; both read back.
SCopied CopyWith(int threads, const SCopyCase& c) {
    const int oldThreads = RasterThreads();
    const long oldBands = d3d::RasterBandMinimum(), oldCopy = RasterCopyMinimum();
    SetRasterThreads(threads);
    SetRasterBandMinimum(0);
    SetRasterCopyMinimum(0);
    SCopied out;
    {
        ComPtr<IDirect3D9> d3d;
        d3d.p = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = WindowedParams(kW, kH);
        ComPtr<IDirect3DDevice9> dev;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                    &params, &dev),
                  D3D_OK);
        ComPtr<IDirect3DTexture9> sprite, work;
        sprite.p = NoiseTexture(dev.get(), 16, 16, 9);
        EXPECT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                     D3DPOOL_DEFAULT, &work, nullptr),
                  D3D_OK);
        ComPtr<IDirect3DSurface9> back, workSurface;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(work->GetSurfaceLevel(0, &workSurface), D3D_OK);
        EXPECT_EQ(dev->ColorFill(workSurface.get(), nullptr, 0xFF102030), D3D_OK);
        SpriteStates(dev.get());
        dev->SetFVF(kFvf);
        SRandom r{13};
        auto sprites = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const auto q = Quad(r.Unit() * kW - 12, r.Unit() * kH - 12, 4 + r.Unit() * 40,
                                    4 + r.Unit() * 40, 0, 0, 1, 1, r.Next());
                EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof q[0]),
                          D3D_OK);
            }
        };
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF305070, 1.0f, 0);
        dev->BeginScene();
        dev->SetTexture(0, c.readLater ? work.get() : sprite.get());
        sprites(50);
        dev->SetTexture(0, sprite.get());
        const SRasterBandCounts before = RasterBandCounts();
        EXPECT_EQ(dev->StretchRect(back.get(), &c.from, workSurface.get(), &c.to, c.filter),
                  D3D_OK);
        out.tailRuns = RasterBandCounts().tailRuns - before.tailRuns;
        sprites(20);
        dev->EndScene();
        out.work = ReadTarget(dev.get(), workSurface.get());
        EXPECT_TRUE(ReadSurfaceArgb(back.get(), &out.back));
    }
    SetRasterThreads(oldThreads);
    SetRasterBandMinimum(oldBands);
    SetRasterCopyMinimum(oldCopy);
    return out;
}

TEST(RasterBandsPresent, AScreenCopyMadeInTheBandsIsTheCopyOfTheFrameDrawn) {
    const SCopyCase cases[] = {
        {"shrunk, point", {0, 0, LONG(kW), LONG(kH)}, {0, 0, 64, 64}, D3DTEXF_NONE},
        {"shrunk, point, part", {13, 29, 190, 150}, {5, 3, 60, 41}, D3DTEXF_POINT},
        {"enlarged rows, point", {20, 60, 80, 80}, {0, 0, 64, 64}, D3DTEXF_POINT},
        {"same size, filtered", {71, 40, 135, 104}, {0, 0, 64, 64}, D3DTEXF_LINEAR},
        {"shrunk, filtered",
         {0, 0, LONG(kW), LONG(kH)},
         {0, 0, 64, 64},
         D3DTEXF_LINEAR,
         false,
         false},
        {"copy into a texture the draws read",
         {0, 0, LONG(kW), LONG(kH)},
         {0, 0, 64, 64},
         D3DTEXF_NONE,
         true,
         false},
    };
    for (const SCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SCopied one = CopyWith(1, c);
        ASSERT_EQ(one.work.size(), 64u * 64u);
        for (const raster::SStreamMode& mode : raster::kStreamModes) {
            SCOPED_TRACE(mode.name);
            const raster::SStreamScope streamed(mode);
            for (int threads : {2, 3, 4, 7}) {
                SCOPED_TRACE(threads);
                const SCopied many = CopyWith(threads, c);
                EXPECT_TRUE(many.work == one.work) << "the copy";
                EXPECT_TRUE(many.back == one.back) << "the frame";
                EXPECT_EQ(many.tailRuns, c.inBands ? 1u : 0u);
            }
        }
    }
}

} // namespace presentbands
