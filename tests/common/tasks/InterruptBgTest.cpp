// The interrupt background: the caller's capture drawn unscaled from its top-left corner.
#include <gtest/gtest.h>

#include "common/tasks/interruptBg.h"
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using transtest::EScene;
using transtest::Scene;
using transtest::WorkOf;

class InterruptBgTest : public transtest::EffectTest {};

TEST_F(InterruptBgTest, RefusesMissingOrEmptyTextures) {
    CTaskInfo*& slot = NewSlot();
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(StartInterruptBg(&slot, nullptr, nullptr), E_INVALIDARG);
    CSTexture empty; // never created: no size
    EXPECT_EQ(StartInterruptBg(&slot, nullptr, &empty), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
}

// A 1024 capture of the 800x600 screen: only its top-left 800x600 is drawn, texel for pixel.
TEST_F(InterruptBgTest, DrawsTheTopLeftOfACaptureUnscaled) {
    Scene().scene = EScene::Bands;
    CSTexture capture;
    ASSERT_EQ(capture.Create(&g_Graphics, 1024, 0), S_OK);
    ASSERT_EQ(AddScreenCaptureTarget(&capture), S_OK);
    Frame(16);
    CVTexture* video = nullptr;
    ASSERT_EQ(g_Graphics.CreateVTextureFromSource(&video, &capture, 1, false, u"", true), S_OK);
    ASSERT_EQ(video->GetSize(), 1024u);

    // The scene changes and stops drawing: what shows is the capture alone.
    Scene().scene = EScene::Red;
    HideTask(sceneTask);
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartInterruptBg(&slot, nullptr, video), S_OK);
    ASSERT_NE(slot, nullptr);
    auto* work = WorkOf<CTWork_InterruptBg>(slot);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->m_Width, 800u);
    EXPECT_EQ(work->m_Height, 600u);
    Frame(16);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Bands));

    StopTaskAndClearSlot(slot);
    Frame(16);
    g_Graphics.DeleteVTexture(video);
}

} // namespace
