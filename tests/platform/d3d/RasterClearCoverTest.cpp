// A clear of the whole target followed by a draw: the device keeps the clear until the target's
// pixels are next used, and a first rectangle covering every pixel is drawn as if over it; with
// several drawing threads each band does the same for its own rows (a clear of whole rows kept
// in order with the draws). Every later use of the target (reads, copies, presents, other draws)
// sees the bytes of the clear made at once and the draw through the generic path, for any number
// of threads.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/Objects.h"
#include "platform/d3d/RasterThreads.h"

#include <algorithm>
#include <cstring>

using namespace mirabu;
using namespace mirabu::test;

namespace clear_cover {

using raster::kFvf;
using raster::Quad;
using raster::SRandom;
using raster::V;

constexpr D3DCOLOR kClear = 0x5A307090u, kClear2 = 0xC0E01040u;

// What happens between the clear and the covering draw.
enum class EBetween {
    kNothing,
    kLock,        // the target locked and read
    kCapture,     // GetRenderTargetData
    kStretch,     // StretchRect from the target into another surface, which is read
    kPresent,     // the back buffer presented
    kOtherTarget, // another target set, cleared and drawn into, then the first set again
    kSmallDraw,   // a small quad drawn into the target first
    kClearAgain,  // a second clear of the whole target with another colour
    kClearPart,   // a clear of part of the target
    kColorFill,   // ColorFill of part of the target
    kTwoThreads,  // the draw made with two drawing threads (kept and drawn in bands)
    kClearRows,   // a clear of every column of the rows 9 to 58
    kSampled,     // a texture target drawn into the back buffer, which is read
};

// The texels of the covering draw's texture.
enum class ETexels {
    kOpaque,         // every alpha 0xFF
    kOneTransparent, // opaque but one texel of alpha 0
    kOneHalf,        // opaque but one texel of alpha 0x80
    kEveryAlpha,     // noise with every alpha, runs of transparent and opaque groups
    kNoAlpha,        // an X8R8G8B8 texture
};

struct SCase {
    const char* name;
    UINT w = 67, h = 19;        // the target
    bool textureTarget = false; // an A8R8G8B8 render-target texture instead of the back buffer
    EBetween between = EBetween::kNothing;
    ETexels texels = ETexels::kOpaque;
    DWORD src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA, op = D3DBLENDOP_ADD;
    bool blend = true;
    // The cover: its rectangle on the target (the quad is shifted by -0.5) and its texels'
    // origin in a texture of tw x th texels (0: the target's size).
    float x = 0, y = 0;
    float cw = 0, ch = 0; // 0: the target's size
    float tx = 0, ty = 0;
    UINT tw = 0, th = 0;
    float shift = 0; // added to every vertex's x and y (half a pixel: not 1:1)
    DWORD clearFlags = D3DCLEAR_TARGET;
    bool alphaTest = false;
    DWORD writeMask = 0xF;
    bool scissor = false; // a scissor rectangle inside the target during the clear and draw
    bool depthTest = false;
    bool culled = false;    // the cover's triangles culled
    bool twoCovers = false; // a second cover of other texels right after the first
    bool strips = false;    // in the cover's draw, after it, strips across rows 3-6 and h-8 to h-5
};

const SCase kCases[] = {
    {.name = "opaque cover"},
    {.name = "opaque cover, texels from inside a larger texture",
     .tx = 5,
     .ty = 3,
     .tw = 128,
     .th = 32},
    {.name = "opaque cover wider than eight", .w = 64, .h = 8},
    {.name = "opaque cover narrower than eight", .w = 5, .h = 6},
    {.name = "opaque cover past the target's edges",
     .x = -3,
     .y = -2,
     .cw = 75,
     .ch = 24,
     .tw = 80,
     .th = 26},
    {.name = "one transparent texel", .texels = ETexels::kOneTransparent},
    {.name = "one half transparent texel", .texels = ETexels::kOneHalf},
    {.name = "every alpha", .texels = ETexels::kEveryAlpha},
    {.name = "every alpha into a texture target",
     .textureTarget = true,
     .texels = ETexels::kEveryAlpha},
    {.name = "every alpha, narrow", .w = 7, .h = 5, .texels = ETexels::kEveryAlpha},
    {.name = "texels without alpha", .texels = ETexels::kNoAlpha},
    {.name = "texels without alpha into a texture target",
     .textureTarget = true,
     .texels = ETexels::kNoAlpha},
    {.name = "copy", .texels = ETexels::kEveryAlpha, .blend = false},
    {.name = "copy into a texture target",
     .textureTarget = true,
     .texels = ETexels::kEveryAlpha,
     .blend = false},
    {.name = "add", .texels = ETexels::kEveryAlpha, .dst = D3DBLEND_ONE},
    {.name = "reverse subtract",
     .texels = ETexels::kEveryAlpha,
     .dst = D3DBLEND_ONE,
     .op = D3DBLENDOP_REVSUBTRACT},
    {.name = "multiply",
     .texels = ETexels::kEveryAlpha,
     .src = D3DBLEND_DESTCOLOR,
     .dst = D3DBLEND_ZERO},
    {.name = "multiply into a texture target",
     .textureTarget = true,
     .texels = ETexels::kEveryAlpha,
     .src = D3DBLEND_DESTCOLOR,
     .dst = D3DBLEND_ZERO},
    {.name = "a blend of the target's alpha",
     .texels = ETexels::kEveryAlpha,
     .dst = D3DBLEND_INVDESTALPHA},
    {.name = "a blend of the target's alpha into a texture target",
     .textureTarget = true,
     .texels = ETexels::kEveryAlpha,
     .dst = D3DBLEND_INVDESTALPHA},
    {.name = "alpha test", .texels = ETexels::kEveryAlpha, .alphaTest = true},
    {.name = "colour writes masked", .texels = ETexels::kEveryAlpha, .writeMask = 0x7},
    {.name = "opaque, colour writes masked", .writeMask = 0xB},
    {.name = "short by a column", .cw = 66},
    {.name = "short by a row", .ch = 18},
    {.name = "starting a row down", .y = 1},
    {.name = "half a pixel off", .tw = 128, .th = 32, .shift = 0.5f},
    {.name = "under a scissor", .scissor = true},
    {.name = "depth cleared too", .clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
    {.name = "depth cleared and tested",
     .clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
     .depthTest = true},
    {.name = "culled cover", .culled = true},
    {.name = "two covers", .texels = ETexels::kEveryAlpha, .twoCovers = true},
    {.name = "locked between", .between = EBetween::kLock},
    {.name = "texture target sampled between",
     .textureTarget = true,
     .between = EBetween::kSampled},
    {.name = "captured between", .between = EBetween::kCapture},
    {.name = "texture target captured between",
     .textureTarget = true,
     .between = EBetween::kCapture},
    {.name = "stretched between", .between = EBetween::kStretch},
    {.name = "presented between", .between = EBetween::kPresent},
    {.name = "another target between", .between = EBetween::kOtherTarget},
    {.name = "a small draw between",
     .between = EBetween::kSmallDraw,
     .texels = ETexels::kEveryAlpha},
    {.name = "cleared again between",
     .between = EBetween::kClearAgain,
     .texels = ETexels::kEveryAlpha},
    {.name = "part cleared between",
     .between = EBetween::kClearPart,
     .texels = ETexels::kEveryAlpha},
    {.name = "part colour-filled between",
     .between = EBetween::kColorFill,
     .texels = ETexels::kEveryAlpha},
    {.name = "drawn on two threads",
     .between = EBetween::kTwoThreads,
     .texels = ETexels::kEveryAlpha},
    // Tall enough for a band a thread and more: with several threads some bands are covered
    // and others not.
    {.name = "tall, every alpha", .w = 33, .h = 70, .texels = ETexels::kEveryAlpha},
    {.name = "tall, texels without alpha", .w = 33, .h = 70, .texels = ETexels::kNoAlpha},
    {.name = "tall, covering the top rows", .w = 33, .h = 70, .ch = 40},
    {.name = "tall, covering the bottom rows, every alpha",
     .w = 33,
     .h = 70,
     .texels = ETexels::kEveryAlpha,
     .y = 23,
     .ch = 47},
    {.name = "tall, short by a column", .w = 33, .h = 70, .cw = 32},
    {.name = "tall, depth cleared and tested",
     .w = 33,
     .h = 70,
     .clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
     .depthTest = true},
    {.name = "tall, under a scissor", .w = 33, .h = 70, .scissor = true},
    {.name = "tall, rows cleared again and covered",
     .w = 33,
     .h = 70,
     .between = EBetween::kClearRows,
     .texels = ETexels::kEveryAlpha,
     .y = 9,
     .ch = 50},
    {.name = "tall, rows cleared again, the cover a row taller",
     .w = 33,
     .h = 70,
     .between = EBetween::kClearRows,
     .texels = ETexels::kEveryAlpha,
     .y = 9,
     .ch = 51},
    {.name = "tall, rows cleared again, the cover a row higher",
     .w = 33,
     .h = 70,
     .between = EBetween::kClearRows,
     .texels = ETexels::kEveryAlpha,
     .y = 8,
     .ch = 51},
    {.name = "tall, rows cleared again, the whole covered",
     .w = 33,
     .h = 70,
     .between = EBetween::kClearRows,
     .texels = ETexels::kEveryAlpha},
    {.name = "tall, strips after the cover in its draw",
     .w = 33,
     .h = 70,
     .texels = ETexels::kEveryAlpha,
     .strips = true},
    {.name = "tall, two covers",
     .w = 33,
     .h = 70,
     .texels = ETexels::kEveryAlpha,
     .twoCovers = true},
};

// `threads` drawing threads (with one the device keeps no draws; with more every run of kept
// draws and every fill or copy is shared in bands, however small); the settings before come back.
struct SThreads {
    explicit SThreads(int threads)
        : m_threads(RasterThreads()), m_bands(d3d::RasterBandMinimum()),
          m_copies(RasterCopyMinimum()) {
        SetRasterThreads(threads);
        SetRasterBandMinimum(0);
        SetRasterCopyMinimum(0);
    }
    ~SThreads() {
        SetRasterThreads(m_threads);
        SetRasterBandMinimum(m_bands);
        SetRasterCopyMinimum(m_copies);
        SetRasterFastPaths(true);
    }
    int m_threads;
    long m_bands, m_copies;
};

std::vector<uint32_t> Texels(ETexels kind, UINT w, UINT h, uint32_t seed) {
    SRandom r{seed};
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t rgb = r.Next() & 0xFFFFFF;
        uint32_t a = 0xFF;
        if (kind == ETexels::kEveryAlpha || kind == ETexels::kNoAlpha) {
            a = static_cast<uint32_t>(i % 256);
            if ((i / 8) % 5 == 1) {
                a = 0;
            } else if ((i / 8) % 5 == 3) {
                a = 255;
            }
        }
        px[i] = (a << 24) | rgb;
    }
    // The odd texel inside the first row's second group of eight, where the target shows it.
    const size_t odd = std::min<size_t>(px.size() - 1, static_cast<size_t>(w) + 9);
    if (kind == ETexels::kOneTransparent) {
        px[odd] &= 0x00FFFFFFu;
    } else if (kind == ETexels::kOneHalf) {
        px[odd] = (px[odd] & 0x00FFFFFFu) | 0x80000000u;
    }
    return px;
}

struct SScene : DeviceFixture {
    const SCase& c;
    ComPtr<IDirect3DTexture9> targetTexture;
    ComPtr<IDirect3DSurface9> target; // the surface drawn into
    std::vector<uint32_t> seen;       // what the reads between the clear and the draw saw
    bool reference = false;           // clears made by ColorFill, not by Clear

    SScene(const SCase& cs) : DeviceFixture(cs.w, cs.h), c(cs) {
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetFVF(kFvf);
        SetTarget(c.textureTarget, targetTexture, target);
    }

    IDirect3DTexture9* Texture(UINT w, UINT h, const std::vector<uint32_t>& px, D3DFORMAT fmt) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, fmt, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y) {
            std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, px.data() + y * w, w * 4);
        }
        t->UnlockRect(0);
        return t;
    }

    void Draw(const std::vector<V>& v) {
        DrawList(dev, v);
    }

    // Noise copied over the whole target, so a fill left out shows.
    void Noise() {
        ComPtr<IDirect3DTexture9> t;
        t.p = Texture(c.w, c.h, Texels(ETexels::kEveryAlpha, c.w, c.h, 11), D3DFMT_A8R8G8B8);
        dev->SetTexture(0, t.get());
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        Draw(Quad(0, 0, static_cast<float>(c.w), static_cast<float>(c.h), 0, 0, 1, 1));
        dev->SetTexture(0, nullptr);
    }

    // Clear of the current target (the whole of it when `rect` is null); for the reference the
    // colour by ColorFill of the rectangle the clear would fill (within the scissor), the depth
    // by a clear of depth alone.
    void ClearTarget(DWORD flags, D3DCOLOR color, const RECT* rect, IDirect3DSurface9* on) {
        if (!reference) {
            const D3DRECT r = rect != nullptr
                                  ? D3DRECT{rect->left, rect->top, rect->right, rect->bottom}
                                  : D3DRECT{};
            EXPECT_EQ(dev->Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &r : nullptr, flags,
                                 color, 0.3f, 0),
                      D3D_OK);
            return;
        }
        D3DSURFACE_DESC d;
        on->GetDesc(&d);
        RECT area = rect != nullptr
                        ? *rect
                        : RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
        if (c.scissor) {
            area.left = std::max(area.left, Scissor().left);
            area.top = std::max(area.top, Scissor().top);
            area.right = std::min(area.right, Scissor().right);
            area.bottom = std::min(area.bottom, Scissor().bottom);
        }
        if (flags & D3DCLEAR_TARGET) {
            EXPECT_EQ(dev->ColorFill(on, &area, color), D3D_OK);
        }
        if (flags & D3DCLEAR_ZBUFFER) {
            EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.3f, 0), D3D_OK);
        }
    }
    RECT Scissor() const { return {2, 1, static_cast<LONG>(c.w) - 3, static_cast<LONG>(c.h) - 2}; }

    void Read(IDirect3DSurface9* s) {
        std::vector<uint32_t> px;
        EXPECT_TRUE(ReadSurfaceArgb(s, &px));
        seen.insert(seen.end(), px.begin(), px.end());
    }

    // The target's bytes as stored.
    std::vector<uint32_t> Stored() {
        const d3d::CPixelBuffer& p = d3d::CSoftSurface::From(target.get())->Pixels();
        std::vector<uint32_t> px(static_cast<size_t>(p.Width()) * p.Height());
        for (UINT y = 0; y < p.Height(); ++y) {
            std::memcpy(px.data() + static_cast<size_t>(y) * p.Width(), p.Row(y), p.Width() * 4);
        }
        return px;
    }

    void Between() {
        const RECT part = {0, 0, 20, 9}; // from the corner: only its extent tells it from the whole
        switch (c.between) {
            case EBetween::kLock: {
                D3DLOCKED_RECT lr;
                ASSERT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
                for (UINT y = 0; y < c.h; ++y) {
                    const auto* row = reinterpret_cast<const uint32_t*>(
                        static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch);
                    seen.insert(seen.end(), row, row + c.w);
                }
                target->UnlockRect();
                break;
            }
            case EBetween::kCapture: {
                ComPtr<IDirect3DSurface9> copy;
                D3DSURFACE_DESC d;
                target->GetDesc(&d);
                ASSERT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format,
                                                           D3DPOOL_SYSTEMMEM, &copy, nullptr),
                          D3D_OK);
                ASSERT_EQ(dev->GetRenderTargetData(target.get(), copy.get()), D3D_OK);
                Read(copy.get());
                break;
            }
            case EBetween::kStretch: {
                ComPtr<IDirect3DSurface9> other;
                ASSERT_EQ(dev->CreateRenderTarget(c.w / 2, c.h, D3DFMT_X8R8G8B8,
                                                  D3DMULTISAMPLE_NONE, 0, TRUE, &other, nullptr),
                          D3D_OK);
                ASSERT_EQ(
                    dev->StretchRect(target.get(), nullptr, other.get(), nullptr, D3DTEXF_POINT),
                    D3D_OK);
                Read(other.get());
                break;
            }
            case EBetween::kPresent:
                ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
                break;
            case EBetween::kOtherTarget: {
                ComPtr<IDirect3DSurface9> other;
                ASSERT_EQ(dev->CreateRenderTarget(c.w, c.h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                                  TRUE, &other, nullptr),
                          D3D_OK);
                dev->SetRenderTarget(0, other.get());
                ClearTarget(D3DCLEAR_TARGET, kClear2, nullptr, other.get());
                Draw(Quad(4, 4, 8, 8, 0, 0, 1, 1, 0x80FF0000u));
                dev->SetRenderTarget(0, target.get());
                Read(other.get());
                break;
            }
            case EBetween::kSmallDraw:
                dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                Draw(Quad(5, 3, 9, 7, 0, 0, 1, 1, 0x80FF2000u));
                break;
            case EBetween::kClearAgain:
                ClearTarget(D3DCLEAR_TARGET, kClear2, nullptr, target.get());
                break;
            case EBetween::kClearPart:
                ClearTarget(D3DCLEAR_TARGET, kClear2, &part, target.get());
                break;
            case EBetween::kColorFill:
                ASSERT_EQ(dev->ColorFill(target.get(), &part, kClear2), D3D_OK);
                break;
            case EBetween::kTwoThreads:
                SetRasterThreads(2);
                break;
            case EBetween::kClearRows: {
                const RECT rows = {0, 9, static_cast<LONG>(c.w), 59};
                ClearTarget(D3DCLEAR_TARGET, kClear2, &rows, target.get());
                break;
            }
            case EBetween::kSampled: {
                ComPtr<IDirect3DSurface9> bb;
                ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
                dev->SetRenderTarget(0, bb.get());
                dev->SetTexture(0, targetTexture.get());
                dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
                Draw(Quad(0, 0, static_cast<float>(c.w), static_cast<float>(c.h), 0, 0, 1, 1));
                dev->SetTexture(0, nullptr);
                dev->SetRenderTarget(0, target.get());
                Read(bb.get());
                break;
            }
            case EBetween::kNothing:
                break;
        }
    }

    // The clear, what comes between, the cover and a last small draw; then the target's bytes,
    // what was read between and the depth.
    std::vector<uint32_t> Run() {
        Noise();
        if (c.scissor) {
            const RECT s = Scissor();
            dev->SetScissorRect(&s);
            dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        }
        ClearTarget(c.clearFlags, kClear, nullptr, target.get());
        Between();
        const UINT tw = c.tw != 0 ? c.tw : c.w, th = c.th != 0 ? c.th : c.h;
        const bool x8 = c.texels == ETexels::kNoAlpha;
        ComPtr<IDirect3DTexture9> tex;
        tex.p =
            Texture(tw, th, Texels(c.texels, tw, th, 5), x8 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8);
        dev->SetTexture(0, tex.get());
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        dev->SetRenderState(D3DRS_SRCBLEND, c.src);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetRenderState(D3DRS_BLENDOP, c.op);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x40);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeMask);
        dev->SetRenderState(D3DRS_ZENABLE, c.depthTest);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        dev->SetRenderState(D3DRS_CULLMODE, c.culled ? D3DCULL_CW : D3DCULL_NONE);
        const float cw = c.cw != 0 ? c.cw : static_cast<float>(c.w);
        const float ch = c.ch != 0 ? c.ch : static_cast<float>(c.h);
        auto cover = Quad(c.x, c.y, cw, ch, c.tx / tw, c.ty / th, (c.tx + cw) / tw,
                          (c.ty + ch) / th, 0xFFFFFFFFu, 0.2f);
        for (V& v : cover) {
            v.x += c.shift;
            v.y += c.shift;
        }
        if (c.twoCovers) {
            auto again = Quad(0, 0, static_cast<float>(c.w), static_cast<float>(c.h), 0.25f, 0,
                              0.25f + static_cast<float>(c.w) / tw, static_cast<float>(c.h) / th);
            cover.insert(cover.end(), again.begin(), again.end());
        }
        if (c.strips) {
            const float w = static_cast<float>(c.w), h = static_cast<float>(c.h);
            for (const float y : {3.0f, h - 8}) {
                auto strip = Quad(0, y, w, 4, 0, 0, 0.5f, 0.25f, 0x80FFFFFFu);
                cover.insert(cover.end(), strip.begin(), strip.end());
            }
        }
        Draw(cover);
        // A later draw over the cover, with depth where the case tests it.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Draw(Quad(1, 1, 6, 4, 0, 0, 0.5f, 0.5f, 0x90FFFFFFu, 0.5f));
        std::vector<uint32_t> out = Stored();
        out.insert(out.end(), seen.begin(), seen.end());
        ComPtr<IDirect3DSurface9> depth;
        if (dev->GetDepthStencilSurface(&depth) == D3D_OK) {
            std::vector<uint16_t> z;
            EXPECT_TRUE(ReadSurfaceDepth(depth.get(), &z));
            out.insert(out.end(), z.begin(), z.end());
        }
        return out;
    }
};

std::vector<uint32_t> Draw(const SCase& c, bool reference, bool fast, int threads) {
    SThreads set(threads);
    SetRasterFastPaths(fast);
    SScene scene(c);
    scene.reference = reference;
    return scene.Run();
}

} // namespace clear_cover

// The reference: the clears' colours filled at once by ColorFill (no clear is kept), the draws
// through the generic path on one thread. The clears made by Clear, with the fast paths (a cover
// drawn as if over the clear) and without (the clear made before the draw), on 1, 2, 3, 4 and 7
// threads, must leave the same bytes everywhere.
TEST(RasterClearCover, SameBytesAsTheClearMadeAtOnce) {
    using namespace clear_cover;
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto reference = Draw(c, true, false, 1);
        for (const int threads : {1, 2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            const auto kept = Draw(c, false, true, threads);
            const auto keptGeneric = Draw(c, false, false, threads);
            ASSERT_EQ(kept.size(), reference.size());
            ASSERT_EQ(keptGeneric.size(), reference.size());
            for (size_t i = 0; i < reference.size(); ++i) {
                ASSERT_EQ(kept[i], reference[i]) << "value " << i;
                ASSERT_EQ(keptGeneric[i], reference[i]) << "value " << i << " (generic)";
            }
        }
    }
}
