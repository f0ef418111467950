// One frame of the demo's battle background ("fb01_01", from its source text) at 800 x 600 as the
// battle draws it: repeated twice along x, with its bloom, the keys moving on. The counter
// "of_budget" is the frame's time over the 8 ms the battle allows its background; run on one
// core (taskset -c 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/vgssceneutil/VGScene.h"
#include "platform/base/File.h"
#include "platform/d3d/D3D9.h"
#include "tools/vgsbuild/VgsBuild.h"

namespace {

constexpr double kBudgetMs = 8.0;

class CBenchTexture : public CVGSTexture {
public:
    explicit CBenchTexture(IDirect3DTexture9* texture) : m_texture(texture) {}
    IDirect3DTexture9* GetTexture() override { return m_texture; }

private:
    IDirect3DTexture9* m_texture;
};

struct SBattleBackground {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    std::vector<IDirect3DTexture9*> owned;
    std::vector<CBenchTexture> textures;
    CVGSNameIndex index;
    CVGScene scene;
    bool ok = false;

    SBattleBackground() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 800;
        p.BackBufferHeight = 600;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        if (d3d == nullptr ||
            FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &p, &dev))) {
            return;
        }
        std::ifstream in(std::string(MIRABU_SOURCE_DIR) + "/demo/btf/fb01_01.txt");
        std::ostringstream text;
        text << in.rdbuf();
        vgsbuild::SScene s;
        std::string error;
        if (!vgsbuild::ParseSceneText(text.str(), &s, &error)) {
            return;
        }
        const std::vector<BYTE> bytes = vgsbuild::BuildScene(s);
        const std::u16string path = u"/bench/fb01_01.vgs";
        mirabu::MemoryFiles::Put(path, std::string(bytes.begin(), bytes.end()));
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        scene.SetDevice(dev, false, false);
        const HRESULT read = scene.ReadScene(file, LONGLONG(bytes.size()));
        CloseHandle(file);
        if (FAILED(read)) {
            return;
        }
        // The container's 64 x 64 pictures, and the two 256 x 256 work textures of the bloom.
        textures.reserve(4);
        for (const char16_t* name : {u"rock.png", u"ghost.png"}) {
            textures.emplace_back(Texture(64, 0, D3DPOOL_MANAGED));
            index.Add(name, &textures.back());
        }
        textures.emplace_back(Texture(256, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
        textures.emplace_back(Texture(256, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
        scene.BindMaterialTextures(&index);
        scene.PrepareMeshes();
        scene.GetBloomWork() = {TRUE, 800, 600, &textures[2], &textures[3], nullptr};
        CVGSCamera* camera = scene.GetCamera(0);
        camera->SetEye(0, 4, -9);
        camera->SetTarget(0, 0.8f, 0);
        scene.SelectCamera(0);
        scene.SetRepeat(2, 1, 1);
        ok = true;
    }
    ~SBattleBackground() {
        scene.Release();
        for (IDirect3DTexture9* t : owned) {
            t->Release();
        }
        if (dev != nullptr) {
            dev->Release();
        }
        if (d3d != nullptr) {
            d3d->Release();
        }
    }
    IDirect3DTexture9* Texture(UINT size, DWORD usage, D3DPOOL pool) {
        IDirect3DTexture9* t = nullptr;
        dev->CreateTexture(size, size, 1, usage, D3DFMT_A8R8G8B8, pool, &t, nullptr);
        if (t != nullptr && pool == D3DPOOL_MANAGED) {
            D3DLOCKED_RECT lr;
            t->LockRect(0, &lr, nullptr, 0);
            for (UINT y = 0; y < size; ++y) {
                auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                for (UINT x = 0; x < size; ++x) {
                    row[x] = ((x / 8) ^ (y / 8)) & 1 ? 0xFFE0A040 : 0xFF305080;
                }
            }
            t->UnlockRect(0);
        }
        owned.push_back(t);
        return t;
    }
    void Frame() {
        scene.Animate(16);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
        scene.Draw(TRUE, nullptr);
        dev->EndScene();
    }
};

void BM_BattleBackgroundFrame(benchmark::State& state) {
    SBattleBackground b;
    if (!b.ok) {
        state.SkipWithError("the demo scene did not load");
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b.Frame();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    const double meanMs = totalMs / static_cast<double>(state.iterations());
    state.counters["ms"] = meanMs;
    state.counters["of_budget"] = meanMs / kBudgetMs;
}
BENCHMARK(BM_BattleBackgroundFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
