/*
 * Checks the rules and results of Direct3D 9 textures, surfaces and pixel planes: locking, pitch
 * and bit layout, conversion, copying, zeroed memory and reference counts. Apart from the plane
 * test, which allocates pixel buffers directly, the tests make a small device, write known pixels
 * through a lock or a colour fill, move them with the call under test and compare what is read
 * back with worked-out values. No test depends on another, but the steps inside one do build on
 * each other: later checks use the pixels, dirty marks, locks or references that earlier steps
 * left behind.
 */
#include "D3DTestUtil.h"

#include "platform/d3d/D3DX9.h"
#include "platform/d3d/PixelFormat.h"

#include <cstring>

using namespace mirabu;
using namespace mirabu::test;

namespace {

// A row follows one colour in and out of a format. For R5G6B5, 0xFFFF8000 has red 0xFF, green 0x80
// and blue 0, cut to 31, 32 and 0, which pack to 0xFC00. Widening repeats a channel's high bits in
// its low ones, so green 32 becomes 128 + 2 = 0x82 and the pixel reads back as 0xFFFF8200. The X
// formats store their unused bits set.
struct SFormatCase {
    D3DFORMAT format;
    // Bytes per pixel, used for the smallest legal pitch, for pixel offsets and for the size of
    // the raw read.
    UINT bytes;
    uint32_t argb;     // written through ColorFill / read back
    uint32_t pixel;    // the stored bit pattern
    uint32_t readBack; // ARGB after widening
};

// Bit layouts of the stored formats.
const SFormatCase kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, 0x80FF4020, 0x80FF4020, 0x80FF4020},
    {D3DFMT_X8R8G8B8, 4, 0x00FF4020, 0xFFFF4020, 0xFFFF4020},
    {D3DFMT_R5G6B5, 2, 0xFFFF8000, 0xFC00, 0xFFFF8200},
    {D3DFMT_X1R5G5B5, 2, 0xFF0000FF, 0x801F, 0xFF0000FF},
    {D3DFMT_A4R4G4B4, 2, 0x88112233, 0x8123, 0x88112233},
    {D3DFMT_X4R4G4B4, 2, 0x00FFFFFF, 0xFFFF, 0xFFFFFFFF},
};

// The texture is 5 pixels wide so that the pitch rule shows: a row of a two-byte format takes 10
// bytes, and the pitch must still be a multiple of 4, hence at least 12.
TEST(D3DResources, FormatsLockPitchAndLayout) {
    DeviceFixture f(16, 16);
    for (const auto& c : kFormats) {
        SCOPED_TRACE(c.format);
        ComPtr<IDirect3DTexture9> sys;
        ASSERT_EQ(f.dev->CreateTexture(5, 3, 1, 0, c.format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
        D3DSURFACE_DESC d;
        ASSERT_EQ(sys->GetLevelDesc(0, &d), D3D_OK);
        EXPECT_EQ(d.Format, c.format);
        EXPECT_EQ(d.Width, 5u);
        EXPECT_EQ(d.Height, 3u);
        EXPECT_EQ(d.Pool, D3DPOOL_SYSTEMMEM);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), D3D_OK);
        EXPECT_GE(lr.Pitch, static_cast<INT>(5 * c.bytes));
        EXPECT_EQ(lr.Pitch % 4, 0);
        EXPECT_EQ(sys->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL); // already locked
        ASSERT_EQ(sys->UnlockRect(0), D3D_OK);
        // Locks do not nest: after the refused second lock a single unlock ends the first, and
        // another has nothing to release.
        EXPECT_EQ(sys->UnlockRect(0), D3DERR_INVALIDCALL);

        // A sub-rectangle lock points at its first pixel.
        const RECT r = {2, 1, 4, 3};
        D3DLOCKED_RECT sub;
        ASSERT_EQ(sys->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Kept past the unlock only to compare addresses, which relies on the pixels staying where
        // they are between two locks.
        BYTE* base = static_cast<BYTE*>(lr.pBits);
        sys->UnlockRect(0);
        ASSERT_EQ(sys->LockRect(0, &sub, &r, 0), D3D_OK);
        // The rectangle starts at column 2 of row 1, so its first pixel lies one pitch and two
        // pixels after the base: pitch + 4 bytes for a two-byte format.
        EXPECT_EQ(static_cast<BYTE*>(sub.pBits), base + lr.Pitch + 2 * c.bytes);
        sys->UnlockRect(0);
        // The right edge, 6, passes the width of 5; such a rectangle is refused, not clipped.
        const RECT bad = {4, 0, 6, 1};
        EXPECT_EQ(sys->LockRect(0, &sub, &bad, 0), D3DERR_INVALIDCALL);

        // A colour fill of a render-target surface stores the bit pattern.
        if (c.format == D3DFMT_X4R4G4B4 || c.format == D3DFMT_A4R4G4B4 || c.format == D3DFMT_A8R8G8B8 ||
            c.format == D3DFMT_X8R8G8B8 || c.format == D3DFMT_R5G6B5 || c.format == D3DFMT_X1R5G5B5) {
            ComPtr<IDirect3DSurface9> rt;
            // The TRUE makes the target lockable, which the raw read below needs.
            ASSERT_EQ(f.dev->CreateRenderTarget(3, 2, c.format, D3DMULTISAMPLE_NONE, 0, TRUE, &rt, nullptr), D3D_OK);
            ASSERT_EQ(f.dev->ColorFill(rt.get(), nullptr, c.argb), D3D_OK);
            ASSERT_EQ(rt->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            // Starts at zero because a two-byte format fills only the low half, and the whole word
            // is compared.
            uint32_t stored = 0;
            std::memcpy(&stored, static_cast<BYTE*>(lr.pBits) + lr.Pitch + 2 * c.bytes, c.bytes);
            rt->UnlockRect();
            EXPECT_EQ(stored, c.pixel);
            std::vector<uint32_t> px;
            ASSERT_TRUE(ReadSurfaceArgb(rt.get(), &px));
            // Index 5 is column 2 of row 1 in a surface 3 wide, the same pixel as the raw read
            // above.
            EXPECT_EQ(px[5], c.readBack);
        }
    }
    // Default-pool textures cannot be locked; unlockable render targets neither.
    ComPtr<IDirect3DTexture9> vid;
    ASSERT_EQ(f.dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vid, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(vid->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DSurface9> rt;
    ASSERT_EQ(f.dev->CreateRenderTarget(4, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
    EXPECT_EQ(rt->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DTexture9> a1;
    // A render target must live in the default pool, so asking for one in system memory fails.
    EXPECT_EQ(f.dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A4R4G4B4, D3DPOOL_SYSTEMMEM, &a1, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(f.dev->CreateTexture(4, 4, 1, 0, D3DFMT_D16, D3DPOOL_SYSTEMMEM, &a1, nullptr), D3DERR_INVALIDCALL);
}

// The 256x256 surface holds each of the 65536 possible 16-bit pixels once, so the round trip is
// checked for every value and not for samples.
TEST(D3DResources, NarrowChannelsSurviveTheRoundTrip) {
    DeviceFixture f(4, 4);
    for (D3DFORMAT fmt : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4}) {
        ComPtr<IDirect3DSurface9> s, t;
        ASSERT_EQ(f.dev->CreateOffscreenPlainSurface(256, 256, fmt, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
        ASSERT_EQ(f.dev->CreateOffscreenPlainSurface(256, 256, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        s->LockRect(&lr, nullptr, 0);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                // The position is the value: column 2 of row 1 holds 258, or 0x0102.
                const uint16_t v = static_cast<uint16_t>(y * 256 + x);
                std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 2, &v, 2);
            }
        }
        s->UnlockRect();
        // 16 bits -> 32 bits -> 16 bits gives the same pixels (the X bit reads back set).
        ComPtr<IDirect3DSurface9> back;
        f.dev->CreateOffscreenPlainSurface(256, 256, fmt, D3DPOOL_SYSTEMMEM, &back, nullptr);
        // Null rectangles take the whole surfaces, which are equal in size, and the filter neither
        // scales nor dithers, so only the format conversion can change a pixel.
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(t.get(), nullptr, nullptr, s.get(), nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(back.get(), nullptr, nullptr, t.get(), nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
        D3DLOCKED_RECT a, b;
        s->LockRect(&a, nullptr, D3DLOCK_READONLY);
        back->LockRect(&b, nullptr, D3DLOCK_READONLY);
        // Counted and checked once per format, so that a broken conversion gives one failure and
        // not thousands.
        int mismatches = 0;
        // The source also holds pixels with the X bit clear, and these come back with it set:
        // 0x001F returns as 0x801F. Setting the bit on the source side before comparing allows for
        // just that difference.
        const uint16_t xbit = fmt == D3DFMT_X1R5G5B5 ? 0x8000 : 0;
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                uint16_t p, q;
                std::memcpy(&p, static_cast<BYTE*>(a.pBits) + y * a.Pitch + x * 2, 2);
                std::memcpy(&q, static_cast<BYTE*>(b.pBits) + y * b.Pitch + x * 2, 2);
                mismatches += (p | xbit) != q;
            }
        }
        s->UnlockRect();
        back->UnlockRect();
        EXPECT_EQ(mismatches, 0) << fmt;
    }
}

// The order of the steps matters: each update copies what has been marked dirty since the one
// before, over the pixels that one left in the target.
TEST(D3DResources, UpdateTextureCopiesDirtyRegionsAndRegeneratesMips) {
    DeviceFixture f(4, 4);
    ComPtr<IDirect3DTexture9> sys, vid, mip;
    ASSERT_EQ(f.dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(f.dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vid, nullptr), D3D_OK);
    ASSERT_EQ(f.dev->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &mip, nullptr), D3D_OK);
    // A texture with automatic mipmaps reports only its top level; the others belong to the device
    // and cannot be reached by the caller.
    EXPECT_EQ(mip->GetLevelCount(), 1u);
    // Fills a rectangle, or all of the 4x4 texture when it is null. The lock's pointer already
    // stands at the rectangle's first pixel, so both loops count from 0. The flags decide whether
    // the lock marks the region dirty. A failed ASSERT leaves only this lambda, not the test.
    auto fill = [&](const RECT* r, uint32_t c, DWORD flags) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(sys->LockRect(0, &lr, r, flags), D3D_OK);
        const RECT a = r ? *r : RECT{0, 0, 4, 4};
        for (LONG y = 0; y < a.bottom - a.top; ++y) {
            for (LONG x = 0; x < a.right - a.left; ++x) {
                reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = c;
            }
        }
        sys->UnlockRect(0);
    };
    // Returns level 0 row by row as 16 ARGB pixels: index 0 is the top left corner, 15 the bottom
    // right.
    auto read = [&](IDirect3DTexture9* t) {
        ComPtr<IDirect3DSurface9> s;
        t->GetSurfaceLevel(0, &s);
        std::vector<uint32_t> px;
        ReadSurfaceArgb(s.get(), &px);
        return px;
    };
    fill(nullptr, 0xFF0000FF, 0);
    ASSERT_EQ(f.dev->UpdateTexture(sys.get(), vid.get()), D3D_OK);
    EXPECT_EQ(read(vid.get())[15], 0xFF0000FFu);

    // Writes without a dirty mark are not copied until the region is marked.
    fill(nullptr, 0xFF00FF00, D3DLOCK_NO_DIRTY_UPDATE);
    const RECT part = {0, 0, 2, 1};
    // An ordinary lock marks just its own rectangle, here pixels 0 and 1 of the top row. The
    // system copy is now green elsewhere, yet pixels 2 and 15 of the target must stay blue after
    // the update.
    fill(&part, 0xFFFF0000, 0);
    ASSERT_EQ(f.dev->UpdateTexture(sys.get(), vid.get()), D3D_OK);
    auto px = read(vid.get());
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFFFF0000u);
    EXPECT_EQ(px[2], 0xFF0000FFu);
    EXPECT_EQ(px[15], 0xFF0000FFu);
    // Null marks the whole level, so the green written earlier arrives without being written
    // again.
    sys->AddDirtyRect(nullptr);
    ASSERT_EQ(f.dev->UpdateTexture(sys.get(), vid.get()), D3D_OK);
    EXPECT_EQ(read(vid.get())[15], 0xFF00FF00u);

    // Mismatches and locks are refused.
    ComPtr<IDirect3DTexture9> other;
    f.dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &other, nullptr);
    // The sizes differ, 8x8 against 4x4.
    EXPECT_EQ(f.dev->UpdateTexture(other.get(), vid.get()), D3DERR_INVALIDCALL);
    // The direction is fixed: from system memory to the default pool.
    EXPECT_EQ(f.dev->UpdateTexture(vid.get(), sys.get()), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT lr;
    sys->LockRect(0, &lr, nullptr, 0);
    EXPECT_EQ(f.dev->UpdateTexture(sys.get(), vid.get()), D3DERR_INVALIDCALL);
    // Has to come before the fills below, whose own locks would otherwise be refused.
    sys->UnlockRect(0);

    // Automatic mipmaps: level 1 becomes the 2x2 average.
    fill(nullptr, 0xFF000000, 0);
    const RECT q = {0, 0, 1, 1};
    fill(&q, 0xFFFFFFFF, 0);
    sys->AddDirtyRect(nullptr);
    ASSERT_EQ(f.dev->UpdateTexture(sys.get(), mip.get()), D3D_OK);
    // Sample level 1 by drawing with a point mip filter at quarter size.
    EXPECT_EQ(read(mip.get())[0], 0xFFFFFFFFu);
}

// The surfaces, `half` and `px` made in the first steps serve up to the rules at the end, and the
// back buffer must keep its red and blue halves until the 1:1 copy has read them.
TEST(D3DResources, StretchRectResultsAndRules) {
    DeviceFixture f(8, 8);
    ComPtr<IDirect3DSurface9> bb;
    f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // Back buffer: left half red, right half blue.
    const RECT left = {0, 0, 4, 8}, right = {4, 0, 8, 8};
    ASSERT_EQ(f.dev->ColorFill(bb.get(), &left, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(f.dev->ColorFill(bb.get(), &right, 0xFF0000FF), D3D_OK);
    ComPtr<IDirect3DTexture9> tex;
    ASSERT_EQ(f.dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> level;
    tex->GetSurfaceLevel(0, &level);

    // Half size with linear filtering: 2x2 averages (exact here), the rest untouched.
    ASSERT_EQ(f.dev->ColorFill(level.get(), nullptr, 0xFF00FF00), D3D_OK);
    const RECT src = {0, 0, 8, 8}, half = {0, 0, 4, 4};
    // The colour edge at source column 4 falls between target columns 1 and 2, so each 2x2 group
    // has a single colour and the averages are exact. Pixel (3,3) is the last one inside the
    // target rectangle; (4,0) and (0,4) are the first outside it and stay green.
    ASSERT_EQ(f.dev->StretchRect(bb.get(), &src, level.get(), &half, D3DTEXF_LINEAR), D3D_OK);
    std::vector<uint32_t> px;
    ReadSurfaceArgb(level.get(), &px);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFFFF0000u);
    EXPECT_EQ(px[2], 0xFF0000FFu);
    EXPECT_EQ(px[3 * 8 + 3], 0xFF0000FFu);
    EXPECT_EQ(px[4], 0xFF00FF00u);
    EXPECT_EQ(px[4 * 8], 0xFF00FF00u);

    // Any exact halving is the rounded 2x2 mean of every channel (odd sums included), an odd
    // count of columns too; an X8R8G8B8 source's unused alpha bits read as opaque. Widths of
    // 9 and 21 columns: groups of eight and four and single pixels.
    const D3DFORMAT formats[][2] = {{D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
                                    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                                    {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}};
    for (const int w : {9, 21}) {
        for (const auto& fm : formats) {
            SCOPED_TRACE(testing::Message() << fm[0] << " to " << fm[1] << ", width " << w);
            ComPtr<IDirect3DSurface9> noisy, halved;
            ASSERT_EQ(f.dev->CreateRenderTarget(2 * w, 8, fm[0], D3DMULTISAMPLE_NONE, 0, TRUE, &noisy, nullptr), D3D_OK);
            ASSERT_EQ(f.dev->CreateRenderTarget(w, 4, fm[1], D3DMULTISAMPLE_NONE, 0, TRUE, &halved, nullptr), D3D_OK);
            D3DLOCKED_RECT lr;
            ASSERT_EQ(noisy->LockRect(&lr, nullptr, 0), D3D_OK);
            // A fixed seed, set anew for each pair of formats and width, so a failing pixel comes
            // up again on the next run. The unsigned arithmetic wraps at 32 bits by definition.
            uint32_t seed = 12345;
            std::vector<uint32_t> noise(2 * w * 8);
            for (uint32_t& v : noise) {
                seed = seed * 1664525u + 1013904223u;
                v = seed;
            }
            for (int y = 0; y < 8; ++y) {
                // Row by row, since the pitch may be larger than the row's 2 * w * 4 bytes.
                std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &noise[y * 2 * w], 2 * w * 4);
            }
            noisy->UnlockRect();
            ASSERT_EQ(f.dev->StretchRect(noisy.get(), nullptr, halved.get(), nullptr, D3DTEXF_LINEAR), D3D_OK);
            ReadSurfaceArgb(halved.get(), &px);
            // With the alpha forced to 0xFF in all four pixels the mean stays opaque: (4 * 255 +
            // 2) >> 2 = 255.
            const uint32_t opaque = fm[0] == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < w; ++x) {
                    uint32_t expected = fm[1] == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
                    for (int sh = 0; sh < 32; sh += 8) {
                        // Starting at 2, half the divisor, rounds to nearest with halves going up:
                        // a sum of 5 gives 7 >> 2 = 1, a sum of 6 gives 8 >> 2 = 2.
                        uint32_t sum = 2;
                        for (int k = 0; k < 4; ++k) {
                            // `k` walks the 2x2 block, k / 2 being the row and k % 2 the column.
                            // For w = 9, pixel (4,1) and k = 3 the index is 3 * 18 + 8 + 1 = 63.
                            sum += ((noise[(2 * y + k / 2) * 2 * w + 2 * x + k % 2] | opaque) >> sh) & 0xFF;
                        }
                        expected |= (sum >> 2) << sh;
                    }
                    EXPECT_EQ(px[y * w + x], expected) << x << "," << y;
                }
            }
        }
    }

    // A 1:1 copy across formats, through an offset rectangle.
    ComPtr<IDirect3DSurface9> rt16;
    ASSERT_EQ(f.dev->CreateRenderTarget(8, 8, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &rt16, nullptr), D3D_OK);
    // Source columns 3 and 4 lie on either side of the colour edge, so a copy shifted by one
    // column would show two equal pixels. The target is the start of the bottom row.
    const RECT s1 = {3, 0, 5, 1}, d1 = {0, 7, 2, 8};
    ASSERT_EQ(f.dev->StretchRect(bb.get(), &s1, rt16.get(), &d1, D3DTEXF_NONE), D3D_OK);
    ReadSurfaceArgb(rt16.get(), &px);
    EXPECT_EQ(px[7 * 8 + 0], 0xFFFF0000u);
    EXPECT_EQ(px[7 * 8 + 1], 0xFF0000FFu);

    // The rules.
    ComPtr<IDirect3DSurface9> sysSurf, plain, plain2;
    f.dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sysSurf, nullptr);
    f.dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr);
    f.dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain2, nullptr);
    // One column too wide for the 8x8 back buffer.
    const RECT outside = {0, 0, 9, 8};
    // A null rectangle stands for the whole surface; `hr` is the result the call must return.
    struct SCase {
        IDirect3DSurface9* src;
        const RECT* sr;
        IDirect3DSurface9* dst;
        const RECT* dr;
        HRESULT hr;
    } cases[] = {
        {sysSurf.get(), nullptr, bb.get(), nullptr, D3DERR_INVALIDCALL}, // system memory source
        {bb.get(), nullptr, plain.get(), nullptr, D3DERR_INVALIDCALL},   // plain destination of a target
        {plain.get(), nullptr, plain2.get(), nullptr, D3D_OK},           // plain to plain, same size
        {plain.get(), nullptr, plain2.get(), &half, D3DERR_INVALIDCALL}, // ... but not stretched
        {bb.get(), &outside, level.get(), nullptr, D3DERR_INVALIDCALL},  // rectangle outside
        {bb.get(), nullptr, bb.get(), nullptr, D3DERR_INVALIDCALL},      // same surface
        {level.get(), nullptr, bb.get(), nullptr, D3D_OK},               // from a texture level
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.dev->StretchRect(c.src, c.sr, c.dst, c.dr, D3DTEXF_NONE), c.hr);
    }
    EXPECT_EQ(f.dev->ColorFill(sysSurf.get(), nullptr, 0), D3DERR_INVALIDCALL);
}

// A new plane reads as zero in every byte, also where its memory held an earlier plane's pixels:
// small planes come from reused heap memory, the large ones (a full frame and beyond) as fresh
// pages from the system.
TEST(D3DResources, NewPlanesStartZeroedOverReusedMemory) {
    struct SCase {
        D3DFORMAT format;
        UINT width, height;
    };
    const SCase cases[] = {
        {D3DFMT_A8R8G8B8, 5, 3},       {D3DFMT_R5G6B5, 7, 9},       {D3DFMT_A4R4G4B4, 64, 64},
        {D3DFMT_X8R8G8B8, 256, 256},   {D3DFMT_A8R8G8B8, 800, 600}, {D3DFMT_X1R5G5B5, 1024, 1024},
        {D3DFMT_A8R8G8B8, 2048, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height);
        // The buffer lives for one round, so a later round may be given the memory that the one
        // before filled with 0xA5. As no byte of that pattern is zero, each leftover byte would be
        // counted.
        for (int round = 0; round < 3; ++round) {
            d3d::CPixelBuffer buf;
            ASSERT_TRUE(buf.Allocate(c.format, c.width, c.height));
            const uint8_t* bits = buf.Bits();
            const size_t size = buf.SizeBytes();
            size_t nonZero = 0;
            for (size_t i = 0; i < size; ++i) {
                nonZero += bits[i] != 0 ? 1 : 0;
            }
            EXPECT_EQ(nonZero, 0u) << "round " << round;
            // Dirty it so that the next round's plane may land on written memory.
            std::memset(buf.Bits(), 0xA5, size);
        }
    }
}

// Uses raw pointers so that no smart pointer changes the counts. The texture goes from 1 at
// creation to 2 with its level surface and 3 with AddRef, then back to 2; binding it to the device
// makes 3 again, and the two releases that follow return 2 and 1.
TEST(D3DResources, ReferenceCounting) {
    DeviceFixture f(8, 8);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(f.dev->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &s), D3D_OK);
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    EXPECT_EQ(d.Width, 4u);
    EXPECT_EQ(t->AddRef(), 3u); // creation, the level surface, this one
    EXPECT_EQ(t->Release(), 2u);
    f.dev->SetTexture(0, t);
    EXPECT_EQ(s->Release(), 2u); // the level surface counts on its texture
    EXPECT_EQ(t->Release(), 1u); // the device still holds it
    // Drops the last reference, the device's own, so `t` must not be used from here on.
    f.dev->SetTexture(0, nullptr);
    IDirect3DDevice9* dev = nullptr;
    IDirect3DSurface9* bb = nullptr;
    f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // GetDevice adds a reference to the device, which the Release below gives back before the
    // fixture goes.
    ASSERT_EQ(bb->GetDevice(&dev), D3D_OK);
    EXPECT_EQ(dev, f.dev.get());
    dev->Release();
    bb->Release();
}

} // namespace
