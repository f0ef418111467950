// The dungeon's frame over the demo dungeon: the first frame after a load, the entry counter,
// the resumed script wait, the game menu's answers, the big map, the label wait and the cell
// events the task runs.
#include "common/FrameStep.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "game/dungeon/DungeonVariables.h"
#include "game/dungeon/MaskFade.h"
#include "game/gameresults/GameResultsPresents.h"
#include "game/gamemenu/GameMenu.h"
#include "game/dungeon/CockpitLayout.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/game/dungeon/DungeonTaskFixture.h"

namespace {

using namespace dungeontasktest;

// The menu's answer the fake menu writes, and what it was opened with.
GameMenuResult g_MenuAnswer;
GameMenuOpenParam g_MenuParam;
int g_MenuOpened = 0;

HRESULT FakeMenu(CTaskInfo*, GameMenuOpenParam* param) {
    g_MenuParam = *param;
    *param->result = g_MenuAnswer;
    ++g_MenuOpened;
    return S_OK;
}

class CDungeonFrameTest : public CDungeonTaskTest {
protected:
    void SetUp() override {
        CDungeonTaskTest::SetUp();
        ResetMissingDungeonVariables();
        m_PreviousMenu = SetDungeonGameMenuOpener(FakeMenu);
        g_MenuOpened = 0;
        g_MenuAnswer = GameMenuResult{};
        g_FrameElapsedMs = 50;
        std::fill(std::begin(g_GlobalSaveData.resultCounters),
                  std::end(g_GlobalSaveData.resultCounters), 0u);
    }
    void TearDown() override {
        SetDungeonGameMenuOpener(m_PreviousMenu);
        g_FrameElapsedMs = 0;
        CDungeonTaskTest::TearDown();
    }

    std::vector<DWORD> Codes() const {
        std::vector<DWORD> codes;
        for (const SChildResult& r : Results()) {
            if (r.code != DungeonResultLabelQuestion) {
                codes.push_back(r.code);
            }
        }
        return codes;
    }
    static DWORD& EntryCounter() {
        return g_GlobalSaveData.resultCounters[PresentsCounterIndex(kDungeonEntryResult)];
    }

    DungeonGameMenuOpener m_PreviousMenu = nullptr;
};

TEST_F(CDungeonFrameTest, TheFirstFrameFadesInAndCountsAFreshEntry) {
    struct SCase {
        bool resumed;
        DWORD before;
        DWORD after;
    };
    for (const SCase& c :
         {SCase{false, 0, 1}, SCase{false, 0xFFFFFFFF, 0xFFFFFFFF}, SCase{true, 5, 5}}) {
        SCOPED_TRACE(c.resumed);
        ASSERT_EQ(S_OK, Live().Reset());
        Live().state.inDungeon = c.resumed ? 1 : 0;
        EntryCounter() = c.before;
        ASSERT_EQ(S_OK, Start());
        EXPECT_EQ(IdleTaskProc, m_Dungeon->GetDrawProc());
        Frame(); // the task is new this frame
        Frame(); // its scenes load: not drawn nor counted yet
        EXPECT_EQ(IdleTaskProc, m_Dungeon->GetDrawProc());
        EXPECT_EQ(c.before, EntryCounter());
        Frame(); // the first frame with them
        EXPECT_EQ(0, Work()->m_Loading);
        EXPECT_EQ(c.after, EntryCounter());
        EXPECT_EQ(DungeonDrawProc, m_Dungeon->GetDrawProc());
        EXPECT_EQ(DungeonPhase_Start, m_Dungeon->GetMoveProc());
        CTWork_Dungeon* work = Work();
        ASSERT_NE(nullptr, work->m_pFadeTask);
        EXPECT_TRUE(IsFadeRunning(work->m_pFadeTask));
        EXPECT_EQ(work->m_X, Live().state.x);
        EXPECT_EQ(work->m_Y, Live().state.y);
        KillTask(m_Dungeon);
        Frame();
        ASSERT_EQ(nullptr, m_Dungeon);
    }
}

// Whether or not the label resumes the dungeon itself, the maze is drawn again after it.
TEST_F(CDungeonFrameTest, ASaveMadeDuringAScriptResumesIntoItsWait) {
    for (const bool resumedByLabel : {true, false}) {
        SCOPED_TRACE(resumedByLabel);
        ASSERT_EQ(S_OK, Live().Reset());
        Live().state.inDungeon = 1;
        Live().state.scriptRunning = 1;
        Results().clear();
        g_LabelEnded = 0;
        ASSERT_EQ(S_OK, Start());
        FramesUntilLoaded();
        EXPECT_EQ(DungeonPhase_WaitScript, m_Dungeon->GetMoveProc());
        EXPECT_FALSE(m_Dungeon->HasFlag(TASKFLAG_DRAW));
        if (resumedByLabel) {
            // Resuming during the label keeps waiting for it (nothing was suspended: logged).
            testsupport::CExpectedErrors nothingSuspended;
            EXPECT_EQ(0, ResumeDungeon(m_Dungeon));
            EXPECT_EQ(DungeonPhase_WaitScript, m_Dungeon->GetMoveProc());
        }
        EXPECT_EQ(0u, EntryCounter());
        g_LabelEnded = 1;
        Frame();
        EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
        EXPECT_TRUE(m_Dungeon->HasFlag(TASKFLAG_DRAW));
        EXPECT_TRUE(m_Dungeon->HasFlag(TASKFLAG_MOVE));
        EXPECT_EQ(DungeonDrawProc, m_Dungeon->GetDrawProc());
        EXPECT_NE(nullptr, Work()->m_pVxo);
        EXPECT_EQ(0, Live().state.scriptRunning);
        EXPECT_EQ(std::vector<DWORD>{DungeonResultLabelEnded}, Codes());
        KillTask(m_Dungeon);
        Frame();
        ASSERT_EQ(nullptr, m_Dungeon);
    }
}

TEST_F(CDungeonFrameTest, TheGameMenusAnswers) {
    struct SCase {
        DWORD code;
        UINT_PTR value;
        std::vector<DWORD> codes;
        DWORD lastValue;
        bool walking;
    };
    const SCase cases[] = {
        {GAMEMENU_CLOSED, 0, {DungeonResultMenuOpened, DungeonResultMenuClosed}, 0, true},
        {GAMEMENU_LOAD_SLOT, 4, {DungeonResultMenuOpened, DungeonResultMenuClosed1}, 4, false},
        {GAMEMENU_TITLE, 0, {DungeonResultMenuOpened, DungeonResultMenuClosed3}, 0, false},
        // The menu never answers 2: closed as usual.
        {GAMEMENU_END, 0, {DungeonResultMenuOpened, DungeonResultMenuClosed}, 0, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(S_OK, Start());
        FramesUntilLoaded();
        Results().clear();
        g_MenuAnswer = GameMenuResult{};
        g_MenuAnswer.code = c.code;
        g_MenuAnswer.value = c.value;
        m_Dungeon->SetMoveProc(DungeonPhase_RequestGameMenu, nullptr);
        Frame();
        EXPECT_EQ(DungeonPhase_OpenGameMenu, m_Dungeon->GetMoveProc());
        Frame();
        EXPECT_EQ(1, g_MenuOpened);
        EXPECT_EQ(2000u, g_MenuParam.itemId);
        EXPECT_EQ(0x103u, g_MenuParam.functions);
        EXPECT_EQ(2u, g_MenuParam.mode);
        EXPECT_EQ(IdleTaskProc, m_Dungeon->GetDrawProc());
        Frame();
        EXPECT_EQ(c.codes, Codes());
        ASSERT_FALSE(Results().empty());
        EXPECT_EQ(c.lastValue, Results().back().value);
        EXPECT_EQ(c.walking ? DungeonTaskProc : IdleTaskProc, m_Dungeon->GetMoveProc());
        EXPECT_EQ(c.walking ? DungeonDrawProc : IdleTaskProc, m_Dungeon->GetDrawProc());
        KillTask(m_Dungeon);
        Frame();
        ASSERT_EQ(nullptr, m_Dungeon);
        g_MenuOpened = 0;
    }
}

TEST_F(CDungeonFrameTest, TheBigMapAndBack) {
    ASSERT_EQ(S_OK, Start());
    FramesUntilLoaded();
    m_Dungeon->SetMoveProc(DungeonTaskProc, nullptr);
    CTWork_Dungeon* work = Work();
    ASSERT_EQ(S_OK, work->EnterBigMap());
    EXPECT_EQ(1, work->m_BigMapShown);
    EXPECT_EQ(DungeonPhase_BigMap, m_Dungeon->GetMoveProc());
    Frame();
    EXPECT_EQ(DungeonPhase_BigMap, m_Dungeon->GetMoveProc());
    ASSERT_EQ(S_OK, work->LeaveBigMap());
    EXPECT_EQ(0, work->m_BigMapShown);
    EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
}

// Before the first real battle the cockpit shows no star gauges and the menu key does not ask for
// the star menu; after it, both are there. Leaving the big map shows the status's stars anew.
TEST_F(CDungeonFrameTest, TheStarsWaitForTheFirstRealBattle) {
    for (INT32 realBattle : {0, 1}) {
        SCOPED_TRACE(realBattle);
        SetVariable(u"nDungeonFirstRealBattle", realBattle);
        GetLivePrivateData()->commonStatus.SetStarCountA(2);
        ASSERT_EQ(S_OK, Start());
        FramesUntilLoaded();
        CTWork_Dungeon* work = Work();
        CDungeonMoveInterface& cockpit = work->m_MoveInterface;
        EXPECT_EQ(realBattle != 0, cockpit.IsBattleDisplayOn());
        EXPECT_EQ(realBattle != 0, cockpit.GetControl()->GetPart(cockpit::PartGaugeA)->IsVisible());
        SCockpitInput menuKey;
        menuKey.pressed = CockpitActionMenu;
        cockpit.UpdateInput(16, menuKey);
        EXPECT_EQ(realBattle != 0, cockpit.IsCommand(DungeonCommandStarMenu));

        ASSERT_EQ(S_OK, work->EnterBigMap());
        EXPECT_FALSE(cockpit.IsBattleDisplayOn());
        GetLivePrivateData()->commonStatus.SetStarCountA(4);
        ASSERT_EQ(S_OK, work->LeaveBigMap());
        EXPECT_EQ(realBattle != 0, cockpit.IsBattleDisplayOn());
        EXPECT_EQ(realBattle != 0 ? 4 : 2, work->m_Stars[0].Get());
        KillTask(m_Dungeon);
        Frame();
        ASSERT_EQ(nullptr, m_Dungeon);
        GetLivePrivateData()->commonStatus.Clear();
    }
}

// Another scene taking the screen frees the cockpit's device textures and glyph caches; the
// restore makes them again with the same pictures.
TEST_F(CDungeonFrameTest, ReleasingTheSceneGivesUpTheCockpitsTextures) {
    ASSERT_EQ(S_OK, Start());
    FramesUntilLoaded();
    CTWork_Dungeon* work = Work();
    CCockpitBase* base = work->m_MoveInterface.GetControl()->GetBase();
    ASSERT_GT(base->GetTextCount(), 0);
    // The cockpit's picture and the glyph cache of its first and last text records.
    std::vector<CVTexture*> textures = {work->m_MoveInterface.GetCockpitTexture()};
    for (INT32 n : {0, base->GetTextCount() - 1}) {
        textures.push_back(base->GetText(n)->GetField()->GetCharTextureBuffer()->GetTexture(0));
    }
    auto pixels = [](IDirect3DTexture9* texture) {
        std::vector<uint32_t> px;
        IDirect3DSurface9* level = nullptr;
        if (texture != nullptr && SUCCEEDED(texture->GetSurfaceLevel(0, &level))) {
            mirabu::ReadSurfaceArgb(level, &px);
            level->Release();
        }
        return px;
    };
    std::vector<std::vector<uint32_t>> before;
    for (CVTexture* texture : textures) {
        ASSERT_NE(nullptr, texture);
        before.push_back(pixels(texture->GetTexture()));
        ASSERT_FALSE(before.back().empty());
    }
    ASSERT_EQ(S_OK, work->ReleaseScene());
    for (CVTexture* texture : textures) {
        EXPECT_TRUE(texture->IsTempReleased());
        EXPECT_EQ(nullptr, texture->GetTexture());
    }
    ASSERT_EQ(S_OK, work->RestoreScene());
    for (size_t n = 0; n < textures.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(textures[n]->IsTempReleased());
        EXPECT_EQ(before[n], pixels(textures[n]->GetTexture()));
    }
    Frame();
}

TEST_F(CDungeonFrameTest, ALabelsEndClearsItsOneShotCell) {
    struct SCase {
        WORD code;
        INT32 pass;
        WORD after;
    };
    for (const SCase& c :
         {SCase{90, 0, 0}, SCase{90, 1, 90}, SCase{12, 0, 0}, SCase{120, 0, 120}}) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(S_OK, Start());
        FramesUntilLoaded();
        CTWork_Dungeon* work = Work();
        work->m_Maze.SetEventCode(work->m_X, work->m_Y, c.code);
        SetVariable(u"nDungeonMessagePass", c.pass);
        Results().clear();
        g_LabelEnded = 0;
        work->m_ScriptRunning = 1;
        m_Dungeon->SetMoveProc(DungeonPhase_WaitScript, nullptr);
        Frame();
        // The first frame of the label hides the cockpit; a save now resumes the wait.
        EXPECT_FALSE(work->m_MoveInterface.IsShown());
        EXPECT_EQ(1, Live().state.scriptRunning);
        EXPECT_EQ(c.code, work->m_Maze.GetEventCode(work->m_X, work->m_Y));
        g_LabelEnded = 1;
        Frame();
        EXPECT_EQ(c.after, work->m_Maze.GetEventCode(work->m_X, work->m_Y));
        EXPECT_TRUE(work->m_MoveInterface.IsShown());
        EXPECT_EQ(std::vector<DWORD>{DungeonResultLabelEnded}, Codes());
        KillTask(m_Dungeon);
        Frame();
        ASSERT_EQ(nullptr, m_Dungeon);
    }
}

TEST_F(CDungeonFrameTest, AFloorChangeWaitsForTheLabelsEnd) {
    ASSERT_EQ(S_OK, Start());
    FramesUntilLoaded();
    CTWork_Dungeon* work = Work();
    SetVariable(u"nDungeonLadderIndex", 0);
    SetVariable(u"nDungeonLadderUpDown", 0);
    SetVariable(u"nDungeonFloor", 1);
    SetVariable(u"nDungeonFloorChange", 1);
    m_Dungeon->SetMoveProc(DungeonPhase_WaitScript, nullptr);
    Frame();
    Frame();
    EXPECT_EQ(0, Live().state.floor);
    EXPECT_EQ(DungeonJumpNone, work->m_Mover.State().jump);
    g_LabelEnded = 1;
    Frame();
    EXPECT_EQ(DungeonJumpFloor, work->m_Mover.State().jump);
    ASSERT_NE(nullptr, work->m_pMaskFadeTask);
    CTWrok_MaskFade* cover = nullptr;
    ASSERT_EQ(S_OK, GetTaskWork(work->m_pMaskFadeTask, &cover));
    EXPECT_EQ(500u, cover->m_Duration);
    EXPECT_EQ(0, cover->m_StartAlpha);
    // The covering half takes 500 ms, then the floor loads.
    for (int i = 0; i < 40 && Live().state.floor == 0; ++i) {
        Frame();
    }
    EXPECT_EQ(1, Live().state.floor);
    EXPECT_EQ(0, GetScenarioVariableValue(u"nDungeonFloorChange", -1));
    // Then, with the new floor's scenes ready, it uncovers.
    Frame();
    ASSERT_NE(nullptr, work->m_pMaskFadeTask);
    CTWrok_MaskFade* uncover = nullptr;
    ASSERT_EQ(S_OK, GetTaskWork(work->m_pMaskFadeTask, &uncover));
    EXPECT_EQ(255, uncover->m_StartAlpha);
    for (int i = 0; i < 40 && work->m_Mover.State().jump != DungeonJumpNone; ++i) {
        Frame();
    }
    EXPECT_EQ(DungeonJumpNone, work->m_Mover.State().jump);
    EXPECT_EQ(nullptr, work->m_pMaskFadeTask);
    EXPECT_EQ(work->m_X, work->m_Mover.State().x);
}

TEST_F(CDungeonFrameTest, StepsReviveGatheringAndCountTowardAnEncounter) {
    ASSERT_EQ(S_OK, Start());
    CTWork_Dungeon* work = Work();
    struct SCase {
        INT32 realBattle;
        INT32 tutorial;
        bool mayEncounter;
        DWORD revival; // of an exhausted slot
        bool started;
        DWORD stepsAfter;
        DWORD exhaustedAfter;
    };
    const SCase cases[] = {
        {0, 0, true, 1, false, 4, 0},  // no battles yet: only the revival
        {1, 0, true, 2, true, 0, 1},   // met in a zone without a group: a new count
        {1, 0, false, 0, false, 0, 0}, // met without an encounter: a new count; 0 revives
        {1, 1, true, 1, true, 0, 1},   // the tutorial keeps points exhausted
    };
    // Zone 0 has no enemy group: the encounter cannot start.
    work->m_EncounterZone = 0;
    for (const SCase& c : cases) {
        SetVariable(u"nDungeonFirstRealBattle", c.realBattle);
        SetVariable(u"nDungeonMaterialTutorial", c.tutorial);
        Live().state.stepCounter = 4;
        Live().state.nextEncounterCount = 5;
        SDungeonGatherSlot& slot = Live().state.floors[0].gatherSlots[3];
        slot.exhausted = 1;
        slot.revivalCounter = c.revival;
        bool started = false;
        ASSERT_EQ(S_OK, work->CountStep(&started, c.mayEncounter));
        EXPECT_EQ(c.started, started);
        EXPECT_EQ(c.stepsAfter, Live().state.stepCounter);
        EXPECT_EQ(c.exhaustedAfter, slot.exhausted);
        if (c.realBattle != 0) {
            EXPECT_GE(Live().state.nextEncounterCount, 3);
            EXPECT_LE(Live().state.nextEncounterCount, 5);
        }
    }
}

TEST_F(CDungeonFrameTest, AMissingVariableReadsZeroAndIsLoggedOnce) {
    testsupport::CCapturedLog log;
    EXPECT_EQ(0, GetDungeonVariable(u"nDungeonNoSuch"));
    SetDungeonVariable(u"nDungeonNoSuch", 3);
    EXPECT_EQ(0, GetDungeonVariable(u"nDungeonNoSuch"));
    int lines = 0;
    for (const auto& line : log.Lines()) {
        lines += line.text.find(u"no variable nDungeonNoSuch") != std::u16string::npos ? 1 : 0;
    }
    EXPECT_EQ(1, lines);
    SetDungeonVariable(u"nChapter", 3);
    EXPECT_EQ(3, GetDungeonVariable(u"nChapter"));
}

TEST_F(CDungeonFrameTest, AStagedSceneWithoutStagesShowsOnlyTheBanner) {
    ASSERT_EQ(S_OK, Start());
    FramesUntilLoaded();
    m_Dungeon->SetMoveProc(DungeonTaskProc, nullptr);
    CTWork_Dungeon* work = Work();
    EXPECT_EQ(-140, work->m_Banner[1]);
    // Scene 3 is "なし" throughout; scene 5 has no record.
    for (const INT32 scene : {3, 5}) {
        SCOPED_TRACE(scene);
        work->StartStagedScene(scene, false);
        std::vector<INT32> slide;
        for (int i = 0; i < 11; ++i) {
            Frame();
            slide.push_back(work->m_Banner[1]);
        }
        EXPECT_EQ((std::vector<INT32>{-127, -115, -102, -89, -77, -64, -51, -39, -26, -13, 0}),
                  slide);
        EXPECT_EQ(StagedPlaying, work->m_Staged.state);
        EXPECT_FALSE(work->m_Staged.playing);
        Frame(); // nothing plays: the banner goes
        EXPECT_EQ(StagedBannerOut, work->m_Staged.state);
        slide.clear();
        for (int i = 0; i < 11; ++i) {
            Frame();
            slide.push_back(work->m_Banner[1]);
        }
        EXPECT_EQ((std::vector<INT32>{0, -12, -25, -38, -50, -63, -76, -88, -101, -114, -127}),
                  slide);
        EXPECT_EQ(StagedIdle, work->m_Staged.state);
        EXPECT_EQ(97, work->m_Banner[0]);
    }
    // Waiting: no banner, done after its first frames.
    work->SetBanner(0, -140);
    work->StartStagedScene(3, true);
    Frame();
    Frame();
    EXPECT_EQ(StagedIdle, work->m_Staged.state);
    EXPECT_EQ(-140, work->m_Banner[1]);
}

// The banner's 605 x 130 picture comes from the cockpit picture that holds it whole; a smaller
// picture (the 256 x 256 map background) would stretch its last row and column over the view.
TEST_F(CDungeonFrameTest, TheBannersPictureLiesInItsTexture) {
    ASSERT_EQ(S_OK, Start());
    FramesUntilLoaded();
    CTWork_Dungeon* work = Work();
    const SDungeonLocalSprite* banner = work->m_LocalObjects.GetObjectPointer(work->m_BannerObject);
    ASSERT_NE(nullptr, banner);
    EXPECT_EQ(605, banner->source.right - banner->source.left);
    EXPECT_EQ(130, banner->source.bottom - banner->source.top);
    ASSERT_NE(nullptr, banner->texture);
    IDirect3DTexture9* texture = banner->texture->GetTexture();
    ASSERT_NE(nullptr, texture);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(S_OK, texture->GetLevelDesc(0, &desc));
    EXPECT_GE(LONG(desc.Width), banner->source.right);
    EXPECT_GE(LONG(desc.Height), banner->source.bottom);
}

// The banner's position is its top-left corner: out of view after the set-up and once a staged
// scene has slid it out, whole over the top of the view while it is shown.
TEST_F(CDungeonFrameTest, TheBannerShowsOnlyWhileAStagedSceneHasSlidItIn) {
    ASSERT_EQ(S_OK, Start());
    FramesUntilLoaded();
    CTWork_Dungeon* work = Work();
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    ASSERT_NE(nullptr, device);
    constexpr std::uint32_t kKey = 0xFF00FF;
    struct SCase {
        INT32 x, y;
        RECT drawn; // the bounds of what the banner may cover; empty: nothing
        bool whole;
    } cases[] = {{0, -140, {0, 0, 0, 0}, false},
                 {97, -127, {97, 0, 702, 3}, false},
                 {97, 0, {97, 0, 702, 130}, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.y);
        work->SetBanner(c.x, c.y);
        ASSERT_EQ(S_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | kKey, 1.0f, 0));
        ASSERT_EQ(S_OK, device->BeginScene());
        EXPECT_EQ(S_OK, work->m_LocalObjects.Draw(work->m_BannerObject));
        ASSERT_EQ(S_OK, device->EndScene());
        const std::vector<std::uint32_t> px = gfxtest::BackBufferRgb();
        ASSERT_EQ(800u * 600u, px.size());
        RECT changed{800, 600, 0, 0};
        for (LONG y = 0; y < 600; ++y) {
            for (LONG x = 0; x < 800; ++x) {
                if (px[size_t(y) * 800 + size_t(x)] != kKey) {
                    changed = {std::min(changed.left, x), std::min(changed.top, y),
                               std::max(changed.right, x + 1), std::max(changed.bottom, y + 1)};
                }
            }
        }
        if (c.drawn.right == 0) {
            EXPECT_EQ(800, changed.left) << "drawn from row " << changed.top;
            continue;
        }
        EXPECT_GE(changed.left, c.drawn.left);
        EXPECT_GE(changed.top, c.drawn.top);
        EXPECT_LE(changed.right, c.drawn.right);
        EXPECT_LE(changed.bottom, c.drawn.bottom);
        if (c.whole) {
            EXPECT_EQ(c.drawn.left, changed.left);
            EXPECT_EQ(c.drawn.top, changed.top);
            EXPECT_EQ(c.drawn.right, changed.right);
            EXPECT_EQ(c.drawn.bottom, changed.bottom);
        }
    }
}

} // namespace

namespace {

// Each cell entered sets the two BGM channels by the distance to the floor's first sound point.
TEST_F(CDungeonFrameTest, EnteringACellMixesTheTwoBgmChannelsByDistance) {
    ASSERT_EQ(S_OK, Start());
    CTWork_Dungeon* work = Work();
    work->m_Bgm[0] = 3;
    work->m_Bgm[1] = 4;
    const DWORD ids[] = {AdvSound::SndMakeId(SOUND_KIND_BGM, 3),
                         AdvSound::SndMakeId(SOUND_KIND_BGM, 4)};
    for (DWORD id : ids) {
        ASSERT_NE(nullptr, g_SoundManager.CreateObject(id, 0, u"BGM"));
    }
    const SMazePoint point = work->m_Maze.GetSoundPoint(0);
    // Floor cells of the demo's first floor around its point.
    const struct {
        INT32 dx, dy;
        DWORD first, second;
    } cases[] = {{0, 0, 0, 256}, {1, 0, 17, 239}, {-1, 0, 17, 239}, {3, -4, 119, 137}};
    for (const auto& c : cases) {
        const INT32 x = point.x + c.dx;
        const INT32 y = point.y + c.dy;
        SCOPED_TRACE(testing::Message() << x << "," << y);
        ASSERT_TRUE(x >= 0 && y >= 0 && x < work->m_Maze.GetWidth() &&
                    y < work->m_Maze.GetHeight());
        work->m_Maze.SetEventCode(x, y, 0);
        bool mayEncounter = false;
        work->CheckCell(x, y, &mayEncounter, false);
        EXPECT_EQ(c.first, g_SoundManager.FindObject(ids[0])->GetVolume());
        EXPECT_EQ(c.second, g_SoundManager.FindObject(ids[1])->GetVolume());
    }
}

// A ladder down ends the dungeon's floors unless the chapter has reached the next floor's; the
// last floor has no next one, so its ladder always ends them.
TEST_F(CDungeonFrameTest, ALadderDownEndsTheFloorsBeforeTheNextFloorsChapter) {
    ASSERT_EQ(S_OK, Start());
    CTWork_Dungeon* work = Work();
    const SFloorDataTable* second = work->m_FloorData.GetRecord(1);
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(nullptr, work->m_FloorData.GetRecord(2)); // the demo dungeon has two floors
    const INT32 chapter = INT32(second->chapter);
    const struct {
        INT32 floor, chapter, end;
    } cases[] = {{0, chapter - 1, 1}, {0, chapter, 0}, {0, chapter + 1, 0}, {1, chapter + 5, 1}};
    const INT32 x = Live().state.x;
    const INT32 y = Live().state.y;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "floor " << c.floor << " chapter " << c.chapter);
        Live().state.floor = c.floor;
        SetVariable(u"nChapter", c.chapter);
        SetVariable(u"nDungeonFloorEnd", 7);
        work->m_Maze.SetEventCode(x, y, 901);
        bool mayEncounter = true;
        {
            // Started without the adventure's script machine, the ladder's label cannot run.
            testsupport::CCapturedLog log;
            work->CheckCell(x, y, &mayEncounter, false);
            EXPECT_TRUE(log.Contains(u"no scenario thread"));
        }
        EXPECT_EQ(c.end, GetDungeonVariable(u"nDungeonFloorEnd"));
        EXPECT_EQ(0, GetDungeonVariable(u"nDungeonLadderUpDown"));
    }
}

} // namespace
