/*
 * Provides four small battle subtasks: a sliding text window, full-screen colour planes, an escape
 * button and a formation changer. A Start function creates the task through a descriptor and
 * leaves it in the caller's slot; later calls find the work again with a checked cast and change
 * its tweens, flags or move proc. From then on the move procs advance the tweens and read input,
 * the draw procs turn them into sprites, and the outcome is polled through functions such as
 * IsPlaneSteady, IsEscapePressed and GetFormationChange.
 */
#include "game/battlepart/BattleScreenTasks.h"

#include <string_view>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "lib/app/InputPlus.h"
#include "platform/base/Text.h"

namespace {

constexpr const WCHAR* kInfoTitle = u"BattleInfomation";
constexpr const WCHAR* kPlaneTitle = u"BattlePlaneFilter";
constexpr const WCHAR* kEscapeTitle = u"BattleEscapeButton";
constexpr const WCHAR* kFormationTitle = u"BattleFormationChangeChk";
constexpr DWORD kDecide = 0x80;
constexpr DWORD kLeftClick = 0x1;
constexpr DWORD kPrevPage = 0x400;
constexpr DWORD kNextPage = 0x800;
constexpr DWORD kSoundButton = 34;

CTaskWorkAlloc<CWork_BattleInfomation> s_InfoAlloc;
CTaskWorkAlloc<CWork_BattlePlaneFilter> s_PlaneAlloc;
CTaskWorkAlloc<CWork_BattleEscapeButton> s_EscapeAlloc;
CTaskWorkAlloc<CWork_BattleFormationChange> s_FormationAlloc;

template <class W> W* WorkOf(const CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<W*>(task->GetWork()) : nullptr;
}

bool Pressed(DWORD mask) {
    return g_Input.IsActionInSet1(mask, 0);
}

bool MouseIn(INT32 left, INT32 top, INT32 right, INT32 bottom) {
    const INT32 x = g_Input.GetMouseX();
    const INT32 y = g_Input.GetMouseY();
    return x >= left && x <= right && y >= top && y <= bottom;
}

CTaskResult DrawFailed(CTaskInfo* task, HRESULT hr, const WCHAR* title) {
    (void)task;
    return FailBattleStep(SRCLOC, hr, title, u"Error.");
}

// Information window ---------------------------------------------------------------------------

void AdvanceInfo(CWork_BattleInfomation* w) {
    const auto ms = static_cast<INT32>(GetBattleElapsed());
    w->m_PanelAlpha.Advance(ms);
    for (auto& slot : w->m_Slots) {
        slot.alpha.Advance(ms);
        slot.x.Advance(ms);
        slot.y.Advance(ms);
    }
    w->m_Hold.Advance(ms);
}

// Builds the label on first draw and keeps it. Whoever changes the slot's text has to release the
// label, as StartBattleInfomation and Switch do; otherwise IsCreated stays true and SetText is not
// called for the new words. An empty text draws nothing and creates no label.
HRESULT DrawInfoSlot(CWork_BattleInfomation::SSlot* slot) {
    if (slot->text[0] == 0) {
        return S_OK;
    }
    if (!slot->label.IsCreated()) {
        const UINT sizes[] = {256, 256};
        HRESULT hr = slot->label.Create(&g_Graphics, 1, sizes);
        if (FAILED(hr)) {
            return hr;
        }
        STextFormat* format = slot->label.GetFormat();
        format->size = 18;
        format->style.effectFlags |= CHAR_EFFECT_SHADOW;
        format->style.shadowX = 1;
        format->style.shadowY = 1;
        format->style.shadowColor = 0xFF000000u;
        format->style.shadowAlpha = 224;
        hr = slot->label.SetText(slot->text);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return slot->label.Draw(slot->x.GetValue(), slot->y.GetValue(), slot->text,
                            slot->alpha.GetValue(), 0xFFFFFFu);
}

CTaskResult InfoDraw(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleInfomation>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        const SBattleSprite panel = {498,
                                     6,
                                     304,
                                     148,
                                     {0, 196, 304, 344},
                                     0xFFFFFFu,
                                     static_cast<BYTE>(w->m_PanelAlpha.GetValue())};
        hr = DrawSprites(w, GetUiTexture(1), 1, &panel, 0, 0);
    }
    // The back slot with the outgoing text goes first, so that the incoming one lies over it while
    // the two cross.
    if (SUCCEEDED(hr)) {
        hr = DrawInfoSlot(w->m_pBack);
    }
    if (SUCCEEDED(hr)) {
        hr = DrawInfoSlot(w->m_pFront);
    }
    EndDraw(w);
    return FAILED(hr) ? DrawFailed(task, hr, kInfoTitle) : CTaskResult::Continue;
}

// First move of the window. It installs the draw proc, which the descriptor leaves out, and passes
// straight on to BattleInfo_Normal so that this move already advances the tweens.
CTaskResult InfoStart(CTaskInfo* task) {
    task->SetMoveProc(BattleInfo_Normal, nullptr);
    task->SetDrawProc(InfoDraw, nullptr);
    return BattleInfo_Normal(task);
}

CTaskResult InfoRelease(CTaskInfo* task) {
    if (auto* w = WorkOf<CWork_BattleInfomation>(task); w != nullptr) {
        for (auto& slot : w->m_Slots) {
            slot.label.Release();
        }
    }
    return BattleSubtaskReleaseProc(task);
}

// Planes -----------------------------------------------------------------------------------------

CTaskResult PlaneDraw(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattlePlaneFilter>(task);
    if (w == nullptr || w->m_State == PlaneOff) {
        return CTaskResult::Continue;
    }
    // A running fade takes its alpha from the tween and a held plane from m_EndAlpha. The value
    // goes into the top byte above the 24 colour bits: alpha 128 over black gives 0x80000000.
    const INT32 alpha = w->m_State == PlaneFading ? w->m_Alpha.GetValue() : w->m_EndAlpha;
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        w->m_Quad.SetColourARGB(static_cast<DWORD>(alpha & 0xFF) << 24 | (w->m_Colour & 0xFFFFFFu));
        const RECT screen = {0, 0, 800, 600};
        hr = w->m_Quad.DrawRect(screen, nullptr, screen, 1, 1, 0);
    }
    EndDraw(w);
    return FAILED(hr) ? DrawFailed(task, hr, kPlaneTitle) : CTaskResult::Continue;
}

// Escape button ----------------------------------------------------------------------------------

void AdvanceEscape(CWork_BattleEscapeButton* w) {
    const DWORD ms = GetBattleElapsed();
    // Glow and growth are started again once they stop, so the halo repeats: it fades from 0.4 to
    // 0 while growing by up to 30 pixels. They share a length of 500 ms, which keeps them in step.
    if (w->m_GlowAlpha.AdvanceMs(ms) == 0 && !w->m_GlowAlpha.IsRunning()) {
        w->m_GlowAlpha.StartMs(500, 0.4f, 0.0f, 0);
    }
    if (w->m_GlowGrowth.AdvanceMs(ms) == 0 && !w->m_GlowGrowth.IsRunning()) {
        w->m_GlowGrowth.StartMs(500, 0.0f, 30.0f, 0);
    }
    w->m_ButtonAlpha.AdvanceMs(ms);
}

CTaskResult EscapeDraw(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleEscapeButton>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    const float alpha = w->m_ButtonAlpha.GetValue();
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        const SBattleSprite button = {
            680, 478, 114, 114, {0, 856, 114, 970}, 0xFFFFFFu, static_cast<BYTE>(alpha)};
        hr = DrawSprites(w, GetUiTexture(1), 1, &button, 0, 0);
    }
    if (SUCCEEDED(hr) && w->m_Hover) {
        const auto grow = static_cast<INT32>(w->m_GlowGrowth.GetValue());
        // The glow is drawn around the button's centre, 680 + 57 and 478 + 57, so that it grows
        // evenly outwards. Its alpha is multiplied by the button's: at 255 it starts from about
        // 102, and with a half-faded button it is half as strong.
        const SBattleSprite glow = {737,
                                    535,
                                    114 + grow,
                                    114 + grow,
                                    {114, 856, 228, 970},
                                    0xFFFFFFu,
                                    static_cast<BYTE>(alpha * w->m_GlowAlpha.GetValue())};
        w->m_Quad.SetBlendAdd();
        hr = DrawSpritesCentred(w, GetUiTexture(1), 1, &glow, 0, 0);
        w->m_Quad.SetBlendNormal();
    }
    EndDraw(w);
    return FAILED(hr) ? DrawFailed(task, hr, kEscapeTitle) : CTaskResult::Continue;
}

// Formation-change check -------------------------------------------------------------------------

constexpr INT32 kFormationX = 0;
constexpr INT32 kFormationY = 406;

CTaskResult FormationDraw(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleFormationChange>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    static const POINT kNumbers[6] = {{384, 344}, {452, 344}, {520, 344},
                                      {588, 344}, {656, 344}, {384, 412}};
    CVTexture* ui = GetUiTexture(1);
    HRESULT hr = BeginDraw(w);
    const auto sprite = [](INT32 x, INT32 y, INT32 width, INT32 height, INT32 left, INT32 top,
                           BYTE alpha) {
        return SBattleSprite{
            x, y, width, height, {left, top, left + width, top + height}, 0xFFFFFFu, alpha};
    };
    if (SUCCEEDED(hr)) {
        const SBattleSprite panel = w->m_Hover ? sprite(146, 53, 244, 80, 256, 616, 255)
                                               : sprite(146, 53, 244, 68, 256, 480, 255);
        const SBattleSprite glow = sprite(146, 53, 244, 68, 256, 548, 255);
        hr = DrawSprites(w, ui, 1, &panel, kFormationX, kFormationY);
        if (SUCCEEDED(hr)) {
            hr = DrawSprites(w, ui, 1, &glow, kFormationX, kFormationY);
        }
        if (SUCCEEDED(hr)) {
            SBattleSprite pulse = glow;
            pulse.alpha = static_cast<BYTE>(w->m_PulseA.GetValue() * 255.0f);
            w->m_Quad.SetBlendAdd();
            hr = DrawSprites(w, ui, 1, &pulse, kFormationX, kFormationY);
            w->m_Quad.SetBlendNormal();
        }
    }
    if (SUCCEEDED(hr)) {
        if (CTextLabel* label = g_BattleCtrl.GetSelectedFormationLabel();
            label != nullptr && label->IsCreated()) {
            hr = label->Draw(kFormationX + 203, kFormationY + 75, nullptr, 255, 0xFFFFFFu);
        }
    }
    if (SUCCEEDED(hr)) {
        // An index outside 0 to 5 is shown as entry 0, which keeps kNumbers from being read out of
        // bounds.
        const INT32 index = w->m_ShownIndex >= 0 && w->m_ShownIndex < 6 ? w->m_ShownIndex : 0;
        const SBattleSprite parts[] = {
            sprite(102, 22, 128, 108, 256, 344, 255),
            sprite(117, 42, 68, 68, kNumbers[index].x, kNumbers[index].y, 255)};
        hr = DrawSprites(w, ui, 2, parts, kFormationX, kFormationY);
        if (SUCCEEDED(hr)) {
            const SBattleSprite flash =
                sprite(117, 42, 68, 68, 384, 412, static_cast<BYTE>(w->m_Flash.GetValue()));
            w->m_Quad.SetBlendAdd();
            hr = DrawSprites(w, ui, 1, &flash, kFormationX, kFormationY);
            w->m_Quad.SetBlendNormal();
        }
        if (SUCCEEDED(hr)) {
            const SBattleSprite arrow = sprite(
                259 + static_cast<INT32>(w->m_PulseB.GetValue() * 8.0f), 24, 36, 28, 500, 480, 255);
            hr = DrawSprites(w, ui, 1, &arrow, kFormationX, kFormationY);
        }
    }
    EndDraw(w);
    return FAILED(hr) ? DrawFailed(task, hr, kFormationTitle) : CTaskResult::Continue;
}

} // namespace

CWork_BattleInfomation::CWork_BattleInfomation() {
    m_PanelAlpha.Start(0, 255, 255);
}

// Swaps the two slots by pointer, so the text prepared in the back becomes the front without
// copying. The new front slides from x 800 to 511 while fading in, the old one sinks from y 42 to
// 62 while fading out, both in 200 ms. A new text therefore has to be in the back slot before the
// call.
void CWork_BattleInfomation::Switch() {
    SSlot* old = m_pFront;
    m_pFront = m_pBack;
    m_pBack = old;
    m_pFront->label.Release();
    m_pFront->alpha.Start(200, 0, 255);
    m_pFront->x.Start(200, 800, 511);
    m_pFront->y.Start(200, 42, 42);
    m_pBack->alpha.Start(200, 255, 0);
    m_pBack->x.Start(200, 511, 511);
    m_pBack->y.Start(200, 42, 62);
    // Gives a text 1500 ms of display: meanwhile StartBattleInfomation parks an unforced newcomer
    // in the back slot.
    m_Hold.Start(1500, 0, 255);
}

CTaskResult BattleInfo_Normal(CTaskInfo* task) {
    if (auto* w = WorkOf<CWork_BattleInfomation>(task); w != nullptr) {
        AdvanceInfo(w);
    }
    return CTaskResult::Continue;
}

// Installed while a text is parked in the back slot. When the hold has run out it makes the switch
// and returns to BattleInfo_Normal; if it stayed installed, it would swap again after each further
// hold and alternate the two texts.
CTaskResult BattleInfo_Waiting(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleInfomation>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    AdvanceInfo(w);
    if (!w->m_Hold.IsRunning()) {
        w->Switch();
        task->SetMoveProc(BattleInfo_Normal, nullptr);
    }
    return CTaskResult::Continue;
}

// Opens the window if the slot is empty and brings in a text. There is room for one parked text:
// if B and then C arrive during the hold of A, C overwrites B and follows A. With force, or after
// the hold, the change happens at once.
HRESULT StartBattleInfomation(CTaskInfo* parent, CTaskInfo** slotRef, const WCHAR* text,
                              DWORD mvPrio, DWORD drPrio, bool force) {
    if (parent == nullptr || slotRef == nullptr || text == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kInfoTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (*slotRef == nullptr) {
        const SBattleSubtaskDesc desc = {nullptr,     &s_InfoAlloc, &typeid(CWork_BattleInfomation),
                                         InfoRelease, mvPrio,       InfoStart,
                                         drPrio,      nullptr};
        CTaskInfo* task = CreateBattleSubtask(kInfoTitle, parent, slotRef, desc);
        if (task == nullptr) {
            return E_FAIL;
        }
        task->Show();
    }
    auto* w = WorkOf<CWork_BattleInfomation>(*slotRef);
    if (w == nullptr) {
        return E_FAIL;
    }
    // A text that is already in front is left alone, so repeated calls do not restart its slide or
    // its hold.
    if (std::u16string_view(w->m_pFront->text) == std::u16string_view(text)) {
        return S_OK;
    }
    mirabu::WStrCopy(w->m_pBack->text, CWork_BattleInfomation::kTextChars, text);
    w->m_pBack->label.Release();
    if (w->m_Hold.IsRunning() && !force) {
        (*slotRef)->SetMoveProc(BattleInfo_Waiting, nullptr);
    } else {
        w->Switch();
        // A forced switch has used up the parked text. Left in BattleInfo_Waiting, the task would
        // switch again after the hold and bring the old text back.
        if ((*slotRef)->GetMoveProc() == BattleInfo_Waiting) {
            (*slotRef)->SetMoveProc(BattleInfo_Normal, nullptr);
        }
    }
    return S_OK;
}

HRESULT ShowBattleText(CTaskInfo* battle, const WCHAR* text, bool force) {
    return StartBattleInfomation(battle, GetBattleSlotRef(BattleSlotInfomation), text, 5060, 5070,
                                 force);
}

// Runs a fade to its end and settles the state. An uncovered plane becomes PlaneOff and stops
// drawing; a covered one becomes PlaneHeld and goes on being drawn at m_EndAlpha. In both cases
// the move proc goes idle until the next FadePlane.
CTaskResult BattlePlane_Fading(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattlePlaneFilter>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    w->m_Elapsed += g_FrameElapsedMs;
    w->m_Alpha.Advance(static_cast<INT32>(g_FrameElapsedMs));
    if (!w->m_Alpha.IsRunning()) {
        if (w->m_Direction == PlaneUncover) {
            w->m_State = PlaneOff;
            task->SetDrawProc(IdleTaskProc, nullptr);
        } else {
            w->m_State = PlaneHeld;
        }
        task->SetMoveProc(IdleTaskProc, nullptr);
    }
    return CTaskResult::Continue;
}

// A plane that exists is kept as it is and counts as success. A new one idles without a draw proc
// until FadePlane installs both procs.
HRESULT StartPlaneFilter(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio) {
    if (parent == nullptr || slotRef == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"引数が不正 ");
    }
    if (*slotRef != nullptr) {
        return S_OK;
    }
    const SBattleSubtaskDesc desc = {nullptr, &s_PlaneAlloc, &typeid(CWork_BattlePlaneFilter),
                                     nullptr, mvPrio,        IdleTaskProc,
                                     drPrio,  nullptr};
    CTaskInfo* task = CreateBattleSubtask(kPlaneTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"タスクのメモリ確保に失敗");
    }
    task->Show();
    return S_OK;
}

// Covering runs up to alpha, uncovering down from it. The other end is the present tween value if
// the direction stays the same, else 0: a cover repeated at 100 goes on from 100 to 255 without a
// jump, and an uncover after a full cover runs from 255 to 0. The present value and the old
// direction have to be read before the fields are overwritten.
HRESULT FadePlane(CTaskInfo* task, DWORD ms, INT32 direction, DWORD colour, BYTE alpha) {
    auto* w = WorkOf<CWork_BattlePlaneFilter>(task);
    if (w == nullptr) {
        return E_INVALIDARG;
    }
    const INT32 current = direction == w->m_Direction ? w->m_Alpha.GetValue() : 0;
    const INT32 start = direction == PlaneCover ? current : alpha;
    const INT32 end = direction == PlaneCover ? alpha : current;
    w->m_EndAlpha = static_cast<BYTE>(end);
    w->m_Colour = colour;
    w->m_Direction = direction;
    w->m_StartAlpha = static_cast<BYTE>(start);
    w->m_Alpha.Start(static_cast<INT32>(ms), start, end);
    w->m_Elapsed = 0;
    w->m_State = PlaneFading;
    task->SetMoveProc(BattlePlane_Fading, nullptr);
    task->SetDrawProc(PlaneDraw, nullptr);
    return S_OK;
}

// Jumps to the end of a fade by starting one of 0 ms and finishing its tween. The state is still
// PlaneFading on return, so IsPlaneSteady stays false until the task has moved.
HRESULT SetPlane(CTaskInfo* task, INT32 direction, DWORD colour, BYTE alpha) {
    const HRESULT hr = FadePlane(task, 0, direction, colour, alpha);
    if (SUCCEEDED(hr)) {
        FinishPlane(task);
    }
    return hr;
}

INT32 GetPlaneDirection(const CTaskInfo* task) {
    const auto* w = WorkOf<CWork_BattlePlaneFilter>(task);
    return w != nullptr ? w->m_Direction : 0;
}

bool IsPlaneSteady(const CTaskInfo* task) {
    const auto* w = WorkOf<CWork_BattlePlaneFilter>(task);
    return w != nullptr && (w->m_State == PlaneOff || w->m_State == PlaneHeld);
}

// Only the tween is brought to its end here; BattlePlane_Fading makes the change to PlaneOff or
// PlaneHeld on its next move. The result is true even when there is no plane.
bool FinishPlane(CTaskInfo* task) {
    if (auto* w = WorkOf<CWork_BattlePlaneFilter>(task); w != nullptr) {
        w->m_Alpha.Finish();
    }
    return true;
}

HRESULT CoverPlane(DWORD slot, DWORD ms, BYTE alpha, DWORD colour) {
    CTaskInfo* task = GetBattleSlotTask(slot);
    return task != nullptr ? FadePlane(task, ms, PlaneCover, colour, alpha) : S_OK;
}

HRESULT UncoverPlane(DWORD slot, DWORD ms, BYTE alpha, DWORD colour) {
    CTaskInfo* task = GetBattleSlotTask(slot);
    return task != nullptr ? FadePlane(task, ms, PlaneUncover, colour, alpha) : S_OK;
}

// Starts at full strength and clears: an uncover from alpha 255 makes the colour appear at once
// and then fade away over ms.
HRESULT FlashPlane(DWORD slot, DWORD ms, DWORD colour) {
    return UncoverPlane(slot, ms, 255, colour);
}

// Looks from top to low for a plane that holds a finished cover and fades it out. The planes after
// it in the order are cleared at once, since a cover still lying beneath would show through as the
// upper one fades. Planes passed over on the way stay untouched, and if none qualifies nothing
// happens.
HRESULT UncoverUppermostPlane(DWORD ms, DWORD colour) {
    static const DWORD kOrder[] = {BattleSlotPlaneTop, BattleSlotPlaneMid, BattleSlotPlaneLow};
    for (DWORD i = 0; i < 3; ++i) {
        CTaskInfo* task = GetBattleSlotTask(kOrder[i]);
        if (task == nullptr || GetPlaneDirection(task) != PlaneCover || !IsPlaneSteady(task)) {
            continue;
        }
        for (DWORD j = i + 1; j < 3; ++j) {
            if (CTaskInfo* after = GetBattleSlotTask(kOrder[j]); after != nullptr) {
                SetPlane(after, PlaneUncover, kPlaneBlack, 255);
            }
        }
        return FadePlane(task, ms, PlaneUncover, colour, 255);
    }
    return S_OK;
}

CWork_BattleEscapeButton::CWork_BattleEscapeButton() {
    m_GlowAlpha.StartMs(500, 0.4f, 0.0f, 0);
    m_GlowGrowth.StartMs(500, 0.0f, 30.0f, 0);
    m_ButtonAlpha.StartMs(0, 255.0f, 255.0f, 0);
}

// m_Pressed lives for one move: it is cleared first and set again only on a press, so
// IsEscapePressed has to be asked between this move and the next. The decide action counts only
// while the pointer is over the button, just like a click.
CTaskResult BattleEscape_Active(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleEscapeButton>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    w->m_Hover = MouseIn(680, 478, 793, 621);
    w->m_Pressed = false;
    if (w->m_Hover && Pressed(kLeftClick | kDecide)) {
        PlayStaticSe(kSoundButton);
        w->m_Pressed = true;
    }
    AdvanceEscape(w);
    return CTaskResult::Continue;
}

// Takes no input but keeps the tweens going, because the fade-out started by HideEscapeButton
// still has to run. Clearing m_Pressed stops a press from the last active move from being reported
// on.
CTaskResult BattleEscape_Passive(CTaskInfo* task) {
    if (auto* w = WorkOf<CWork_BattleEscapeButton>(task); w != nullptr) {
        w->m_Pressed = false;
        AdvanceEscape(w);
    }
    return CTaskResult::Continue;
}

HRESULT StartEscapeButton(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kEscapeTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    const SBattleSubtaskDesc desc = {nullptr, &s_EscapeAlloc, &typeid(CWork_BattleEscapeButton),
                                     nullptr, 5052,           BattleEscape_Active,
                                     5062,    EscapeDraw};
    CTaskInfo* task = CreateBattleSubtask(kEscapeTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    task->Show();
    return S_OK;
}

HRESULT ShowEscapeButton(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleEscapeButton>(task);
    if (w == nullptr) {
        return E_INVALIDARG;
    }
    w->m_ButtonAlpha.StartMs(400, 0.0f, 255.0f, 0);
    task->SetMoveProc(BattleEscape_Active, nullptr);
    return S_OK;
}

HRESULT HideEscapeButton(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleEscapeButton>(task);
    if (w == nullptr) {
        return E_INVALIDARG;
    }
    w->m_ButtonAlpha.StartMs(400, 255.0f, 0.0f, 0);
    // BattleEscape_Passive does not look at the pointer, so a hover left set here would keep the
    // glow on.
    w->m_Hover = false;
    task->SetMoveProc(BattleEscape_Passive, nullptr);
    return S_OK;
}

bool IsEscapePressed(const CTaskInfo* task) {
    const auto* w = WorkOf<CWork_BattleEscapeButton>(task);
    return w != nullptr && w->m_Pressed;
}

CWork_BattleFormationChange::CWork_BattleFormationChange() {
    m_PulseA.StartMs(800, 0.0f, 1.0f, 0);
    m_PulseB.StartMs(600, 0.0f, 1.0f, 1);
    m_Flash.StartMs(0, 0.0f, 0.0f, 0);
}

// Collects one request per move, with later sources overruling earlier ones. The wheel comes
// first, then the page keys, where next beats previous if both are down; a click or decide on the
// area counts only without another request and means forward. m_Requested lasts for one move,
// while m_Direction keeps the last choice.
CTaskResult BattleFormation_Move(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleFormationChange>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    w->m_Hover = MouseIn(111, 436, 388, 529);
    bool request = false;
    bool direction = w->m_Direction;
    if (const INT32 wheel = GetMouseWheelNotches(); wheel != 0) {
        request = true;
        direction = wheel > 0;
    }
    const UINT64 keys = g_Input.GetRepeatActions() | g_Input.GetPressedActions();
    if ((keys & kPrevPage) != 0) {
        request = true;
        direction = false;
    }
    if ((keys & kNextPage) != 0) {
        request = true;
        direction = true;
    }
    if (!request && w->m_Hover && Pressed(kLeftClick | kDecide)) {
        request = true;
        direction = true;
    }
    w->m_Requested = request;
    if (request) {
        w->m_Direction = direction;
        PlayStaticSe(kSoundButton);
    }
    const DWORD ms = GetBattleElapsed();
    if (w->m_PulseA.AdvanceMs(ms) != 0 || w->m_PulseA.HasReturned()) {
        w->m_PulseA.StartMs(800, 0.0f, 1.0f, 0);
    }
    if (w->m_PulseB.AdvanceMs(ms) != 0 || w->m_PulseB.HasReturned()) {
        w->m_PulseB.StartMs(600, 0.0f, 1.0f, 1);
    }
    w->m_Flash.AdvanceMs(ms);
    return CTaskResult::Continue;
}

HRESULT StartFormationChange(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kFormationTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    const SBattleSubtaskDesc desc = {nullptr,
                                     &s_FormationAlloc,
                                     &typeid(CWork_BattleFormationChange),
                                     nullptr,
                                     5051,
                                     BattleFormation_Move,
                                     5061,
                                     FormationDraw};
    CTaskInfo* task = CreateBattleSubtask(kFormationTitle, parent, slotRef, desc);
    auto* w = WorkOf<CWork_BattleFormationChange>(task);
    if (w == nullptr) {
        return E_FAIL;
    }
    w->m_ShownIndex = g_BattleCtrl.GetSelectedFormation();
    return S_OK;
}

// A negative index stands for the formation selected in the controller. If that is negative too,
// the shown number and the flash stay as they are. Otherwise the number changes at once beneath a
// highlight that fades from 255 to 0 in 200 ms.
HRESULT SetFormationIndex(CTaskInfo* task, INT32 index) {
    auto* w = WorkOf<CWork_BattleFormationChange>(task);
    if (w == nullptr) {
        return E_INVALIDARG;
    }
    if (index < 0) {
        index = g_BattleCtrl.GetSelectedFormation();
    }
    if (index >= 0) {
        w->m_Flash.StartMs(200, 255.0f, 0.0f, 0);
        w->m_ShownIndex = index;
    }
    return S_OK;
}

// direction receives the last chosen direction even when the result is false, but is left
// unwritten if the task is missing or of another kind, so callers should set it beforehand.
bool GetFormationChange(const CTaskInfo* task, bool* direction) {
    const auto* w = WorkOf<CWork_BattleFormationChange>(task);
    if (w == nullptr) {
        return false;
    }
    if (direction != nullptr) {
        *direction = w->m_Direction;
    }
    return w->m_Requested;
}

// Without a valid task the answer is true, the same direction a click gives.
bool GetFormationDirection(const CTaskInfo* task) {
    const auto* w = WorkOf<CWork_BattleFormationChange>(task);
    return w == nullptr || w->m_Direction;
}
