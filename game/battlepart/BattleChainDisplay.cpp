/*
 * Holds two battle displays, each a task with a move proc that advances tweens and a draw proc
 * that reads them. The chain display slides in a plate and counts its number up to the damage that
 * g_BattleCtrl reports. The parameter display draws a panel with a gauge for every living
 * character, and dims panels to bring out the ones in focus. The start functions fill the work
 * object before they show the task, so the first frame already has its values.
 */
#include "game/battlepart/BattleChainDisplay.h"

#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/battlepart/BattleUiLayout.h"

using namespace battleui;

namespace {

constexpr const WCHAR* kChainTitle = u"BattleDrawCommbo";
constexpr const WCHAR* kParamsTitle = u"BattleDrawCharParams";
constexpr INT32 kFadeMs = 400;
// The alpha of a panel out of focus, about a quarter of the full 255, so it remains faintly
// visible.
constexpr INT32 kDimmed = 64;

CTaskWorkAlloc<CWork_BattleDrawCommbo> s_ChainAlloc;
CTaskWorkAlloc<CWork_BattleDrawCharParams> s_ParamsAlloc;

CTaskResult ChainMove(CTaskInfo* task) {
    if (auto* w = BattleWorkOf<CWork_BattleDrawCommbo>(task); w != nullptr) {
        const DWORD dt = GetBattleElapsed();
        w->m_PlateX.AdvanceMs(dt);
        w->m_PlateY.AdvanceMs(dt);
        // The number counts on while the plate is still sliding, since the tweens are independent.
        w->m_Total.Advance(static_cast<INT32>(dt));
    }
    return CTaskResult::Continue;
}

CTaskResult ChainDraw(CTaskInfo* task) {
    auto* w = BattleWorkOf<CWork_BattleDrawCommbo>(task);
    CVTexture* base = GetUiTexture(PictureBase);
    if (w == nullptr || base == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        const auto x = static_cast<INT32>(w->m_PlateX.GetValue());
        const auto y = static_cast<INT32>(w->m_PlateY.GetValue());
        const SBattleSprite plate = MakeBattleSprite(x, y, kChainPlate);
        hr = DrawSprites(w, base, 1, &plate, 0, 0);
        INT32 table[80];
        // Builds the digit cells from the layout constants on the stack, so the table is needed
        // only for this call.
        MakeDigitRow(table, 0, kChainDigitY, kChainDigitW, kChainDigitH, kChainDigitW,
                     kChainDigitAdvance);
        CNumberSprite digits;
        digits.Load(table, nullptr);
        if (SUCCEEDED(hr)) {
            // The number is placed relative to the plate and so slides in with it.
            hr = digits.Draw(&w->m_Quad, base, x + 215, y + 43, w->m_Total.GetValue(), 255, 1);
        }
        // Runs even when drawing failed, to match BeginDraw. An earlier error is kept in
        // preference to the one from here.
        const HRESULT end = EndDraw(w);
        hr = FAILED(hr) ? hr : end;
    }
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kChainTitle, u"Error.") : CTaskResult::Continue;
}

CTaskResult ParamsRelease(CTaskInfo* task) {
    if (auto* w = BattleWorkOf<CWork_BattleDrawCharParams>(task); w != nullptr) {
        // The name labels are released first, before the shared release proc takes over the rest.
        for (CTextLabel& label : w->m_Names) {
            label.Release();
        }
    }
    return BattleSubtaskReleaseProc(task);
}

CTaskResult ParamsMove(CTaskInfo* task) {
    if (auto* w = BattleWorkOf<CWork_BattleDrawCharParams>(task); w != nullptr) {
        const auto dt = static_cast<INT32>(GetBattleElapsed());
        for (CFixedTween& fade : w->m_Fade) {
            fade.Advance(dt);
        }
    }
    return CTaskResult::Continue;
}

// Party offsets by definition id 1..5.
constexpr INT32 kPartyOffsetX[6] = {0, 15, 30, 30, 28, 30};

// index is side * 6 + slot and picks both the fade and the name label, so it must match the order
// used by SetupNameLabels and SetFade.
HRESULT DrawPanel(CWork_BattleDrawCharParams* w, CVTexture* ui, CBattleChar* c, DWORD index) {
    INT32 rx = 0, ry = 0, mx = 0, my = 0;
    c->GetRootScreenPosition(&rx, &ry);
    c->GetMarkerScreenPosition(&mx, &my);
    const bool party = c->GetSide() == 0;
    INT32 x = rx;
    INT32 y = 0;
    if (party) {
        // With ry 300 and my 100 a party panel lies at 300 - 50 + 25 = 275, and one of the other
        // side, below, at 300 + 50 = 350.
        y = ry - (my >> 1) + my / 4;
        const INT32 id = c->GetChar()->GetDefineId();
        // The table has an unused entry 0, so the id can index it directly; an id outside 1 to 5
        // gets no shift.
        x += id >= 1 && id <= 5 ? kPartyOffsetX[id] : 0;
    } else {
        y = ry + (my >> 1);
    }
    const auto alpha = static_cast<BYTE>(w->m_Fade[index].GetValue() & 0xFF);
    const INT32 left = x - 64;
    const INT32 top = y;
    HRESULT hr = S_OK;
    if (party) {
        const INT32 k = c->GetTurnIndex();
        // Just the turn places 0 to 4 have a picture, and for another index the number is left
        // out. Bit 2 of the flags chooses between two strips, and k steps along the strip by one
        // cell.
        if (k >= 0 && k < 5) {
            const INT32 sx =
                ((c->GetFlags() & 2) != 0 ? kTurnNumberActedX : kTurnNumberX) + kTurnNumberSide * k;
            const SBattleSprite number = MakeBattleSprite(
                left - 25, top - 26, Box(sx, kTurnNumberY, kTurnNumberSide, kTurnNumberSide),
                0xFFFFFFu, alpha);
            hr = DrawSprites(w, ui, 1, &number, 0, 0);
        }
    }
    const INT32 maxHp = c->GetChar()->GetMaxHp();
    // Whole percent, rounded down, and 0 if the maximum is not positive, which also avoids a
    // division by zero.
    const INT32 percent = maxHp > 0 ? c->GetHp() * 100 / maxHp : 0;
    SBattleSprite parts[2] = {MakeBattleSprite(left, top, kParamFrame, 0xFFFFFFu, alpha),
                              MakeBattleSprite(left + 7, top + 2,
                                               percent < 30 ? kParamGaugeLow : kParamGauge,
                                               0xFFFFFFu, alpha)};
    // 45 of 150 hit points are 30 percent, which still uses the normal gauge, and the width is 92
    // * 30 / 100 = 27. At 29 percent the low gauge is used.
    const INT32 width = 92 * percent / 100;
    parts[1].width = width;
    // The source is cut together with the width, so the gauge is cropped from the right and not
    // squeezed.
    parts[1].source.right = parts[1].source.left + width;
    if (SUCCEEDED(hr)) {
        // At width 0 the gauge is left out and only the frame is drawn. This also happens to a
        // living character below 1 percent, such as 1 of 200 hit points.
        hr = DrawSprites(w, ui, width > 0 ? 2 : 1, parts, 0, 0);
    }
    // Only characters of the other side get a name, on a plate 22 above the frame.
    if (SUCCEEDED(hr) && !party) {
        const SBattleSprite plate =
            MakeBattleSprite(left, top - 22, kParamNamePlate, 0xFFFFFFu, alpha);
        hr = DrawSprites(w, ui, 1, &plate, 0, 0);
        if (SUCCEEDED(hr)) {
            hr = DrawBattleLabel(w, &w->m_Names[index], left, top - 22, alpha, 0xFFFFFFu);
        }
    }
    return hr;
}

CTaskResult ParamsDraw(CTaskInfo* task) {
    auto* w = BattleWorkOf<CWork_BattleDrawCharParams>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    CVTexture* ui = GetUiTexture(PictureInterface);
    // Without the interface texture no panel is drawn, but the pass is still begun and ended.
    for (DWORD side = 0; side < 2 && SUCCEEDED(hr) && ui != nullptr; ++side) {
        for (DWORD slot = 0; slot < 6 && SUCCEEDED(hr); ++slot) {
            CBattleChar* c = g_BattleCtrl.GetCharQuiet(static_cast<INT32>(side), slot);
            if (c != nullptr && c->IsSetUp() && c->GetHp() > 0) {
                hr = DrawPanel(w, ui, c, side * 6 + slot);
            }
        }
    }
    const HRESULT end = SUCCEEDED(hr) ? EndDraw(w) : S_OK;
    hr = FAILED(hr) ? hr : end;
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kParamsTitle, u"Error.") : CTaskResult::Continue;
}

} // namespace

void CWork_BattleDrawCommbo::SlideIn(DWORD ms) {
    // Starts left of the screen at -150 and stops at 6. The height is the same at both ends, so
    // the plate moves only sideways.
    m_PlateX.StartMs(ms, -150, 6, -1);
    m_PlateY.StartMs(ms, 21, 21, -1);
}

HRESULT StartChainDisplay(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kChainTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (*slotRef != nullptr) {
        return 0;
    }
    const SBattleSubtaskDesc desc = {nullptr, &s_ChainAlloc, &typeid(CWork_BattleDrawCommbo),
                                     nullptr, 5049,          ChainMove,
                                     5059,    ChainDraw};
    CTaskInfo* task = CreateBattleSubtask(kChainTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    BattleWorkOf<CWork_BattleDrawCommbo>(task)->SlideIn(500);
    // Sets the number without counting, before the task is shown, so the plate arrives with the
    // current total.
    const HRESULT hr = UpdateChainDisplay(task, false);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kChainTitle, u"Error.");
        return hr;
    }
    ShowBattleSubtask(task);
    return S_OK;
}

HRESULT UpdateChainDisplay(CTaskInfo* task, bool animate) {
    auto* w = BattleWorkOf<CWork_BattleDrawCommbo>(task);
    if (w == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kChainTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // Counts from the total of the last update to the new one: after 300, a new total of 450 runs
    // from 300 to 450 in 500 ms. An update during the count starts from the previous goal and not
    // from the number on screen.
    w->m_Total.Start(animate ? 500 : 0, w->m_ShownTotal, g_BattleCtrl.GetChainDamage());
    if (!animate) {
        w->m_Total.Finish();
    }
    w->m_ShownCount = g_BattleCtrl.GetChainCount();
    // Must come after the tween has started, because the start value above is the old
    // m_ShownTotal.
    w->m_ShownTotal = g_BattleCtrl.GetChainDamage();
    return S_OK;
}

// All panels begin fully opaque, so they can be seen before any focus has been set.
CWork_BattleDrawCharParams::CWork_BattleDrawCharParams() {
    for (CFixedTween& fade : m_Fade) {
        fade.Start(0, 255, 255);
        fade.Finish();
    }
}

HRESULT CWork_BattleDrawCharParams::SetLabelText(CTextLabel* label, const WCHAR* text) {
    return SetBattleLabelText(label, text, 20, 1, 1, 0x800000u, 224, false);
}

HRESULT CWork_BattleDrawCharParams::SetupNameLabels() {
    for (DWORD side = 0; side < 2; ++side) {
        for (DWORD slot = 0; slot < 6; ++slot) {
            CTextLabel& label = m_Names[side * 6 + slot];
            // Old text is dropped before the place is tested, so the method can be called again
            // and an empty place does not keep a former name.
            label.Release();
            CBattleChar* c = g_BattleCtrl.GetCharQuiet(static_cast<INT32>(side), slot);
            if (c == nullptr || !c->IsSetUp()) {
                continue;
            }
            const HRESULT hr = SetLabelText(&label, c->GetChar()->GetDisplayName());
            // A failure leaves the labels of the later places as they were.
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    return S_OK;
}

HRESULT CWork_BattleDrawCharParams::SetFade(INT32 side, INT32 slot, bool on) {
    if (side < 0 || side >= 2 || slot < 0 || slot >= 6) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kParamsTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    CFixedTween& fade = m_Fade[side * 6 + slot];
    // Starts from the current alpha, so a change in the middle of a fade does not jump. A panel at
    // 150 that is dimmed goes from 150 to 64.
    fade.Start(kFadeMs, fade.GetValue(), on ? 255 : kDimmed);
    return S_OK;
}

void CWork_BattleDrawCharParams::SetFocus(INT32 side, INT32 slot) {
    m_FocusSide = side;
    m_FocusSlot = slot;
    // A side or slot out of range means no focus, and all twelve panels fade back to full.
    if (side < 0 || side >= 2 || slot < 0 || slot >= 6) {
        for (INT32 s = 0; s < 2; ++s) {
            for (INT32 i = 0; i < 6; ++i) {
                SetFade(s, i, true);
            }
        }
        return;
    }
    const CBattleChar* actor = g_BattleCtrl.GetActor();
    // The acting character stays bright next to the focused one, but only if it is on the same
    // side; otherwise -1 matches no slot.
    const INT32 a = actor != nullptr && actor->GetSide() == side ? actor->GetPosition() : -1;
    for (INT32 i = 0; i < 6; ++i) {
        // With side 0, slot 2 and the actor at position 0 of that side, panels 0 and 2 go to 255
        // and 1, 3, 4 and 5 go to 64. The whole other side goes to 255.
        SetFade(side, i, i == a || i == slot);
        SetFade(1 - side, i, true);
    }
}

HRESULT StartCharParamsDisplay(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kParamsTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (*slotRef != nullptr) {
        return 0;
    }
    // This display has its own release proc, unlike the chain display, because its labels must be
    // released with it.
    const SBattleSubtaskDesc desc = {
        nullptr,       &s_ParamsAlloc, &typeid(CWork_BattleDrawCharParams),
        ParamsRelease, 5050,           ParamsMove,
        5060,          ParamsDraw};
    CTaskInfo* task = CreateBattleSubtask(kParamsTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    // The names are taken once here, so a character that is set up later needs another call of
    // SetupNameLabels.
    const HRESULT hr = BattleWorkOf<CWork_BattleDrawCharParams>(task)->SetupNameLabels();
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kParamsTitle, u"Error.");
        return hr;
    }
    ShowBattleSubtask(task);
    return S_OK;
}

HRESULT SetCharParamsFocus(CTaskInfo* task, INT32 side, INT32 slot) {
    // A task without this kind of work is ignored and still gives S_OK, so the focus can be set
    // whether or not the display exists.
    if (auto* w = BattleWorkOf<CWork_BattleDrawCharParams>(task); w != nullptr) {
        w->SetFocus(side, slot);
    }
    return S_OK;
}
