#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "game/SaveData/PrivateSaveData.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "game/battlepart/BattleCaption.h"
#include "game/battlepart/BattleResults.h"
#include "game/battlepart/StarAward.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/gameresults/GameResults.h"
#include "tests/game/battlepart/BattleDisplayTestSupport.h"
#include "tests/game/battlepart/BattlePadBits.h"
#include "tests/game/battlepart/BattleSoundSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace battleui;

using battletest::kDecide;
using battletest::kDown;

void Press(UINT64 pressed) {
    g_Input.Update(false, false, 0, false, false);
    const auto low = static_cast<DWORD>(pressed);
    const auto high = static_cast<DWORD>(pressed >> 32);
    g_Input.MergeActions(low, high, low, high, 0, 0, 0, 0);
}

class BattleResultsTest : public battletest::CBattleDisplayTest {
protected:
    void SetUp() override {
        CBattleDisplayTest::SetUp();
        // The results' music goes to the sound manager, as in the game.
        ASSERT_EQ(g_SoundManager.Init(&m_Tasks->controller, true), S_OK);
        ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
        ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));
        // The game's music bank, for a test whose sound system is up.
        std::filesystem::copy_file(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "bgm0000.bin",
                                   m_Root / "bgm0000.bin");
        m_Status = GetGameCommonStatus();
        m_Saved[0] = m_Status->GetReviveStock();
        m_Saved[1] = m_Status->GetStarCountA();
        m_Saved[2] = m_Status->GetStarCountB();
    }
    void TearDown() override {
        g_Input.Update(false, false, 0, false, false);
        m_Status->SetReviveStock(static_cast<INT32>(m_Saved[0]));
        m_Status->SetStarCountA(static_cast<INT32>(m_Saved[1]));
        m_Status->SetStarCountB(static_cast<INT32>(m_Saved[2]));
        g_SoundManager.Release();
        CBattleDisplayTest::TearDown();
    }
    CTaskInfo* StartResults() {
        CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotResults);
        EXPECT_EQ(StartBattleResults(Root(), &slot, 5053, 5063), S_OK);
        return slot;
    }
    // Frames of the task and of its flash and star children until the task ends or the limit.
    void RunResults(CTaskInfo* task, int limit, DWORD ms) {
        auto* w = BattleWorkOf<CWork_BattleDrawResult>(task);
        for (int i = 0; i < limit && GetBattleSlotTask(BattleSlotResults) == task; ++i) {
            for (CTaskInfo* flash : w->m_pFlash) {
                if (flash != nullptr) {
                    Frames(flash, 1, ms);
                }
            }
            if (w->m_pStar != nullptr) {
                Frames(w->m_pStar, 1, ms);
            }
            if (onFrame) {
                onFrame(w);
            }
            if (task->GetMoveProc() == BattlePhase_End) {
                task->RunMoveProc();
                return;
            }
            Frames(task, 1, ms);
        }
    }
    std::function<void(CWork_BattleDrawResult*)> onFrame;
    CGameCommonStatusSaveData* m_Status = nullptr;
    DWORD m_Saved[3] = {};
};

// The living member's experience rolls in over several frames; the fallen get none and are
// revived in member order while the stock lasts.
TEST_F(BattleResultsTest, ExperienceRollsInAndTheFallenAreRevivedFromTheStock) {
    CCharData* members[3] = {};
    for (DWORD slot = 0; slot < 3; ++slot) {
        AddFighter(0, slot);
        members[slot] = m_Param.GetChar(0, slot);
        ASSERT_EQ(m_Param.SetGainedExp(0, slot, 40), S_OK);
    }
    members[1]->SetHp(0);
    members[2]->SetHp(0);
    const INT32 exp0 = members[0]->GetExperience();
    const INT32 exp1 = members[1]->GetExperience();
    m_Status->SetReviveStock(1);
    ASSERT_EQ(GetBattleParam(), &m_Param);
    CTaskInfo* task = StartResults();
    auto* w = BattleWorkOf<CWork_BattleDrawResult>(task);
    EXPECT_EQ(w->m_ReviveStock, 1);
    std::set<INT32> added;
    INT32 fallenAdded = 0;
    onFrame = [&](CWork_BattleDrawResult* r) {
        added.insert(r->m_Added[0]);
        fallenAdded += r->m_Added[1] + r->m_Added[2];
    };
    RunResults(task, 400, 100);
    EXPECT_GT(added.size(), 3u); // rolled in steps, not at once
    EXPECT_EQ(*added.rbegin(), 40);
    EXPECT_GT(members[0]->GetExperience() + members[0]->GetLevel(), exp0);
    EXPECT_EQ(fallenAdded, 0);
    EXPECT_EQ(members[1]->GetExperience(), exp1);
    EXPECT_EQ(members[1]->GetHp(), members[1]->GetMaxHp()); // revived
    EXPECT_EQ(members[2]->GetHp(), 0);                      // the stock ran out
    EXPECT_EQ(m_Status->GetReviveStock(), 0u);
    EXPECT_EQ(GetBattleSlotTask(BattleSlotResults), nullptr);
}

// Holding skip finishes the roll at once and cuts the 30-second wait short.
TEST_F(BattleResultsTest, SkipFinishesTheRollsAndTheWait) {
    AddFighter(0, 0);
    ASSERT_EQ(m_Param.SetGainedExp(0, 0, 40), S_OK);
    CTaskInfo* task = StartResults();
    battletest::HoldFastForward(true);
    INT32 frames = 0;
    INT32 added = 0;
    onFrame = [&](CWork_BattleDrawResult* r) {
        ++frames;
        added = r->m_Added[0];
    };
    RunResults(task, 100, 33);
    EXPECT_EQ(added, 40);
    EXPECT_LT(frames, 60); // far short of the 30 s wait
    EXPECT_EQ(GetBattleSlotTask(BattleSlotResults), nullptr);
}

// Twelve equal drops make one entry counted 12; an open star award disables the item buttons.
TEST_F(BattleResultsTest, EqualDropsShareOneIconAndAStarAwardDisablesTheButtons) {
    AddFighter(0, 0);
    CItemData* herb = nullptr;
    ASSERT_EQ(GetItemStock()->AddItem(u"herb", 1, &herb, 0), S_OK);
    CItemData* potion = nullptr;
    ASSERT_EQ(GetItemStock()->AddItem(u"potion", 1, &potion, 0), S_OK);
    for (DWORD i = 0; i < 12; ++i) {
        m_Param.drops[i] = herb;
    }
    m_Param.drops[12] = potion;
    m_Param.dropCount = 13;
    CTaskInfo* task = StartResults();
    auto* w = BattleWorkOf<CWork_BattleDrawResult>(task);
    ASSERT_EQ(w->m_Items.GetCount(), 2u);
    EXPECT_EQ(w->GetItemEntry(0)->item, herb);
    EXPECT_EQ(w->GetItemEntry(0)->count, 12);
    EXPECT_EQ(w->GetItemEntry(1)->count, 1);
    EXPECT_EQ(w->GetItemEntry(2), nullptr);

    w->m_Buttons.GetButton(1).SetState(kBtlButtonHover);
    w->m_Hovered = 1;
    ASSERT_EQ(StartGetStarResult(task, &w->m_pStar, 10001, 2), S_OK);
    w->UpdateItemButtons();
    EXPECT_EQ(w->m_Hovered, -1);
    EXPECT_EQ(w->m_Buttons.GetButton(1).GetState() & kBtlButtonHover, 0u);
    m_Param.dropCount = 0;
}

// Which star is awarded: the kind asked for; a material star becomes a trial star when its
// counter is full; a blank star takes the kind that has room; none when both are full.
TEST_F(BattleResultsTest, TheStarModeFollowsTheCounts) {
    struct SCase {
        INT32 material, trial, kind, mode;
        const char16_t* text;
    };
    const SCase cases[] = {
        {5, 2, 2, StarModeTrial, u"トライアルスターを入手しました。"},
        // A trial star with the trial counter full is not turned into a material star.
        {2, 5, 1, StarModeNone, u"ブランクスターを発見しました。"},
        {2, 5, 2, StarModeMaterial, u"マテリアルスターを入手しました。"},
        {5, 5, 0, StarModeNone, u"ブランクスターを発見しました。"},
        {5, 0, 0, StarModeTrial, u"トライアルスターを入手しました。"},
        {0, 5, 0, StarModeMaterial, u"マテリアルスターを入手しました。"},
        {0, 0, 0, StarModeBlank, u"ブランクスターを発見しました。"},
        {0, 0, 1, StarModeTrial, u"トライアルスターを入手しました。"},
    };
    for (const SCase& c : cases) {
        m_Status->SetStarCountA(c.material);
        m_Status->SetStarCountB(c.trial);
        CTaskInfo* slot = nullptr;
        ASSERT_EQ(StartGetStarResult(Root(), &slot, 10001, c.kind), S_OK);
        auto* w = BattleWorkOf<CWork_BattleResult_GetStar>(slot);
        EXPECT_EQ(w->m_Mode, c.mode) << c.material << " " << c.trial << " " << c.kind;
        EXPECT_EQ(std::u16string(w->m_Message.GetText()), c.text);
        if (c.mode == StarModeNone) {
            EXPECT_EQ(slot->GetMoveProc(), BattlePhase_End);
        }
        slot->SetMoveProc(BattlePhase_End, nullptr);
        slot->RunMoveProc();
        EXPECT_EQ(slot, nullptr);
    }
}

// A blank star: the player points at the material counter and decides; the star flies there and
// the count rises by one. Decide during a wait finishes the animation at once.
TEST_F(BattleResultsTest, ABlankStarIsChosenAndCounted) {
    m_Status->SetStarCountA(1);
    m_Status->SetStarCountB(3);
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(StartGetStarResult(Root(), &slot, 10001, 0), S_OK);
    auto* w = BattleWorkOf<CWork_BattleResult_GetStar>(slot);
    Frames(slot, 1, 33); // the intro starts
    Press(kDecide);
    Frames(slot, 1, 33); // a decide finishes the wait
    g_Input.Update(false, false, 0, false, false);
    EXPECT_FALSE(w->m_T[1].IsRunning());
    for (int i = 0; i < 200 && slot != nullptr && w->m_Chosen < 0; ++i) {
        Press(w->m_Buttons.GetFocus() < 0 ? kDown : kDecide);
        Frames(slot, 1, 33);
    }
    g_Input.Update(false, false, 0, false, false);
    EXPECT_EQ(w->m_Chosen, 0);
    EXPECT_EQ(m_Status->GetStarCountA(), 2u);
    EXPECT_EQ(m_Status->GetStarCountB(), 3u);
    for (int i = 0; i < 200 && slot != nullptr; ++i) {
        if (slot->GetMoveProc() == BattlePhase_End) {
            slot->RunMoveProc();
            break;
        }
        Frames(slot, 1, 33);
    }
    EXPECT_EQ(slot, nullptr); // without the hold flag the award ends itself
}

// With the hold flag the award reports finished and waits for its opener.
TEST_F(BattleResultsTest, AHeldAwardStaysFinished) {
    m_Status->SetStarCountA(0);
    m_Status->SetStarCountB(0);
    m_Param.callerId = 1;
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(StartGetStarResultEx(Root(), &slot, true, 5059, &m_Param, GetUiTextureList(),
                                   u"BTL_Result.png"),
              S_OK);
    EXPECT_EQ(GetStarAwardMode(slot), StarModeTrial);
    EXPECT_FALSE(IsGetStarFinished(slot));
    for (int i = 0; i < 300 && !IsGetStarFinished(slot); ++i) {
        Frames(slot, 1, 33);
    }
    EXPECT_TRUE(IsGetStarFinished(slot));
    EXPECT_EQ(m_Status->GetStarCountB(), 1u);
    Frames(slot, 10, 33);
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetMoveProc(), IdleTaskProc);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartGetStarResultEx(Root(), &slot, true, 5059, nullptr, nullptr, nullptr),
                  E_INVALIDARG);
    }
    EXPECT_TRUE(IsGetStarFinished(nullptr));
    // The opener ends it; the slot is this body's, gone once it returns.
    KillTask(slot);
    EXPECT_EQ(slot, nullptr);
    m_Param.callerId = -1;
}

// The system sounds of the displays, in order, each with how far its display had got when it
// started: the caption's out flag, the members levelled, the stars counted.
TEST_F(BattleResultsTest, TheDisplaysSoundTheirSteps) {
    battletest::CStaticSounds sounds;
    ASSERT_TRUE(sounds.IsReady());
    using SHeard = std::vector<std::pair<DWORD, INT32>>;
    SHeard heard;
    const auto listen = [&heard](INT32 progress) {
        for (DWORD id : battletest::CStaticSounds::TakeStarted({24, 49, 6, 40, 36})) {
            heard.emplace_back(id, progress);
        }
    };
    const auto caption = [&] {
        g_BattleCtrl.SetActor(AddFighter(0, 0));
        CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotFinishBlow);
        ASSERT_EQ(StartFinishBlowDisplay(Root(), &slot), S_OK);
        CTaskInfo* task = slot;
        auto* w = BattleWorkOf<CWork_BattleDrawFinishBlow>(task);
        for (int i = 0; i < 200 && task->GetMoveProc() != BattlePhase_End; ++i) {
            Frames(task, 1, 50);
            listen(w->m_Out);
        }
        task->RunMoveProc();
        g_BattleCtrl.SetActor(nullptr);
    };
    // Three members reach level 2 in three different frames of the roll.
    const auto levelUps = [&] {
        CCharData* members[3] = {};
        const INT32 gains[3] = {100, 150, 200};
        for (DWORD slot = 0; slot < 3; ++slot) {
            AddFighter(0, slot);
            members[slot] = m_Param.GetChar(0, slot);
            ASSERT_EQ(m_Param.SetGainedExp(0, slot, gains[slot]), S_OK);
        }
        onFrame = [&](CWork_BattleDrawResult*) {
            listen(static_cast<INT32>(
                std::count_if(std::begin(members), std::end(members),
                              [](const CCharData* c) { return c->GetLevel() >= 2; })));
        };
        RunResults(StartResults(), 400, 100);
        onFrame = nullptr;
    };
    const auto star = [&](INT32 kind) {
        m_Status->SetStarCountA(1);
        m_Status->SetStarCountB(1);
        CTaskInfo* slot = nullptr;
        ASSERT_EQ(StartGetStarResult(Root(), &slot, 10001, kind), S_OK);
        auto* w = BattleWorkOf<CWork_BattleResult_GetStar>(slot);
        for (int i = 0; i < 300 && slot != nullptr && slot->GetMoveProc() != BattlePhase_End; ++i) {
            Press(kind != 0 || w->m_Chosen >= 0 ? 0
                  : w->m_Buttons.GetFocus() < 0 ? kDown
                                                : kDecide);
            Frames(slot, 1, 33);
            listen(static_cast<INT32>(m_Status->GetStarCountA() + m_Status->GetStarCountB()) - 2);
        }
        g_Input.Update(false, false, 0, false, false);
        ASSERT_NE(slot, nullptr);
        slot->RunMoveProc();
    };
    struct SCase {
        const char* what;
        std::function<void()> run;
        SHeard expected;
    };
    const SCase cases[] = {
        {"caption", caption, {{24, 1}}},
        {"level-ups", levelUps, {{49, 1}, {6, 2}, {6, 3}}},
        {"blank star", [&] { star(0); }, {{40, 0}, {36, 1}}},
        {"trial star", [&] { star(1); }, {{40, 0}, {36, 1}}},
    };
    for (const SCase& c : cases) {
        heard.clear();
        battletest::CStaticSounds::TakeStarted({24, 49, 6, 40, 36});
        c.run();
        EXPECT_EQ(heard, c.expected) << c.what;
    }
}

// Trial result 21 counts the items owned when the drops are shown, 20 the levels of the members
// once their experience has rolled in; each is unlocked only at its threshold.
TEST_F(BattleResultsTest, TheResultsScreenChecksItsTrialResults) {
    // The picture of the popup an unlocked result brings up, as the demo build makes it.
    std::filesystem::create_directories(m_Root / "gd");
    std::filesystem::copy_file(
        std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "gd" / "GameResults.kav",
        m_Root / "gd" / "GameResults.kav");
    struct SCase {
        INT32 levelThreshold, itemThreshold;
        bool levels, items;
    };
    // Both members reach level 2; three items are owned.
    const SCase cases[] = {
        {2, 3, true, true}, {3, 4, false, false}, {2, 4, true, false}, {3, 3, false, true}};
    CItemData* herb = nullptr;
    ASSERT_EQ(GetItemStock()->AddItem(u"herb", 3, &herb, 0), S_OK);
    ASSERT_EQ(GetItemStock()->GetTotalCount(0) + GetItemStock()->GetTotalCount(1), 3u);
    for (const SCase& c : cases) {
        WriteTable("TR.bin", "TrialResult\n20\tLevels\t" + std::to_string(c.levelThreshold) +
                                 "\tm\tt\t0\t0\t0\t0\n21\tItems\t" +
                                 std::to_string(c.itemThreshold) + "\tm\tt\t0\t0\t0\t0\n");
        ASSERT_EQ(GetTrialResultList()->Load(u"DC.arc", u"TR.bin"), S_OK);
        g_GlobalSaveData.Reset();
        AddFighter(0, 0);
        AddFighter(0, 1);
        ASSERT_EQ(m_Param.SetGainedExp(0, 0, 100), S_OK);
        ASSERT_EQ(m_Param.SetGainedExp(0, 1, 100), S_OK);
        RunResults(StartResults(), 400, 100);
        EXPECT_EQ(g_GlobalSaveData.TestResultFlag(20), c.levels) << c.levelThreshold;
        EXPECT_EQ(g_GlobalSaveData.TestResultFlag(21), c.items) << c.itemThreshold;
    }
    // The popup announcing them goes with the task controller.
    g_ResultPopupMessages.clear();
    GetTrialResultList()->Release();
    g_GlobalSaveData.Reset();
}

} // namespace
