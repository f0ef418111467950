/*
 * Steps the battle background task frame by frame through its life: loading the scenes, waiting
 * for Show, moving the camera, shaking it and fading over to the second scene. The helpers build
 * on each other: Loaded starts the task and runs it until it idles, and Shown takes it on to the
 * camera proc. The tests read the outcome from the task's current proc, its work and the shared
 * stage record m_Param. Pictures load on a worker, so each frame first waits for its jobs.
 */
#include <gtest/gtest.h>

#include "game/battlepart/BattleBGTask.h"
#include "lib/app/InputPlus.h"
#include "lib/app/ThreadWorker.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/vgsbuild/VgsBuild.h"

namespace {

class BattleBGTaskTest : public battletest::CBattleStageTest {
protected:
    void SetUp() override {
        CBattleStageTest::SetUp();
        // One built scene is written under three names, since the tests care about which files
        // exist and not about what they show. Missing.vgs is not among them.
        const std::vector<BYTE> box = vgsbuild::BuildScene(vgstest::BoxScene());
        for (const char* name : {"Field.vgs", "イメージBG02.vgs", "イメージBG02b.vgs"}) {
            WriteFile(std::string("btf/") + name, std::string(box.begin(), box.end()));
        }
        ASSERT_EQ(m_Param.SetBackground(0, u"Field.vgs", nullptr), S_OK);
        // The scenes' pictures load as jobs.
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    }
    void TearDown() override {
        // The worker stops first, so that no job is still running while the base fixture takes
        // down the stage.
        g_Worker.Stop();
        CBattleStageTest::TearDown();
    }
    // One frame once the worker has finished what earlier frames gave it.
    static CTaskResult Frame(CTaskInfo* task, DWORD ms) {
        // Without the wait, the number of frames spent loading would depend on thread timing, and
        // the five-frame limit in Loaded could fail at random.
        g_Worker.WaitUntilIdle();
        return CBattleStageTest::Frame(task, ms);
    }
    // Started and stepped until it waits for Show.
    CTaskInfo* Loaded() {
        // These helpers return a value, and ASSERT works in void functions only, hence EXPECT.
        EXPECT_EQ(StartBattleBGTask(Root(), GetBattleSlotRef(BattleSlotBackground)), S_OK);
        CTaskInfo* task = GetBattleSlotTask(BattleSlotBackground);
        // The limit turns a task that never gets ready into a failed check below instead of an
        // endless loop.
        for (int i = 0; i < 5 && task->GetMoveProc() != IdleTaskProc; ++i) {
            EXPECT_EQ(Frame(task, 16), CTaskResult::Continue);
        }
        EXPECT_EQ(task->GetMoveProc(), IdleTaskProc);
        return task;
    }
    // Shown and stepped to the camera proc.
    CTaskInfo* Shown() {
        CTaskInfo* task = Loaded();
        EXPECT_EQ(CWork_BattleBGTask::Show(task), S_OK);
        EXPECT_EQ(Frame(task, 16), CTaskResult::Continue);
        EXPECT_EQ(Frame(task, 16), CTaskResult::Continue);
        EXPECT_EQ(task->GetMoveProc(), BattleBG_Camera);
        return task;
    }
    static CWork_BattleBGTask* WorkOf(CTaskInfo* task) {
        return dynamic_cast<CWork_BattleBGTask*>(task->GetWork());
    }
    // Packs eye, offset and target, in that order, into one array so that a whole view is compared
    // at once. Index 2 is the eye's z, which the easing test follows.
    std::array<float, 9> Camera() {
        D3DXVECTOR3 e, o, t;
        CVGSCamera* camera = m_Param.bg.GetCamera();
        camera->GetEye(&e, true);
        camera->GetOffset(&o);
        camera->GetTarget(&t, true);
        return {e.x, e.y, e.z, o.x, o.y, o.z, t.x, t.y, t.z};
    }
};

} // namespace

TEST_F(BattleBGTaskTest, TheSecondSceneDefaultsAndShowWaitsForTheTextures) {
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartBattleBGTask(nullptr, GetBattleSlotRef(BattleSlotBackground)), E_INVALIDARG);
    }
    ASSERT_EQ(StartBattleBGTask(Root(), GetBattleSlotRef(BattleSlotBackground)), S_OK);
    CTaskInfo* task = GetBattleSlotTask(BattleSlotBackground);
    EXPECT_EQ(task->MvPrio(), 5018u);
    EXPECT_EQ(task->DrPrio(), 5011u);
    {
        testsupport::CCapturedLog log;
        // The task exists but has not run a frame yet, so showing it is refused and logged.
        EXPECT_EQ(CWork_BattleBGTask::Show(task), E_FAIL);
        EXPECT_TRUE(log.Contains(u"Invalid Function Call"));
    }
    EXPECT_EQ(CWork_BattleBGTask::IsReady(task), 0);
    // The record names no second scene: "イメージBG02.vgs" is loaded, the only one there.
    for (int i = 0; i < 5 && task->GetMoveProc() != IdleTaskProc; ++i) {
        ASSERT_EQ(Frame(task, 16), CTaskResult::Continue);
    }
    EXPECT_EQ(task->GetMoveProc(), IdleTaskProc);
    EXPECT_EQ(CWork_BattleBGTask::IsReady(task), 1);
    EXPECT_TRUE(m_Param.bg.GetScene(1)->IsLoaded());
    EXPECT_TRUE(m_Param.bg.GetScene(2)->IsLoaded());
    EXPECT_EQ(Camera(), (std::array<float, 9>{0, 150, -600, 0, 128, 0, 0, 0, 0}));

    // A second name that is not there fails the set-up.
    *GetBattleSlotRef(BattleSlotBackground) = nullptr;
    ASSERT_EQ(m_Param.SetBackground(0, u"Field.vgs", u"Missing.vgs"), S_OK);
    // Starting succeeds even with the bad name, because the scene files are opened in the first
    // frame, which then returns Error.
    ASSERT_EQ(StartBattleBGTask(Root(), GetBattleSlotRef(BattleSlotBackground)), S_OK);
    testsupport::CCapturedLog log;
    EXPECT_EQ(Frame(GetBattleSlotTask(BattleSlotBackground), 16), CTaskResult::Error);
    EXPECT_TRUE(log.Contains(u"VGS File Open Error."));
}

TEST_F(BattleBGTaskTest, FocusCameraAtOnceAndEased) {
    CTaskInfo* task = Shown();
    // With a duration of 0 the camera is in place before any frame runs and stays free for the
    // next call.
    ASSERT_EQ(CWork_BattleBGTask::FocusCamera(task, 0, 3, 0), S_OK);
    EXPECT_EQ(Camera(), (std::array<float, 9>{590, 385, -537, 0, 128, 0, 420, 0, 150}));
    EXPECT_EQ(CWork_BattleBGTask::IsCameraFree(task), 1);

    // Side 2: the overview, over 500 ms, decelerating.
    ASSERT_EQ(CWork_BattleBGTask::FocusCamera(task, 2, 0, 500), S_OK);
    EXPECT_EQ(task->GetMoveProc(), BattleBG_CameraMove);
    EXPECT_EQ(CWork_BattleBGTask::IsCameraFree(task), 0);
    // 25 frames of 10 ms are 250 of the 500 ms. A linear move would stand at (-537 - 687) / 2 =
    // -612, so a decelerating one must already be below that and still above -687.
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(Frame(task, 10), CTaskResult::Continue);
    }
    // Half the time, more than half the way (eye z from -537 to -687).
    EXPECT_LT(Camera()[2], -612.0f);
    EXPECT_GT(Camera()[2], -687.0f);
    int frames = 25;
    // Counts on from the 25 frames already run, up to 60, so a move that never ends fails the
    // check below.
    for (; frames < 60 && task->GetMoveProc() != BattleBG_Camera; ++frames) {
        ASSERT_EQ(Frame(task, 10), CTaskResult::Continue);
    }
    EXPECT_LE(frames, 51); // 500 ms, give or take the float sum of the frame times
    EXPECT_EQ(Camera(), (std::array<float, 9>{590, 385, -687, 0, 128, 0, 150, -50, -100}));
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(CWork_BattleBGTask::GetEyeWithOffset(task, &x, &y, &z), S_OK);
    // The offset is added to the eye: y is 385 + 128 = 513, while x and z have an offset of 0.
    EXPECT_EQ((std::array{x, y, z}), (std::array<float, 3>{590, 513, -687}));
}

TEST_F(BattleBGTaskTest, AShakeSteppsThroughItsTableFor320ms) {
    CTaskInfo* task = Shown();
    CWork_BattleBGTask::Shake(task);
    // Taken after Shake has set the pointer, so that the start is not recorded as a change.
    const float* last = WorkOf(task)->m_pShake;
    std::vector<int> changes;
    // Frames of 1 ms show the exact moment of each step. The pointer moves on once more than 80,
    // 160 and 240 ms have passed, hence 81, 161 and 241, but turns null at 320 itself. Running on
    // to 400 shows that nothing follows.
    for (int ms = 1; ms <= 400; ++ms) {
        ASSERT_EQ(Frame(task, 1), CTaskResult::Continue);
        if (WorkOf(task)->m_pShake != last) {
            changes.push_back(ms);
            last = WorkOf(task)->m_pShake;
        }
    }
    EXPECT_EQ(changes, (std::vector<int>{81, 161, 241, 320}));
    EXPECT_EQ(last, nullptr);
}

TEST_F(BattleBGTaskTest, ASkipInputFinishesTheSwitchFades) {
    CTaskInfo* task = Shown();
    ASSERT_EQ(CWork_BattleBGTask::SwitchToSecondScene(task, true), S_OK);
    // While the input is held, each stage lasts a single frame. The proc is noted after the frame,
    // so the list starts with the fade-out.
    battletest::HoldFastForward(true);
    std::vector<TaskProc> procs;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Frame(task, 16), CTaskResult::Continue);
        procs.push_back(task->GetMoveProc());
    }
    battletest::HoldFastForward(false);
    EXPECT_EQ(procs, (std::vector<TaskProc>{BattleBG_FadeOut, BattleBG_Switch, BattleBG_FadeIn,
                                            BattleBG_Camera, BattleBG_Camera}));
    EXPECT_EQ(m_Param.bg.GetShown(), 1u);
    EXPECT_EQ(WorkOf(task)->m_Fading, 0u);
    // Passing false brings scene 0 back at once, with no frame in between.
    ASSERT_EQ(CWork_BattleBGTask::SwitchToSecondScene(task, false), S_OK);
    EXPECT_EQ(m_Param.bg.GetShown(), 0u);
}
