// The transition protocol on the task controller: the capture in the start frame's draw pass,
// the copy in the next frame's move pass, the two frames of 0 ms, the slot protocol, the shared
// and own capture surfaces, capture passes, device loss and the capture manager.
#include "TransitionTestSupport.h"

#include "common/effectcontrol/transition/Trans_CrossFade.h"
#include "common/effectcontrol/transition/Trans_Dissolve.h"
#include "common/effectcontrol/transition/Trans_Mosaic.h"

#include <algorithm>
#include "tests/support/StrictRun.h"

using namespace transtest;

namespace {

using TransitionTest = EffectTest;

TEST_F(TransitionTest, CapturesInTheStartFrameAndCopiesInTheNext) {
    Frame(16);
    const size_t textures = RegisteredCount(g_Graphics.VideoTextures());
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransCrossFade(&slot, nullptr, 500, kEffectDrPrio), S_OK);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->MvPrio(), TRANSITION_MOVE_PRIORITY);
    EXPECT_EQ(slot->DrPrio(), kEffectDrPrio);
    EXPECT_EQ(slot->GetMoveProc(), &TransitionBaseMoveProc);
    EXPECT_EQ(slot->GetDrawProc(), &TransitionBaseDrawProc);
    CTWork_TransitionBase* work = WorkOf<CTWork_TransitionBase>(slot);
    EXPECT_EQ(std::u16string(work->m_Name), u"CrossFade");
    EXPECT_EQ(work->m_pManager, &g_TransManager);

    // Frame N: the draw pass captures what was drawn below the transition; nothing is drawn.
    Frame(16);
    EXPECT_EQ(g_TransManager.GetOwner(), work);
    ASSERT_EQ(work->m_pCapturedSurface, g_TransManager.GetCaptureSurface()->GetSurface());
    EXPECT_EQ(ScreenPart(Surface(work->m_pCapturedSurface), kWidth), ScenePicture(EScene::Red));
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Red));
    EXPECT_EQ(work->m_pCapturedTexture, nullptr);
    Scene().scene = EScene::Blue; // the caller changes the scene after the capture

    // Frame N + 1: the copy into the work's own texture; the kind takes over and draws the old
    // screen in full.
    Frame(16);
    EXPECT_EQ(slot->GetMoveProc(), &CrossFadeMoveProc);
    EXPECT_EQ(slot->GetDrawProc(), &CrossFadeDrawProc);
    EXPECT_EQ(g_TransManager.GetOwner(), nullptr);
    EXPECT_EQ(work->m_pCapturedSurface, nullptr);
    ASSERT_NE(work->GetCapturedTexture(), nullptr);
    EXPECT_EQ(work->GetCapturedTexture()->GetSize(), 1024u);
    EXPECT_EQ(work->GetCapturedTexture()->GetFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoTextures()), textures + 1);
    EXPECT_EQ(ScreenPart(TextureLevel(work->GetCapturedTexture()), 1024),
              ScenePicture(EScene::Red));
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Red));

    Frames(3, 16);
    // Both frames after the start and after the copy counted 0 ms for every timed task.
    const std::vector<DWORD> seen(Scene().elapsed.end() - 5, Scene().elapsed.end());
    EXPECT_EQ(seen, (std::vector<DWORD>{16, 0, 0, 16, 16}));

    // The end: the slot empties and the texture goes with the work.
    Frames(40, 16);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoTextures()), textures);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Blue));
}

TEST_F(TransitionTest, ASecondStartInARunningSlotIsRefused) {
    LogLines log;
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransCrossFade(&slot, nullptr, 200, kEffectDrPrio), S_OK);
    CTaskInfo* first = slot;
    Frames(2, 16);
    CVTexture* captured = WorkOf<CTWork_TransitionBase>(first)->GetCapturedTexture();
    ASSERT_NE(captured, nullptr);
    log.Lines().clear();
    EXPECT_EQ(StartTransDissolve(&slot, nullptr, 300, kEffectDrPrio), HR_TRANSITION_RUNNING);
    EXPECT_EQ(StartTransMosaic(&slot, nullptr, 300, kEffectDrPrio), HR_TRANSITION_RUNNING);
    EXPECT_GE(log.Count(u"error"), 2u);
    ASSERT_EQ(slot, first);
    CTWork_Trans_CrossFade* work = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    EXPECT_EQ(work->GetCapturedTexture(), captured);
    EXPECT_EQ(work->m_Duration, 200u);
    EXPECT_EQ(slot->GetMoveProc(), &CrossFadeMoveProc);
    // The first one goes on to its end.
    Frames(20, 16);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(TransitionTest, AStoppedButUnreleasedSlotIsReleasedAndReused) {
    Frame(16);
    const size_t textures = RegisteredCount(g_Graphics.VideoTextures());
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransCrossFade(&slot, nullptr, 1000, kEffectDrPrio), S_OK);
    Frames(3, 16);
    CTaskInfo* task = slot;
    ASSERT_EQ(RegisteredCount(g_Graphics.VideoTextures()), textures + 1);
    // The owner ends it and starts the next before the controller released it.
    EndTransition(slot);
    EXPECT_FALSE(IsTaskActive(slot));
    ASSERT_EQ(slot, task);
    ASSERT_EQ(StartTransDissolve(&slot, nullptr, 100, kEffectDrPrio), S_OK);
    EXPECT_EQ(slot, task); // the task record is taken again
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoTextures()),
              textures); // the old captured texture went at once
    CTWork_Trans_Dissolve* work = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    EXPECT_EQ(std::u16string(work->m_Name), u"Dissolve");
    EXPECT_TRUE(IsTaskActive(slot));
    Frames(2, 16);
    EXPECT_EQ(slot->GetMoveProc(), &DissolveMoveProc);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoTextures()), textures + 1);
    Frames(10, 16);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoTextures()), textures);
}

TEST_F(TransitionTest, TwoStartsInOneFrameShareTheOldScreen) {
    Scene().scene = EScene::Grid;
    Frame(16);
    const size_t surfaces = RegisteredCount(g_Graphics.VideoSurfaces());
    CTaskInfo*& slotA = NewSlot();
    CTaskInfo*& slotB = NewSlot();
    ASSERT_EQ(StartTransCrossFade(&slotA, nullptr, 300, kEffectDrPrio), S_OK);
    ASSERT_EQ(StartTransMosaic(&slotB, nullptr, 300, kEffectDrPrio + 1), S_OK);
    CTWork_TransitionBase* a = WorkOf<CTWork_TransitionBase>(slotA);
    CTWork_TransitionBase* b = WorkOf<CTWork_TransitionBase>(slotB);
    Frame(16);
    EXPECT_EQ(g_TransManager.GetOwner(), a);
    EXPECT_EQ(a->m_pOwnSurface, nullptr);
    EXPECT_EQ(a->m_pCapturedSurface, g_TransManager.GetCaptureSurface()->GetSurface());
    ASSERT_NE(b->m_pOwnSurface, nullptr);
    EXPECT_EQ(b->m_pCapturedSurface, b->m_pOwnSurface->GetSurface());
    EXPECT_TRUE(b->m_pOwnSurface->IsRenderTarget());
    EXPECT_EQ(b->m_pOwnSurface->GetWidth(), 800u);
    EXPECT_EQ(b->m_pOwnSurface->GetFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoSurfaces()), surfaces + 1);
    Scene().scene = EScene::Bands;
    Frame(16);
    const std::vector<std::uint32_t> old = ScenePicture(EScene::Grid);
    EXPECT_EQ(ScreenPart(TextureLevel(a->GetCapturedTexture()), 1024), old);
    EXPECT_EQ(ScreenPart(TextureLevel(b->GetCapturedTexture()), 1024), old);
    EXPECT_EQ(b->m_pOwnSurface, nullptr);
    EXPECT_EQ(g_TransManager.GetOwner(), nullptr);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoSurfaces()), surfaces);
    Frames(30, 16);
    EXPECT_EQ(slotA, nullptr);
    EXPECT_EQ(slotB, nullptr);
}

TEST_F(TransitionTest, ACapturePassCapturesNothing) {
    Scene().thumbnailDiffers = true;
    Scene().thumbnailScene = EScene::White;
    Frame(16);
    CSSurface thumbnail;
    ASSERT_EQ(thumbnail.Create(&g_Graphics, 800, 600, 0), S_OK);
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransCrossFade(&slot, nullptr, 300, kEffectDrPrio), S_OK);
    ASSERT_EQ(controller.AddCaptureTarget2(&thumbnail, nullptr), S_OK);
    mirabu::CD3DRecorder recorder;
    mirabu::AttachRecorder(g_Graphics.GetDevice(), &recorder);
    Frame(16);
    mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
    // The thumbnail pass ran first and drew the white scene, but the one capture took the
    // normal pass's picture.
    EXPECT_EQ(ScreenPart(Surface(thumbnail.GetSurface()), kWidth), ScenePicture(EScene::White));
    IDirect3DSurface9* shared = g_TransManager.GetCaptureSurface()->GetSurface();
    const auto copies = recorder.Find(mirabu::ED3DCall::StretchRect);
    EXPECT_EQ(std::count_if(copies.begin(), copies.end(),
                            [shared](const mirabu::SD3DCall* c) { return c->object2 == shared; }),
              1);
    EXPECT_EQ(ScreenPart(Surface(shared), kWidth), ScenePicture(EScene::Red));
    Frame(16);
    EXPECT_EQ(
        ScreenPart(TextureLevel(WorkOf<CTWork_TransitionBase>(slot)->GetCapturedTexture()), 1024),
        ScenePicture(EScene::Red));
}

TEST_F(TransitionTest, ALostDeviceEndsTheTransition) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransDissolve(&slot, nullptr, 5000, kEffectDrPrio), S_OK);
    Frames(3, 16);
    ASSERT_NE(slot, nullptr);
    Scene().scene = EScene::Blue;
    mirabu::LoseDevice(g_Graphics.GetDevice(), 1);
    Frame(16);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(g_Graphics.IsDeviceLost());
    Frame(16);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Blue));
    EXPECT_EQ(g_ExitErrorKind, 0u);
}

TEST_F(TransitionTest, EndingChecksTheWork) {
    LogLines log;
    CTaskInfo* foreign = CreateTask(SRCLOC, nullptr, u"Foreign");
    CTaskWorkAlloc<CForeignWork> factory;
    ASSERT_NE(AttachTaskWork(foreign, DeleteTaskWorkProc, &factory, &typeid(CForeignWork)),
              nullptr);
    ASSERT_TRUE(AddTask(nullptr, foreign, 0));
    log.Lines().clear();
    EndTransition(foreign);
    EXPECT_TRUE(IsTaskActive(foreign));
    EXPECT_EQ(log.Count(u"bad cast"), 1u);
    EndTransition(nullptr);
    // A foreign task in the slot is no transition to replace.
    CTaskInfo* slot = foreign;
    EXPECT_EQ(PrepareTransitionSlot(&slot, 0), HR_BAD_WORK_TYPE);
    EXPECT_EQ(StartTransCrossFade(&slot, nullptr, 100, 0), HR_BAD_WORK_TYPE);
    EXPECT_EQ(slot, foreign);
    EXPECT_EQ(PrepareTransitionSlot(nullptr, 0), S_OK);
    EXPECT_EQ(StartTransCrossFade(nullptr, nullptr, 100, 0), E_INVALIDARG);

    // Every procedure of the kinds records a foreign work as the exit error.
    const TaskProc procs[] = {TransitionBaseMoveProc, TransitionBaseDrawProc, CrossFadeMoveProc,
                              CrossFadeDrawProc,      DissolveMoveProc,       DissolveDrawProc,
                              MosaicMoveProc,         MosaicDrawProc};
    for (TaskProc proc : procs) {
        ClearExitError();
        EXPECT_EQ(proc(foreign), CTaskResult::Error);
        EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(HR_BAD_WORK_TYPE));
    }
    CTWork_TransitionBase loose;
    EXPECT_EQ(loose.GetCapturedTexture(), nullptr);
}

TEST_F(TransitionTest, TheManagerMakesItsResourcesOnce) {
    CTransManager manager;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(manager.Initialize(nullptr), E_INVALIDARG);
    }
    const size_t textures = RegisteredCount(g_Graphics.VideoTextures());
    const size_t surfaces = RegisteredCount(g_Graphics.VideoSurfaces());
    EXPECT_EQ(manager.Initialize(&g_Graphics), S_FALSE);
    ASSERT_NE(manager.GetCaptureTexture(), nullptr);
    EXPECT_EQ(manager.GetCaptureTexture()->GetSize(), 1024u);
    EXPECT_EQ(manager.GetCaptureTexture()->GetFormat(), D3DFMT_X8R8G8B8);
    ASSERT_NE(manager.GetCaptureSurface(), nullptr);
    EXPECT_EQ(manager.GetCaptureSurface()->GetWidth(), 800u);
    EXPECT_EQ(manager.GetCaptureSurface()->GetHeight(), 600u);
    EXPECT_TRUE(manager.GetCaptureSurface()->IsRenderTarget());
    EXPECT_EQ(manager.GetGraphics(), &g_Graphics);
    CVTexture* texture = manager.GetCaptureTexture();
    EXPECT_EQ(manager.Initialize(&g_Graphics), S_OK);
    EXPECT_EQ(manager.GetCaptureTexture(), texture);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoTextures()), textures + 1);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoSurfaces()), surfaces + 1);
    manager.Release();
    EXPECT_EQ(manager.GetGraphics(), nullptr);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoTextures()), textures);
    EXPECT_EQ(RegisteredCount(g_Graphics.VideoSurfaces()), surfaces);
    manager.Release(); // and again by the destructor: nothing left to do
}

TEST_F(TransitionTest, WithoutTheManagersResourcesATransitionStillRunsAndEnds) {
    ReleaseTransManager();
    LogLines log;
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransCrossFade(&slot, nullptr, 100, kEffectDrPrio), S_OK);
    Frame(16);
    // No shared surface: it captured into its own one.
    ASSERT_NE(WorkOf<CTWork_TransitionBase>(slot)->m_pOwnSurface, nullptr);
    Frame(16);
    // No capture texture to take the side from: the copy fails and the kind draws nothing.
    EXPECT_EQ(WorkOf<CTWork_TransitionBase>(slot)->GetCapturedTexture(), nullptr);
    Frames(10, 16);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(g_ExitErrorKind, 0u);
}

} // namespace
