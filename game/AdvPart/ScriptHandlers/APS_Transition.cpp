/*
 * Runs the screen transitions and the fade-outs of the scenario. A transition is started as a task
 * in the adventure's transitionTask slot and runs beside the script, which can wait for that slot
 * to fall idle. The fade-outs share one routine that keeps the colour in a work object on the
 * thread, starts a task in fadeTask and leaves the rest to FadeOutEndWait, which clears the scene
 * and puts up a background of that colour. While the scenario skips or screen effects are off no
 * effect is started, but the commands still run to their end, so the scene comes out the same.
 */
#include "game/AdvPart/ScriptHandlers/APS_Transition.h"

#include <new>

#include "common/ErrorReport.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/effectcontrol/transition/Trans_CrossFade.h"
#include "common/effectcontrol/transition/Trans_Dissolve.h"
#include "common/effectcontrol/transition/Trans_Mosaic.h"
#include "common/effectcontrol/transition/Trans_RollFlip.h"
#include "common/effectcontrol/transition/Trans_Scroll.h"
#include "common/effectcontrol/transition/Trans_Slide.h"
#include "common/effectcontrol/transition/Trans_Wipe.h"
#include "common/effectcontrol/transition/Trans_Zoom.h"
#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/tasksystem/TaskUtility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/ScriptHandlers/APS_ScreenEffect.h"
#include "lib/app/Logger.h"

using namespace AdvObject;
using AdvPart::CTWork_Adventure;

namespace {

// A longer transition time is cut to this; the fade-outs take their time as the script gives it.
constexpr DWORD kMaxTransitionTime = 30000;
constexpr DWORD kTransitionBackground = 1;
constexpr BYTE kBackgroundLayerType = 1;
constexpr DWORD kFadeMovePriority = 0;

// The text goes in as an argument of "%s" and not as the format, so a percent sign in it would be
// printed as it stands.
void Report(const WCHAR* text) {
    DebugMsgBox(SRCLOC, nullptr, ERROR_ICON_ERROR, u"", u"%s", text);
}

// Colour and blend mode of a fade-out (0 normal, 1 additive, 2 subtractive).
struct SFadeChoice {
    DWORD colour;
    DWORD blend;
};

// Common body of the three fade-outs. Parameter 0 is the time, and parameter 1 goes to choose,
// which reads it as a flag or as a colour and answers with colour and blend mode.
HRESULT RunFadeOut(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                   SFadeChoice (*choose)(DWORD flag), bool stopsPads) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    auto* work = new (std::nothrow) CZuiWork_Fade;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // The thread gets the work before the parameters are read, and FadeOutEndWait takes the colour
    // back from it. No exit below deletes the work here.
    thread->SetWork(work);
    CParamCtrl3 p(thread->GetParamAccess());
    hr = ScriptSetupParams(&p, thread, 2);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    const SFadeChoice choice = choose(static_cast<DWORD>(p.GetInt(1)));
    // Stored even when nothing fades, because the background left at the end needs the colour in
    // either case.
    work->colour = choice.colour;
    const DWORD time = static_cast<DWORD>(p.GetInt(0));
    // If this is false no fade task is started, and FadeOutEndWait then finds nothing running and
    // clears the scene on its first call.
    const bool fades = !IsScenarioSkipping() && time != 0 && AreScreenEffectsOn();
    if (fades) {
        hr = StartFade(&adventure->fadeTask, adventure->adventureTask, time, choice.colour, 0,
                       choice.blend, kFadeMovePriority, kAdvEffectDrawPriority);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // The window leaves with the fade, or at once when nothing fades.
    hr = adventure->HideMessageWindow(fades);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The plain and the white fade-out set both pads' vibration to zero; the fade to a given
    // colour leaves it as it is.
    if (stopsPads) {
        adventure->SetPadVibration(0, 0, 0, 0);
        adventure->SetPadVibration(1, 0, 0, 0);
    }
    // The scene is not cleared here but in the handler, so that the fade can cover it first.
    thread->SetHandler(FadeOutEndWait, nullptr);
    *keepRunning = false;
    return S_OK;
}

SFadeChoice ChooseFadeOut(DWORD flag) {
    // The flag darkens by subtracting white; the background left is white all the same.
    return flag == 0 ? SFadeChoice{0x000000, 0} : SFadeChoice{0xFFFFFF, 2};
}

// Both blends end in white: the normal one covers the picture with it, the additive one raises the
// channels until they are full.
SFadeChoice ChooseFadeOutWhite(DWORD flag) {
    return SFadeChoice{0xFFFFFF, flag == 0 ? 0u : 1u};
}

// The script gives 0x00RRGGBB; the fade and the colour plane both take red in the lowest byte.
SFadeChoice ChooseFadeOutColor(DWORD colour) {
    // For example 0x00FF8000 has red 0xFF, green 0x80 and blue 0x00, and becomes 0x000080FF. The
    // BYTE casts drop whatever the script put in the top byte.
    return SFadeChoice{RGB(BYTE(colour >> 16), BYTE(colour >> 8), BYTE(colour)), 0};
}

// Logs the failure and hands it back as the command's result, so a script that reaches one of
// these ids does not simply pass on to the next command.
HRESULT NotImplemented() {
    return LogPrintfHr(E_NOTIMPL, SRCLOC, LogLevelError, u"error");
}

} // namespace

float DegreesToRadians(float degrees) {
    // The factor is worked out in double and rounded to float once; 45 degrees give about 0.785.
    constexpr float kRadiansPerDegree = static_cast<float>(3.14159265358979323846 / 180.0);
    return degrees * kRadiansPerDegree;
}

// Maps the effect number onto a transition kind and a variant counted from 0 within that kind. The
// tests go upwards and each relies on the ones before it having returned, so their order matters.
// Only the wipes use wipeWidth. A new effect needs its range here and a larger
// kTransitionEffectCount.
HRESULT StartAdvTransition(CTaskInfo** slot, CTaskInfo* parent, DWORD effect, DWORD time,
                           DWORD drawPriority, DWORD wipeWidth) {
    if (effect == 0) {
        return StartTransCrossFade(slot, parent, time, drawPriority);
    }
    if (effect == 1) {
        return StartTransDissolve(slot, parent, time, drawPriority);
    }
    if (effect <= 5) {
        return StartTransRollFlip(slot, parent, time, effect - 2, drawPriority);
    }
    // Effects 6 to 8 give 0x1000 to 0x1002. Effect 9 carries the row on with 0x1003 but has its
    // own value in place of 50.
    if (effect <= 8) {
        return StartTransZoom(slot, parent, time, (effect - 6) | 0x1000, 50.0f, drawPriority);
    }
    if (effect == 9) {
        return StartTransZoom(slot, parent, time, 0x1003, 2.2f, drawPriority);
    }
    if (effect <= 17) {
        // Eight directions in steps of 45 degrees: effect 10 gives -90, 12 gives 0 and 17 gives
        // 225. The subtraction has to be signed, since 10 - 12 as a DWORD would wrap to a huge
        // number.
        const float degrees = static_cast<float>((static_cast<INT32>(effect) - 12) * 45);
        return StartTransWipe(slot, parent, time, DegreesToRadians(degrees), wipeWidth,
                              drawPriority);
    }
    if (effect <= 25) {
        return StartTransSlideIn(slot, parent, time, effect - 18, drawPriority);
    }
    if (effect <= 33) {
        return StartTransSlideOut(slot, parent, time, effect - 26, drawPriority);
    }
    if (effect <= 37) {
        // The whole screen.
        return StartTransScroll(slot, parent, time, effect - 34, 0xFFFFFFFF, drawPriority);
    }
    if (effect == 38) {
        return StartTransMosaic(slot, parent, time, drawPriority);
    }
    // Reached from 39 upwards. APS_StartTransition replaces such numbers with 0 beforehand, so
    // this answers other callers.
    return E_INVALIDARG;
}

// Parameters: 0 the layer type, 1 the position within that layer's draw order, 2 the effect, 3 the
// wipe width, 4 the time. A bad layer type or effect is reported and replaced with 0, so the
// transition still takes place.
MIRABU_SCRIPT_HANDLER(APS_StartTransition) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 5, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // Read as unsigned, a negative number becomes a very large one, so the single upper test below
    // catches it too.
    DWORD layerType = static_cast<DWORD>(p.GetInt(0));
    if (layerType >= AdvObject::kAdvObjectTypeCount) {
        Report(u"レイヤー番号が不正です。");
        layerType = 0;
    }
    DWORD effect = static_cast<DWORD>(p.GetInt(2));
    if (effect >= kTransitionEffectCount) {
        Report(u"効果番号が不正です。");
        effect = 0;
    }
    // A negative time also turns into a large unsigned number and ends up as the maximum of 30000.
    DWORD time = static_cast<DWORD>(p.GetInt(4));
    if (time > kMaxTransitionTime) {
        time = kMaxTransitionTime;
    }
    // The slot is emptied even when no new effect follows. A transition from an earlier command
    // therefore cannot run on, and a later wait finds the slot idle.
    StopTaskAndClearSlot(adventure->transitionTask);
    const DWORD drawPriority = GetAdvLayerDrawPriority(layerType, static_cast<DWORD>(p.GetInt(1)));
    if (!IsScenarioSkipping() && AreScreenEffectsOn()) {
        hr = StartAdvTransition(&adventure->transitionTask, adventure->adventureTask, effect, time,
                                drawPriority, static_cast<DWORD>(p.GetInt(3)));
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // The command ends while the effect is still running; a script that needs it finished follows
    // with the wait command.
    return EndAdvEffectCommand(thread, keepRunning, false);
}

MIRABU_SCRIPT_HANDLER(APS_WaitTransition) {
    (void)machine;
    (void)machineTask;
    CheckScenarioSkip();
    // The slot is not looked at here: TransitionEndWait ends the command at once if no transition
    // is running.
    thread->SetHandler(TransitionEndWait, nullptr);
    *keepRunning = true;
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(TransitionEndWait) {
    (void)machine;
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    if (IsTaskActive(adventure->transitionTask)) {
        if (!IsScenarioSkipping()) {
            *keepRunning = false;
            return S_OK;
        }
        // A skip that begins during the wait cuts the transition off instead of letting it play
        // out.
        StopTaskAndClearSlot(adventure->transitionTask);
    }
    return EndAdvEffectCommand(thread, keepRunning, false);
}

MIRABU_SCRIPT_HANDLER(APS_FadeOut) {
    (void)machine;
    return RunFadeOut(machineTask, thread, keepRunning, ChooseFadeOut, true);
}

MIRABU_SCRIPT_HANDLER(APS_FadeOutWhite) {
    (void)machine;
    return RunFadeOut(machineTask, thread, keepRunning, ChooseFadeOutWhite, true);
}

MIRABU_SCRIPT_HANDLER(APS_FadeOutColor) {
    (void)machine;
    return RunFadeOut(machineTask, thread, keepRunning, ChooseFadeOutColor, false);
}

// Waits for the fade, then empties the scene. Everything after the wait happens in a single call,
// so the cleared scene and the new background appear together.
MIRABU_SCRIPT_HANDLER(FadeOutEndWait) {
    (void)machine;
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    if (thread->GetWork() == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    // The work is present at this point, so null here means that it is of another type, which gets
    // an error code of its own.
    const auto* work = thread->GetWorkAs<CZuiWork_Fade>();
    if (work == nullptr) {
        return LogPrintfHr(MakeHr(0x80040204u), SRCLOC, LogLevelError, u"error");
    }
    if (!IsScenarioSkipping() && IsFadeRunning(adventure->fadeTask)) {
        *keepRunning = false;
        return S_OK;
    }
    // Reached when the fade has ended, was never started, or is cut short by a skip; the slot is
    // cleared in each case.
    StopTaskAndClearSlot(adventure->fadeTask);
    g_AdvObjectManager.DeleteAllObjects();
    g_AdvObjectManager.DeleteAllPresets();
    // The stopping also shows the stored window text again (an empty page).
    adventure->StopEffects();
    g_SoundManager.DeleteAllObjects();
    g_SoundManager.DeleteAllPresets();
    // This must come after the deletions above, which would otherwise remove the new background as
    // well.
    hr = CreateBackgroundObject(&g_AdvObjectManager, kTransitionBackground, kBackgroundLayerType,
                                GetAdvLayerDrawPriority(kBackgroundLayerType, 0),
                                kBackgroundModeColor, work->colour);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return EndAdvEffectCommand(thread, keepRunning, true);
}

MIRABU_SCRIPT_HANDLER(APS_NotImplemented127) {
    (void)machineTask;
    (void)machine;
    (void)thread;
    (void)keepRunning;
    return NotImplemented();
}

MIRABU_SCRIPT_HANDLER(APS_NotImplemented129) {
    (void)machineTask;
    (void)machine;
    (void)thread;
    (void)keepRunning;
    return NotImplemented();
}

MIRABU_SCRIPT_HANDLER(APS_NotImplemented131) {
    (void)machineTask;
    (void)machine;
    (void)thread;
    (void)keepRunning;
    return NotImplemented();
}

void AddTransitionScriptCommands(ScriptCommandHandler* table, DWORD count) {
    if (table == nullptr) {
        return;
    }
    const struct {
        DWORD id;
        ScriptCommandHandler handler;
    } entries[] = {
        {kScriptStartTransitionId, APS_StartTransition},
        {kScriptWaitTransitionId, APS_WaitTransition},
        {kScriptFadeOutId, APS_FadeOut},
        {kScriptNotImplemented127Id, APS_NotImplemented127},
        {kScriptFadeOutWhiteId, APS_FadeOutWhite},
        {kScriptNotImplemented129Id, APS_NotImplemented129},
        {kScriptFadeOutColorId, APS_FadeOutColor},
        {kScriptNotImplemented131Id, APS_NotImplemented131},
    };
    // The two wait handlers are not entries, as the commands install them on the thread. An id
    // beyond the table's end is left out, so a shorter table is not overrun.
    for (const auto& entry : entries) {
        if (entry.id < count) {
            table[entry.id] = entry.handler;
        }
    }
}
