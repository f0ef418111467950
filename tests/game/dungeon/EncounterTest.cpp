// Encounters, stars and gathering over the demo dungeon with tables that leave nothing to chance,
// a stand-in battle that ends with a set result and a stand-in star award: the hand-over, the
// cut-ins around the battle, the result's effect on the dungeon, the bookkeeping afterwards, the
// star counters and the star menu's costs, and a gathering from the first press to the exhausted
// point.
#include <regex>
#include <set>

#include "common/FrameStep.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/dungeon/DungeonSaisyu.h"
#include "lib/app/InputPlus.h"
#include "game/dungeon/DungeonEncounter.h"
#include "game/dungeon/DungeonStarMenu.h"
#include "game/dungeon/DungeonVariables.h"
#include "game/dungeon/CockpitControl.h"
#include "game/dungeon/CockpitLayout.h"
#include "game/dungeon/MaskFade.h"
#include "game/dungeon/opencombat/OpenCombat.h"
#include "game/vxo/VxoPlay.h"
#include "game/datachar/charinfo/skillinfo/CSkillCtrl.h"
#include "tests/game/battlepart/BattleRunSupport.h"
#include "tests/game/dungeon/DungeonTaskFixture.h"
#include "tests/game/dungeon/FakeDungeonResults.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using namespace dungeontasktest;

// The stand-in battle: runs three frames, then leaves its result and stops.
BattleParam* g_BattleParam = nullptr;
INT32 g_BattleResult = BattleResultVictory;
int g_BattlesStarted = 0;
int g_BattleFrames = 0;

CTaskResult FakeBattleProc(CTaskInfo* task) {
    if (++g_BattleFrames >= 3) {
        g_BattleParam->result = g_BattleResult;
        StopTaskAndClearSlot(task);
    }
    return CTaskResult::Continue;
}

HRESULT FakeBattle(CTaskInfo* parent, CTaskInfo** slot, BattleParam* param) {
    g_BattleParam = param;
    ++g_BattlesStarted;
    g_BattleFrames = 0;
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"FakeBattle");
    task->SetMoveProc(FakeBattleProc, nullptr);
    task->SetDrawProc(IdleTaskProc, nullptr);
    task->SetWorkReleaseProc(DetachTaskWorkProc);
    AddTask(parent, task, 0);
    ShowTask(task);
    return S_OK;
}

// The demo dungeon's tables made certain: a count of 2 steps, a table change after every battle,
// a star used by every battle, star mode m drawing enemy class m, the gathering's extension and
// star chances as given, and the first gathering point's list row as given.
std::string CertainTables(std::string source, int extension, int gatherStar,
                          const std::string& gatherRow) {
    const auto section = [&](const std::string& name, const std::string& rows) {
        const std::regex re("(\\[" + name + "\\.bin [A-Za-z]+\\]\n)(#[^\n]*\n)?([^\\[]*)");
        // "$01": the rows may start with a digit.
        source = std::regex_replace(source, re, "$01" + rows + "\n");
    };
    const std::string choice = "100\t100\t100\t100\t100\t100\t" + std::to_string(extension) + "\t" +
                               std::to_string(extension) + "\t0\t0\t" + std::to_string(gatherStar) +
                               "\n";
    section("NEXT_BATTLE", "2\t2\t100\t100\t100\n");
    section("TABLE_CHANGE", "0\t99\t100\t100\t100\n");
    section("TABLE_CHOICE", choice + choice + choice);
    section("MODE_CHOICE", "100\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
                           "0\t100\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
                           "0\t0\t100\t0\t0\t0\t0\t0\t0\t0\t0\n");
    section("SAISYU_D1F1", gatherRow + "\n");
    return source;
}

const std::string kHerbs = "1\t0\therb\t1000\t\t1000\t\t1000\t\t1000\t\t1000";
const std::string kNothing = "1\t1\tなし\t1000\t\t1000\t\t1000\t\t1000\t\t1000";

// The results the dungeon offers, as the game keeps them.
using dungeontest::CFakeDungeonResults;

// The star-award screen stands in as a task that is done at once.
int g_StarAwards = 0;
DWORD g_StarKind = 0;
HRESULT FakeStarAward(CTaskInfo*, CTaskInfo**, DWORD, DWORD, DWORD kind) {
    ++g_StarAwards;
    g_StarKind = kind;
    return S_OK;
}

class CEncounterTest : public CDungeonTaskTest {
protected:
    void SetUp() override {
        CDungeonTaskTest::SetUp();
        ResetMissingDungeonVariables();
        SetVariable(u"nDungeonFirstRealBattle", 1);
        SetVariable(u"nDungeonExitResult", 7);
        ASSERT_TRUE(mirabu::ReadWholeFile(
            mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/DG/rpg/dungeon.txt"),
            &m_Source));
        UseTables(0, 0, kHerbs);
        std::string kav;
        std::string error;
        ASSERT_TRUE(wndkit::BuildDungeonKav("OpenCombat.kav", &kav, &error)) << error;
        WriteFile("gd/OpenCombat.kav", kav);
        // The characters of the demo's tables for the party and the enemies.
        std::filesystem::copy_file(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "DC.arc",
                                   m_Root / "DC.arc");
        // Result 25 within reach of ten stars.
        tablec::STable results;
        ASSERT_TRUE(tablec::ParseSource("TrialResult\n25\tstars\t10\tten\t\t0\t0\t0\t1\n", &results,
                                        &error))
            << error;
        ASSERT_TRUE(tablec::WriteTableFile(PathOf("DC/TrialResult.bin"), results, {}, &error))
            << error;
        LoadGlobalTables(u"DC.arc");
        CFormation* formation =
            g_StdPartyInfo.GetFormation(g_StdPartyInfo.GetCurrentFormationIndex());
        for (DWORD slot = 0; slot < 2; ++slot) {
            CCharData* member = nullptr;
            ASSERT_EQ(S_OK, LoadCharacterByName(false, slot == 0 ? u"Rein" : u"Mira", &member));
            ASSERT_EQ(S_OK, formation->SetMember(slot, slot, member));
        }
        m_PreviousStarter = SetDungeonBattleStarter(FakeBattle);
        m_PreviousAward = SetDungeonStarAwardStarter(FakeStarAward);
        g_StarAwards = 0;
        g_BattlesStarted = 0;
        g_BattleResult = BattleResultVictory;
        g_FrameElapsedMs = 16;
        Status().Clear();
    }
    void TearDown() override {
        SetDungeonBattleStarter(m_PreviousStarter);
        SetDungeonStarAwardStarter(m_PreviousAward);
        m_Controller.ReleaseAll();
        g_StdPartyInfo.GetFormation(g_StdPartyInfo.GetCurrentFormationIndex())->Clear();
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        g_FrameElapsedMs = 0;
        Status().Clear();
        CDungeonTaskTest::TearDown();
    }

    void UseTables(int extension, int gatherStar, const std::string& gatherRow) {
        WriteDungeon(CertainTables(m_Source, extension, gatherStar, gatherRow));
    }
    static CGameCommonStatusSaveData& Status() { return GetLivePrivateData()->commonStatus; }
    // One frame with the decide action pressed.
    void Press() {
        g_Input.Update(false, false, 16, false, false);
        g_Input.MergeActions(0x80, 0, 0x80, 0, 0x80, 0, 0, 0);
        Frame();
        g_Input.EndFrame();
        g_Input.Update(false, false, 16, false, false);
    }
    static INT32 Herbs() {
        const CItemData* herb = GetItemStock()->FindItem(u"herb");
        return herb != nullptr ? herb->GetCount() : 0;
    }
    // Presses until the gathering has ended and the dungeon walks again; the presses made.
    int GatherToTheEnd() {
        int presses = 0;
        for (int i = 0; i < 400 && m_Dungeon->GetMoveProc() != DungeonTaskProc; ++i) {
            if (m_Dungeon->GetMoveProc() == DungeonPhase_SaisyuDoing) {
                Press();
                ++presses;
            } else {
                Frame();
            }
        }
        return presses;
    }
    // Started and walking.
    // Started, its scenes loaded and past the load's fade-in: walking.
    void Walk() {
        ASSERT_EQ(S_OK, Start());
        FramesUntilLoaded();
        for (int i = 0; i < 200 && m_Dungeon->GetMoveProc() != DungeonTaskProc; ++i) {
            Frame();
        }
        ASSERT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
        Results().clear();
    }
    // The step that meets the count in the zone.
    void MeetCount(DWORD zone) {
        CTWork_Dungeon* work = Work();
        Live().state.stepCounter = 1;
        Live().state.nextEncounterCount = 2;
        work->m_EncounterZone = zone;
        bool started = false;
        ASSERT_EQ(S_OK, work->CountStep(&started, true));
        ASSERT_TRUE(started);
    }
    // Frames until the dungeon walks again or has left; the number run.
    int FramesUntilWalkingOrGone() {
        int frames = 0;
        for (; frames < 400; ++frames) {
            const TaskProc proc = m_Dungeon != nullptr ? m_Dungeon->GetMoveProc() : nullptr;
            if (proc == DungeonTaskProc || proc == DungeonPhase_ExitDelay ||
                proc == DungeonPhase_Exit) {
                break;
            }
            Frame();
        }
        return frames;
    }
    // One frame with the mouse at (x, y), its left button let go there when `click`.
    void Mouse(INT32 x, INT32 y, bool click = false) {
        g_Input.Update(false, false, 16, false, false);
        g_Input.SetMousePos(MAKELPARAM(WORD(x), WORD(y)));
        if (click) {
            g_Input.MergeActions(0, 0, 0, 0, 0, 0, DWORD(CockpitActionLeftClick), 0);
        }
        Frame();
        g_Input.EndFrame();
        g_Input.Update(false, false, 16, false, false);
    }
    // The dungeon's frame drawn, against its golden picture (any channel may differ by 4, at
    // most 0.1 % of the pixels by more).
    void ExpectPicture(const std::string& name) {
        ASSERT_EQ(CTaskResult::Continue, DungeonDrawProc(m_Dungeon));
        vgstest::ExpectGolden(gfxtest::BackBufferRgb(), 800, 600, name, 4, 800 * 600 / 1000,
                              "tests/game/dungeon", "dungeon_pictures");
    }
    std::vector<DWORD> Codes() const {
        std::vector<DWORD> codes;
        for (const SChildResult& r : Results()) {
            codes.push_back(r.code);
        }
        return codes;
    }

    DungeonBattleStarter m_PreviousStarter = nullptr;
    DungeonStarAwardStarter m_PreviousAward = nullptr;
    std::string m_Source;
};

TEST_F(CEncounterTest, TheZonesGroupFightsAndTheDungeonWalksOnAfterTheReturnCutin) {
    struct SCase {
        DWORD zone;
        INT32 enemies;
        INT32 music;
    } cases[] = {{1, 1, 13}, {2, 2, 13}, {6, 2, 14}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.zone);
        Walk();
        MeetCount(c.zone);
        CTWork_Dungeon* work = Work();
        const BattleParam& param = work->m_BattleParam;
        INT32 enemies = 0;
        for (DWORD slot = 0; slot < BattleParam::kSlotCount; ++slot) {
            enemies += param.GetChar(1, slot) != nullptr ? 1 : 0;
        }
        EXPECT_EQ(c.enemies, enemies);
        EXPECT_EQ(c.music, param.music);
        EXPECT_EQ(0u, param.keepMusic);
        EXPECT_EQ(1, param.callerId);
        EXPECT_EQ(std::u16string(u"BtlCom"), std::u16string(param.scriptName));
        EXPECT_EQ(std::u16string(u"fb01_01.vgs"), std::u16string(param.background.name1));
        EXPECT_EQ(&g_StdPartyInfo, param.party);
        EXPECT_NE(nullptr, param.GetChar(0, 0));
        // Class 0: the cut-in at once, the battle after it.
        EXPECT_EQ(DungeonPhase_BattleCutin, m_Dungeon->GetMoveProc());
        ASSERT_NE(nullptr, work->m_pCutinTask);
        EXPECT_EQ(std::vector<DWORD>{DungeonResultBattleStarts}, Codes());
        int frames = 0;
        while (m_Dungeon->GetMoveProc() == DungeonPhase_BattleCutin && frames < 100) {
            Frame();
            ++frames;
        }
        // The cut-in's 41 steps, the frame it joins the tree in and the frame in which the
        // dungeon sees its end.
        EXPECT_EQ(43, frames);
        FramesUntilWalkingOrGone();
        EXPECT_EQ(1, g_BattlesStarted);
        EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
        EXPECT_EQ(DungeonDrawProc, m_Dungeon->GetDrawProc());
        EXPECT_EQ(nullptr, work->m_pCutinTask);
        EXPECT_EQ((std::vector<DWORD>{DungeonResultBattleStarts, DungeonResultBattleEnded}),
                  Codes());
        EXPECT_EQ(0u, Live().state.stepCounter);
        KillTask(m_Dungeon);
        Frame();
        g_BattlesStarted = 0;
    }
}

TEST_F(CEncounterTest, TheResultDecidesWhetherTheDungeonGoesOn) {
    struct SCase {
        INT32 result;
        INT32 exitResult;
        bool stays;
    } cases[] = {{BattleResultVictory, 0, true},
                 {BattleResultEscaped, 0, true},
                 {BattleResultDefeat, 2, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.result);
        SetVariable(u"nDungeonExitResult", 7);
        g_BattleResult = c.result;
        Walk();
        MeetCount(1);
        FramesUntilWalkingOrGone();
        EXPECT_EQ(c.exitResult, GetScenarioVariableValue(u"nDungeonExitResult", -1));
        if (c.stays) {
            EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
            KillTask(m_Dungeon);
        } else {
            // Leaving at once: no return cut-in.
            EXPECT_EQ(nullptr, Work()->m_pCutinTask);
            EXPECT_NE(DungeonTaskProc, m_Dungeon->GetMoveProc());
            for (int i = 0; i < 5 && m_Dungeon != nullptr; ++i) {
                Frame();
            }
            EXPECT_EQ(DungeonResultEnd, Results().back().code);
            KillTask(m_Dungeon);
        }
        Frame();
    }
}

TEST_F(CEncounterTest, ClassesOneAndTwoPlayTheirStagedSceneFirst) {
    for (const DWORD mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        Walk();
        // The star mode's table draws the class; the mode stays while stars remain.
        Status().SetStarCountA(5);
        Status().SetStarCountB(5);
        Work()->RefreshStars();
        Work()->SetStarMode(mode);
        MeetCount(1);
        EXPECT_EQ(INT32(mode), Work()->m_BattleParam.type);
        EXPECT_EQ(DungeonPhase_EncounterScene, m_Dungeon->GetMoveProc());
        EXPECT_EQ(INT32(mode), Work()->m_Staged.id);
        EXPECT_EQ(nullptr, Work()->m_pCutinTask);
        FramesUntilWalkingOrGone();
        EXPECT_EQ(1, g_BattlesStarted);
        EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
        KillTask(m_Dungeon);
        Frame();
        g_BattlesStarted = 0;
    }
}

// The demo's staged scenes: the table change's (scene 0, the screen's middle stretched), the two
// battle classes' (1 with two stages) and one without a stage, each over the maze.
TEST_F(CEncounterTest, TheDemoStagedScenesPlayTheirStages) {
    Walk();
    CTWork_Dungeon* work = Work();
    testsupport::CCapturedLog log;
    struct SCase {
        INT32 scene;
        bool wait;
        INT32 stages;
        const char* picture; // taken 20 frames in
    } cases[] = {{0, false, 1, "golden_staged_change.png"},
                 {1, true, 2, nullptr},
                 {2, true, 1, "golden_staged_strong.png"},
                 {3, false, 0, nullptr}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.scene);
        work->StartStagedScene(c.scene, c.wait);
        for (int frame = 0; frame < 400 && work->m_Staged.state != StagedIdle; ++frame) {
            Frame();
            if (frame == 20 && c.picture != nullptr) {
                ExpectPicture(c.picture);
            }
        }
        EXPECT_EQ(StagedIdle, work->m_Staged.state);
        EXPECT_EQ(c.stages, work->m_Staged.stage);
    }
    EXPECT_FALSE(log.Contains(u"ＶＸＯファイルが存在しません"));
}

TEST_F(CEncounterTest, AfterTheBattleTheTableAndTheStarModeMove) {
    Walk();
    CTWork_Dungeon* work = Work();
    SDungeonState& state = Live().state;
    struct SCase {
        DWORD table;
        DWORD tableAfter;
        INT32 stagedScene; // -1: none started
    } cases[] = {{0, 1, 0}, {1, 0, -1}, {2, 0, -1}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.table);
        state.encounterTable = c.table;
        state.stepCounter = 9;
        work->m_Staged = SStagedScene{};
        const DWORD battles = state.tableChangeCounter;
        work->AfterBattle();
        EXPECT_EQ(c.tableAfter, state.encounterTable);
        EXPECT_EQ(0u, state.stepCounter);
        EXPECT_EQ(battles + 1, state.tableChangeCounter);
        EXPECT_EQ(2, state.nextEncounterCount);
        EXPECT_EQ(c.stagedScene, work->m_Staged.id);
    }

    // Every battle uses a star of the active mode's kind; the last one ends the mode.
    struct SStarCase {
        DWORD mode;
        INT32 a;
        INT32 b;
        INT32 aAfter;
        INT32 bAfter;
        DWORD modeAfter;
    } stars[] = {{1, 3, 4, 2, 4, 1}, {1, 1, 4, 0, 4, 0}, {2, 5, 1, 5, 0, 0}, {0, 2, 2, 2, 2, 0}};
    for (const SStarCase& c : stars) {
        SCOPED_TRACE(c.a * 10 + c.b);
        Status().SetStarCountA(c.a);
        Status().SetStarCountB(c.b);
        work->RefreshStars();
        work->SetStarMode(c.mode);
        work->AfterBattle();
        EXPECT_EQ(c.modeAfter, state.starMode);
        EXPECT_EQ(c.modeAfter, work->m_StarMode);
        EXPECT_EQ(DWORD(c.aAfter), Status().GetStarCountA());
        EXPECT_EQ(DWORD(c.bAfter), Status().GetStarCountB());
        work->SetStarMode(0);
    }
}

TEST_F(CEncounterTest, StarCountersAndModes) {
    // A short counter ends at 0.
    struct STake {
        INT32 value;
        INT32 cost;
        INT32 answer;
        INT32 left;
    } takes[] = {{5, 5, 0, 0}, {3, 2, 0, 1}, {2, 3, 1, 0}, {0, 1, 1, 0}};
    for (const STake& t : takes) {
        CDungeonStarCounter counter;
        counter.Init(5);
        counter.Set(t.value);
        EXPECT_EQ(t.answer, counter.Take(t.cost));
        EXPECT_EQ(t.left, counter.Get());
    }
    CDungeonStarCounter clamped;
    clamped.Init(5);
    clamped.Set(9);
    EXPECT_EQ(5, clamped.Get());
    clamped.Set(-1);
    EXPECT_EQ(0, clamped.Get());

    Walk();
    CTWork_Dungeon* work = Work();
    Status().SetStarCountA(4);
    Status().SetStarCountB(5);
    ASSERT_EQ(0, work->RefreshStars());
    EXPECT_EQ(4, work->m_Stars[0].Get());
    EXPECT_EQ(5, work->m_Stars[1].Get());
    {
        testsupport::CExpectedErrors noSuchKind;
        EXPECT_EQ(1, work->SetStarCount(2, 1));
    }
    // Switching modes empties the old mode's counter, here and in the saved status.
    work->SetStarMode(1);
    EXPECT_EQ(1u, Live().state.starMode);
    work->SetStarMode(2);
    EXPECT_EQ(2u, Live().state.starMode);
    EXPECT_EQ(0, work->m_Stars[0].Get());
    EXPECT_EQ(0u, Status().GetStarCountA());
    EXPECT_EQ(5u, Status().GetStarCountB());
    // Ending a mode uses its stars up as well.
    work->SetStarMode(0);
    EXPECT_EQ(0u, Live().state.starMode);
    EXPECT_EQ(0u, Status().GetStarCountB());
}

TEST_F(CEncounterTest, TheStarMenusCosts) {
    struct SCase {
        INT32 entry;
        DWORD mode;
        INT32 a;
        INT32 b;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 1, 1}, {3, 0, 2, 2},  {4, 0, 3, 3},
                 {5, 0, 3, 3}, {6, 0, 4, 0}, {7, 0, 0, 4}, {8, 0, 0, 0},  {8, 1, 0, 0},
                 {8, 2, 0, 5}, {9, 1, 5, 0}, {9, 2, 0, 0}, {10, 0, 5, 5}, {11, 0, 0, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.entry * 10 + INT32(c.mode));
        const SStarCost cost = GetStarMenuCost(c.entry, c.mode);
        EXPECT_EQ(c.a, cost.a);
        EXPECT_EQ(c.b, cost.b);
    }
}

TEST_F(CEncounterTest, FivePressesGatherFiveItemsAndThePointRestsUntilItRevives) {
    Walk();
    CTWork_Dungeon* work = Work();
    const INT32 before = Herbs();
    work->StartSaisyu(1);
    EXPECT_EQ(DungeonPhase_SaisyuWaitStart, m_Dungeon->GetMoveProc());
    EXPECT_FALSE(work->m_MoveInterface.IsShown());
    // The first press's item shown.
    for (int i = 0; i < 200 && m_Dungeon->GetMoveProc() != DungeonPhase_SaisyuDoing; ++i) {
        Frame();
    }
    Press();
    for (int i = 0; i < 10; ++i) {
        Frame();
    }
    ExpectPicture("golden_gathering.png");
    EXPECT_EQ(4, GatherToTheEnd());
    EXPECT_EQ(before + 5, Herbs());
    EXPECT_EQ(0, g_StarAwards);
    EXPECT_TRUE(work->m_MoveInterface.IsShown());
    SDungeonGatherSlot& slot = Live().state.floors[Live().state.floor].gatherSlots[1];
    EXPECT_EQ(1u, slot.exhausted);
    EXPECT_GE(slot.revivalCounter, 10u);
    EXPECT_LE(slot.revivalCounter, 20u);
    // The point rests for its revival steps.
    slot.revivalCounter = 2;
    bool started = false;
    for (const DWORD exhausted : {1u, 0u}) {
        ASSERT_EQ(S_OK, work->CountStep(&started, false));
        EXPECT_EQ(exhausted, slot.exhausted);
    }
}

// Gathered items fill the slots from the last: each shows its icon and its name on the slot's
// plate, and the icon's picture is a stretch of the cockpit picture that no other part draws.
TEST_F(CEncounterTest, EachGatheredItemShowsOnItsSlotsPlate) {
    Walk();
    CTWork_Dungeon* work = Work();
    work->StartSaisyu(1);
    for (int i = 0; i < 200 && m_Dungeon->GetMoveProc() != DungeonPhase_SaisyuDoing; ++i) {
        Frame();
    }
    const CSaisyuView& view = work->m_Saisyu;
    const auto inside = [](const RECT& inner, const RECT& outer) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    };
    const auto onScreen = [](CGraphicParts* part) {
        const RECT* source = part->GetSourceRect();
        const auto x = LONG(part->GetX());
        const auto y = LONG(part->GetY());
        return RECT{x, y, x + source->right - source->left, y + source->bottom - source->top};
    };
    for (INT32 gathered = 1; gathered <= 2; ++gathered) {
        ASSERT_EQ(DungeonPhase_SaisyuDoing, m_Dungeon->GetMoveProc());
        Press();
        const INT32 k = CSaisyuView::kItems - gathered;
        SCOPED_TRACE(k);
        CGraphicParts* plate = view.m_Parts[k];
        CGraphicParts* icon = view.m_Parts[CSaisyuView::kItems + k];
        const CSimpleText* name = view.m_Texts[k];
        ASSERT_TRUE(plate != nullptr && icon != nullptr && name != nullptr);
        EXPECT_TRUE(plate->IsVisible());
        EXPECT_TRUE(icon->IsVisible());
        const RECT shelf = onScreen(plate);
        EXPECT_TRUE(inside(onScreen(icon), shelf));
        EXPECT_TRUE(inside(RECT{name->GetX(), name->GetY(), name->GetX() + 20, name->GetY() + 20},
                           shelf));
        const RECT* picture = icon->GetSourceRect();
        for (INT32 n = cockpit::kGroupFirst[2]; n < cockpit::kParts; ++n) {
            if (n >= cockpit::PartGatherIcon && n < cockpit::PartGatherIcon + CSaisyuView::kItems) {
                continue;
            }
            const SGraphicPartRecord& r = cockpit::kPartRecords[size_t(n)];
            const bool apart = r.sourceX >= picture->right || r.sourceX + r.width <= picture->left ||
                               r.sourceY >= picture->bottom ||
                               r.sourceY + r.height <= picture->top;
            EXPECT_TRUE(apart) << "part " << n;
        }
        for (int i = 0; i < 10 && m_Dungeon->GetMoveProc() != DungeonPhase_SaisyuDoing; ++i) {
            Frame();
        }
    }
}

// With the demo's own motions the swing stops at its mark after every press, so the gathering
// ends after the fifth.
TEST_F(CEncounterTest, TheDemoMotionsLetTheGatheringEnd) {
    Walk();
    const INT32 before = Herbs();
    Work()->StartSaisyu(1);
    ASSERT_NE(nullptr, Work()->m_Saisyu.m_Players[CSaisyuView::PlayerSwing]);
    EXPECT_EQ(5, GatherToTheEnd());
    EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
    EXPECT_EQ(before + 5, Herbs());
}

TEST_F(CEncounterTest, TwoExtensionsRaiseTheChanceByTwoHundredFifty) {
    UseTables(100, 0, kHerbs);
    Walk();
    const INT32 before = Herbs();
    Work()->StartSaisyu(1);
    EXPECT_EQ(15, GatherToTheEnd());
    EXPECT_EQ(2, Work()->m_GatherExtensions);
    EXPECT_EQ(250u, Work()->m_GatherBonus);
    EXPECT_EQ(before + 15, Herbs());
}

TEST_F(CEncounterTest, TheTutorialAlwaysAwardsAStarAndFillsStarsA) {
    SetVariable(u"nDungeonMaterialTutorial", 1);
    Walk();
    Status().SetStarCountA(1);
    Work()->StartSaisyu(1);
    GatherToTheEnd();
    EXPECT_EQ(1, g_StarAwards);
    EXPECT_EQ(1u, g_StarKind);
    EXPECT_EQ(5u, Status().GetStarCountA());
    EXPECT_EQ(5, Work()->m_Stars[0].Get());
}

TEST_F(CEncounterTest, APointOfNothingStillComesToItsEnd) {
    UseTables(0, 0, kNothing);
    Walk();
    const INT32 before = Herbs();
    Work()->StartSaisyu(1);
    EXPECT_EQ(5, GatherToTheEnd());
    EXPECT_EQ(before, Herbs());
    EXPECT_EQ(1u, Live().state.floors[Live().state.floor].gatherSlots[1].exhausted);
}

// A star A spent on a member: only present members can be chosen (an absent one's button is off
// and hovering it shows no skills), the chosen member's skills are refilled and the star taken,
// and the 1000 ms mask fade covers it before the member menu comes back.
TEST_F(CEncounterTest, AStarSpentOnAMemberRefillsItsSkillsUnderTheMaskFade) {
    CCharData* kai = nullptr;
    ASSERT_EQ(S_OK, LoadCharacterByName(false, u"Kai", &kai));
    ASSERT_EQ(S_OK, g_StdPartyInfo.GetFormation(g_StdPartyInfo.GetCurrentFormationIndex())
                        ->SetMember(2, 2, kai));
    Walk();
    CTWork_Dungeon* work = Work();
    CCharData* rein = g_DungeonParty[0];
    ASSERT_NE(nullptr, rein);
    CSkillData* attack = nullptr;
    ASSERT_EQ(S_OK, rein->MakeSkillUsable(u"素早く斬りつける", &attack));
    ASSERT_EQ(S_OK, rein->SetAttackSkill(attack, 0));
    ASSERT_GT(attack->GetMaxUses(), 0);
    attack->SetUsesLeft(0);
    Status().SetStarCountA(3);
    work->RefreshStars();

    work->OpenStarMenu();
    CDungeonCockpitControl* control = work->m_MoveInterface.GetControl();
    CDungeonCockpitMenu* stars = control->GetStarMenu();
    for (int i = 0; i < 30 && stars->GetState() != CDungeonCockpitMenu::StateOpen; ++i) {
        Mouse(230, 100);
    }
    ASSERT_EQ(CDungeonCockpitMenu::StateOpen, stars->GetState());
    Mouse(231, 100);
    ExpectPicture("golden_star_menu.png");
    Mouse(231, 100, true);
    CDungeonCockpitMenu* members = control->GetMemberMenu();
    for (int i = 0; i < 60 && members->GetState() != CDungeonCockpitMenu::StateOpen; ++i) {
        Mouse(230, 100);
    }
    ASSERT_EQ(DungeonPhase_CharaMenu, m_Dungeon->GetMoveProc());
    ASSERT_EQ(CDungeonCockpitMenu::StateOpen, members->GetState());
    // Rein, Mira and Kai are characters 1, 2 and 4.
    for (INT32 i = 0; i < 5; ++i) {
        EXPECT_EQ(i == 0 || i == 1 || i == 3, members->IsEntryEnabled(i)) << i;
    }
    const auto button = [](INT32 i) { return POINT{202 + 81 * i + 38, 298}; };
    // Sora's button (character 3): nobody to show, nothing to decide.
    Mouse(button(2).x, button(2).y);
    Mouse(button(2).x, button(2).y, true);
    Mouse(button(2).x, button(2).y);
    EXPECT_EQ(DungeonPhase_CharaMenu, m_Dungeon->GetMoveProc());
    EXPECT_FALSE(control->GetPart(cockpit::PartSkillFirst)->IsVisible());
    Mouse(button(0).x, button(0).y);
    EXPECT_TRUE(control->GetPart(cockpit::PartSkillFirst)->IsVisible());

    Mouse(button(0).x, button(0).y, true);
    for (int i = 0; i < 30 && m_Dungeon->GetMoveProc() == DungeonPhase_CharaMenu; ++i) {
        Mouse(button(0).x, button(0).y);
    }
    ASSERT_EQ(DungeonPhase_StarUsed, m_Dungeon->GetMoveProc());
    EXPECT_EQ(attack->GetMaxUses(), attack->GetUsesLeft());
    EXPECT_EQ(2, work->m_Stars[0].Get());
    EXPECT_EQ(2u, Status().GetStarCountA());
    CTWrok_MaskFade* fade = nullptr;
    ASSERT_EQ(S_OK, GetTaskWork(work->m_pMaskFadeTask, &fade));
    EXPECT_EQ(1000u, fade->m_Duration);
    int frames = 0;
    while (m_Dungeon->GetMoveProc() == DungeonPhase_StarUsed && frames < 200) {
        Mouse(button(0).x, button(0).y);
        ++frames;
    }
    // 1000 ms at 16 ms a frame, and the frame the fade joins the tree in.
    EXPECT_EQ(1000 / 16 + 2, frames);
    EXPECT_EQ(DungeonPhase_CharaMenu, m_Dungeon->GetMoveProc());
}

TEST_F(CEncounterTest, TenStarsOfferTheirResult) {
    CFakeDungeonResults results;
    IDungeonResults* previous = SetDungeonResults(&results);
    Walk();
    struct SCase {
        INT32 a;
        INT32 b;
        int unlocks;
    } cases[] = {{4, 5, 0}, {5, 5, 1}, {5, 5, 1}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.a * 10 + c.b);
        Status().SetStarCountA(c.a);
        Status().SetStarCountB(c.b);
        Work()->RefreshStars();
        EXPECT_EQ(c.unlocks, results.unlocks);
    }
    EXPECT_EQ(std::set<DWORD>{25}, results.unlocked);
    SetDungeonResults(previous);
}

// A met count with the game's own battle: the demo battle of zone 1 fought with the keys, its
// victory handed back to the dungeon, which walks on with the experience earned and the drop in
// the stock.
TEST_F(CEncounterTest, AnEncounterFightsTheDemoBattleAndTheDungeonWalksOn) {
    // The demo's battle data beside the dungeon's files.
    const std::filesystem::path built = std::filesystem::path(MIRABU_BUILD_DIR) / "Data";
    for (const auto& entry : std::filesystem::directory_iterator(built)) {
        std::filesystem::copy(entry.path(), m_Root / entry.path().filename(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing);
    }
    CScenarioVariable locals;
    ASSERT_EQ(S_OK, locals.Create(16, &g_LocalVariableNames));
    CScenarioVariable* savedLocals = g_ScenarioVariables;
    g_ScenarioVariables = &locals;
    DWORD savedResults[CGlobalSaveData::kResultWords] = {};
    std::copy(std::begin(g_GlobalSaveData.unlockedResults),
              std::end(g_GlobalSaveData.unlockedResults), std::begin(savedResults));
    // No result popup over the battle.
    std::fill(std::begin(g_GlobalSaveData.unlockedResults),
              std::end(g_GlobalSaveData.unlockedResults), 0xFFFFFFFFu);
    SetDungeonBattleStarter(nullptr);
    for (DWORD slot = 0; slot < 2; ++slot) {
        CCharData* member = g_StdPartyInfo.GetMember(slot);
        CSkillData* attack = nullptr;
        ASSERT_EQ(S_OK, member->MakeSkillUsable(u"素早く斬りつける", &attack));
        ASSERT_EQ(S_OK, member->SetAttackSkill(attack, 0));
        member->SetPosition(INT32(slot));
    }
    STaskFrameEnv env;
    env.input = &g_Input;
    env.wheelNotches = &g_WheelNotches;
    env.elapsedMs = &g_FrameElapsedMs;
    m_Controller.SetFrameEnv(env);
    mirabu::CrtSrand(7);
    Walk();
    const DWORD stockBefore = GetItemStock()->GetTotalCount(1);
    const INT32 expBefore = g_StdPartyInfo.GetMember(0)->GetExperience();
    MeetCount(1);
    BattleParam& param = Work()->m_BattleParam;
    int frames = 0;
    bool battled = false;
    for (; frames < 1000 && m_Dungeon->GetMoveProc() != DungeonTaskProc; ++frames) {
        g_Worker.WaitUntilIdle();
        g_Input.Update(false, false, 0, false, false);
        // The results go on at a press.
        const UINT64 keys = GetBattleSlotTask(BattleSlotResults) != nullptr
                                ? (frames % 2 == 0 ? battletest::kDecide : 0)
                                : battletest::FirstEnemyKeys();
        g_Input.MergeActions(DWORD(keys), 0, DWORD(keys), 0, DWORD(keys), 0, 0, 0);
        m_Clock.Advance(33);
        g_FrameElapsedMs = 33;
        Frame();
        g_Worker.WaitUntilIdle();
        battled |= Work()->m_pBattleTask != nullptr;
    }
    g_Input.Update(false, false, 0, false, false);
    EXPECT_TRUE(battled);
    EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc()) << frames << " frames";
    EXPECT_EQ(BattleResultVictory, param.result);
    EXPECT_EQ(0, GetScenarioVariableValue(u"nDungeonExitResult", -1));
    EXPECT_EQ((std::vector<DWORD>{DungeonResultBattleStarts, DungeonResultBattleEnded}), Codes());
    EXPECT_EQ(0u, Live().state.stepCounter);
    EXPECT_EQ(1u, Live().state.tableChangeCounter);
    EXPECT_GT(g_StdPartyInfo.GetMember(0)->GetExperience(), expBefore);
    EXPECT_GE(param.dropCount, 1u);
    EXPECT_EQ(stockBefore + param.dropCount, GetItemStock()->GetTotalCount(1));

    KillTask(m_Dungeon);
    Frame();
    std::copy(std::begin(savedResults), std::end(savedResults),
              std::begin(g_GlobalSaveData.unlockedResults));
    g_ScenarioVariables = savedLocals;
}

} // namespace
