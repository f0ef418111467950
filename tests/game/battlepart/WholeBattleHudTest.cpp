#include <gtest/gtest.h>

#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattleResults.h"
#include "game/battlepart/BattleTargetSelect.h"
#include "game/battlepart/BattleUiLayout.h"
#include "game/battlepart/StarAward.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/game/battlepart/BattleRunSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"
#include "tools/wndkit/WndKit.h"

// The demo battle's displays drawn headless and compared with golden pictures (any channel may
// differ by 6, at most 400 pixels by more), the members' names readable on the results screen,
// and a battle that ends through the results and a star award.

namespace {

using battletest::CBattleRun;
using battletest::kDecide;
using battletest::kDown;

CWork_BattleTargetSelect* TargetSelect() {
    CTaskInfo* select = GetBattleSlotTask(BattleSlotTargetSelect);
    auto* w =
        select != nullptr ? dynamic_cast<CWork_BattleTargetSelect*>(select->GetWork()) : nullptr;
    return w != nullptr && select->GetMoveProc() != BattlePhase_End ? w : nullptr;
}

CWork_BattleDrawResult* Results() {
    return BattleWorkOf<CWork_BattleDrawResult>(GetBattleSlotTask(BattleSlotResults));
}

CWork_BattleResult_GetStar* Star() {
    CWork_BattleDrawResult* r = Results();
    return r != nullptr ? BattleWorkOf<CWork_BattleResult_GetStar>(r->m_pStar) : nullptr;
}

void ReadScreen(std::vector<uint32_t>* px) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(back, px));
    back->Release();
}

void ExpectScreen(const std::string& name) {
    std::vector<uint32_t> px;
    ASSERT_NO_FATAL_FAILURE(ReadScreen(&px));
    vgstest::ExpectGolden(px, 800, 600, name + ".png", 6, 400, "tests/game/battlepart",
                          name.c_str());
}

bool Bright(uint32_t argb, uint32_t floor) {
    return ((argb >> 16) & 0xFF) >= floor && ((argb >> 8) & 0xFF) >= floor && (argb & 0xFF) >= floor;
}

// Every living member's name on the results screen, once the panels have slid in, shows its
// letters: the light texels of the name's picture are light on the screen too (the plate drawn
// over the name keeps its middle clear).
void ExpectNamesShow(const CWork_BattleDrawResult& results) {
    std::vector<uint32_t> atlas;
    std::string error;
    ASSERT_TRUE(wndkit::PaintBattleUiArt(battleui::PictureResult, &atlas, &error)) << error;
    std::vector<uint32_t> screen;
    ASSERT_NO_FATAL_FAILURE(ReadScreen(&screen));
    ASSERT_EQ(screen.size(), 800u * 600u);
    int named = 0;
    for (INT32 k = 0; k < CWork_BattleDrawResult::kMembers; ++k) {
        const CCharData* c = results.m_pMembers[k];
        if (c == nullptr || c->GetHp() <= 0 || c->GetDefineId() < 1 || c->GetDefineId() > 5) {
            continue;
        }
        SCOPED_TRACE(k);
        ++named;
        const RECT source = battleui::ResultName(c->GetDefineId());
        const INT32 x = 20 + 72;
        const INT32 y = 47 + 89 * k + 3;
        int letters = 0;
        int shown = 0;
        for (INT32 row = 0; row < source.bottom - source.top; ++row) {
            for (INT32 col = 0; col < source.right - source.left; ++col) {
                const uint32_t texel = atlas[size_t(source.top + row) * battleui::kPictureSide +
                                             size_t(source.left + col)];
                if ((texel >> 24) < 0xF0 || !Bright(texel, 0xF0)) {
                    continue;
                }
                ++letters;
                shown += Bright(screen[size_t(y + row) * 800 + size_t(x + col)], 0xC0) ? 1 : 0;
            }
        }
        ASSERT_GT(letters, 20);
        EXPECT_GE(shown * 10, letters * 9) << shown << " of " << letters;
    }
    EXPECT_GT(named, 0);
}

// The star counts of the game-wide record, put back afterwards.
struct SStarCounts {
    SStarCounts() {
        CGameCommonStatusSaveData* s = GetGameCommonStatus();
        saved[0] = s->GetStarCountA();
        saved[1] = s->GetStarCountB();
        s->SetStarCountA(1);
        s->SetStarCountB(2);
    }
    ~SStarCounts() {
        GetGameCommonStatus()->SetStarCountA(static_cast<INT32>(saved[0]));
        GetGameCommonStatus()->SetStarCountB(static_cast<INT32>(saved[1]));
    }
    DWORD saved[2] = {};
};

} // namespace

// A party member's turn with the whole HUD: the cockpit with the actor, the dial and the
// formation, the parameters over the fighters, a damage number and the chain plate.
TEST(BattleHudTest, ATurnWithTheWholeHud) {
    CBattleRun run;
    int focused = 0;
    run.keys = [](CBattleRun&) -> UINT64 {
        CWork_BattleTargetSelect* w = TargetSelect();
        return w != nullptr && w->m_Buttons.GetFocus() < 0 ? kDown : 0;
    };
    run.stop = [&focused](CBattleRun& r) {
        CWork_BattleTargetSelect* w = TargetSelect();
        focused = w != nullptr && w->m_Buttons.GetFocus() >= 0 ? focused + 1 : 0;
        if (focused == 20) {
            // A number over the enemy and a running chain, as a hit would leave them.
            CBattleChar* enemy = g_BattleCtrl.GetChar(1, 0);
            EXPECT_EQ(ShowDamageNumber(r.battle, -1, DamageStyleDamage, 1234,
                                       static_cast<INT32>(enemy->GetScreenX()),
                                       static_cast<INT32>(enemy->GetScreenY())),
                      S_OK);
            g_BattleCtrl.SetChainCount(2);
            g_BattleCtrl.SetChainDamage(2345);
            EXPECT_EQ(StartChainDisplay(r.battle, GetBattleSlotRef(BattleSlotChain)), S_OK);
        }
        return focused >= 30;
    };
    run.Run(7, 3000);
    ASSERT_EQ(focused, 30);
    ASSERT_NE(GetBattleSlotTask(BattleSlotCockpit), nullptr);
    ASSERT_NE(GetBattleSlotTask(BattleSlotCharParams), nullptr);
    ExpectScreen("battle_hud");
    g_BattleCtrl.SetChainCount(0);
    g_BattleCtrl.SetChainDamage(0);
}

// After the victory: the results screen once the panels have slid in, then the star award's
// choice of a blank star.
TEST(BattleHudTest, TheResultsAndTheStarChoice) {
    SStarCounts counts;
    CBattleRun run;
    run.onStart = [](CBattleRun& r) {
        r.param.resultsOption = 1;
        r.param.callerId = 0;
    };
    int stage = 0;
    run.keys = [&stage](CBattleRun& r) -> UINT64 {
        CWork_BattleDrawResult* results = Results();
        if (results == nullptr) {
            return PickFirstEnemy(r);
        }
        // Skip the results' long wait once their picture is taken.
        return stage == 2 && Star() == nullptr && results->m_Wait.IsRunning() ? kDecide : 0;
    };
    run.stop = [&stage](CBattleRun&) {
        CWork_BattleDrawResult* results = Results();
        if (stage == 0 && results != nullptr && results->m_Wait.IsRunning() &&
            !results->m_Tweens[CWork_BattleDrawResult::TweenSlide0].IsRunning()) {
            stage = 1;
            return true;
        }
        CWork_BattleResult_GetStar* star = Star();
        return stage == 2 && star != nullptr && star->m_T[2].GetValue() >= 1.0f &&
               !star->m_T[1].IsRunning();
    };
    run.Run(7, 4000);
    ASSERT_EQ(stage, 1);
    ExpectScreen("battle_results");
    ASSERT_NE(Results(), nullptr);
    ExpectNamesShow(*Results());
    stage = 2;
    run.Run(7, 4000);
    ASSERT_NE(Star(), nullptr);
    EXPECT_EQ(Star()->m_Mode, StarModeBlank);
    ExpectScreen("battle_star");
}

// The seeded battle ends through the results and a material star with identical logs.
TEST(BattleHudTest, ASeededBattleEndsThroughTheResultsAndAStar) {
    std::vector<std::u16string> logs[2];
    DWORD stars[2] = {};
    for (int n = 0; n < 2; ++n) {
        SStarCounts counts;
        CBattleRun run;
        run.onStart = [](CBattleRun& r) {
            r.param.resultsOption = 1;
            r.param.callerId = 2;
        };
        bool starSeen = false;
        run.keys = [](CBattleRun& r) -> UINT64 {
            return Results() != nullptr ? kDecide : PickFirstEnemy(r);
        };
        run.stop = [&starSeen](CBattleRun&) {
            starSeen = starSeen || Star() != nullptr;
            return false;
        };
        ASSERT_TRUE(run.Run(7, 4000)) << "no end after " << run.frames << " frames";
        EXPECT_TRUE(starSeen);
        EXPECT_EQ(run.param.result, BattleResultVictory);
        stars[n] = GetGameCommonStatus()->GetStarCountA();
        logs[n] = battletest::LogTexts(run.log);
    }
    EXPECT_EQ(stars[0], 2u);
    EXPECT_EQ(stars[1], 2u);
    EXPECT_EQ(logs[0], logs[1]);
}
