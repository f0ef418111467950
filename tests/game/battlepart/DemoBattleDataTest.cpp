/*
 * Runs the demo battle data in the build's data folder through the real battle code, from the
 * scripts and character motions to effects, pictures and a whole drawn stage. The fixture lends
 * the process its own data folder and scenario variables for one test and then puts the old ones
 * back. The tests also work on process-wide state: the battle parameters, the worker, the global
 * tables and the shared player caches. The order of setup is therefore fixed: tables first, then
 * the parameters, the battle control and the characters. What was set up is released at the end,
 * so that the next test starts afresh.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Folders.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleScriptCommands.h"
#include "game/battlepart/BattleTask.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/datachar/DataChar.h"
#include "lib/app/File.h"
#include "platform/base/Text.h"
#include "game/battlepart/BattleBGTask.h"
#include "game/battlepart/BattleCharVXO.h"
#include "game/battlepart/BattleCharVXODraw.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Random.h"
#include "tests/game/battlepart/BattleRunSupport.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

class DemoBattleDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        // The variables are created before the global pointer is turned to them, so a script that
        // starts later finds them ready.
        ASSERT_EQ(m_Locals.Create(16, &g_LocalVariableNames), S_OK);
        m_SavedLocals = g_ScenarioVariables;
        g_ScenarioVariables = &m_Locals;
    }
    void TearDown() override {
        g_ScenarioVariables = m_SavedLocals;
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
    }

    CScenarioVariable m_Locals;

private:
    CScenarioVariable* m_SavedLocals = nullptr;
    // A full copy and not a pointer, since SetUp overwrites g_DataFolder in place.
    WCHAR m_SavedFolder[MAX_PATH] = {};
};

// Resets the battle state at the end of its scope, however the test ends: a failed assertion
// would otherwise leave the battle pointing at the test's parameters after they are gone.
class BattleStateGuard {
public:
    // Keeps a bare pointer, so the guard must be declared after both the work and the parameters.
    // Locals are destroyed in reverse order, and the reset then runs while both still exist.
    explicit BattleStateGuard(CWork_Battle* work) : m_Work(work) {}
    // A copy would reset the same battle once more at the end of its own scope.
    BattleStateGuard(const BattleStateGuard&) = delete;
    BattleStateGuard& operator=(const BattleStateGuard&) = delete;
    ~BattleStateGuard() { ResetBattleState(m_Work); }

private:
    CWork_Battle* m_Work;
};

} // namespace

// The common script's opening event picks the background row of the record's own scene.
TEST_F(DemoBattleDataTest, TheCommonScriptSetsTheBackground) {
    BattleParam param;
    // The row starts at -1, so the 0 expected below can only come from the script event. The scene
    // name must come through unchanged.
    ASSERT_EQ(param.SetBackground(-1, u"fb01_01.vgs", nullptr), S_OK);
    CWork_Battle work;
    const BattleStateGuard guard(&work);
    ASSERT_EQ(work.SetParam(&param), S_OK);
    CBattleCtrl ctrl;
    ASSERT_EQ(ctrl.InitScript(&work, nullptr), S_OK);
    EXPECT_EQ(std::u16string(ctrl.GetScriptName()), u"BtlCom");
    CTaskInfo task;
    EXPECT_EQ(ctrl.RunScriptLabel(&task, &work, u"EM_Start_BG"), S_OK);
    EXPECT_EQ(param.background.index, 0);
    EXPECT_EQ(std::u16string(param.background.name1), u"fb01_01.vgs");
    // An event the script does not have is skipped.
    EXPECT_EQ(ctrl.RunScriptLabel(&task, &work, u"EM_Nothing"), S_OK);
    // Reset by hand so that the cleared parameter pointer can be checked while the parameters are
    // still alive. The guard resets the same work again at the end of the scope.
    ResetBattleState(&work);
    EXPECT_EQ(GetBattleParam(), nullptr);
}

TEST_F(DemoBattleDataTest, EveryCharacterScriptHasItsMotionLabels) {
    // Eight scripts with eight labels each give 64 jumps. A new script object for each name keeps
    // one character's state out of the next.
    for (const char16_t* name :
         {u"Rein", u"Mira", u"Sora", u"Kai", u"Noa", u"Slime", u"Goblin", u"Wolf"}) {
        CBattleScript script;
        ASSERT_EQ(
            script.InitWithScenarioVariables(BattleScriptCommandTable, kBattleScriptCommandCount),
            S_OK);
        // The labels must be spelled exactly as in the script data, RestertVXO included.
        for (const char16_t* label :
             {u"WaitVXO", u"CommandWaitVXO", u"DefenceSkillVXO", u"DamageVXO", u"DeadVXO",
              u"CutinVXO", u"ConnectVXO", u"RestertVXO"}) {
            EXPECT_EQ(script.JumpToLabel(label, name, false), S_OK)
                << mirabu::Utf16ToUtf8(name) << " " << mirabu::Utf16ToUtf8(label);
            // Run gets neither a task nor a battle, so the commands under these labels have to
            // succeed without them.
            EXPECT_EQ(script.Run(nullptr, nullptr), S_OK);
        }
    }
}

TEST_F(DemoBattleDataTest, TheUserInterfacePicturesAreInTheirContainer) {
    for (const WCHAR* name : {u"Btl_Base.png", u"BTL_Interface.png", u"BTL_Result.png",
                              u"black_out.png", u"black_outR.png"}) {
        // A fresh reader for each name, so no search depends on where the one before left the
        // file.
        CArchiveReader file;
        ASSERT_EQ(OpenDataFile(&file, u"btg.arc", u"btg.kav", nullptr), S_OK);
        DWORD index = 0;
        ASSERT_EQ(
            FindKavPictureIndex(&index, file.GetHandle(), u"btg.kav", name, false, nullptr, 0),
            S_OK)
            << mirabu::Utf16ToUtf8(name);
    }
}

namespace {

// Holds copies of the names, so a record stays valid after the callback's arguments are gone.
struct SPlayedEffect {
    std::u16string file, motion;
};
// The effect callback has no context argument, so the records sit in one static list that the
// callback and the test both reach. Clear it before counting, or the effects of the previous
// fighter are counted too.
std::vector<SPlayedEffect>& PlayedEffects() {
    static std::vector<SPlayedEffect> effects;
    return effects;
}
// Stands in for the effect player: notes the file and motion, ignores the other two names and
// reports success without playing anything.
HRESULT RecordEffect(const WCHAR* file, const WCHAR* motion, const WCHAR*, const WCHAR*) {
    PlayedEffects().push_back({file, motion});
    return S_OK;
}

bool ImageExists(const std::u16string& name) {
    CArchiveReader file;
    return SUCCEEDED(OpenDataFile(&file, u"besg.arc", name.c_str(), nullptr));
}

// Every image the motion of the player names is in "besg.arc".
void ExpectImages(CTestVXOPlay* player, const std::string& where) {
    // Needs a player whose motion is already selected. A fatal failure here leaves only this
    // helper, and the calling test goes on.
    const VxoMotion* motion = player->GetMotionSet().selected;
    ASSERT_NE(motion, nullptr) << where;
    for (DWORD i = 0; i < motion->commandsRead; ++i) {
        // Commands with id 2 carry an image name without its extension: the text "a" is looked up
        // as "a.png". Other commands are passed over.
        if (motion->commands[i].id == 2) {
            const std::u16string name = std::u16string(motion->commands[i].text) + u".png";
            EXPECT_TRUE(ImageExists(name)) << where << " " << mirabu::Utf16ToUtf8(name);
        }
    }
}

// The last step of a slot settles: a hold that does not loop (an empty slot settles too).
void ExpectSettles(CBattleVXOCash* slot, const std::string& where) {
    const CBattleVXOCash::SStep* last = slot->GetFirstStep();
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    if (last != nullptr) {
        // Both flags are masked together, so only a hold without a loop passes. A looping hold
        // fails, and so does a step with neither flag.
        EXPECT_EQ(last->main->GetFlags() & (BattleVxoHold | BattleVxoLoop), BattleVxoHold) << where;
    }
}

} // namespace

// The battle phases wait without a time limit, so the demo motions must keep the rules the
// waits rely on: effects mark their hit and end, the dying and cut-in motions end on a hold.
TEST_F(DemoBattleDataTest, EveryDemoFighterSetsUpWithMotionsThatEnd) {
    battletest::CHeadlessDevice device;
    LoadGlobalTables(u"DC.arc");
    BattleParam param;
    CWork_Battle work;
    const BattleStateGuard guard(&work);
    ASSERT_EQ(work.SetParam(&param), S_OK);
    CBattleCtrl ctrl;
    ASSERT_EQ(ctrl.Init(), S_OK);
    // The recorder replaces the global effect player until the saved one is put back at the end of
    // the test.
    const BattleEffectPlayer saved = SetBattleEffectPlayer(RecordEffect);
    for (const char16_t* shared : {u"丸影.png", u"!.png"}) {
        EXPECT_TRUE(ImageExists(shared));
    }
    // Side 0 is the party and side 1 the enemies. The side also tells LoadCharacterByName which
    // kind of character to load.
    const struct {
        const char16_t* name;
        DWORD side;
    } fighters[] = {{u"Rein", 0}, {u"Mira", 0},  {u"Sora", 0},   {u"Kai", 0},
                    {u"Noa", 0},  {u"Slime", 1}, {u"Goblin", 1}, {u"Wolf", 1}};
    for (const auto& f : fighters) {
        const std::string who = mirabu::Utf16ToUtf8(f.name);
        CCharData* c = nullptr;
        ASSERT_EQ(LoadCharacterByName(f.side == 1, f.name, &c), S_OK) << who;
        ASSERT_NE(c, nullptr) << who;
        // Each fighter takes place 0 of its side, in the parameters first and then in the control.
        // The Reset at the end of the loop body clears the control for the next one.
        ASSERT_EQ(param.SetChar(f.side, 0, 0, c), S_OK);
        ASSERT_EQ(ctrl.SetupChar(&work, f.side, 0, c, 0), S_OK) << who;
        CBattleChar* fighter = ctrl.GetChar(f.side, 0);
        EXPECT_TRUE(fighter->GetPicture()->IsLoaded()) << who;
        for (const SBattleMotionLabel& row : kBattleMotionLabels) {
            CBattleVXOCash* slot = fighter->GetSlot(row.slot);
            // Every slot in the label table needs at least one step. ExpectSettles would let an
            // empty slot pass, so this is the check that catches one.
            EXPECT_NE(slot->GetFirstStep(), nullptr) << who << " " << row.slot;
            for (auto* s = slot->GetFirstStep(); s != nullptr; s = s->next) {
                for (CBattleVXO* p : {s->main, s->sub}) {
                    // A step may have no sub player.
                    if (p != nullptr) {
                        ExpectImages(p->GetPlayer(), who);
                    }
                }
            }
        }
        for (INT32 n : {BattleMotionApproach, BattleMotionDead, BattleMotionCutin}) {
            ExpectSettles(fighter->GetSlot(n), who + " slot " + std::to_string(n));
        }
        PlayedEffects().clear();
        CTaskInfo task;
        for (const char16_t* label :
             {u"ActiveSkillEffectVXO", u"BackSkillEffectVXO", u"FinishSkillEffectVXO"}) {
            ASSERT_EQ(fighter->RunScriptLabel(&task, &work, label), S_OK);
        }
        // Three labels were run, so three effects in all must have been recorded.
        ASSERT_EQ(PlayedEffects().size(), 3u) << who;
        for (const SPlayedEffect& e : PlayedEffects()) {
            CTestVXOPlay player;
            player.InitShared(false);
            // Start is given only a file and a motion, so the packs have to be named before it.
            CTestVXOPlay::SetPackNames(u"besg.arc", u"besp");
            ASSERT_EQ(player.Start(e.file.c_str(), e.motion.c_str(), nullptr, nullptr), S_OK);
            ExpectImages(&player, who);
            bool hit = false;
            int frames = 0;
            // At most 300 updates of 33 ms, or 9.9 seconds of play. An effect that never ends
            // leaves the loop here and fails the check below instead of hanging the test.
            for (; frames < 300 && !player.IsFinished(); ++frames) {
                player.Update(33, true, false);
                // The event bit is read after each update and kept, so a hit marked in a single
                // frame still counts.
                hit = hit || player.IsEventBit2();
            }
            EXPECT_TRUE(hit) << who;
            EXPECT_TRUE(player.IsFinished()) << who;
            player.Unload();
        }
        ctrl.Reset();
    }
    SetBattleEffectPlayer(saved);
    // The battle is reset before the character list is emptied and the tables are released, so it
    // does not outlive the characters it was given.
    ResetBattleState(&work);
    CTestVXOPlay::ReleaseTextureCache();
    CTestVXOPlay::ReleaseAllShared();
    GetCharCtrl()->RemoveAll();
    ReleaseGlobalTables();
}

namespace {

// The stage drawn headless: the background with its repeat and bloom, two party members and two
// enemies in their wait motions and a skill effect on the first enemy.
void DrawDemoStage(std::vector<uint32_t>* px) {
    battletest::CHeadlessDevice headless;
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    LoadGlobalTables(u"DC.arc");
    // Held by pointer so that the tasks can be destroyed early, before the worker stops and the
    // shared caches are released.
    auto tasks = std::make_unique<battletest::STaskSystem>();
    BattleParam param;
    CWork_Battle work;
    const BattleStateGuard guard(&work);
    // Every task one frame, the worker's jobs done first.
    auto frame = [](std::initializer_list<CTaskInfo*> list, DWORD ms) {
        // Waiting for the worker makes the number of frames independent of how fast images load,
        // which the golden picture relies on.
        g_Worker.WaitUntilIdle();
        for (CTaskInfo* task : list) {
            ASSERT_EQ(battletest::STaskSystem::Frame(task, ms), CTaskResult::Continue);
        }
    };
    // A fixed seed, so anything drawn from this generator repeats from run to run.
    mirabu::CrtSrand(1);
    ASSERT_EQ(param.SetBackground(0, u"イメージBG02.vgs", nullptr), S_OK);
    ASSERT_EQ(work.SetParam(&param), S_OK);
    ASSERT_EQ(g_BattleCtrl.Init(), S_OK);
    CTaskInfo* root = tasks->controller.GetRootTask();

    const struct {
        const char16_t* name;
        DWORD side, slot;
    } fighters[] = {{u"Rein", 0, 0}, {u"Mira", 0, 4}, {u"Slime", 1, 1}, {u"Goblin", 1, 3}};
    std::vector<CTaskInfo*> fighterTasks;
    for (const auto& f : fighters) {
        CCharData* c = nullptr;
        ASSERT_EQ(LoadCharacterByName(f.side == 1, f.name, &c), S_OK);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(param.SetChar(f.side, static_cast<INT32>(f.slot), f.slot, c), S_OK);
        ASSERT_EQ(g_BattleCtrl.SetupChar(&work, f.side, f.slot, c, 0), S_OK);
        CBattleChar* fighter = g_BattleCtrl.GetChar(f.side, f.slot);
        ASSERT_EQ(CreateBattleCharTask(root, fighter), S_OK);
        // The motion slot names the task just created for this fighter. The tasks are stored in
        // the order of the table, so entries 0 to 3 match its rows.
        fighterTasks.push_back(GetBattleSlotTask(static_cast<DWORD>(fighter->GetMotionSlot())));
    }
    ASSERT_EQ(StartBattleBGTask(root, GetBattleSlotRef(BattleSlotBackground)), S_OK);
    CTaskInfo* bg = GetBattleSlotTask(BattleSlotBackground);
    ASSERT_EQ(StartCharDrawing(root, GetBattleSlotRef(BattleSlotCharDrawing)), S_OK);
    CTaskInfo* drawing = GetBattleSlotTask(BattleSlotCharDrawing);

    // Loading: the background waits for Show, the fighters idle once their images are in.
    for (int i = 0; i < 20 && bg->GetMoveProc() != IdleTaskProc; ++i) {
        frame({bg, fighterTasks[0], fighterTasks[1], fighterTasks[2], fighterTasks[3]}, 33);
    }
    ASSERT_EQ(bg->GetMoveProc(), IdleTaskProc);
    for (CTaskInfo* t : fighterTasks) {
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
    // Side 1, place 1 is the Slime. Its position is read after the fighters were sent home, so the
    // effect lands where it stands now.
    g_BattleCtrl.GetChar(1, 1)->GetPosition(&at[0], &at[1], &at[2]);
    ASSERT_EQ(SetEffectActive(drawing, 1, 0, at), S_OK);
    // Twelve frames of 33 ms bring the scene to 396 ms. Changing the count or the step changes the
    // picture.
    for (int i = 0; i < 12; ++i) {
        frame({bg, fighterTasks[0], fighterTasks[1], fighterTasks[2], fighterTasks[3], drawing},
              33);
    }
    // The camera move and the effect must both still be running, so the picture catches them
    // midway.
    ASSERT_EQ(bg->GetMoveProc(), BattleBG_Camera);
    EXPECT_EQ(IsEffectRunning(drawing), 1);

    IDirect3DDevice9* device = g_Graphics.GetDevice();
    // Opaque black and the farthest depth, so nothing drawn earlier shows through.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
              S_OK);
    // The background is drawn first, as the fighters and the effect go over it.
    ASSERT_EQ(BattleBG_Draw(bg), CTaskResult::Continue);
    ASSERT_EQ(BattleCharDraw_Draw(drawing), CTaskResult::Continue);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(back, px));
    // GetBackBuffer added a reference that has to be given back.
    back->Release();

    // The tasks go first, while the worker, the battle and the caches they use still exist.
    tasks.reset();
    g_Worker.Stop();
    SetBattleEffectPlayer(nullptr);
    ResetBattleState(&work);
    CTestVXOPlay::ReleaseTextureCache();
    CTestVXOPlay::ReleaseAllShared();
    GetCharCtrl()->RemoveAll();
    ReleaseGlobalTables();
}

} // namespace

// The stage compared with a golden picture. Any channel may differ by 6, at most 400 pixels by
// more.
TEST_F(DemoBattleDataTest, TheStageDrawnWithFightersAndAnEffect) {
    std::vector<uint32_t> px;
    DrawDemoStage(&px);
    vgstest::ExpectGolden(px, 800, 600, "battle_stage.png", 6, 400, "tests/game/battlepart",
                          "battle_stage");
}

// A whole battle fought before leaves nothing behind that changes the stage of the next one.
TEST_F(DemoBattleDataTest, AStageAfterABattleIsDrawnAsFresh) {
    {
        // The inner block destroys the finished battle before the stage is set up. The picture
        // must then match the same golden file as the fresh stage.
        battletest::CBattleRun run;
        run.keys = battletest::PickFirstEnemy;
        ASSERT_TRUE(run.Run(7, 3000));
    }
    std::vector<uint32_t> px;
    DrawDemoStage(&px);
    vgstest::ExpectGolden(px, 800, 600, "battle_stage.png", 6, 400, "tests/game/battlepart",
                          "battle_stage_after_battle");
}
