// Pictures drawn 1:1 and blended by the 32-bit kernels through the device, as the scene's
// pictures are: texels read from inside a larger texture, the target's rows at an offset, rows
// of both at their own pitches, on one drawing thread and cut into bands on four; each draw
// checked against the blend rule worked out per channel from the pixels before it. The texels'
// alphas come in groups of one value (0, 1, 128, 229, 254, 255), groups mixing those, and any.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/Objects.h"
#include "platform/d3d/Raster.h"
#include "platform/d3d/RasterThreads.h"

#include <cstring>

namespace blend_picture {

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::SRandom;
using raster::V;

constexpr UINT kTexW = 256, kTexH = 64, kTargetW = 144, kTargetH = 40;

uint32_t Mul(uint32_t a, uint32_t b) {
    const uint32_t x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

struct SBlendCase {
    const char* name;
    DWORD src, dst, op;
    uint32_t (*channel)(uint32_t s, uint32_t d, uint32_t a); // the rule of one channel
};

const SBlendCase kBlends[] = {
    {"normal", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
     [](uint32_t s, uint32_t d, uint32_t a) { return Mul(s, a) + Mul(d, 255 - a); }},
    {"add", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD,
     [](uint32_t s, uint32_t d, uint32_t a) { return std::min<uint32_t>(255, Mul(s, a) + d); }},
    {"reverse subtract", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT,
     [](uint32_t s, uint32_t d, uint32_t a) { return d - std::min(d, Mul(s, a)); }},
    {"multiply", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD,
     [](uint32_t s, uint32_t d, uint32_t) { return Mul(s, d); }},
};

// Texel (x, y)'s alpha: the group of eight from x = 0 takes one of the values, a mix of them
// or any alpha, by its place.
std::vector<uint32_t> PictureTexels() {
    const uint32_t kAlphas[] = {0, 1, 128, 229, 254, 255};
    std::vector<uint32_t> px(kTexW * kTexH);
    SRandom r{17};
    for (UINT y = 0; y < kTexH; ++y) {
        for (UINT x = 0; x < kTexW; ++x) {
            const UINT kind = (x / 8 * 5 + y * 3) % 9;
            uint32_t a = r.Next() >> 24;
            if (kind < 6) {
                a = kAlphas[kind];
            } else if (kind == 6) {
                a = kAlphas[(x * 7 + y) % 6];
            } else if (kind == 7) {
                a = 229; // the most common: a picture at 0.9
            }
            px[y * kTexW + x] = (a << 24) | (r.Next() & 0xFFFFFF);
        }
    }
    return px;
}

// Every draw of enough rows cut into bands on `threads` threads; the settings before come back.
struct SThreads {
    explicit SThreads(int threads)
        : m_threads(RasterThreads()), m_minimum(d3d::RasterBandMinimum()) {
        SetRasterThreads(threads);
        SetRasterBandMinimum(0);
    }
    ~SThreads() {
        SetRasterThreads(m_threads);
        SetRasterBandMinimum(m_minimum);
    }
    int m_threads;
    long m_minimum;
};

struct SPictureScene : DeviceFixture {
    ComPtr<IDirect3DTexture9> targetTexture, picture;
    ComPtr<IDirect3DSurface9> target;
    std::vector<uint32_t> texels = PictureTexels();

    explicit SPictureScene(D3DFORMAT format) : DeviceFixture(kTargetW, kTargetH) {
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetFVF(kFvf);
        SetTarget(format == D3DFMT_A8R8G8B8, targetTexture, target);
        // A noisy background of every alpha, copied in.
        SRandom r{23};
        std::vector<uint32_t> noise(kTargetW * kTargetH);
        for (uint32_t& p : noise) {
            p = r.Next();
        }
        ComPtr<IDirect3DTexture9> background;
        background.p = Texture(kTargetW, kTargetH, noise);
        dev->SetTexture(0, background.get());
        Draw(raster::Quad(0, 0, kTargetW, kTargetH, 0, 0, 1, 1));
        picture.p = Texture(kTexW, kTexH, texels);
        dev->SetTexture(0, picture.get());
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    }
    IDirect3DTexture9* Texture(UINT w, UINT h, const std::vector<uint32_t>& px) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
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
    // The target's bytes as stored (the unused byte of X8R8G8B8 included).
    std::vector<uint32_t> Stored() {
        const d3d::CPixelBuffer& p = d3d::CSoftSurface::From(target.get())->Pixels();
        std::vector<uint32_t> px(static_cast<size_t>(p.Width()) * p.Height());
        for (UINT y = 0; y < p.Height(); ++y) {
            std::memcpy(px.data() + static_cast<size_t>(y) * p.Width(), p.Row(y), p.Width() * 4);
        }
        return px;
    }
};

TEST(RasterBlendPictures, OneToOneBlendsFollowTheChannelRule) {
    std::vector<UINT> widths;
    for (UINT w = 1; w <= 40; ++w) {
        widths.push_back(w);
    }
    for (UINT w : {63u, 64u, 65u, 71u, 80u, 144u}) {
        widths.push_back(w);
    }
    int checked = 0;
    for (int run = 0; run < 4; ++run) {
        const int threads = run % 2 == 0 ? 1 : 4;
        const bool sixteen = run < 2; // the plain kernels sixteen pixels at a time where they can
        SThreads scope(threads);
        d3d::SetBlendAvx512(sixteen);
        for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
            for (const SBlendCase& c : kBlends) {
                SPictureScene s(format);
                s.dev->SetRenderState(D3DRS_SRCBLEND, c.src);
                s.dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
                s.dev->SetRenderState(D3DRS_BLENDOP, c.op);
                for (size_t k = 0; k < widths.size(); ++k) {
                    const UINT w = widths[k], h = 5 + static_cast<UINT>(k % 4) * 3;
                    // Where the picture goes and where its texels start: texel columns on and
                    // off the groups of eight, target columns at any offset.
                    const UINT x = static_cast<UINT>(k * 37) % (kTargetW - w + 1);
                    const UINT y = static_cast<UINT>(k * 11) % (kTargetH - h + 1);
                    const UINT tx =
                        (k % 2 == 0 ? static_cast<UINT>(k) * 8 : static_cast<UINT>(k) * 5 + 3) %
                        (kTexW - w + 1);
                    const UINT ty = static_cast<UINT>(k * 13) % (kTexH - h + 1);
                    SCOPED_TRACE(testing::Message()
                                 << "threads " << threads << " sixteen " << sixteen << " format "
                                 << format << " " << c.name << " width " << w << " at " << x << ","
                                 << y << " texels from " << tx << "," << ty);
                    const std::vector<uint32_t> before = s.Stored();
                    s.Draw(raster::Quad(
                        static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                        static_cast<float>(h), static_cast<float>(tx) / kTexW,
                        static_cast<float>(ty) / kTexH, static_cast<float>(tx + w) / kTexW,
                        static_cast<float>(ty + h) / kTexH));
                    const std::vector<uint32_t> after = s.Stored();
                    for (UINT py = 0; py < kTargetH; ++py) {
                        for (UINT px = 0; px < kTargetW; ++px) {
                            const size_t at = static_cast<size_t>(py) * kTargetW + px;
                            uint32_t want = before[at];
                            if (px >= x && px < x + w && py >= y && py < y + h) {
                                const uint32_t t = s.texels[(py - y + ty) * kTexW + (px - x + tx)];
                                const uint32_t d = before[at], a = t >> 24;
                                want = 0;
                                for (int sh = 0; sh < 32; sh += 8) {
                                    want |= c.channel((t >> sh) & 0xFF, (d >> sh) & 0xFF, a) << sh;
                                }
                                if (format == D3DFMT_X8R8G8B8) {
                                    want |= 0xFF000000u;
                                }
                            }
                            ASSERT_EQ(after[at], want) << "pixel " << px << "," << py;
                        }
                    }
                    ++checked;
                }
            }
        }
        d3d::SetBlendAvx512(true);
    }
    EXPECT_EQ(checked, 4 * 2 * 4 * 46);
}

} // namespace blend_picture
