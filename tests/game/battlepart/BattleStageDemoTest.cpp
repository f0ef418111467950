// The battle stage of the demo data drawn headless and compared with a golden picture: the
// background with its repeat and bloom, two party members and two enemies in their wait motions
// and a skill effect on the first enemy. Any channel may differ by 6, at most 400 pixels by more.
#include <gtest/gtest.h>

#include "common/Folders.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/battlepart/BattleBGTask.h"
#include "game/battlepart/BattleCharVXO.h"
#include "game/battlepart/BattleCharVXODraw.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Random.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

// Process-wide state is borrowed for each test: the data folder, the data source mode, the worker
// and the scenario variables. SetUp saves what it replaces and TearDown puts it back, so a new
// global changed here needs both halves.
class BattleStageDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceArchiveOnly);
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        LoadGlobalTables(u"DC.arc");
        // The characters' scripts keep their results in the scenario's local variables.
        ASSERT_EQ(m_Locals.Create(16, &g_LocalVariableNames), S_OK);
        m_SavedLocals = g_ScenarioVariables;
        // The global now points into the fixture object, so TearDown has to restore the old
        // pointer before that object dies.
        g_ScenarioVariables = &m_Locals;
    }
    void TearDown() override {
        // The tasks go first: destroying the task system releases each of them and empties the
        // battle slots while the worker, characters and tables are still there.
        m_Tasks.reset();
        g_Worker.Stop();
        SetBattleEffectPlayer(nullptr);
        ResetBattleState(&m_Work);
        CTestVXOPlay::ReleaseTextureCache();
        CTestVXOPlay::ReleaseAllShared();
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        g_ScenarioVariables = m_SavedLocals;
        SetDataSourceMode(m_SavedMode);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
    }
    // Every task one frame, the worker's jobs done first.
    void Frame(std::initializer_list<CTaskInfo*> tasks, DWORD ms) {
        // Waiting here ties finished loads to a fixed frame instead of to thread timing, which the
        // picture comparison relies on. A failed ASSERT leaves only this helper; the calling test
        // runs on, already marked as failed.
        g_Worker.WaitUntilIdle();
        for (CTaskInfo* task : tasks) {
            ASSERT_EQ(battletest::STaskSystem::Frame(task, ms), CTaskResult::Continue);
        }
    }

    battletest::CHeadlessDevice m_Device;
    std::unique_ptr<battletest::STaskSystem> m_Tasks = std::make_unique<battletest::STaskSystem>();
    BattleParam m_Param;
    CWork_Battle m_Work;
    CScenarioVariable m_Locals;
    CScenarioVariable* m_SavedLocals = nullptr;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = 0;
};

} // namespace

TEST_F(BattleStageDemoTest, TheStageDrawnWithFightersAndAnEffect) {
    // A fixed seed gives the C generator the same sequence in each run, so whatever draws from it
    // cannot change the picture.
    mirabu::CrtSrand(1);
    ASSERT_EQ(m_Param.SetBackground(0, u"イメージBG02.vgs", nullptr), S_OK);
    ASSERT_EQ(m_Work.SetParam(&m_Param), S_OK);
    ASSERT_EQ(g_BattleCtrl.Init(), S_OK);
    CTaskInfo* root = m_Tasks->controller.GetRootTask();

    const struct {
        const char16_t* name;
        DWORD side, slot;
    } fighters[] = {{u"Rein", 0, 0}, {u"Mira", 0, 4}, {u"Slime", 1, 1}, {u"Goblin", 1, 3}};
    std::vector<CTaskInfo*> tasks;
    for (const auto& f : fighters) {
        CCharData* c = nullptr;
        ASSERT_EQ(LoadCharacterByName(f.side == 1, f.name, &c), S_OK);
        ASSERT_EQ(m_Param.SetChar(f.side, static_cast<INT32>(f.slot), f.slot, c), S_OK);
        ASSERT_EQ(g_BattleCtrl.SetupChar(&m_Work, f.side, f.slot, c, 0), S_OK);
        CBattleChar* fighter = g_BattleCtrl.GetChar(f.side, f.slot);
        ASSERT_EQ(CreateBattleCharTask(root, fighter), S_OK);
        // Keeps the order of the fighters table, so tasks[2] is Slime. The lookup works only once
        // the fighter's task has been created and sits in its motion slot.
        tasks.push_back(GetBattleSlotTask(static_cast<DWORD>(fighter->GetMotionSlot())));
    }
    ASSERT_EQ(StartBattleBGTask(root, GetBattleSlotRef(BattleSlotBackground)), S_OK);
    CTaskInfo* bg = GetBattleSlotTask(BattleSlotBackground);
    ASSERT_EQ(StartCharDrawing(root, GetBattleSlotRef(BattleSlotCharDrawing)), S_OK);
    CTaskInfo* drawing = GetBattleSlotTask(BattleSlotCharDrawing);

    // Loading: the background waits for Show, the fighters idle once their images are in.
    for (int i = 0; i < 20 && bg->GetMoveProc() != IdleTaskProc; ++i) {
        // At most 20 frames of 33 ms, 660 ms of battle time. Only the background ends the loop;
        // the checks after it catch a fighter, or a background, that never became idle.
        Frame({bg, tasks[0], tasks[1], tasks[2], tasks[3]}, 33);
    }
    ASSERT_EQ(bg->GetMoveProc(), IdleTaskProc);
    for (CTaskInfo* t : tasks) {
        ASSERT_EQ(t->GetMoveProc(), IdleTaskProc);
    }
    ASSERT_EQ(CWork_BattleBGTask::Show(bg), S_OK);
    for (const auto& f : fighters) {
        ASSERT_EQ(ReturnBattleCharHome(g_BattleCtrl.GetChar(f.side, f.slot)), S_OK);
    }
    ASSERT_EQ(CWork_BattleBGTask::FocusCamera(bg, 2, 0, 0), S_OK);

    // The effect on the first enemy.
    ASSERT_EQ(PlayBattleEffect(drawing, u"btleffect.vxo", u"hit", nullptr, nullptr), S_OK);
    float at[3] = {};
    // Slime's position is read after the fighters were sent home, so the effect lands where the
    // enemy is drawn.
    g_BattleCtrl.GetChar(1, 1)->GetPosition(&at[0], &at[1], &at[2]);
    ASSERT_EQ(SetEffectActive(drawing, 1, 0, at), S_OK);
    // 12 frames of 33 ms put the camera and the effect at 396 ms. Another count or step shows
    // another moment and no longer fits the golden picture.
    for (int i = 0; i < 12; ++i) {
        Frame({bg, tasks[0], tasks[1], tasks[2], tasks[3], drawing}, 33);
    }
    // The camera must still be in its own move proc and the effect still running; otherwise the
    // picture would be taken without them.
    ASSERT_EQ(bg->GetMoveProc(), BattleBG_Camera);
    EXPECT_EQ(IsEffectRunning(drawing), 1);

    IDirect3DDevice9* device = g_Graphics.GetDevice();
    // Opaque black and the farthest depth give pixels that nothing covers a known value.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
              S_OK);
    // The background is drawn before the characters, which go on top of it.
    ASSERT_EQ(BattleBG_Draw(bg), CTaskResult::Continue);
    ASSERT_EQ(BattleCharDraw_Draw(drawing), CTaskResult::Continue);
    std::vector<uint32_t> px;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(back, &px));
    back->Release();
    // The picture has 800 * 600 = 480000 pixels, so the 400 allowed outliers are under 0.1
    // percent.
    vgstest::ExpectGolden(px, 800, 600, "battle_stage.png", 6, 400, "tests/game/battlepart",
                          "battle_stage");
}
