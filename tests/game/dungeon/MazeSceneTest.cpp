// The maze view over its real scenes, the demo's "maze01.vgs" and object scenes of "DG.arc":
// the part tables and lights found by name, and a dead end drawn through the party's camera.
#include <filesystem>

#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "game/GameUtil.h"
#include "game/dungeon/MazeScene.h"
#include "lib/app/ThreadWorker.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/game/dungeon/DungeonFixture.h"

namespace {

class CMazeSceneTest : public CDungeonDataTest {
protected:
    void SetUp() override {
        CDungeonDataTest::SetUp();
        std::filesystem::copy_file(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "DG.arc",
                                   m_Root / "DG.arc");
        ASSERT_EQ(S_OK, m_Maze.Create(3, 3));
        m_SavedMainThread = g_MainThreadId;
        g_MainThreadId = GetCurrentThreadId();
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        // The bloom's work textures, which the game makes at its start.
        ASSERT_EQ(S_OK, g_BloomTexture1.CreateTexture());
        ASSERT_EQ(S_OK, g_BloomTexture2.CreateTexture());
    }
    void TearDown() override {
        m_Scenes.Release();
        g_BloomTexture1.ReleaseTexture();
        g_BloomTexture2.ReleaseTexture();
        g_Worker.Stop();
        g_MainThreadId = m_SavedMainThread;
        CDungeonDataTest::TearDown();
    }
    // The scenes loaded with their textures bound.
    void LoadScenes() {
        m_Scenes.LoadAll(&m_View, u"maze01.vgs");
        // Polled once a frame, as the dungeon does, the worker finishing in between.
        HRESULT hr = S_OK;
        int done = 0;
        for (int frame = 0; frame < 4 && done == 0; ++frame) {
            g_Worker.WaitUntilIdle();
            done = m_Scenes.PollTextures(&hr);
        }
        ASSERT_EQ(1, done);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, m_Scenes.BindTextures());
    }
    // A frame of the view through its camera.
    std::vector<std::uint32_t> Draw() {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        EXPECT_EQ(S_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
        EXPECT_EQ(S_OK, device->BeginScene());
        EXPECT_EQ(S_OK, m_View.ApplyCamera(device));
        // The dungeon's fog: linear from 1000 to 1600, black.
        CVGSFog fog;
        fog.start = 1000.0f;
        fog.end = 1600.0f;
        std::fill(std::begin(fog.colour), std::end(fog.colour), BYTE(0));
        EXPECT_EQ(S_OK, fog.Apply(device));
        EXPECT_EQ(S_OK, m_Scenes.Draw(m_View, 0));
        EXPECT_EQ(S_OK, device->EndScene());
        return gfxtest::BackBufferRgb();
    }

    DWORD m_SavedMainThread = 0;
    CMaze m_Maze;
    CMazeView m_View;
    SMazeScenes m_Scenes;
};

TEST_F(CMazeSceneTest, TheDemoSceneNamesEveryPartOfItsKindsAndItsLights) {
    ASSERT_NO_FATAL_FAILURE(LoadScenes());
    const SMazePartTables& t = m_View.Tables();
    for (INT32 kind : {0, 1}) {
        for (INT32 j = 0; j < kMazeBaseParts; ++j) {
            EXPECT_NE(nullptr, t.base[kind * kMazeBaseParts + j]) << kind << " " << j;
        }
        for (INT32 v : {0, 1}) {
            for (INT32 j = 0; j < kMazeVariantParts; ++j) {
                EXPECT_NE(nullptr, t.variant[(kind * kMazeVariants + v) * kMazeVariantParts + j]);
            }
        }
        // Variant c and the kinds past B have no meshes.
        EXPECT_EQ(nullptr, t.variant[(kind * kMazeVariants + 2) * kMazeVariantParts]);
    }
    EXPECT_EQ(nullptr, t.base[2 * kMazeBaseParts]);
    // The base floor is not the variant floor that contains its name.
    EXPECT_NE(t.base[0], t.variant[0]);

    // Each mode's light colours reach every mesh; mode 0 turns them back to white.
    struct SCase {
        INT32 mode;
        BYTE walls[3];
        BYTE floor[3];
    } const cases[] = {{1, {120, 200, 255}, {90, 160, 230}},
                       {2, {255, 150, 110}, {230, 120, 90}},
                       {0, {255, 255, 255}, {255, 255, 255}}};
    for (const SCase& c : cases) {
        ASSERT_EQ(S_OK, m_View.SetLightMode(c.mode));
        for (INT32 slot : {0, 60, 120}) {
            EXPECT_EQ(c.mode != 0, m_View.Mesh(slot).lit);
            for (INT32 k = 0; k < 3; ++k) {
                EXPECT_EQ(c.walls[k], m_View.Mesh(slot).light[0][k]) << c.mode;
                EXPECT_EQ(c.floor[k], m_View.Mesh(slot).light[1][k]) << c.mode;
            }
        }
    }
}

TEST_F(CMazeSceneTest, ADeadEndAheadFillsTheMiddleOfTheView) {
    ASSERT_NO_FATAL_FAILURE(LoadScenes());
    // A corridor of three cells running north, the party at its south end.
    for (INT32 y = 0; y < 3; ++y) {
        for (INT32 x = 0; x < 3; ++x) {
            m_Maze.SetMeshKind(x, y, x == 1 ? 0 : kMazeSolidKind);
        }
    }
    m_View.Rebuild(1, 2, 1, m_Maze, false, {});
    const std::vector<std::uint32_t> frame = Draw();
    ASSERT_EQ(800u * 600u, frame.size());
    // The end wall two cells ahead lies before the fog: the middle is drawn, the sides too.
    EXPECT_NE(0u, frame[300 * 800 + 400]);
    EXPECT_NE(0u, frame[300 * 800 + 40]);
    EXPECT_NE(0u, frame[300 * 800 + 760]);

    // A scene that did not load finds nothing and draws nothing.
    m_Scenes.Release();
    m_View.BuildPartTables();
    EXPECT_EQ(nullptr, m_View.Tables().base[0]);
    m_View.Rebuild(1, 2, 1, m_Maze, false, {});
    const std::vector<std::uint32_t> empty = Draw();
    EXPECT_EQ(0u, empty[300 * 800 + 400]);
}

} // namespace
