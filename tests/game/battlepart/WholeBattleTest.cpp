#include <gtest/gtest.h>

#include <set>

#include "common/AppFolders.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattleTargetSelect.h"
#include "game/datachar/DataChar.h"
#include "platform/base/File.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/game/battlepart/BattleRunSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"
#include "tests/support/NullSoundFixture.h"
#include "tools/pavanepack/PavanePack.h"

namespace {

using battletest::CBattleRun;
using battletest::kDown;
using battletest::PickFirstEnemy;

struct SOutcome {
    bool ended = false;
    std::vector<std::string> trace;
    std::vector<std::u16string> log;
};

// Frames of a battle's start and its first turns, to the first enemy attack.
constexpr int kOpeningFrames = 230;

SOutcome FightDemoBattle(unsigned seed) {
    CBattleRun run;
    run.keys = PickFirstEnemy;
    SOutcome out;
    out.ended = run.Run(seed, kOpeningFrames);
    out.trace = run.trace;
    out.log = battletest::LogTexts(run.log);
    return out;
}

} // namespace

// The demo battle fought to its end with the keys: victory hands its outcome back and leaves
// nothing of the battle behind. The experience stands in the record while the results show; the
// battle's end resets the record's sides.
TEST(BattleFlowTest, TheDemoBattleIsWonEndToEnd) {
    CBattleRun run;
    run.keys = PickFirstEnemy;
    std::fill(std::begin(g_GlobalSaveData.resultCounters),
              std::end(g_GlobalSaveData.resultCounters), 0u);
    std::vector<CCharData*> members;
    std::vector<INT32> hpAtResults;
    std::vector<DWORD> expAtResults;
    DWORD enemyExp = 0xFFFFFFFFu;
    const DWORD stockBefore = GetItemStock()->GetTotalCount(1);
    run.stop = [&](CBattleRun& r) {
        if (members.empty() && r.param.GetChar(0, 0) != nullptr) {
            members = {r.param.GetChar(0, 0), r.param.GetChar(0, 1)};
            const SCharGrowth* growth = r.param.GetChar(1, 0)->GetCurrentGrowth();
            enemyExp = static_cast<DWORD>(growth->values[CharStatExperience]);
        }
        if (expAtResults.empty() && GetBattleSlotTask(BattleSlotResults) != nullptr) {
            for (DWORD slot = 0; slot < 6; ++slot) {
                expAtResults.push_back(r.param.GetGainedExp(0, slot));
            }
            for (const CCharData* m : members) {
                hpAtResults.push_back(m->GetHp());
            }
        }
        return false;
    };
    const bool ended = run.Run(7, 3000);
    if (!ended) {
        for (const auto& line : battletest::LogTexts(run.log)) {
            ADD_FAILURE() << mirabu::Utf16ToUtf8(line);
        }
    }
    ASSERT_TRUE(ended) << "the battle did not end after " << run.frames << " frames";
    EXPECT_EQ(run.param.result, BattleResultVictory);
    // Every slot earns the defeated enemies' experience.
    EXPECT_GT(enemyExp, 0u);
    ASSERT_EQ(expAtResults.size(), 6u);
    for (DWORD slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(expAtResults[slot], enemyExp) << slot;
    }
    // The slime's sure drop is listed in the record and added to the stock.
    ASSERT_GE(run.param.dropCount, 1u);
    for (DWORD n = 0; n < run.param.dropCount; ++n) {
        ASSERT_NE(run.param.drops[n], nullptr) << n;
        EXPECT_GE(run.param.drops[n]->GetCount(), 1) << n;
    }
    EXPECT_EQ(GetItemStock()->GetTotalCount(1), stockBefore + run.param.dropCount);
    // HP written back before the results (someone was hurt), healed at the end.
    ASSERT_EQ(members.size(), 2u);
    ASSERT_EQ(hpAtResults.size(), 2u);
    EXPECT_TRUE(hpAtResults[0] < members[0]->GetMaxHp() || hpAtResults[1] < members[1]->GetMaxHp());
    for (const CCharData* m : members) {
        EXPECT_EQ(m->GetHp(), m->GetMaxHp());
    }
    EXPECT_EQ(g_GlobalSaveData.resultCounters[BattleCountBattles], 1u);
    EXPECT_EQ(g_GlobalSaveData.resultCounters[BattleCountEnemies], 1u);
    EXPECT_EQ(run.param.GetChar(1, 0), nullptr); // the enemies were unloaded
    EXPECT_EQ(IsBattleTaskRunning(run.battle), 0u);
    for (DWORD n = 0; n < kBattleSlotCount; ++n) {
        EXPECT_EQ(GetBattleSlotTask(n), nullptr) << n;
    }
    // The first actor of the battle was a party member.
    bool sawActor = false;
    for (const std::string& line : run.trace) {
        const auto at = line.find("actor ");
        if (!sawActor && at != std::string::npos && line.compare(at, 10, "actor none") != 0) {
            EXPECT_EQ(line.compare(at, 8, "actor 0:"), 0) << line;
            sawActor = true;
        }
    }
    EXPECT_TRUE(sawActor);
}

// The first turns of a battle, up to the enemy's first attack, repeat with the seed.
TEST(BattleFlowTest, ASeedRepeatsItsBattleAndAnotherDiffers) {
    const SOutcome a = FightDemoBattle(11);
    const SOutcome b = FightDemoBattle(11);
    const SOutcome c = FightDemoBattle(12345);
    EXPECT_EQ(a.trace, b.trace);
    EXPECT_EQ(a.log, b.log);
    EXPECT_NE(a.trace, c.trace);
}

// Without keys the battle waits for a target for ever: the frame limit cuts it off instead of
// hanging the test.
TEST(BattleFlowTest, AHangingBattleFailsAtTheFrameLimit) {
    CBattleRun run;
    EXPECT_FALSE(run.Run(7, 120));
    EXPECT_EQ(run.frames, 120);
    EXPECT_NE(IsBattleTaskRunning(run.battle), 0u);
}

// A party member's turn drawn headless and compared with a golden picture: the target cursor on
// the enemy, the information window with the planned attack and the screen planes cleared. Any
// channel may differ by 6, at most 400 pixels by more.
TEST(BattleFlowTest, ATurnWithTheTargetCursorDrawn) {
    CBattleRun run;
    int focused = 0;
    run.keys = [](CBattleRun&) -> UINT64 {
        CTaskInfo* select = GetBattleSlotTask(BattleSlotTargetSelect);
        auto* w = select != nullptr ? dynamic_cast<CWork_BattleTargetSelect*>(select->GetWork())
                                    : nullptr;
        return w != nullptr && w->m_Buttons.GetFocus() < 0 ? kDown : 0;
    };
    run.stop = [&focused](CBattleRun&) {
        CTaskInfo* select = GetBattleSlotTask(BattleSlotTargetSelect);
        auto* w = select != nullptr ? dynamic_cast<CWork_BattleTargetSelect*>(select->GetWork())
                                    : nullptr;
        focused = w != nullptr && w->m_Buttons.GetFocus() >= 0 ? focused + 1 : 0;
        return focused >= 30;
    };
    run.Run(7, 3000);
    ASSERT_EQ(focused, 30);
    std::vector<uint32_t> px;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(back, &px));
    back->Release();
    vgstest::ExpectGolden(px, 800, 600, "battle_turn.png", 6, 400, "tests/game/battlepart",
                          "battle_turn");
}

// A record without a music number plays music 13, and asking for the playing music again does not
// start it over. The music bank holds thirteen tunes of 5 s; the rest of the data is the demo's.
TEST(BattleFlowTest, MusicZeroPlaysThirteenOnce) {
    testsupport::CTempFolder folder;
    CBattleRun run;
    const std::filesystem::path data = folder.Path() / "Data";
    std::filesystem::create_directories(data);
    const std::filesystem::path demo = mirabu::Utf16ToUtf8(g_DataFolder);
    for (const auto& entry : std::filesystem::directory_iterator(demo)) {
        if (entry.path().filename() != "bgm0000.bin") {
            std::filesystem::create_symlink(entry.path(), data / entry.path().filename());
        }
    }
    std::vector<std::vector<BYTE>> tunes(13);
    for (size_t n = 0; n < tunes.size(); ++n) {
        pavanepack::SStreamSpec spec;
        std::string error;
        ASSERT_TRUE(pavanepack::ParseStreamText(
            "tone " + std::to_string(300 + 20 * n) + " 6000 5000", &spec, &error));
        ASSERT_TRUE(pavanepack::BuildStream(spec, &tunes[n], &error)) << error;
    }
    const std::vector<BYTE> bank = pavanepack::BuildBank(tunes);
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((data / "bgm0000.bin").string()),
                                             std::string(bank.begin(), bank.end())));
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(data.string() + "/"));

    testsupport::CNullSoundDevice device;
    ASSERT_TRUE(device.IsOpen());
    // The sound system goes before the battle's own shutdown, which plays no more music then.
    struct SSoundUp {
        bool enabled = g_SoundEnabled;
        ~SSoundUp() {
            g_SoundManager.Release();
            ShutdownSoundSystem();
            g_SoundEnabled = enabled;
        }
    } up;
    g_SoundEnabled = true;
    ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
    ASSERT_EQ(g_SoundManager.Init(g_pTaskController, true), S_OK);
    ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
    ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));

    const auto position = [](AdvSound::CSndObject* object) {
        DWORD sample = 0;
        EXPECT_EQ(object->GetPlayer()->GetCurrentSample(&sample), S_OK);
        return sample;
    };
    const DWORD bgm13 = AdvSound::SndMakeId(SOUND_KIND_BGM, 13);
    AdvSound::CSndObject* music = nullptr;
    int playingFor = 0;
    run.stop = [&](CBattleRun&) {
        mirabu::audio::StepNullDevice(CBattleRun::kFrameMs * 44100 / 1000);
        if (music == nullptr) {
            music = g_SoundManager.FindObject(bgm13);
        }
        return music != nullptr && ++playingFor >= 60;
    };
    run.Run(7, 600);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(run.param.music, 0);
    EXPECT_TRUE(IsBgmPlaying(13));
    for (INT32 n = 1; n <= 12; ++n) {
        EXPECT_FALSE(IsBgmPlaying(n)) << n;
    }
    const DWORD before = position(music);
    EXPECT_GT(before, 0u);
    ASSERT_EQ(PlayBattleBgm(13), S_OK);
    EXPECT_EQ(g_SoundManager.FindObject(bgm13), music);
    EXPECT_GE(position(music), before);
    EXPECT_TRUE(music->IsPlayerPlaying());
}

// The dungeon's two-slime group against the demo party of five, every member with its attack and
// the player picking a standing slime: every member's attack lands and both slimes fall.
TEST(BattleFlowTest, AFullPartyWithItsAttacksBeatsTwoSlimes) {
    CBattleRun run;
    run.keys = [](CBattleRun&) -> UINT64 {
        CTaskInfo* select = GetBattleSlotTask(BattleSlotTargetSelect);
        auto* w = select != nullptr ? dynamic_cast<CWork_BattleTargetSelect*>(select->GetWork())
                                    : nullptr;
        if (w == nullptr || select->GetMoveProc() == BattlePhase_End) {
            return 0;
        }
        const INT32 focus = w->m_Buttons.GetFocus();
        const CBattleChar* c = focus >= 0 ? w->m_pChars[focus] : nullptr;
        return c != nullptr && c->GetSide() == 1 && c->GetHp() > 0 ? battletest::kDecide : kDown;
    };
    const WCHAR* const members[][2] = {{u"Rein", u"素早く斬りつける"},
                                       {u"Mira", u"素早く斬りつける"},
                                       {u"Sora", u"素早く斬りつける"},
                                       {u"Kai", u"素早く斬りつける"},
                                       {u"Noa", u"素早く斬りつける"}};
    for (DWORD slot = 0; slot < 5; ++slot) {
        CCharData* c = nullptr;
        ASSERT_EQ(LoadCharacterByName(false, members[slot][0], &c), S_OK) << slot;
        CSkillData* attack = nullptr;
        ASSERT_EQ(c->MakeSkillUsable(members[slot][1], &attack), S_OK) << slot;
        ASSERT_EQ(c->SetAttackSkill(attack, 0), S_OK) << slot;
        ASSERT_EQ(run.param.SetChar(0, static_cast<INT32>(slot), slot, c), S_OK) << slot;
    }
    ASSERT_EQ(LoadEnemyAppearLists(nullptr, u"D1F1_Enemy.bin", u"EAppRndData001.bin"), S_OK);
    struct SGroupsClear {
        ~SGroupsClear() {
            GetEnemyAppList()->Clear();
            GetEnemyRndAppList()->Clear();
        }
    } clear;
    const SEnemyAppList* group = SelectEnemyGroup(1, 2, 0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(run.param.SetBattleType(0, -1), S_OK);
    ASSERT_EQ(SetupBattleEnemies(&run.param, group), S_OK);
    ASSERT_EQ(run.param.SetBackground(-1, u"fb01_01.vgs", nullptr), S_OK);
    run.param.music = 0;
    // Each member whose turn takes HP off a slime; the run stops when both are down.
    std::set<INT32> hitters;
    INT32 slimesHp = -1;
    run.stop = [&](CBattleRun&) {
        INT32 hp = 0;
        for (DWORD slot = 0; slot < 2; ++slot) {
            const CBattleChar* c = g_BattleCtrl.GetCharQuiet(1, slot);
            if (c == nullptr || !c->IsSetUp()) {
                return false;
            }
            hp += c->GetHp();
        }
        const CBattleChar* actor = g_BattleCtrl.GetActor();
        if (slimesHp >= 0 && hp < slimesHp && actor != nullptr && actor->GetSide() == 0) {
            hitters.insert(actor->GetPosition());
        }
        slimesHp = hp;
        return hp == 0;
    };
    run.Run(7, 3000);
    EXPECT_EQ(slimesHp, 0) << "after " << run.frames << " frames";
    EXPECT_EQ(hitters, (std::set<INT32>{0, 1, 2, 3, 4}));
}
