// The software rasteriser against pixman on the 2D workloads of the game. Each of the first three
// cases has a pixman twin doing the same composites (SRC / OVER of a8r8g8b8 onto x8r8g8b8); the
// counter "vs_pixman" of our case is our time over pixman's (run the pixman case first).
#include "platform/d3d/D3D9.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One vertex already in screen coordinates: 28 bytes, made of position with rhw, colour and one
// texture coordinate pair. The order has to agree with the format given to SetFVF, and sizeof(TV)
// is the stride in Draw, so a change here affects both.
struct TV {
    float x, y, z, rhw;
    DWORD c;
    float u, v;
};

// Writes two triangles, six vertices, so `v` needs room for six. Direct3D 9 puts pixel centres on
// whole coordinates; the shift by 0.5 makes texel centres fall on them, for an unscaled copy. An
// 800 x 600 quad at 0, 0 from a 1024 texture runs from -0.5 to 799.5 in x, with u1 = 800 / 1024 =
// 0.78125.
void Quad(TV* v, float x0, float y0, float w, float h, float tw, float th, DWORD c = 0xFFFFFFFF) {
    const float X0 = x0 - 0.5f, Y0 = y0 - 0.5f, X1 = X0 + w, Y1 = Y0 + h;
    const float u1 = w / tw, v1 = h / th;
    const TV q[6] = {{X0, Y0, 0, 1, c, 0, 0},  {X1, Y0, 0, 1, c, u1, 0},  {X0, Y1, 0, 1, c, 0, v1},
                     {X1, Y0, 0, 1, c, u1, 0}, {X1, Y1, 0, 1, c, u1, v1}, {X0, Y1, 0, 1, c, 0, v1}};
    std::memcpy(v, q, sizeof(q));
}

struct Scene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    std::map<int, IDirect3DTexture9*> textures;

    Scene() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 800;
        p.BackBufferHeight = 600;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &p, &dev);
        // Depth testing is off because the quads all lie at z 0 and have to cover each other in
        // drawing order.
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Texel times vertex colour, for colour and alpha alike. Quad's default white leaves the
        // texel as it is, so the result is comparable with a pixman composite without a mask.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetFVF(0x144);
    }
    // The map holds the one reference to each texture, so pointers from Texture() are borrowed and
    // callers must not release them. Textures go before the device, and the device before the
    // interface that created it.
    ~Scene() {
        for (auto& [k, t] : textures) {
            t->Release();
        }
        dev->Release();
        d3d->Release();
    }
    // A managed texture with a soft alpha gradient (some transparent, some opaque texels).
    IDirect3DTexture9* Texture(int size, bool alpha) {
        // Size and alpha flag in one number: 1024 gives 2048 opaque and 2049 with alpha, so the
        // two kinds never collide.
        const int key = size * 2 + (alpha ? 1 : 0);
        if (textures.count(key)) {
            return textures[key];
        }
        IDirect3DTexture9* t = nullptr;
        dev->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        for (int y = 0; y < size; ++y) {
            // Pitch counts bytes and may exceed size * 4, so the row address is worked out on a
            // byte pointer before the cast.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
            for (int x = 0; x < size; ++x) {
                // Colours stay unmultiplied, as the SRCALPHA blend expects. At x 10, y 20 the
                // alpha is (70 + 60) % 256 = 130, red 50 and green 60. PixScene::Src uses the same
                // formulas; change them together.
                const uint32_t a = alpha ? static_cast<uint32_t>((x * 7 + y * 3) % 256) : 255;
                row[x] = (a << 24) | ((x * 5 & 0xFF) << 16) | ((y * 3 & 0xFF) << 8) | 0x40;
            }
        }
        t->UnlockRect(0);
        textures[key] = t;
        return t;
    }
    // Off is a plain copy like PIXMAN_OP_SRC; on is the equivalent of PIXMAN_OP_OVER for
    // unmultiplied colours. The alpha test then drops texels of alpha 0, which would leave the
    // target unchanged anyway.
    void Blend(bool on) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, on);
        dev->SetRenderState(D3DRS_SRCBLEND, on ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
        dev->SetRenderState(D3DRS_DESTBLEND, on ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, on);
        dev->SetRenderState(D3DRS_ALPHAREF, 1);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
    // `v` must hold 6 * quads vertices: 200 quads are 400 triangles from 1200 vertices. The caller
    // may overwrite them after the call, as AdventureFrameOurs does between its layers.
    void Draw(IDirect3DTexture9* t, const TV* v, UINT quads) {
        dev->SetTexture(0, t);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2 * quads, v, sizeof(TV));
    }
};

std::map<std::string, double> g_pixmanNs;

// Gives 0 when nothing was iterated, and Run refuses a stored 0 as divisor. Half a second over
// 1000 iterations is 500,000 ns.
double NsPerIteration(benchmark::State& state, double seconds) {
    return state.iterations() ? seconds * 1e9 / static_cast<double>(state.iterations()) : 0;
}

// ---- pixman
struct PixScene {
    // pixman draws straight into this memory and doesn't copy it, so the vector must not be
    // resized while `d` exists. The destructor body drops the images first; the vectors are freed
    // after it.
    std::vector<uint32_t> dst = std::vector<uint32_t>(800 * 600);
    pixman_image_t* d;
    std::map<int, std::pair<std::vector<uint32_t>, pixman_image_t*>> srcs;
    PixScene() { d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 800, 600, dst.data(), 800 * 4); }
    ~PixScene() {
        for (auto& [k, s] : srcs) {
            pixman_image_unref(s.second);
        }
        pixman_image_unref(d);
    }
    pixman_image_t* Src(int size, bool alpha) {
        const int key = size * 2 + (alpha ? 1 : 0);
        auto it = srcs.find(key);
        if (it != srcs.end()) {
            return it->second.second;
        }
        std::vector<uint32_t> px(static_cast<size_t>(size) * size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint32_t a = alpha ? static_cast<uint32_t>((x * 7 + y * 3) % 256) : 255;
                uint32_t r = x * 5 & 0xFF, g = y * 3 & 0xFF, b = 0x40;
                // pixman works on premultiplied colours.
                r = r * a / 255;
                g = g * a / 255;
                b = b * a / 255;
                // Products are divided by 255 and truncated: at x 10, y 20 with alpha 130, red 50
                // becomes 25, green 60 becomes 30 and blue 64 becomes 32.
                px[static_cast<size_t>(y) * size + x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        auto& e = srcs[key];
        // The pixels move into the map before the image is created, because the image keeps a
        // pointer to them. Later insertions into a std::map don't move its elements, so that
        // pointer stays good.
        e.first = std::move(px);
        e.second = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, e.first.data(), size * 4);
        return e.second;
    }
    void Comp(pixman_op_t op, pixman_image_t* s, int x, int y, int w, int h) {
        pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, x, y, w, h);
    }
};

// Paints from back to front: an opaque background, three 400 x 600 pictures at x 0, 200 and 400
// that overlap by half, a strip over the bottom 150 lines, and 200 small cells.
// AdventureFramePixman must keep the same rectangles in the same order for the ratio to mean
// anything.
void AdventureFrameOurs(Scene& s) {
    TV v[6 * 200];
    s.dev->BeginScene();
    s.Blend(false);
    Quad(v, 0, 0, 800, 600, 1024, 1024);
    s.Draw(s.Texture(1024, false), v, 1);
    s.Blend(true);
    for (int i = 0; i < 3; ++i) {
        Quad(v, static_cast<float>(i * 200), 0, 400, 600, 1024, 1024);
        s.Draw(s.Texture(1024, true), v, 1);
    }
    Quad(v, 0, 450, 800, 150, 1024, 1024);
    s.Draw(s.Texture(1024, true), v, 1);
    for (int i = 0; i < 200; ++i) {
        // 25 cells to a row, 8 rows. Rows are 16 apart but cells 24 high, so neighbouring rows
        // blend over each other. The last cell, i = 199, lies at x 740, y 572 and ends at 596,
        // still on the target. The cells go out in one draw call.
        Quad(v + 6 * i, static_cast<float>(20 + (i % 25) * 30),
             static_cast<float>(460 + (i / 25) * 16), 24, 24, 32, 32);
    }
    s.Draw(s.Texture(32, true), v, 200);
    s.dev->EndScene();
}

void AdventureFramePixman(PixScene& p) {
    p.Comp(PIXMAN_OP_SRC, p.Src(1024, false), 0, 0, 800, 600);
    for (int i = 0; i < 3; ++i) {
        p.Comp(PIXMAN_OP_OVER, p.Src(1024, true), i * 200, 0, 400, 600);
    }
    p.Comp(PIXMAN_OP_OVER, p.Src(1024, true), 0, 450, 800, 150);
    for (int i = 0; i < 200; ++i) {
        p.Comp(PIXMAN_OP_OVER, p.Src(32, true), 20 + (i % 25) * 30, 460 + (i / 25) * 16, 24, 24);
    }
}

template <class F>
void Run(benchmark::State& state, const std::string& key, bool pixman, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ns = NsPerIteration(state, secs);
    if (pixman) {
        g_pixmanNs[key] = ns;
    } else if (g_pixmanNs.count(key) && g_pixmanNs[key] > 0) {
        state.counters["vs_pixman"] = ns / g_pixmanNs[key];
    }
}

void BM_Pixman_OpaqueFullScreen(benchmark::State& state) {
    PixScene p;
    pixman_image_t* s = p.Src(1024, false);
    Run(state, "opaque", true, [&] { p.Comp(PIXMAN_OP_SRC, s, 0, 0, 800, 600); });
}
void BM_Raster_OpaqueFullScreen(benchmark::State& state) {
    Scene s;
    // Texture and vertices are made before Run, so the timed part is just BeginScene, the draw and
    // EndScene.
    IDirect3DTexture9* t = s.Texture(1024, false);
    TV v[6];
    Quad(v, 0, 0, 800, 600, 1024, 1024);
    s.Blend(false);
    Run(state, "opaque", false, [&] {
        s.dev->BeginScene();
        s.Draw(t, v, 1);
        s.dev->EndScene();
    });
}
void BM_Pixman_AlphaFullScreen(benchmark::State& state) {
    PixScene p;
    pixman_image_t* s = p.Src(1024, true);
    Run(state, "alpha", true, [&] { p.Comp(PIXMAN_OP_OVER, s, 0, 0, 800, 600); });
}
void BM_Raster_AlphaFullScreen(benchmark::State& state) {
    Scene s;
    IDirect3DTexture9* t = s.Texture(1024, true);
    TV v[6];
    Quad(v, 0, 0, 800, 600, 1024, 1024);
    s.Blend(true);
    Run(state, "alpha", false, [&] {
        s.dev->BeginScene();
        s.Draw(t, v, 1);
        s.dev->EndScene();
    });
}
void BM_Pixman_AdventureFrame(benchmark::State& state) {
    PixScene p;
    Run(state, "frame", true, [&] { AdventureFramePixman(p); });
}
void BM_Raster_AdventureFrame(benchmark::State& state) {
    Scene s;
    Run(state, "frame", false, [&] { AdventureFrameOurs(s); });
}
// 1000 rotated 64x64 sprites, point sampled (linear: bilinear filtering).
void RotatedSprites(benchmark::State& state, bool linear) {
    Scene s;
    IDirect3DTexture9* t = s.Texture(64, true);
    std::vector<TV> v(6 * 1000);
    for (int i = 0; i < 1000; ++i) {
        TV* q = &v[6 * i];
        // Spreads the sprites over x 40 to 759 and y 40 to 559: i = 20 gives x 40 + 740 % 720 = 60
        // and y 40 + 1060 % 520 = 60. Some reach past the right or bottom edge and are clipped.
        const float x = static_cast<float>(40 + (i * 37) % 720),
                    y = static_cast<float>(40 + (i * 53) % 520);
        Quad(q, x, y, 64, 64, 64, 64);
        const float a = 0.1f + i * 0.013f, c = std::cos(a), sn = std::sin(a);
        // The centre is taken before the loop, since the first pass already moves q[0]. Likewise
        // dx and dy are both read before x is overwritten, as y needs both. Texture coordinates
        // stay, so the picture turns with its quad.
        const float cx = q[0].x + 32, cy = q[0].y + 32;
        for (int k = 0; k < 6; ++k) {
            const float dx = q[k].x - cx, dy = q[k].y - cy;
            q[k].x = cx + dx * c - dy * sn;
            q[k].y = cy + dx * sn + dy * c;
        }
    }
    s.Blend(true);
    const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    s.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    s.dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    Run(state, "sprites", false, [&] {
        s.dev->BeginScene();
        s.Draw(t, v.data(), 1000);
        s.dev->EndScene();
    });
}
void BM_Raster_RotatedSprites(benchmark::State& state) {
    RotatedSprites(state, false);
}
void BM_Raster_RotatedSpritesLinear(benchmark::State& state) {
    RotatedSprites(state, true);
}

} // namespace

// Each pixman case is registered ahead of its twin, because Run can only divide by a time that is
// already stored.
BENCHMARK(BM_Pixman_OpaqueFullScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_OpaqueFullScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_AlphaFullScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_AlphaFullScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_AdventureFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_AdventureFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_RotatedSprites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_RotatedSpritesLinear)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
