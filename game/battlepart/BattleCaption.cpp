/*
 * Plays the finishing-blow caption as a chain of steps. A step starts its tweens and parks the
 * task in Wait with the following step queued, and Wait advances the tweens until none runs.
 * CaptionDraw reads the same tweens every frame, and m_Out tells it whether to draw nine separate
 * letters or the whole caption as one sprite. The chain runs from the bands and letters coming in,
 * through a timed hold, to the zoom out and BattlePhase_End.
 */
#include "game/battlepart/BattleCaption.h"

#include "common/soundcontrol/SoundControl.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/battlepart/BattleUiLayout.h"

using namespace battleui;

namespace {

constexpr const WCHAR* kTitle = u"BattleDrawFinishBlow";
constexpr INT32 kSoundOut = 24;

// start and end are top-left corners. half is added when drawing, so letter 0 comes to rest at
// (165 + 26, 254 + 36) = (191, 290), on the same line y 290 as the whole caption.
struct SLetter {
    POINT start, end, half;
};
constexpr SLetter kLetterPath[CWork_BattleDrawFinishBlow::kLetters] = {
    {{-635, 35}, {165, 254}, {26, 36}}, {{-383, 35}, {217, 254}, {24, 36}},
    {{-135, 35}, {265, 254}, {30, 36}}, {{125, 35}, {325, 254}, {24, 36}},
    {{373, 35}, {373, 254}, {26, 36}},  {{625, 35}, {425, 254}, {24, 36}},
    {{873, 35}, {473, 254}, {29, 36}},  {{1132, 35}, {532, 254}, {26, 36}},
    {{1381, 35}, {581, 254}, {26, 36}}};

CTaskWorkAlloc<CWork_BattleDrawFinishBlow> s_Alloc;

CTaskResult Step2(CTaskInfo* task);
CTaskResult Step3(CTaskInfo* task);
CTaskResult Step4(CTaskInfo* task);
CTaskResult Step5(CTaskInfo* task);

CWork_BattleDrawFinishBlow* WorkOf(CTaskInfo* task) {
    return BattleWorkOf<CWork_BattleDrawFinishBlow>(task);
}

// Advances every animation; when nothing runs any more the queued step follows.
CTaskResult Wait(CTaskInfo* task) {
    CWork_BattleDrawFinishBlow* w = WorkOf(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    const auto dt = static_cast<INT32>(GetBattleElapsed());
    bool running = false;
    for (CTweenValue& band : w->m_BandAlpha) {
        // Advanced in a statement of its own, so that both bands move even when running is already
        // true.
        band.AdvanceMs(static_cast<DWORD>(dt));
        running = running || band.IsRunning();
    }
    w->m_Reveal.Advance(dt);
    running = running || w->m_Reveal.IsRunning();
    for (INT32 i = 0; i < CWork_BattleDrawFinishBlow::kLetters; ++i) {
        // While flying in, letter i stands still until m_Reveal has reached i. With a value of 3,
        // letters 0 to 3 move and 4 to 8 wait. In the way out no letter is held back.
        if (w->m_Out == 0 && i > w->m_Reveal.GetValue()) {
            continue;
        }
        w->m_X[i].AdvanceMs(static_cast<DWORD>(dt));
        w->m_Y[i].AdvanceMs(static_cast<DWORD>(dt));
        w->m_Scale[i].AdvanceMs(static_cast<DWORD>(dt));
        w->m_Alpha[i].Advance(dt);
    }
    // Tests all letters, including those still held back above, so the step cannot end before the
    // last one has flown in.
    for (INT32 i = 0; i < CWork_BattleDrawFinishBlow::kLetters; ++i) {
        running = running || w->m_X[i].IsRunning() || w->m_Y[i].IsRunning() ||
                  w->m_Scale[i].IsRunning() || w->m_Alpha[i].IsRunning();
    }
    if (!running) {
        // The empty proc makes way for the step that WaitThen queued.
        task->SetMoveProc(nullptr, nullptr);
    }
    return CTaskResult::Continue;
}

// The caller must start its tweens before the task next runs, or Wait finds nothing running and
// moves on at once.
void WaitThen(CTaskInfo* task, TaskProc next) {
    task->SetMoveProc(Wait, next);
}

CTaskResult Step1(CTaskInfo* task) {
    CWork_BattleDrawFinishBlow* w = WorkOf(task);
    for (CTweenValue& band : w->m_BandAlpha) {
        band.StartMs(150, 0, 255, 0);
    }
    // CaptionDraw already draws the letters during this step, so their alpha is held at 0 until
    // Step2 starts them.
    for (INT32 i = 0; i < CWork_BattleDrawFinishBlow::kLetters; ++i) {
        w->m_Alpha[i].Start(0, 0, 0);
    }
    WaitThen(task, Step2);
    return CTaskResult::Continue;
}

CTaskResult Step2(CTaskInfo* task) {
    CWork_BattleDrawFinishBlow* w = WorkOf(task);
    w->m_Out = 0;
    // Releases the nine letters one by one, index 0 to 8 over 180 ms. Each then flies for 200 ms,
    // so the whole step takes up to about 380 ms.
    w->m_Reveal.Start(180, 0, 8);
    for (INT32 i = 0; i < CWork_BattleDrawFinishBlow::kLetters; ++i) {
        const SLetter& l = kLetterPath[i];
        w->m_X[i].StartMs(200, static_cast<float>(l.start.x), static_cast<float>(l.end.x), 0);
        w->m_Y[i].StartMs(200, static_cast<float>(l.start.y), static_cast<float>(l.end.y), 0);
        // A letter shrinks from six times its size to its normal size while it moves and becomes
        // opaque.
        w->m_Scale[i].StartMs(200, 6.0f, 1.0f, 0);
        w->m_Alpha[i].Start(200, 0, 255);
    }
    WaitThen(task, Step3);
    return CTaskResult::Continue;
}

// Fades the bands out again; the letters stay at their end values and remain visible.
CTaskResult Step3(CTaskInfo* task) {
    CWork_BattleDrawFinishBlow* w = WorkOf(task);
    for (CTweenValue& band : w->m_BandAlpha) {
        band.StartMs(150, 255, 0, 0);
    }
    WaitThen(task, Step4);
    return CTaskResult::Continue;
}

CTaskResult Step4(CTaskInfo* task) {
    CWork_BattleDrawFinishBlow* w = WorkOf(task);
    const CBattleChar* actor = g_BattleCtrl.GetActor();
    // The hold lasts 1800 ms when the acting character has definition id 2, and 1000 ms for
    // another character or when there is no actor.
    const bool longer = actor != nullptr && actor->GetChar()->GetDefineId() == 2;
    w->m_WaitTimer.Start(longer ? 1800 : 1000, 0, 255);
    // The hold uses the shared timer proc instead of Wait, since m_WaitTimer is not among the
    // tweens that Wait tests.
    task->SetMoveProc(BattlePhase_WaitTimer, Step5);
    return CTaskResult::Continue;
}

CTaskResult Step5(CTaskInfo* task) {
    CWork_BattleDrawFinishBlow* w = WorkOf(task);
    PlayStaticSe(kSoundOut);
    // From here on CaptionDraw shows the whole caption as one sprite, driven by the scale and
    // alpha of letter 0.
    w->m_Out = 1;
    for (INT32 i = 0; i < CWork_BattleDrawFinishBlow::kLetters; ++i) {
        const SLetter& l = kLetterPath[i];
        const auto x = static_cast<float>(l.end.x);
        const auto y = static_cast<float>(l.end.y);
        // Tweens with a duration of 0 put every letter at rest, so that Wait depends only on the
        // zoom started below.
        w->m_X[i].StartMs(0, x, x, 0);
        w->m_Y[i].StartMs(0, y, y, 0);
        w->m_Scale[i].StartMs(0, 1, 1, 0);
        w->m_Alpha[i].Start(0, 0, 0);
    }
    // Must follow the loop, which also resets letter 0. The caption grows from 1 to 6 times its
    // size while its alpha falls from 255 to 0.
    w->m_Scale[0].StartMs(200, 1.0f, 6.0f, 0);
    w->m_Alpha[0].Start(200, 255, 0);
    WaitThen(task, BattlePhase_End);
    return CTaskResult::Continue;
}

CTaskResult CaptionDraw(CTaskInfo* task) {
    CWork_BattleDrawFinishBlow* w = WorkOf(task);
    CVTexture* ui = GetUiTexture(PictureInterface);
    // Without the interface texture the frame is skipped quietly and the steps go on in the move
    // proc.
    if (w == nullptr || ui == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        const SBattleSprite bands[2] = {
            MakeBattleSprite(-1, 179, kCaptionBands[0], 0xFFFFFFu,
                             static_cast<BYTE>(static_cast<INT32>(w->m_BandAlpha[0].GetValue()))),
            MakeBattleSprite(-1, 395, kCaptionBands[1], 0xFFFFFFu,
                             static_cast<BYTE>(static_cast<INT32>(w->m_BandAlpha[1].GetValue())))};
        hr = DrawSprites(w, ui, 2, bands, 0, 0);
    }
    if (SUCCEEDED(hr)) {
        SetTextureFilter(true);
        if (w->m_Out != 0) {
            const float s = w->m_Scale[0].GetValue();
            const SBattleSpriteEx whole = {ui,
                                           401,
                                           290,
                                           kCaptionWhole,
                                           0,
                                           s,
                                           s,
                                           0xFFFFFFu,
                                           static_cast<BYTE>(w->m_Alpha[0].GetValue())};
            hr = DrawSpritesTransformed(w, 1, &whole);
        } else {
            // Stops at the first letter that fails, and hr carries that error to the end of the
            // method.
            for (INT32 i = 0; i < CWork_BattleDrawFinishBlow::kLetters && SUCCEEDED(hr); ++i) {
                const SLetter& l = kLetterPath[i];
                const float s = w->m_Scale[i].GetValue();
                const auto alpha = static_cast<BYTE>(w->m_Alpha[i].GetValue());
                const SBattleSpriteEx letter = {ui,
                                                static_cast<INT32>(w->m_X[i].GetValue()) + l.half.x,
                                                static_cast<INT32>(w->m_Y[i].GetValue()) + l.half.y,
                                                RECT{kCaptionLetterEdges[i], kCaptionTop,
                                                     kCaptionLetterEdges[i + 1], kCaptionBottom},
                                                0,
                                                s,
                                                s,
                                                0xFFFFFFu,
                                                alpha};
                hr = DrawSpritesTransformed(w, 1, &letter);
            }
        }
        // Switched off again whether or not the sprites were drawn, so the filter does not carry
        // over to later drawing.
        SetTextureFilter(false);
    }
    const HRESULT end = SUCCEEDED(hr) ? EndDraw(w) : S_OK;
    hr = FAILED(hr) ? hr : end;
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kTitle, u"Error.") : CTaskResult::Continue;
}

} // namespace

// The index goes straight into the table, so it must be from 0 to kLetters - 1; the same holds for
// GetCaptionLetterEnd.
POINT GetCaptionLetterStart(INT32 i) {
    return kLetterPath[i].start;
}

POINT GetCaptionLetterEnd(INT32 i) {
    return kLetterPath[i].end;
}

HRESULT StartFinishBlowDisplay(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // A display that already exists counts as success and its animation is not restarted.
    if (*slotRef != nullptr) {
        return 0;
    }
    // Step1 is the first move proc; the later steps are reached only through the procs that the
    // steps themselves queue.
    const SBattleSubtaskDesc desc = {nullptr, &s_Alloc,   &typeid(CWork_BattleDrawFinishBlow),
                                     nullptr, 5047,       Step1,
                                     5057,    CaptionDraw};
    CTaskInfo* task = CreateBattleSubtask(kTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    ShowBattleSubtask(task);
    return S_OK;
}
