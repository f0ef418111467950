/*
 * Animates one number as a row of separate digit sprites inside a battle subtask. Setup splits the
 * value into digits and gives each a first step; a step is a function pointer that the digit
 * itself replaces when its tween ends, finishing at DamageDigitIdle. DamageMove runs the steps of
 * the digits revealed so far, then holds the number, starts the fade and closes the task, while
 * DamageDraw only reads the state left by the steps. ShowDamageNumber picks a pool slot and starts
 * the task with Setup done before the next move.
 */
#include "game/battlepart/BattleDamageNumbers.h"

#include <algorithm>

#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/battlepart/BattleUiLayout.h"

using namespace battleui;

namespace {

constexpr const WCHAR* kTitle = u"DrawDamage";
// Time between one digit starting and the next. A bounced digit then takes about 416 ms for its
// three bounces, a zoomed one 400 ms, before the hold and the fade.
constexpr INT32 kRevealMs = 60;
constexpr INT32 kHoldMs = 800;
constexpr INT32 kFadeMs = 200;
constexpr INT32 kZoomMs = 400;

CTaskWorkAlloc<CWork_DrawDamage> s_Alloc;

// Strength lost before bounce n: the sum of the first n terms of 128, t - t * 128 / 255, ...
INT32 BounceLoss(INT32 n) {
    INT32 sum = 0;
    INT32 term = 128;
    for (INT32 i = 0; i < n; ++i) {
        sum += term;
        term -= term * 128 / 255;
    }
    return sum < 255 ? sum : 255;
}

// Scales both time and height by the remaining strength. Bounces 0, 1 and 2 have strengths 255,
// 127 and 63, which give 120, 59 and 29 ms upwards and heights of 50, 24 and 12. The caller must
// set proc to DigitRise itself.
void StartBounce(SDamageDigit* d) {
    const INT32 s = 255 - BounceLoss(d->bounces);
    const INT32 ms = s * 120 / 255;
    const INT32 height = s * 50 / 255;
    d->phase.Start(ms, 0, 255);
    d->offset.StartMs(static_cast<DWORD>(ms), 0, static_cast<float>(height), -1);
}

void DigitFall(CWork_DrawDamage* w, SDamageDigit* d, INT32 dt);

void DigitRise(CWork_DrawDamage* /*w*/, SDamageDigit* d, INT32 dt) {
    d->phase.Advance(dt);
    d->offset.AdvanceMs(static_cast<DWORD>(dt));
    // The tween holds a positive height, while a smaller y is higher on the screen, hence the
    // minus sign.
    d->offsetY = -static_cast<INT32>(d->offset.GetValue());
    if (!d->phase.IsRunning()) {
        const float height = d->offset.GetEndValue();
        // The bounce counter has not changed since the rise began, so the fall gets the same
        // duration as the rise.
        const INT32 s = 255 - BounceLoss(d->bounces);
        const INT32 duration = s * 120 / 255;
        d->phase.Start(duration, 0, 255);
        d->offset.StartMs(static_cast<DWORD>(duration), height, 0, 1);
        d->proc = DigitFall;
    }
}

void DigitFall(CWork_DrawDamage* /*w*/, SDamageDigit* d, INT32 dt) {
    d->phase.Advance(dt);
    d->offset.AdvanceMs(static_cast<DWORD>(dt));
    d->offsetY = -static_cast<INT32>(d->offset.GetValue());
    if (!d->phase.IsRunning()) {
        // Counting happens on landing, so the next StartBounce already uses the weaker strength.
        // The third landing ends the motion.
        ++d->bounces;
        if (d->bounces < 3) {
            StartBounce(d);
            d->proc = DigitRise;
        } else {
            d->offsetY = 0;
            d->proc = DamageDigitIdle;
        }
    }
}

// First step of a damage digit. Setting drawn makes it visible, and the direct call to DigitRise
// spends this frame's time at once, so the digit does not stand still for a frame.
void DigitBounce(CWork_DrawDamage* w, SDamageDigit* d, INT32 dt) {
    d->bounces = 0;
    d->offsetX = 0;
    d->offsetY = 0;
    d->drawn = true;
    StartBounce(d);
    d->proc = DigitRise;
    DigitRise(w, d, dt);
}

void DigitZooming(CWork_DrawDamage* /*w*/, SDamageDigit* d, INT32 dt) {
    d->phase.Advance(dt);
    d->alpha.Advance(dt);
    d->scale.AdvanceMs(static_cast<DWORD>(dt));
    d->sprite.scaleX = d->scale.GetValue();
    d->sprite.scaleY = d->scale.GetValue();
    d->sprite.alpha = static_cast<BYTE>(d->alpha.GetValue());
    // The phase tween has the same length as the scale and alpha tweens and serves only as the
    // clock that ends the step.
    if (!d->phase.IsRunning()) {
        d->proc = DamageDigitIdle;
    }
}

// First step of a healing digit: it shrinks from double to normal size while its alpha goes from 0
// to 255. The sprite is set to the starting values before drawn can show it at full size.
void DigitZoom(CWork_DrawDamage* w, SDamageDigit* d, INT32 dt) {
    d->scale.StartMs(kZoomMs, 2.0f, 1.0f, 0);
    d->alpha.Start(kZoomMs, 0, 255);
    d->phase.Start(kZoomMs, 0, 255);
    d->offsetX = 0;
    d->offsetY = 0;
    d->drawn = true;
    d->sprite.scaleX = 2.0f;
    d->sprite.scaleY = 2.0f;
    d->sprite.alpha = 0;
    d->proc = DigitZooming;
    DigitZooming(w, d, dt);
}

void DigitFading(CWork_DrawDamage* /*w*/, SDamageDigit* d, INT32 dt) {
    d->phase.Advance(dt);
    d->alpha.Advance(dt);
    d->sprite.alpha = static_cast<BYTE>(d->alpha.GetValue());
    if (!d->phase.IsRunning()) {
        d->proc = DamageDigitIdle;
    }
}

// Leaves drawn set, so a faded digit is still submitted with its final alpha until the task
// closes.
void DigitFade(CWork_DrawDamage* w, SDamageDigit* d, INT32 dt) {
    d->alpha.Start(kFadeMs, 255, 0);
    d->phase.Start(kFadeMs, 0, 255);
    d->offsetX = 0;
    d->offsetY = 0;
    d->proc = DigitFading;
    DigitFading(w, d, dt);
}

struct SDamageStyle {
    INT32 row;
    DamageDigitProc appear;
};

// Gives null for any style other than damage or healing, which Setup turns into E_INVALIDARG.
const SDamageStyle* StyleOf(INT32 style) {
    static const SDamageStyle kDamage = {kDamageDigitRowDamage, DigitBounce};
    static const SDamageStyle kHealing = {kDamageDigitRowHealing, DigitZoom};
    return style == DamageStyleDamage ? &kDamage
                                      : (style == DamageStyleHealing ? &kHealing : nullptr);
}

CTaskResult DamageMove(CTaskInfo* task) {
    auto* w = BattleWorkOf<CWork_DrawDamage>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    const auto dt = static_cast<INT32>(GetBattleElapsed());
    // The digit steps do not run during the hold. When it ends, the digits are switched to the
    // fade, which begins on the next move, and the exit request makes the next idle state close
    // the task instead of holding again.
    if (w->m_Holding) {
        w->m_Hold.AdvanceMs(static_cast<DWORD>(dt));
        if (w->m_Hold.IsRunning()) {
            return CTaskResult::Continue;
        }
        w->m_Holding = false;
        for (INT32 k = 0; k < w->m_DigitCount; ++k) {
            w->m_Digit[k].proc = DigitFade;
        }
        w->m_ExitRequested = 1;
        return CTaskResult::Continue;
    }
    w->m_Reveal.Advance(dt);
    // The reveal value is the number of digits allowed to move, starting with the ones digit at
    // index 0.
    const INT32 shown = std::min(w->m_Reveal.GetValue(), CWork_DrawDamage::kDigits);
    for (INT32 k = 0; k < shown; ++k) {
        SDamageDigit& d = w->m_Digit[k];
        if (d.proc != nullptr) {
            d.proc(w, &d, dt);
        }
    }
    // Digits not yet revealed still carry their first step and so are not idle, which keeps the
    // hold from starting early. If an exit was requested before this point, the task closes
    // without hold or fade.
    if (w->AreDigitsIdle() && !w->m_Reveal.IsRunning()) {
        if (w->m_ExitRequested != 0) {
            CloseBattleInfomation(task);
        } else {
            w->m_Hold.StartMs(kHoldMs, 0, 255, 0);
            w->m_Holding = true;
        }
    }
    return CTaskResult::Continue;
}

CTaskResult DamageDraw(CTaskInfo* task) {
    auto* w = BattleWorkOf<CWork_DrawDamage>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    CVTexture* base = GetUiTexture(PictureBase);
    HRESULT hr = BeginDraw(w);
    // Without the base texture no digit is drawn, but the begin and end calls still pair up.
    for (INT32 k = 0; k < CWork_DrawDamage::kDigits && SUCCEEDED(hr) && base != nullptr; ++k) {
        const SDamageDigit& d = w->m_Digit[k];
        if (!d.drawn) {
            continue;
        }
        // Works on a copy, because adding the offsets to the stored sprite would move it further
        // every frame. Setup leaves the texture null, so it is filled in here.
        SBattleSpriteEx s = d.sprite;
        s.texture = base;
        s.x += d.offsetX;
        s.y += d.offsetY;
        hr = DrawSpritesTransformed(w, 1, &s);
    }
    const HRESULT end = SUCCEEDED(hr) ? EndDraw(w) : S_OK;
    hr = FAILED(hr) ? hr : end;
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kTitle, u"Error.") : CTaskResult::Continue;
}

} // namespace

// Does nothing, but its address is also the mark that AreDigitsIdle compares with, so a finished
// digit must be given this function and not null.
void DamageDigitIdle(CWork_DrawDamage* /*work*/, SDamageDigit* /*digit*/, INT32 /*dt*/) {}

bool CWork_DrawDamage::AreDigitsIdle() const {
    for (INT32 k = 0; k < m_DigitCount; ++k) {
        if (m_Digit[k].proc != DamageDigitIdle) {
            return false;
        }
    }
    return true;
}

// Fills in the digits and starts the reveal. The sign is dropped, so -25 shows as 25 and the style
// alone tells damage from healing.
HRESULT CWork_DrawDamage::Setup(INT32 style, INT32 value, INT32 x, INT32 y, DWORD colour) {
    const SDamageStyle* row = StyleOf(style);
    if (row == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    m_Style = style;
    m_X = x;
    m_Y = y;
    m_Value = value;
    INT32 v = value < 0 ? -value : value;
    m_DigitCount = 1;
    for (INT32 k = 0; k < kDigits; ++k) {
        m_Decimal[k] = static_cast<BYTE>(v % 10);
        v /= 10;
        // The count follows the highest nonzero digit, so inner zeros stay and leading ones go:
        // 1203 is stored as 3, 0, 2, 1 with a count of 4. For 0 the count stays 1 and a single 0
        // is shown.
        if (m_Decimal[k] != 0) {
            m_DigitCount = k + 1;
        }
    }
    // Placement runs from the right, ones digit first. With three digits the positions are x plus
    // about 1.5, 0.5 and -0.5 advances.
    INT32 px = x + m_DigitCount * kDamageDigitAdvance / 2;
    for (INT32 k = 0; k < m_DigitCount; ++k) {
        SDamageDigit& d = m_Digit[k];
        // The digit chooses the column of the source picture and the style chooses the row.
        const INT32 left = kDamageDigitStep * m_Decimal[k];
        d.texture = PictureBase;
        d.digitSet = static_cast<DWORD>(style);
        d.value = m_Decimal[k];
        d.sprite =
            SBattleSpriteEx{nullptr,
                            px,
                            y - kDamageDigitH / 2,
                            RECT{left, row->row, left + kDamageDigitW, row->row + kDamageDigitH},
                            0,
                            1.0f,
                            1.0f,
                            colour,
                            255};
        // A digit that already has a step keeps it, so a repeated Setup does not restart its
        // motion.
        if (d.proc == nullptr) {
            d.proc = row->appear;
        }
        px -= kDamageDigitAdvance;
    }
    // Four digits give 180 ms from 1 to 4, one more digit every 60 ms; a single digit has a
    // duration of 0.
    m_Reveal.Start((m_DigitCount - 1) * kRevealMs, 1, m_DigitCount);
    return S_OK;
}

HRESULT StartBattleDamageNumber(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio,
                                INT32 style, INT32 x, INT32 y, INT32 value, DWORD colour) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    const SBattleSubtaskDesc desc = {nullptr, &s_Alloc,  &typeid(CWork_DrawDamage),
                                     nullptr, mvPrio,    DamageMove,
                                     drPrio,  DamageDraw};
    CTaskInfo* task = CreateBattleSubtask(kTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    ShowBattleSubtask(task);
    auto* w = BattleWorkOf<CWork_DrawDamage>(task);
    if (w == nullptr || FAILED(w->Setup(style, value, x, y, colour))) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Error.");
        return E_INVALIDARG;
    }
    task->SetMoveProc(DamageMove, nullptr);
    task->SetDrawProc(DamageDraw, nullptr);
    return S_OK;
}

// A negative entry asks for the first empty pool slot. With all twelve taken the result is
// S_FALSE, which still passes SUCCEEDED, so a caller that needs the number shown must compare with
// S_OK.
HRESULT ShowDamageNumber(CTaskInfo* parent, INT32 entry, INT32 style, INT32 amount, INT32 x,
                         INT32 y) {
    if (entry < 0) {
        for (DWORD k = 0; k < BattleSlotDamageCount && entry < 0; ++k) {
            if (GetBattleSlotTask(BattleSlotDamageFirst + k) == nullptr) {
                entry = static_cast<INT32>(k);
            }
        }
        if (entry < 0) {
            return S_FALSE;
        }
    }
    if (entry >= static_cast<INT32>(BattleSlotDamageCount)) {
        return E_INVALIDARG;
    }
    const auto k = static_cast<DWORD>(entry);
    return StartBattleDamageNumber(parent, GetBattleSlotRef(BattleSlotDamageFirst + k), 5033 + k,
                                   5043 + k, style, x, y, amount, 0xFFFFFFFFu);
}
