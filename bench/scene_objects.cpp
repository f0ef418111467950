// A still scene of scene objects (a full-screen background and four bust-ups) on the software
// device: each object's Update and Draw per frame, against drawing the same five quads from the
// same image-buffer pages with DrawSpriteQuad alone. Both run in the same iteration; the counter
// "vs_quads" is the objects' time over the bare quads' (target: at most 1.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/BenchDevice.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/ImageBuffer.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/main.h"
#include "common/tasksystem/TaskControler.h"
#include "common/userinterface/WidgetRoot.h"
#include "platform/window/WinUser.h"

namespace {

using namespace AdvObject;

// The device, a controller, a live manager with an image buffer of four 1024-pixel pages and the
// scene in it, every picture placed and uploaded.
class CScene {
public:
    CScene() {
        ok = m_device.ok && m_controller.Init(&m_router, &g_Graphics) &&
             SUCCEEDED(manager.Init(800, 600, &m_controller, &g_Graphics, 10)) &&
             SUCCEEDED(buffer.Init(&g_Graphics, 512, 2, 4)) && manager.SetImageBuffer(&buffer);
        g_pTaskController = &m_controller;
        struct SPlate {
            INT32 width, height, x, y;
            float red;
        };
        const SPlate plates[] = {{800, 600, 0, 0, 0.2f},
                                 {256, 512, 20, 88, 0.9f},
                                 {256, 512, 200, 88, 0.7f},
                                 {256, 512, 380, 88, 0.5f},
                                 {256, 512, 540, 88, 0.3f}};
        DWORD id = 1;
        for (const SPlate& plate : plates) {
            CObject* object = ok ? manager.CreateObject(id, id * 10, 0, u"plate") : nullptr;
            ok = object != nullptr && object->SetSize(plate.width, plate.height) &&
                 object->SetPosition(plate.x, plate.y);
            if (!ok) {
                break;
            }
            object->SetImageId(MakeImageId(kImageKindSavedBlank, INT32(id)), false);
            ok = SUCCEEDED(object->Update(16)) &&
                 SUCCEEDED(object->GetPicture()->FillColor(plate.red, 0.5f, 0.25f, 1.0f));
            object->AddDirtyRect(nullptr);
            ok = ok && Frame(object);
            objects.push_back(object);
            ++id;
        }
    }
    ~CScene() {
        manager.Release();
        m_controller.ReleaseAll();
        g_pTaskController = nullptr;
        buffer.Release();
    }
    bool Frame(CObject* object) {
        return SUCCEEDED(object->Update(16)) && SUCCEEDED(g_Graphics.BeginScene()) &&
               object->Draw(&g_Graphics) && SUCCEEDED(g_Graphics.EndScene());
    }

    bool ok = false;

private:
    CBenchDevice m_device{&g_Graphics, u"SceneObjectBench"};
    GsUIF::CControl m_router;
    CTaskController m_controller;

public:
    CManager manager;
    std::vector<CObject*> objects;
    CImageBuffer buffer;
};

CScene& Scene() {
    static CScene scene;
    return scene;
}

void BM_StillSceneObjects(benchmark::State& state) {
    CScene& scene = Scene();
    if (!scene.ok) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    // The bare quads: the same page textures and slot rectangles, drawn the same way.
    struct SQuad {
        CVTexture* page;
        RECT source;
        INT32 x, y;
    };
    std::vector<SQuad> quads;
    for (CObject* object : scene.objects) {
        SQuad quad{};
        scene.buffer.GetSlot(object->GetState().slot, &quad.page, &quad.source);
        quad.source.right = quad.source.left + object->GetState().width;
        quad.source.bottom = quad.source.top + object->GetState().height;
        quad.x = object->GetState().x;
        quad.y = object->GetState().y;
        quads.push_back(quad);
    }
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    using Clock = std::chrono::steady_clock;
    double objectSeconds = 0;
    double quadSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        g_Graphics.BeginScene();
        for (CObject* object : scene.objects) {
            object->Update(16);
            object->Draw(&g_Graphics);
        }
        g_Graphics.EndScene();
        const auto t1 = Clock::now();
        g_Graphics.BeginScene();
        for (const SQuad& q : quads) {
            DrawSpriteQuad(device, nullptr, q.x, q.y, q.page->GetTexture(), &q.source,
                           q.page->GetSize(), 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, 0);
        }
        g_Graphics.EndScene();
        const auto t2 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        objectSeconds += o;
        quadSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["quads_us"] = quadSeconds * 1e6 / n;
    state.counters["vs_quads"] = objectSeconds / quadSeconds;
}

} // namespace

BENCHMARK(BM_StillSceneObjects)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
