/*
 * Runs the results screen as a chain of step procs, in which a step installs its successor as the
 * task's move proc once its tween, wait or child task is done. Setup first takes party members,
 * gained experience and merged drops out of the battle record into the work; the steps then feed
 * experience into the members, spend revive stock and start the flash and star tasks, while
 * ResultDraw paints from the same work. Child tasks occupy slots of this work, and those slots
 * being null again is what lets the waiting steps go on.
 */
#include "game/battlepart/BattleResults.h"

#include <new>
#include <vector>

#include "common/FrameStep.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleScreenTasks.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/battlepart/BattleUiLayout.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "lib/app/InputPlus.h"

using namespace battleui;

namespace {

constexpr const WCHAR* kTitle = u"BattleDrawResult";
constexpr const WCHAR* kFlashTitle = u"BattleResult_LV";
constexpr DWORD kSoundFirstLevelUp = 49;
constexpr DWORD kSoundLevelUp = 6;
constexpr INT32 kTrialItems = 21;
constexpr INT32 kTrialLevels = 20;
constexpr DWORD kStarPriority = 5059;
constexpr DWORD kKeptWhileDisabled = kBtlButtonOwnerBits | 0x40000000u;

using W = CWork_BattleDrawResult;

CTaskWorkAlloc<CWork_BattleDrawResult> s_Alloc;
CTaskWorkAlloc<CWork_BattleResult_LV> s_FlashAlloc;

// No neighbours: a direction only drops the focus.
struct SNoNeighbours {
    INT16 rows[W::kItemButtons + 1][4];
    SNoNeighbours() {
        for (auto& row : rows) {
            for (INT16& n : row) {
                n = -1;
            }
        }
    }
};
const SNoNeighbours s_NoNeighbours;

W* WorkOf(CTaskInfo* task) {
    return BattleWorkOf<W>(task);
}

// Every step ends with the tweens and the item buttons.
CTaskResult Finish(CTaskInfo* task, W* w) {
    // m_Wait is not part of m_Tweens, so Step7 and Step13 have to advance it themselves, and they
    // do so by g_FrameElapsedMs instead of this elapsed time.
    const DWORD dt = GetBattleElapsed();
    for (CTweenValue& t : w->m_Tweens) {
        t.AdvanceMs(dt);
    }
    w->UpdateItemButtons();
    (void)task;
    return CTaskResult::Continue;
}

CTaskResult Go(CTaskInfo* task, W* w, TaskProc next) {
    task->SetMoveProc(next, nullptr);
    return Finish(task, w);
}

CTaskResult Step2(CTaskInfo* task);
CTaskResult Step3(CTaskInfo* task);
CTaskResult Step4(CTaskInfo* task);
CTaskResult Step5(CTaskInfo* task);
CTaskResult Step6(CTaskInfo* task);
CTaskResult Step7(CTaskInfo* task);
CTaskResult Step8(CTaskInfo* task);
CTaskResult Step9(CTaskInfo* task);
CTaskResult Step10(CTaskInfo* task);
CTaskResult Step11(CTaskInfo* task);
CTaskResult Step12(CTaskInfo* task);
CTaskResult Step13(CTaskInfo* task);
CTaskResult Step14(CTaskInfo* task);
CTaskResult Step15(CTaskInfo* task);

CTaskResult Step1(CTaskInfo* task) {
    W* w = WorkOf(task);
    w->m_Tweens[W::TweenDim].StartMs(600, 0, 0.5f, 0);
    w->m_Tweens[W::TweenBars].StartMs(400, 1, 0, 0);
    PlayBattleBgm(11);
    ShowBattleSubtask(task);
    return Go(task, w, Step2);
}

CTaskResult Step2(CTaskInfo* task) {
    W* w = WorkOf(task);
    if (w->m_Tweens[W::TweenDim].IsRunning() || w->m_Tweens[W::TweenBars].IsRunning()) {
        return Finish(task, w);
    }
    if (const STrialResult* trial = FindTrialResult(kTrialItems); trial != nullptr) {
        CItemStock* stock = GetItemStock();
        const DWORD owned =
            stock != nullptr ? stock->GetTotalCount(0) + stock->GetTotalCount(1) : 0;
        if (owned >= static_cast<DWORD>(trial->threshold)) {
            CheckTrialResult(kTrialItems, static_cast<DWORD>(trial->threshold));
        }
    }
    // Until this is set DrawResults stops after the dimming and the bars, so panels, items and
    // revive stock stay out of the picture during the opening.
    w->m_ItemsShown = 1;
    return Go(task, w, Step3);
}

CTaskResult Step3(CTaskInfo* task) {
    W* w = WorkOf(task);
    w->m_Tweens[W::TweenReveal].StartMs(800, 0, 4, 0);
    w->m_Tweens[W::TweenItems].StartMs(600, 0, 1, 0);
    w->m_Tweens[W::TweenRevive].StartMs(600, 0, 1, 0);
    return Go(task, w, Step4);
}

// Turns the reveal tween into a staggered entrance. Its value cut to an integer is the last panel
// allowed in, so at 2.6 panels 0, 1 and 2 may slide. m_Revealed makes a slide start once; without
// it a finished slide would be restarted on the next call. Slides still running when the reveal
// ends go on under Finish in later steps.
CTaskResult Step4(CTaskInfo* task) {
    W* w = WorkOf(task);
    const auto upTo = static_cast<INT32>(w->m_Tweens[W::TweenReveal].GetValue());
    for (INT32 k = 0; k <= upTo && k < W::kMembers; ++k) {
        CTweenValue& slide = w->m_Tweens[W::TweenSlide0 + k];
        if (w->m_Revealed[k] == 0 && !slide.IsRunning()) {
            slide.StartMs(400, 1, 0, -1);
            w->m_Revealed[k] = 1;
        }
    }
    if (!w->m_Tweens[W::TweenReveal].IsRunning()) {
        task->SetMoveProc(Step5, nullptr);
    }
    return Finish(task, w);
}

CTaskResult Step5(CTaskInfo* task) {
    W* w = WorkOf(task);
    if (!w->m_Tweens[W::TweenReveal].IsRunning()) {
        task->SetMoveProc(Step6, nullptr);
    }
    return Finish(task, w);
}

// Places the flash by the same 47 + 89 * k rows as the member panels, so panel 2 gets y 225; both
// formulas have to change together. The priority also grows with k, from 5054 to 5058, which stays
// below kStarPriority.
HRESULT StartFlash(CTaskInfo* task, W* w, INT32 k) {
    return StartResultFlash(task, &w->m_pFlash[k], 5054 + static_cast<DWORD>(k), GetUiTextureList(),
                            20, 47 + 89 * k);
}

// Pays out the experience while the number rolls. The roll value is a running total, so a call
// adds just its difference from m_Added: totals of 0, 40 and 100 add 40 and then 60, and the sum
// ends at the roll's last value. Empty panels are passed over. The step repeats until no roll is
// running, then starts the 30 second wait.
CTaskResult Step6(CTaskInfo* task) {
    W* w = WorkOf(task);
    const bool skip = IsSkipInput(&g_Input, false);
    bool rolling = false;
    for (INT32 k = 0; k < W::kMembers; ++k) {
        CCharData* c = w->m_pMembers[k];
        if (c == nullptr) {
            continue;
        }
        // Finishing the roll before reading it lets a skip pay the rest in one delta, so cutting
        // the animation short costs the member no experience.
        if (skip) {
            w->m_Roll[k].Finish();
        }
        w->m_Roll[k].Advance(static_cast<INT32>(GetBattleElapsed()));
        const INT32 value = w->m_Roll[k].GetValue();
        const INT32 delta = value - w->m_Added[k];
        w->m_Added[k] = value;
        BOOL levelled = FALSE;
        if (delta != 0) {
            const HRESULT hr = c->AddExp(delta, &levelled);
            if (FAILED(hr)) {
                return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
            }
        }
        // A member whose flash is still up gets neither a second flash nor a second sound. The
        // first level-up of the screen plays kSoundFirstLevelUp and later ones kSoundLevelUp, with
        // m_LevelUpSounded as the switch.
        if (levelled && w->m_pFlash[k] == nullptr) {
            const HRESULT hr = StartFlash(task, w, k);
            if (FAILED(hr)) {
                return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
            }
            PlayStaticSe(w->m_LevelUpSounded == 0 ? kSoundFirstLevelUp : kSoundLevelUp);
            w->m_LevelUpSounded = 1;
        }
        rolling = rolling || w->m_Roll[k].IsRunning();
    }
    // Tested after this call's experience has been added, so a level gained just now counts. An
    // empty panel does not hold the trial back; one member below the threshold does.
    if (const STrialResult* trial = FindTrialResult(kTrialLevels); trial != nullptr) {
        bool all = true;
        for (const CCharData* c : w->m_pMembers) {
            all = all && (c == nullptr || c->GetLevel() >= trial->threshold);
        }
        if (all) {
            CheckTrialResult(kTrialLevels, static_cast<DWORD>(trial->threshold));
        }
    }
    if (!rolling) {
        w->m_Wait.StartMs(30000, 0, 1, 0);
        task->SetMoveProc(Step7, nullptr);
    }
    return Finish(task, w);
}

// Holds the finished panels until 30 seconds have passed or skip input arrives. Even then it stays
// while a flash or the star award occupies its slot, because Step8 may start new flashes in the
// same m_pFlash slots.
CTaskResult Step7(CTaskInfo* task) {
    W* w = WorkOf(task);
    if (IsSkipInput(&g_Input, false)) {
        w->m_Wait.Finish();
    }
    w->m_Wait.AdvanceMs(g_FrameElapsedMs);
    if (!w->m_Wait.IsRunning() && !w->AnyFlash() && w->m_pStar == nullptr) {
        task->SetMoveProc(Step8, nullptr);
    }
    return Finish(task, w);
}

// Spends one revive per fallen member in panel order until the stock is empty: with stock 2 and
// three fallen, the first two are healed and the third stays down. The flash is started first, so
// a failure there leaves that member's revive unspent.
CTaskResult Step8(CTaskInfo* task) {
    W* w = WorkOf(task);
    for (INT32 k = 0; k < W::kMembers; ++k) {
        CCharData* c = w->m_pMembers[k];
        if (c == nullptr || c->GetHp() > 0 || w->m_ReviveStock < 1) {
            continue;
        }
        const HRESULT hr = StartFlash(task, w, k);
        if (FAILED(hr)) {
            return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
        }
        --w->m_ReviveStock;
        if (CGameCommonStatusSaveData* status = GetGameCommonStatus(); status != nullptr) {
            status->AddReviveStock(-1);
        }
        c->HealPercent(100);
    }
    return Go(task, w, Step9);
}

CTaskResult Step9(CTaskInfo* task) {
    W* w = WorkOf(task);
    if (!w->AnyFlash() && w->m_pStar == nullptr) {
        task->SetMoveProc(Step10, nullptr);
    }
    return Finish(task, w);
}

// The star award is started only when the battle record asks for it through resultsOption. Without
// a record, or with 0 there, Step11 is bypassed, since it would wait on an award that was not
// started.
CTaskResult Step10(CTaskInfo* task) {
    W* w = WorkOf(task);
    BattleParam* record = GetBattleParam();
    if (record != nullptr && record->resultsOption != 0) {
        const HRESULT hr = StartGetStarResultEx(task, &w->m_pStar, true, kStarPriority, record,
                                                GetUiTextureList(), u"BTL_Result.png");
        if (FAILED(hr)) {
            return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
        }
        return Go(task, w, Step11);
    }
    return Go(task, w, Step12);
}

CTaskResult Step11(CTaskInfo* task) {
    W* w = WorkOf(task);
    if (IsGetStarFinished(w->m_pStar)) {
        task->SetMoveProc(Step12, nullptr);
    }
    return Finish(task, w);
}

CTaskResult Step12(CTaskInfo* task) {
    W* w = WorkOf(task);
    w->m_Wait.StartMs(500, 0, 1, 0);
    return Go(task, w, Step13);
}

CTaskResult Step13(CTaskInfo* task) {
    W* w = WorkOf(task);
    if (IsSkipInput(&g_Input, false)) {
        w->m_Wait.Finish();
    }
    w->m_Wait.AdvanceMs(g_FrameElapsedMs);
    if (!w->m_Wait.IsRunning()) {
        task->SetMoveProc(Step14, nullptr);
    }
    return Finish(task, w);
}

// Covers the top plane with black over 1200 ms and leaves the waiting to BattlePhase_PlaneWait,
// with Step15 as its follow-up. Without a top plane no fade is started, yet the same wait proc is
// installed.
CTaskResult Step14(CTaskInfo* task) {
    W* w = WorkOf(task);
    if (CTaskInfo* plane = GetBattleSlotTask(BattleSlotPlaneTop); plane != nullptr) {
        FadePlane(plane, 1200, PlaneCover, kPlaneBlack, 255);
    }
    task->SetMoveProc(BattlePhase_PlaneWait, Step15);
    return Finish(task, w);
}

CTaskResult Step15(CTaskInfo* task) {
    W* w = WorkOf(task);
    for (CTaskInfo* flash : w->m_pFlash) {
        CloseBattleInfomation(flash);
    }
    CloseBattleInfomation(w->m_pStar);
    task->SetMoveProc(BattlePhase_End, nullptr);
    return CTaskResult::Continue;
}

CTaskResult ResultRelease(CTaskInfo* task) {
    // The flashes and the star award keep their slots in this work: they go first.
    if (W* w = WorkOf(task); w != nullptr) {
        for (CTaskInfo* child : w->m_pFlash) {
            KillTask(child);
        }
        KillTask(w->m_pStar);
    }
    return BattleSubtaskReleaseProc(task);
}

HRESULT DrawResults(W* w, CVTexture* tex) {
    const RECT screen = {0, 0, 800, 600};
    const auto dim =
        static_cast<BYTE>(static_cast<INT32>(w->m_Tweens[W::TweenDim].GetValue() * 255));
    HRESULT hr = S_OK;
    if (dim > 0) {
        w->m_Quad.SetColourARGB(static_cast<DWORD>(dim) << 24);
        hr = w->m_Quad.DrawRect(screen, nullptr, screen, 1, 1, 0);
    }
    const float bars = w->m_Tweens[W::TweenBars].GetValue();
    const SBattleSprite barList[2] = {
        MakeBattleSprite(static_cast<INT32>(bars * -800), 0, kResultTopBar),
        MakeBattleSprite(static_cast<INT32>(bars * 800), 570, kResultBottomBar)};
    if (SUCCEEDED(hr)) {
        hr = DrawSprites(w, tex, 2, barList, 0, 0);
    }
    if (FAILED(hr) || w->m_ItemsShown == 0) {
        return hr;
    }
    // Glyph table of 16 rows with 5 values, the source rectangle and the advance. Digits take rows
    // 0 to 9, plus row 14 and minus row 15; rows 10 to 13 stay zero.
    INT32 table1[80] = {};
    for (INT32 d = 0; d < 10; ++d) {
        const RECT r = ResultDigit(d);
        const INT32 g[5] = {r.left, r.top, r.right, r.bottom, kResultDigitAdvance};
        std::copy(g, g + 5, table1 + 5 * d);
    }
    const INT32 plus[5] = {kResultPlus.left, kResultPlus.top, kResultPlus.right, kResultPlus.bottom,
                           kResultDigitAdvance};
    const INT32 minus[5] = {kResultMinus.left, kResultMinus.top, kResultMinus.right,
                            kResultMinus.bottom, kResultDigitAdvance};
    std::copy(plus, plus + 5, table1 + 5 * 14);
    std::copy(minus, minus + 5, table1 + 5 * 15);
    CNumberSprite digits;
    digits.Load(table1, nullptr);
    const auto itemsAlpha =
        static_cast<BYTE>(static_cast<INT32>(w->m_Tweens[W::TweenItems].GetValue() * 255));
    // Cell j lies in column j % 4 and row j / 4, so j = 5 gives (524, 171). Setup places the hover
    // buttons with the same numbers; if one side changes alone, the pointer no longer matches the
    // picture.
    const auto cellOf = [](INT32 j) { return POINT{440 + 84 * (j % 4), 92 + 79 * (j / 4)}; };
    SBattleSprite panel = MakeBattleSprite(415, 47, kResultItemsPanel, 0xFFFFFFu, itemsAlpha);
    hr = DrawSprites(w, tex, 1, &panel, 0, 0);
    if (SUCCEEDED(hr) && w->m_Hovered >= 0) {
        const POINT c = cellOf(w->m_Hovered);
        const SBattleSprite frame = MakeBattleSprite(c.x - 14, c.y - 14, kResultHoverFrame);
        hr = DrawSprites(w, tex, 1, &frame, 0, 0);
    }
    for (INT32 j = 0; j < W::kItemButtons && SUCCEEDED(hr); ++j) {
        W::SItemEntry* e = w->GetItemEntry(j);
        if (e == nullptr) {
            break;
        }
        const POINT c = cellOf(j);
        const INT32 kind = e->item->GetDefinition().value4;
        std::vector<SBattleSprite> list;
        if (kind >= 0 && kind < kItemKinds) {
            list.push_back(MakeBattleSprite(c.x, c.y, ResultItemIcon(kind)));
        }
        list.push_back(MakeBattleSprite(c.x + 33, c.y + 50, kResultCountMark));
        hr = DrawSprites(w, tex, static_cast<INT32>(list.size()), list.data(), 0, 0);
        if (SUCCEEDED(hr)) {
            w->m_Quad.SetColour(0xFFFFFFu);
            hr = digits.Draw(&w->m_Quad, tex, c.x + 65, c.y + 50, e->count, 255, 1);
        }
    }
    // Drawn after the cells so that the name lies over them. The offset depends on the column: in
    // column 3 the cell is at 692 and the plate starts at 595, which moves it away from the
    // screen's right edge.
    if (SUCCEEDED(hr) && w->m_ItemName.IsCreated() && w->m_Hovered >= 0) {
        constexpr INT32 kColumnOffsets[4] = {-19, -61, -61, -97};
        const POINT c = cellOf(w->m_Hovered);
        const INT32 px = c.x + kColumnOffsets[w->m_Hovered % 4];
        const INT32 py = c.y + 73;
        const SBattleSprite plate = MakeBattleSprite(px, py, kResultLabelPlate);
        hr = DrawSprites(w, tex, 1, &plate, 0, 0);
        if (SUCCEEDED(hr)) {
            hr = DrawBattleLabel(w, &w->m_ItemName, px + 25, py + 11, 255, 0xFFFFFFu);
        }
    }
    for (INT32 k = 0; k < W::kMembers && SUCCEEDED(hr); ++k) {
        const CCharData* c = w->m_pMembers[k];
        if (c == nullptr) {
            continue;
        }
        // slide runs from 1 to 0, so a panel moves from x -30 to 20 while it fades in: at 0.5 it
        // stands at x -5 with alpha 127.
        const float slide = w->m_Tweens[W::TweenSlide0 + k].GetValue();
        const INT32 x = 20 - static_cast<INT32>(slide * 50);
        const INT32 y = 47 + 89 * k;
        const auto alpha = static_cast<BYTE>(static_cast<INT32>((1 - slide) * 255));
        const DWORD colour = c->GetHp() > 0 ? 0xFFFFFFu : 0x808080u;
        std::vector<SBattleSprite> list = {
            MakeBattleSprite(x - 1, y - 1, kResultMemberPanel, colour, alpha)};
        const INT32 id = c->GetDefineId();
        if (id >= 1 && id <= 5) {
            list.push_back(MakeBattleSprite(x + 2, y + 2, kResultFaces[id - 1], colour, alpha));
            list.push_back(MakeBattleSprite(x + 72, y + 3, ResultName(id), colour, alpha));
        }
        list.push_back(MakeBattleSprite(x + 58, y - 2, kResultNamePlate, colour, alpha));
        SBattleSprite gauge = MakeBattleSprite(x + 199, y + 60, kResultExpGauge, colour, alpha);
        // The source rectangle is cut to the same width as the target, so the gauge is cropped and
        // not squeezed: 50 percent gives 68 of 137 pixels. A width of 0 is not drawn.
        gauge.width = 137 * c->GetExpPercent() / 100;
        gauge.source.right = gauge.source.left + gauge.width;
        if (gauge.width > 0) {
            list.push_back(gauge);
        }
        hr = DrawSprites(w, tex, static_cast<INT32>(list.size()), list.data(), 0, 0);
        w->m_Quad.SetColour(colour);
        if (SUCCEEDED(hr)) {
            hr = digits.Draw(&w->m_Quad, tex, x + 237, y + 11, c->GetLevel(), alpha, 1);
        }
        if (SUCCEEDED(hr)) {
            hr = digits.Draw(&w->m_Quad, tex, x + 255, y + 32, c->GetExperience(), alpha, 1);
        }
        if (SUCCEEDED(hr)) {
            // Shows the experience still to be paid out, which counts down as the member's total
            // grows: with 300 gained and 120 rolled in it shows 180.
            hr = digits.DrawSigned(&w->m_Quad, tex, x + 339, y + 32,
                                   w->m_Gained[k] - w->m_Roll[k].GetValue(), alpha, false, 1);
        }
        if (SUCCEEDED(hr)) {
            hr = digits.Draw(&w->m_Quad, tex, x + 297, y + 55, c->GetExpToNextLevel(), alpha, 2);
        }
        w->m_Quad.SetColour(0xFFFFFFu);
    }
    if (SUCCEEDED(hr)) {
        const auto alpha =
            static_cast<BYTE>(static_cast<INT32>(w->m_Tweens[W::TweenRevive].GetValue() * 255));
        std::vector<SBattleSprite> list = {
            MakeBattleSprite(20, 497, kResultRevivePlate, 0xFFFFFFu, alpha)};
        for (INT32 i = 0; i < 9; ++i) {
            list.push_back(MakeBattleSprite(
                35 + 37 * i, 518, i < w->m_ReviveStock ? kResultReviveFull : kResultReviveEmpty,
                0xFFFFFFu, alpha));
        }
        hr = DrawSprites(w, tex, static_cast<INT32>(list.size()), list.data(), 0, 0);
    }
    return hr;
}

CTaskResult ResultDraw(CTaskInfo* task) {
    W* w = WorkOf(task);
    CVTexture* tex = GetUiTexture(PictureResult);
    if (w == nullptr || tex == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        hr = DrawResults(w, tex);
        const HRESULT end = EndDraw(w);
        hr = FAILED(hr) ? hr : end;
    }
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kTitle, u"Error.") : CTaskResult::Continue;
}

// ---- the level-up and revive flash

CTaskResult FlashDraw(CTaskInfo* task) {
    auto* w = BattleWorkOf<CWork_BattleResult_LV>(task);
    CVGSKVTexture* t = w != nullptr && w->m_pTextures != nullptr
                           ? w->m_pTextures->Find(u"BTL_Result.png")
                           : nullptr;
    CVTexture* tex = t != nullptr ? t->GetVideoTexture() : nullptr;
    if (tex == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        w->m_Quad.SetBlendAdd();
        const auto alpha = static_cast<BYTE>(static_cast<INT32>((1 - w->m_Flash.GetValue()) * 255));
        const SBattleSprite s =
            MakeBattleSprite(w->m_X, w->m_Y, kResultMemberPanel, 0xFFFFFFu, alpha);
        hr = DrawSprites(w, tex, 1, &s, 0, 0);
        w->m_Quad.SetBlendNormal();
        const HRESULT end = EndDraw(w);
        hr = FAILED(hr) ? hr : end;
    }
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kFlashTitle, u"Error.") : CTaskResult::Continue;
}

CTaskResult FlashMove(CTaskInfo* task) {
    auto* w = BattleWorkOf<CWork_BattleResult_LV>(task);
    if (w != nullptr) {
        w->m_Flash.AdvanceMs(g_FrameElapsedMs);
        if (!w->m_Flash.IsRunning()) {
            task->SetMoveProc(BattlePhase_End, nullptr);
        }
    }
    return CTaskResult::Continue;
}

// The descriptor in StartResultFlash carries no draw proc. It is installed here, after the tween
// has been started, so FlashDraw does not run on an unstarted tween.
CTaskResult FlashFirst(CTaskInfo* task) {
    auto* w = BattleWorkOf<CWork_BattleResult_LV>(task);
    if (w != nullptr) {
        w->m_Flash.StartMs(600, 0, 1, 0);
        ShowBattleSubtask(task);
        task->SetDrawProc(FlashDraw, nullptr);
        task->SetMoveProc(FlashMove, nullptr);
    }
    return CTaskResult::Continue;
}

} // namespace

// Tweens of length 0 pin their values until a step starts them. The value 0 hides the dimming, the
// items and the revive row, while 1 keeps the member panels transparent and the bars outside the
// screen. Slides and bars are first set to 0 with the rest, so their own values have to come after
// that loop.
CWork_BattleDrawResult::CWork_BattleDrawResult() : m_Buttons(kItemButtons, s_NoNeighbours.rows) {
    for (CTweenValue& t : m_Tweens) {
        t.StartMs(0, 0, 0, 0);
    }
    for (INT32 k = 0; k < kMembers; ++k) {
        m_Tweens[TweenSlide0 + k].StartMs(0, 1, 1, 0);
    }
    m_Tweens[TweenBars].StartMs(0, 1, 1, 0);
    m_Wait.StartMs(0, 0, 0, 0);
}

// The map stores bare pointers, so the entries created by Setup are deleted here before RemoveAll
// drops them. The CItemData they point to is not deleted, as it was taken from the battle record.
CWork_BattleDrawResult::~CWork_BattleDrawResult() {
    m_ItemName.Release();
    for (DWORD i = 0; i < m_Items.GetCount(); ++i) {
        delete static_cast<SItemEntry*>(m_Items.GetAt(i));
    }
    m_Items.RemoveAll();
}

CWork_BattleDrawResult::SItemEntry* CWork_BattleDrawResult::GetItemEntry(INT32 j) {
    return j >= 0 ? static_cast<SItemEntry*>(m_Items.GetAt(static_cast<DWORD>(j))) : nullptr;
}

bool CWork_BattleDrawResult::AnyFlash() const {
    for (const CTaskInfo* flash : m_pFlash) {
        if (flash != nullptr) {
            return true;
        }
    }
    return false;
}

// Fills the work from the battle record. Members are packed: with slots 0, 2 and 5 occupied they
// get panels 0, 1 and 2, while the gained experience is still read by slot. Without a record the
// screen has no members, items or button areas, and that counts as success.
HRESULT CWork_BattleDrawResult::Setup() {
    const CGameCommonStatusSaveData* status = GetGameCommonStatus();
    m_ReviveStock = status != nullptr ? static_cast<INT32>(status->GetReviveStock()) : 0;
    BattleParam* record = GetBattleParam();
    if (record == nullptr) {
        return S_OK;
    }
    INT32 n = 0;
    for (DWORD slot = 0; slot < BattleParam::kSlotCount; ++slot) {
        CCharData* c = record->GetChar(0, slot);
        if (c == nullptr) {
            continue;
        }
        if (n >= kMembers) {
            // A formation brings five at most; a sixth has no panel.
            LogPrintf(SRCLOC, LogLevelWarning, u"results: member in slot %u skipped", slot);
            continue;
        }
        m_pMembers[n] = c;
        m_Gained[n] = static_cast<INT32>(record->GetGainedExp(0, slot));
        m_Added[n] = 0;
        if (c->GetHp() > 0) {
            m_Roll[n].Start(1200, 0, m_Gained[n]);
        }
        ++n;
    }
    for (DWORD i = 0; i < BattleParam::kDropCapacity && i < record->dropCount; ++i) {
        CItemData* item = record->drops[i];
        if (item == nullptr) {
            continue;
        }
        const WCHAR* id = item->GetDefinition().identifier;
        // Equal drops are merged by identifier: three of the same give one cell with count 3, and
        // its icon and name come from the first of them.
        if (auto* e = static_cast<SItemEntry*>(m_Items.Find(id)); e != nullptr) {
            ++e->count;
            continue;
        }
        auto* e = new (std::nothrow) SItemEntry{item, 1};
        if (e == nullptr || FAILED(m_Items.Add(id, e))) {
            delete e;
            BattleReport(SRCLOC, LogLevelError, E_OUTOFMEMORY, kTitle, u"Error.");
            return E_OUTOFMEMORY;
        }
    }
    for (INT32 j = 0; j < kItemButtons; ++j) {
        const INT32 x = 440 + 84 * (j % 4);
        const INT32 y = 92 + 79 * (j / 4);
        const SBattleSprite cell = {x, y, 72, 72, {0, 0, 0, 0}, 0xFFFFFFu, 255};
        m_Buttons.SetButton(j, 0, 0, cell, cell, cell, cell);
    }
    return S_OK;
}

HRESULT CWork_BattleDrawResult::SetLabelText(CTextLabel* label, const WCHAR* text) {
    return SetBattleLabelText(label, text, 12, 1, 2, 0xFF59229Fu, 128, true);
}

// Keeps m_Hovered and the name label in step. While the star award occupies its slot the buttons
// are not updated and the focus is dropped. The label is rebuilt only when the hovered cell
// changes, which saves setting the same text on each move. Hovering a cell without an item
// releases it, so no name is drawn there.
void CWork_BattleDrawResult::UpdateItemButtons() {
    const INT32 before = m_Hovered;
    if (m_pStar != nullptr) {
        for (INT32 i = 0; i < kItemButtons; ++i) {
            CBtlButton& b = m_Buttons.GetButton(i);
            b.SetState(b.GetState() & kKeptWhileDisabled);
        }
        m_Hovered = -1;
    } else {
        m_Buttons.Update();
        m_Hovered = m_Buttons.GetFocus();
    }
    if (m_Hovered == before) {
        return;
    }
    if (m_Hovered >= 0 && static_cast<DWORD>(m_Hovered) < m_Items.GetCount()) {
        SetLabelText(&m_ItemName, GetItemEntry(m_Hovered)->item->GetDefinition().name);
    } else {
        m_ItemName.Release();
    }
}

// Creates the task if the slot is empty, then runs Setup on its work so that the steps find it
// filled. If Setup fails the error is returned, but the task stays in its slot.
HRESULT StartBattleResults(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (*slotRef == nullptr) {
        const SBattleSubtaskDesc desc = {nullptr, &s_Alloc, &typeid(W), ResultRelease,
                                         mvPrio,  Step1,    drPrio,     ResultDraw};
        if (CreateBattleSubtask(kTitle, parent, slotRef, desc) == nullptr) {
            return E_FAIL;
        }
    }
    const HRESULT hr = WorkOf(*slotRef)->Setup();
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
    }
    return hr;
}

// The draw priority is ten above the move priority, so the flash of panel 0 moves at 5054 and
// draws at 5064. Position and textures are written into the work after creation, and FlashDraw
// reads them from there.
HRESULT StartResultFlash(CTaskInfo* parent, CTaskInfo** slotRef, DWORD priority,
                         CVGSKVTextureList* textures, INT32 x, INT32 y) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kFlashTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (*slotRef == nullptr) {
        const SBattleSubtaskDesc desc = {
            nullptr,       &s_FlashAlloc, &typeid(CWork_BattleResult_LV),
            nullptr,       priority,      FlashFirst,
            priority + 10, nullptr};
        if (CreateBattleSubtask(kFlashTitle, parent, slotRef, desc) == nullptr) {
            return E_FAIL;
        }
    }
    if (textures == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kFlashTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    auto* w = BattleWorkOf<CWork_BattleResult_LV>(*slotRef);
    w->m_pTextures = textures;
    w->m_X = x;
    w->m_Y = y;
    return S_OK;
}
