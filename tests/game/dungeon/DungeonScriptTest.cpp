// The dungeon under the real adventure with assembled scripts: the first-visit talk runs on the
// scenario thread and ends with a halt, the dungeon commands inside it, and the floor's event
// labels.
#include <filesystem>
#include <optional>

#include "common/FrameStep.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/textcontrol/FontTable.h"
#include "platform/gdi/FontContext.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/dungeon/DungeonTask.h"
#include "game/dungeon/DungeonVariables.h"
#include "game/dungeon/DungeonWork.h"
#include "lib/app/ThreadWorker.h"
#include "tests/game/AdvPart/AdvCommandTestSupport.h"
#include "tests/support/NullSoundFixture.h"

namespace {

constexpr DWORD kLevelIndex = 3;

class CDungeonScriptTest : public advcommandtest::AdvCommandTest {
protected:
    void SetUp() override {
        AdvCommandTest::SetUp();
        const std::filesystem::path demo = std::filesystem::path(MIRABU_BUILD_DIR) / "Data";
        // The dungeon and its floors' enemy groups, its music and effects.
        for (const char* archive :
             {"DG.arc", "DC.arc", "dgse.arc", "bgm0000.bin", "se0000.bin", "silent.bin"}) {
            std::filesystem::copy_file(demo / archive, m_Data.Path() / archive,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        DWORD index = 10;
        for (const WCHAR* name :
             {u"nDungeonPlace", u"nDungeonFloor", u"nDungeonMessagePass", u"nDungeonMainSearch",
              u"nDungeonFirstAttack", u"nDungeonSaitansakuFirst", u"nDungeonFloorChange",
              u"nDungeonLadderIndex", u"nDungeonLadderUpDown", u"nDungeonFirstRealBattle",
              u"nDungeonFloorEnd", u"nChapter", u"nDungeonMaterialTutorial",
              u"nDungeonExitResult", u"nNotTrialStarOnly", u"nDungeonHontansakuFirst"}) {
            ASSERT_EQ(S_OK, RegisterGlobalScenarioVariable(name, index++));
        }
        *Global(10) = 1; // the demo's place
        // The cockpit's text lines lay out with face 0: synthetic glyphs.
        SFontRecord box{0, {}, u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        std::u16string(mirabu::kSyntheticFaceName).copy(box.face, kFontFaceChars - 1);
        ASSERT_EQ(S_OK, g_FontTable.Register(&box, nullptr));
        ResetMissingDungeonVariables();
        ASSERT_EQ(S_OK, GetLivePrivateData()->dungeon.Reset());
        g_FrameElapsedMs = 50;
        // The maze scenes' pictures load on the loader thread.
        m_SavedMainThread = g_MainThreadId;
        g_MainThreadId = GetCurrentThreadId();
        ASSERT_EQ(0u, g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY));
        // The music and effects play on the null audio device.
        m_SoundDevice.emplace();
        ASSERT_TRUE(m_SoundDevice->IsOpen());
        ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
        ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));
    }
    void TearDown() override {
        g_FrameElapsedMs = 0;
        AdvCommandTest::TearDown();
        g_Worker.Stop();
        g_MainThreadId = m_SavedMainThread;
        ShutdownSoundSystem();
        m_SoundDevice.reset();
        // A released manager still holds the gone controller: make it not live.
        g_SoundManager.Init(nullptr, false);
        g_FontTable.RemoveAll();
        g_StdPartyInfo.GetFormation(g_StdPartyInfo.GetCurrentFormationIndex())->Clear();
    }

    CTaskInfo* Dungeon() const { return adventure->dungeonTask; }
    CTWork_Dungeon* Work() const {
        CTWork_Dungeon* work = nullptr;
        return Dungeon() != nullptr && SUCCEEDED(GetTaskWork(Dungeon(), &work)) ? work : nullptr;
    }
    // Frames until the dungeon walks (at most limit); the steps seen after each frame.
    std::vector<INT32> FramesUntilWalking(int limit = 60) {
        std::vector<INT32> steps;
        for (int i = 0; i < limit; ++i) {
            if (Dungeon() != nullptr && Dungeon()->GetMoveProc() == DungeonTaskProc &&
                !steps.empty() && Work()->m_pLive->state.inDungeon != 0) {
                break;
            }
            // The loader's jobs end before and after the tasks run, as the headless frame step
            // has them.
            g_Worker.WaitUntilIdle();
            EXPECT_TRUE(Frame());
            g_Worker.WaitUntilIdle();
            steps.push_back(Step());
        }
        return steps;
    }

    DWORD m_SavedMainThread = 0;
    std::optional<testsupport::CNullSoundDevice> m_SoundDevice;
};

TEST_F(CDungeonScriptTest, TheFirstVisitTalkRunsItsCommandsAndEnds) {
    WriteScript("dungeon_talk_01", ".var gStep 1\n.var gLevel 3\nMES_101:\n    set $gStep, 5\n"
                                   "    dungeon_turn 1\n    set $gStep, 6\n"
                                   "    set $gLevel, 77\n    dungeon_min_party_level $gLevel\n"
                                   "    set $gStep, 7\n    halt_script\n");
    Begin("    enter_dungeon \"after\"\n    set $gStep, 9\nafter:");
    const std::vector<INT32> steps = FramesUntilWalking();
    ASSERT_NE(nullptr, Work());
    EXPECT_EQ(DungeonTaskProc, Dungeon()->GetMoveProc());
    // Turning to the direction already faced and the level query end in their frame.
    EXPECT_EQ(steps.end(), std::find(steps.begin(), steps.end(), 5));
    EXPECT_EQ(steps.end(), std::find(steps.begin(), steps.end(), 6));
    EXPECT_EQ(7, Step());
    // An empty formation's lowest level is 0.
    EXPECT_EQ(0, *Global(kLevelIndex));
    EXPECT_EQ(0, GetLivePrivateData()->dungeon.state.scriptRunning);
}

TEST_F(CDungeonScriptTest, ATurnWaitsForTheQuarterTurnsAndAMapObjectBreaks) {
    WriteScript("dungeon_talk_01", ".var gStep 1\nMES_101:\n    set $gStep, 5\n"
                                   "    dungeon_turn 3\n    set $gStep, 6\n"
                                   "    dungeon_break_object 0\n    halt_script\n");
    Begin("    enter_dungeon \"after\"\n    set $gStep, 9\nafter:");
    std::vector<INT32> steps = FramesUntilWalking();
    ASSERT_NE(nullptr, Work());
    // A half turn: two quarter turns of 250 ms at 50 ms a frame.
    EXPECT_GE(std::count(steps.begin(), steps.end(), 5), 9);
    EXPECT_EQ(DungeonFacingSouth, Work()->m_Direction);
    EXPECT_EQ(1, GetLivePrivateData()->dungeon.state.floors[0].removedObjects[0]);
}

} // namespace
