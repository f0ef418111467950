// One dungeon maze frame on the software device, drawn as the dungeon draws its scene: the demo's
// wall scene ("maze01.vgs") and its object scenes of "DG.arc" with their textures bound, the
// party's camera, the dungeon's black fog from 1000 to 1600, the scenes' bloom, then the present.
// The party stands at the south end of a corridor with side passages, so that walls, floor and
// ceiling reach from the near cells into the fog. At 1 and 4 drawing threads (`scaling`).
// Needs the demo data of the build (Data/DG.arc).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/FrameBench.h"
#include "game/dungeon/Maze.h"
#include "game/dungeon/MazeScene.h"

namespace {

constexpr INT32 kSize = 9;

class CMazeFrame : public CFrameBench {
public:
    CMazeFrame() : CFrameBench(u"MazeFrameBench") {
        failed = "the maze scenes could not be loaded (demo data built?)";
        ok = Build();
    }
    ~CMazeFrame() { m_scenes.Release(); }

    void Frame() {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f,
                      0);
        device->BeginScene();
        m_view.ApplyCamera(device);
        m_fog.Apply(device);
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
        m_scenes.Draw(m_view, 16);
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    bool Build() {
        if (!StartGlobals(true) || FAILED(m_maze.Create(kSize, kSize))) {
            return false;
        }
        // Solid rock but for a corridor running north up the middle column, crossed by a
        // passage two cells ahead of the party and another at the far end.
        for (INT32 y = 0; y < kSize; ++y) {
            for (INT32 x = 0; x < kSize; ++x) {
                const bool open = (x == kSize / 2 && y > 0 && y < kSize - 1) ||
                                  ((y == kSize - 4 || y == 1) && x > 0 && x < kSize - 1);
                m_maze.SetMeshKind(x, y, open ? 0 : kMazeSolidKind);
            }
        }
        m_scenes.LoadAll(&m_view, u"maze01.vgs");
        HRESULT hr = S_OK;
        int done = 0;
        for (int frame = 0; frame < 100 && done == 0; ++frame) {
            g_Worker.WaitUntilIdle();
            done = m_scenes.PollTextures(&hr);
        }
        if (done != 1 || FAILED(hr) || FAILED(m_scenes.BindTextures())) {
            return false;
        }
        m_view.Rebuild(kSize / 2, kSize - 2, 1, m_maze, false, {});
        m_fog.Reset();
        m_fog.start = 1000.0f;
        m_fog.end = 1600.0f;
        std::fill(std::begin(m_fog.colour), std::end(m_fog.colour), BYTE(0));
        m_fog.colour[3] = 255;
        // The scenes' first frames settle their lazy state (mip levels, bloom work).
        for (int i = 0; i < 3; ++i) {
            Frame();
        }
        return true;
    }

    CMaze m_maze;
    CMazeView m_view;
    SMazeScenes m_scenes;
    CVGSFog m_fog;
};

void BM_MazeFrame(benchmark::State& state) {
    TimeScreenFrames<CMazeFrame>(state, "maze");
}

} // namespace

BENCHMARK(BM_MazeFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
