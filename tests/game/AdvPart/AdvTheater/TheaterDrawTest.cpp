// The theater's background scene drawn headless from the build's data: a scene with a bloom
// element glows through the game's shared bloom textures. The picture is compared with a golden
// one (each channel within 6 levels on all but 400 pixels).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Folders.h"
#include "common/directgraphics/DirectGraphics.h"
#include "game/AdvPart/AdvTheater/AdvTheaterPlayer.h"
#include "game/GameUtil.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Text.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/game/HeadlessGameDevice.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

// Draws one background through the theater player on a headless device and compares the back
// buffer with a stored picture. The fixture redirects the global data folder, then brings up
// device, worker and player in that order. The test waits on the worker and polls the player until
// the load is done, then shows and draws the scene once through the shared camera. Folder, worker
// and camera are global state, so they are put back afterwards.
class TheaterDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before anything can fail, because gtest calls TearDown even after a failed ASSERT
        // in SetUp.
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        m_Device = std::make_unique<gametest::CHeadlessDevice>();
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        player = std::make_unique<CAdvTheaterPlayer>();
        ASSERT_EQ(player->Initialize(), S_OK);
    }
    void TearDown() override {
        // The player goes while worker and device still exist; the device goes after the shared
        // VXO data.
        player.reset();
        g_Worker.Stop();
        CTestVXOPlay::ReleaseAllShared();
        m_Device.reset();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
    }

    std::unique_ptr<CAdvTheaterPlayer> player;

private:
    std::unique_ptr<gametest::CHeadlessDevice> m_Device;
    WCHAR m_SavedFolder[MAX_PATH] = {};
};

} // namespace

TEST_F(TheaterDrawTest, TheBackgroundSceneGlows) {
    ASSERT_EQ(player->LoadBackground(u"イメージBG02", true), S_OK);
    // 1 stands for a load still under way, so it also starts the loop.
    HRESULT polled = 1;
    for (int i = 0; i < 100 && polled == 1; ++i) {
        g_Worker.WaitUntilIdle();
        polled = player->PollBackground();
    }
    ASSERT_EQ(polled, S_OK);
    player->ShowBackground(true);
    CTest3DCamera& camera = GetVxoSharedCamera();
    camera.Reset(0);
    camera.SetEye(0.0f, 300.0f, -1500.0f);
    camera.SetTarget(0.0f, 100.0f, 0.0f);

    IDirect3DDevice9* device = g_Graphics.GetDevice();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
              S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    EXPECT_EQ(player->Draw(), S_OK);
    g_Graphics.EndScene();
    vgstest::ExpectGolden(gfxtest::BackBufferRgb(), 800, 600, "golden_theater_bloom.png", 6, 400,
                          "tests/game/AdvPart/AdvTheater", "theater");
    camera.Reset(0);
}
