// The demo screen effect from the demo data, drawn headless at three moments and compared with
// golden pictures: any channel may differ by 6, at most 300 pixels by more.
#include <gtest/gtest.h>

#include "common/Folders.h"
#include "game/vxo/VxoOnePlay.h"
#include "platform/base/Random.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

// The texture cache and the object pool are static and outlive a test's player, so they are
// released before the base fixture tears down.
class VxoDemoEffectTest : public CImageDeviceTest {
protected:
    void TearDown() override {
        CTestVXOPlay::ReleaseTextureCache();
        CTestVXOPlay::ReleaseAllShared();
        CImageDeviceTest::TearDown();
    }
};

TEST_F(VxoDemoEffectTest, DrawnAtThreeMoments) {
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    SetDataSourceMode(DataSourceArchiveOnly);
    // Fixes the random sequence, so any random part of the effect draws the same picture on each
    // run.
    mirabu::CrtSrand(1);
    // Through the factory the game registers, as the screen effect starts it.
    RegisterVxoPlayerFactory();
    IVxoPlayerFactory* factory = GetVxoPlayerFactory();
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<IVxoPlayer> effect(factory->CreatePlayer());
    ASSERT_NE(effect, nullptr);
    IVxoPlayer& player = *effect;
    IVxoCamera& camera = *factory->GetSharedCamera();
    player.InitShared(false);
    // The camera is shared through the factory, so it is reset before the effect starts and keeps
    // nothing from earlier use.
    camera.Reset(1);
    player.Restart(true);
    player.SetPackNames(u"ef.arc", u"ef");
    ASSERT_EQ(player.Start(u"efdemo.vxo", u"出力", nullptr, nullptr), S_OK);
    player.SetScale(1, 1, 1);
    player.SetObjectSelection(1, 1);
    player.SetRootAlpha(1.0f);
    player.LoadTexturesNow();
    player.SetHold();

    IDirect3DDevice9* device = g_Graphics.GetDevice();
    const struct {
        int step;
        const char* name;
    } moments[] = {{10, "efdemo_10.png"}, {32, "efdemo_32.png"}, {55, "efdemo_55.png"}};
    int step = 0;
    for (const auto& moment : moments) {
        // The step count carries over between moments: updates for steps 0 to 10, then 11 to 32,
        // then 33 to 55. An elapsed value of -1 forces exactly one step, so the pictures do not
        // depend on real time.
        for (; step <= moment.step; ++step) {
            player.Update(static_cast<DWORD>(-1), false, false);
            camera.Update();
        }
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
            S_OK);
        ASSERT_EQ(device->BeginScene(), S_OK);
        player.Draw();
        device->EndScene();
        std::vector<uint32_t> px;
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
        // The pixels are copied out before the back buffer reference is released.
        ASSERT_TRUE(mirabu::ReadSurfaceArgb(back, &px));
        back->Release();
        vgstest::ExpectGolden(px, 800, 600, moment.name, 6, 300, "tests/game/vxo", "vxo_effect");
    }
    // Steps 0 to 55 make 56 updates, so no step was doubled or dropped between the pictures.
    EXPECT_EQ(static_cast<CVxoOnePlay&>(player).Player().GetStepCounter(), 56u);
    // The registration is global, so it is taken back here. The player itself stays alive in its
    // unique_ptr for the release calls that follow.
    SetVxoPlayerFactory(nullptr);
    player.ReleaseObjects();
    player.ReleaseTextures();
    player.Unload();
}

} // namespace
