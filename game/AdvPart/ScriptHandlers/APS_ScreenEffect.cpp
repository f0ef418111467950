/*
 * Runs the screen effects of the adventure scripts: vibration, flash, surprise, shake, focus
 * lines, VXO effects and smoothing. A command finds the adventure, reads its parameters and starts
 * or stops a task in that effect's slot of the adventure. It then either moves the script on or
 * swaps in an end wait, which runs until the slot's task is no longer active. Open-ended
 * vibrations, shakes and focus lines, and smoothing, are also noted in the adventure's saveData,
 * and their stop commands clear the active mark again. Timed effects are left out while effects
 * are switched off or the scenario is skipping.
 */
#include "game/AdvPart/ScriptHandlers/APS_ScreenEffect.h"

#include <algorithm>
#include <new>

#include "common/ErrorReport.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Flash.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/effectcontrol/screeneffect/Surprise.h"
#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "common/effectcontrol/screeneffect/VxoEffect.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"

using AdvPart::CTWork_Adventure;

// Scripts pick a row by its index, so the order must not change. The rows form three groups of
// three: within a group the steps grow from 0.02 over 0.05 to 0.10 and the copies from 3 to 5,
// while the groups differ only in the last three values, the overlay. Preset 4, for example, is
// the middle strength of the second group.
const SSurprisePreset SurprisePresetTable[kSurprisePresetCount] = {
    {0.02f, 0.02f, 100, 0, 3, 0xFFFFFF, 0, 0},   {0.05f, 0.05f, 100, 0, 4, 0xFFFFFF, 0, 0},
    {0.10f, 0.10f, 100, 0, 5, 0xFFFFFF, 0, 0},   {0.02f, 0.02f, 100, 0, 3, 0x8080FF, 255, 3},
    {0.05f, 0.05f, 100, 0, 4, 0x8080FF, 255, 3}, {0.10f, 0.10f, 100, 0, 5, 0x8080FF, 255, 3},
    {0.02f, 0.02f, 100, 0, 3, 0x808080, 255, 1}, {0.05f, 0.05f, 100, 0, 4, 0x808080, 255, 1},
    {0.10f, 0.10f, 100, 0, 5, 0x808080, 255, 1},
};

namespace {

// Move priorities of the effect tasks.
constexpr DWORD kVibrateMovePriority = 10;
constexpr DWORD kFlashMovePriority = 10;
constexpr DWORD kEffectMovePriority = 0;
constexpr DWORD kMaxPriority = 0xFFFFFF;
constexpr DWORD kMaxSmoothTime = 30000;
constexpr DWORD kMaxSmoothRadius = 100;
constexpr DWORD kMaxVxoNameChars = 260;
constexpr UINT64 kFastForwardAction = 0x1000;

// A negative script value comes out as a very large number, which the upper-bound checks in the
// commands then catch.
DWORD U32(CParamCtrl3& p, DWORD i) {
    return static_cast<DWORD>(p.GetInt(i));
}

void LogError() {
    LogPrintf(SRCLOC, LogLevelError, u"error");
}

void LogWarning() {
    LogPrintf(SRCLOC, LogLevelWarning, u"warning");
}

void Report(const WCHAR* text) {
    DebugMsgBox(SRCLOC, nullptr, ERROR_ICON_ERROR, u"", u"%s", text);
}

// The extended commands only log a layer type or priority out of range; both go on as given.
void CheckLayerAndPriority(DWORD layerType, DWORD priority) {
    if (layerType >= AdvObject::kAdvObjectTypeCount) {
        LogError();
    }
    if (priority > kMaxPriority) {
        LogError();
    }
}

bool HeldFastForward() {
    return g_Input.IsActionDown(static_cast<DWORD>(kFastForwardAction), 0);
}

// Asked only for effects that end by themselves. An open-ended effect is started even during a
// skip, because it has to be there when the skip is over.
bool TimedEffectsSkipped() {
    return !AreScreenEffectsOn() || IsScenarioSkipping();
}

// Swaps the thread's handler without moving to the next command, so the wait belongs to the
// command that installed it and has to end it. With sameFrame set the wait makes its first check
// at once; otherwise the script pauses first.
HRESULT Install(CScenarioThread* thread, bool* keepRunning, ScriptCommandHandler wait,
                bool sameFrame) {
    thread->SetHandler(wait, nullptr);
    *keepRunning = sameFrame;
    return S_OK;
}

// ---- the end waits of the effect slots

HRESULT WaitEffectSlot(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                       CTaskInfo* CTWork_Adventure::*slot, bool isFlash, bool sameFrame) {
    // Shared by the effects whose wait depends on nothing but their slot. It runs again and again
    // until the slot's task is inactive, and only then ends the command that installed it.
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CTaskInfo* task = adventure->*slot;
    const bool skipInput = IsSkipInputActive();
    if (skipInput || IsScenarioSkipping()) {
        // The flash task is switched inactive, the other effects are stopped; either way the check
        // below decides whether the wait is over.
        isFlash ? SetTaskActive(task, false) : StopTask(task);
        // Only the player's own input turns on the forced skip. A scenario skip that is already
        // running needs no such push.
        if (skipInput) {
            SetForcedSkip(true);
        }
    }
    // The slot is read again and not the copy taken above, so a change that the stop made to the
    // slot is seen.
    if (IsTaskActive(adventure->*slot)) {
        *keepRunning = false;
        return S_OK;
    }
    return EndAdvEffectCommand(thread, keepRunning, sameFrame);
}

// ---- vibration

struct SVibrateArgs {
    // Plain script values, except for the last three: the scales are 16.16 fixed point, where
    // 65536 is the whole, and the rotation is a fraction of a turn, where 65536 is one full turn.
    // The short command leaves those three at 0 and so only moves the picture.
    DWORD duration;
    DWORD speed;
    DWORD x;
    DWORD y;
    DWORD scaleX = 0;
    DWORD scaleY = 0;
    DWORD rotation = 0;
};

VibrateParams MakeVibrateParams(const SVibrateArgs& a) {
    // One decay serves all five amplitudes: a quarter of the speed, but at least 50, in 16.16
    // fixed point. A speed of 400 gives 100, stored as 6553600; a speed of 100 would give 25 and
    // is raised to 50, stored as 3276800. The lower limit keeps slow vibrations from lasting
    // almost without fading.
    const DWORD fall = std::max<DWORD>(a.speed / 4, 50) << 16;
    VibrateParams v;
    // The offsets and the speed arrive as whole numbers and are shifted here, so 10 becomes
    // 655360. The scales and the rotation are already converted by the caller and must not be
    // shifted again.
    v.amplitudeX = a.x << 16;
    v.decayX = fall;
    v.amplitudeY = a.y << 16;
    v.decayY = fall;
    v.scaleXAmplitude = a.scaleX;
    v.scaleXDecay = fall;
    v.scaleYAmplitude = a.scaleY;
    v.scaleYDecay = fall;
    v.angleAmplitude = a.rotation;
    v.angleDecay = fall;
    v.speed = a.speed << 16;
    v.minTime = a.duration;
    v.segmentCount = 4;
    return v;
}

HRESULT RunVibrate(CTWork_Adventure* adventure, CScenarioThread* thread, bool* keepRunning,
                   const SVibrateArgs& args, DWORD drawPriority, bool startFailureStops) {
    // A duration of 0 stands for a vibration that runs until the stop command. It passes this test
    // even during a skip; a timed one is dropped and the script goes on in the same frame.
    if (args.duration != 0 && TimedEffectsSkipped()) {
        return EndAdvEffectCommand(thread, keepRunning, true);
    }
    const VibrateParams params = MakeVibrateParams(args);
    const HRESULT hr = StartScreenVibrate(&adventure->vibrateTask, adventure->adventureTask,
                                          &params, kVibrateMovePriority, drawPriority, 1);
    // The extended command fails with the start. The short one takes the same path as after a
    // success.
    if (FAILED(hr) && startFailureStops) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (args.duration != 0) {
        return Install(thread, keepRunning, VibrateEndWait, false);
    }
    // No wait here, as the vibration has no end of its own. Its parameters and draw priority are
    // noted so that the saved state tells it is running; the stop command resets all three fields.
    adventure->saveData.vibrateActive = 1;
    adventure->saveData.vibrateValue = drawPriority;
    adventure->saveData.vibrateState = params;
    return EndAdvEffectCommand(thread, keepRunning, true);
}

// ---- flash

HRESULT RunFlash(CTWork_Adventure* adventure, CScenarioThread* thread, bool* keepRunning,
                 DWORD colour, DWORD opacity, DWORD blend, DWORD rise, DWORD hold, DWORD fall,
                 DWORD count, DWORD drawPriority) {
    // The flash also gives way to the held fast-forward action, which the other effects do not ask
    // about. It always has an end, so nothing about it is noted in saveData.
    if (HeldFastForward() || TimedEffectsSkipped()) {
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    const HRESULT hr =
        StartScreenFlash(&adventure->flashTask, adventure->adventureTask, colour, opacity, blend,
                         rise, hold, fall, count, kFlashMovePriority, drawPriority);
    // A flash that cannot start costs the script nothing but the log entry: the command ends as if
    // the flash had been skipped.
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    return Install(thread, keepRunning, FlashEndWait, false);
}

// ---- shake

HRESULT RunShake(CTWork_Adventure* adventure, CScenarioThread* thread, bool* keepRunning,
                 CParamCtrl3& p, DWORD first, DWORD drawPriority) {
    // The parameters follow from first on: two amplitudes, the period, the full cycles, a flag for
    // one more half cycle, and the decay flag. The short command starts at 0, the extended one at
    // 2, after its layer and priority. A cycle count of -1 is taken as 0.
    INT32 cycles = p.GetInt(first + 3);
    if (cycles == -1) {
        cycles = 0;
    }
    // The shake is counted in half cycles: 3 cycles with the extra half give 7, and 0 cycles with
    // it give 1. Only 0 cycles without it come to 0, which stands for a shake without an end; that
    // one is not skipped, gets no wait and is noted in saveData.
    const DWORD halfCycles = static_cast<DWORD>(cycles) * 2 + (p.GetInt(first + 4) != 0 ? 1 : 0);
    if (halfCycles != 0 && TimedEffectsSkipped()) {
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    ShakeParams params;
    params.amplitudeX = p.GetInt(first);
    params.amplitudeY = p.GetInt(first + 1);
    params.period = U32(p, first + 2);
    params.swings = halfCycles;
    params.waveType = SHAKE_WAVE_SINE;
    params.decay = p.GetInt(first + 5) != 0 ? 1 : 0;
    const HRESULT hr = StartScreenShake(&adventure->shakeTask, adventure->adventureTask, &params,
                                        kEffectMovePriority, drawPriority, 1);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    if (halfCycles != 0) {
        return Install(thread, keepRunning, ShakeEndWait, false);
    }
    adventure->saveData.shakeActive = 1;
    adventure->saveData.shakeValue = drawPriority;
    adventure->saveData.shakeState = params;
    return EndAdvEffectCommand(thread, keepRunning, true);
}

// ---- focus lines

HRESULT RunFocusLine(CTWork_Adventure* adventure, CScenarioThread* thread, bool* keepRunning,
                     DWORD duration, const FocusLineParam& params, DWORD drawPriority,
                     bool startFailureStops) {
    // The duration alone decides what follows: with 0 the lines stay until the stop command and
    // are noted in saveData, with any other value the script waits for their end.
    const HRESULT hr = StartFocusLine(&adventure->focusLineTask, adventure->adventureTask, duration,
                                      &params, kEffectMovePriority, drawPriority, 1);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // The extended command hands the failure back and leaves the thread on the command; the
        // preset command only logs it and carries on.
        if (startFailureStops) {
            return hr;
        }
    }
    if (duration != 0) {
        return Install(thread, keepRunning, FocusLineEndWait, false);
    }
    adventure->saveData.focusLineActive = 1;
    adventure->saveData.focusLineValue = drawPriority;
    adventure->saveData.focusLineState = params;
    return EndAdvEffectCommand(thread, keepRunning, true);
}

// ---- VXO effects

// Kills the running effect and starts the named one; *started false when it is left out.
HRESULT StartVxoEffect(CTWork_Adventure* adventure, CScenarioThread* thread, bool* keepRunning,
                       CParamCtrl3& p, VxoAnimationParam* record, bool skipWhenSkipping,
                       bool* started) {
    *started = false;
    // Success with *started left false means that the command has already been ended in here. The
    // caller must then just return: ending it a second time would jump over the next script
    // command.
    const char* name = p.GetString(0);
    if (name == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The limit counts the bytes of the script's name, with the colon and the motion part
    // included, and a name of exactly the limit still passes.
    if (std::char_traits<char>::length(name) > kVxoEffectNameBytes) {
        Report(u"エフェクト名が長すぎます。");
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    std::u16string file;
    std::u16string motion;
    HRESULT hr = SplitVxoEffectName(name, &file, &motion);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The old effect goes before the decision whether the new one is shown, so a left-out effect
    // still clears the one before it. A name that was refused above leaves the old effect running.
    KillTask(adventure->vxoAnimationTask);
    const bool loop = p.GetInt(1) != 0;
    // A looping effect is started whatever the settings or the skip say. One that plays once is
    // dropped when effects are off, or during a scenario skip if the caller asked for that.
    if (!loop && (!AreScreenEffectsOn() || (skipWhenSkipping && IsScenarioSkipping()))) {
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    record->fileName = file.c_str();
    record->motionName = motion.c_str();
    record->loop = loop ? 1 : 0;
    hr = StartVxoAnimation(&adventure->vxoAnimationTask, adventure->adventureTask,
                           kEffectMovePriority, kAdvEffectDrawPriority, record);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *started = true;
    return S_OK;
}

HRESULT InstallEffectWait(CScenarioThread* thread, bool* keepRunning, bool skippable) {
    // The wait handler fails on a thread without this record, so the record is set before the
    // handler is installed. When memory runs out, neither is changed and the thread stays on its
    // command.
    auto* work = new (std::nothrow) CZuiWork_EffectWait;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    work->skippable = skippable ? 1 : 0;
    thread->SetWork(work);
    return Install(thread, keepRunning, VxoEffectEndWait, false);
}

// A missing task, or one whose work cannot be fetched, counts as not looping.
bool IsLoopingVxoEffect(CTaskInfo* task) {
    CTWork_VxoAnimation* work = nullptr;
    return task != nullptr && SUCCEEDED(GetTaskWork(task, &work)) && work->m_Loop != 0;
}

// ---- smoothing

void ReportSmoothTime() {
    Report(u"時間指定が不正です。時間は 30000 msec 以内で指定してください。");
}

// The layer and priority reports of the smoothing commands; true when either was wrong.
bool ReportSmoothTarget(DWORD layerType, DWORD priority, DWORD time) {
    bool error = false;
    if (layerType >= AdvObject::kAdvObjectTypeCount) {
        Report(u"レイヤー指定が不正です。");
        error = true;
    }
    if (priority > kMaxPriority) {
        Report(u"優先度指定が不正です。");
        error = true;
    }
    // Too long a time is reported but does not count as an error, so the smoothing still starts:
    // 30000 passes quietly, while 30001 shows the message and returns the same result.
    if (time > kMaxSmoothTime) {
        ReportSmoothTime();
    }
    return error;
}

HRESULT StartSmoothing(CTWork_Adventure* adventure, DWORD drawPriority,
                       const SmoothParams& params) {
    const HRESULT hr = StartScreenSmooth(&adventure->smoothTask, adventure->adventureTask,
                                         kEffectMovePriority, drawPriority, &params);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Noted only after a successful start, so saveData never describes a smoothing that this call
    // failed to bring up. A failure leaves the earlier entry as it was.
    adventure->saveData.smoothValue = drawPriority;
    adventure->saveData.smoothActive = 1;
    adventure->saveData.smoothState = params;
    return S_OK;
}

} // namespace

// ---- shared

HRESULT BeginAdvEffectCommand(CTaskInfo* machineTask, CTWork_Adventure** adventure) {
    // The skip state is refreshed before the command looks at it, so the tests for skipping
    // further on work with the current one. Without an adventure it is left alone.
    const HRESULT hr = GetScriptAdventure(machineTask, adventure);
    if (SUCCEEDED(hr)) {
        CheckScenarioSkip();
    }
    return hr;
}

HRESULT BeginAdvEffectCommand(CTaskInfo* machineTask, CScenarioThread* thread, DWORD count,
                              CParamCtrl3* params, CTWork_Adventure** adventure) {
    HRESULT hr = BeginAdvEffectCommand(machineTask, adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // params has to be built from this same thread's parameter access. On a failure the thread has
    // not moved, and the command can simply return the code.
    hr = ScriptSetupParams(params, thread, count);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT EndAdvEffectCommand(CScenarioThread* thread, bool* keepRunning, bool sameFrame) {
    // Moves the thread to its next command, so each command may come through here only once. On a
    // failure *keepRunning is left as it was; on success sameFrame decides whether that next
    // command still runs now or the script pauses.
    const HRESULT hr = ScenarioNext(thread, nullptr, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *keepRunning = sameFrame;
    return S_OK;
}

bool AreScreenEffectsOn() {
    // Only the lowest bit of the flags counts here; the others may be set without switching the
    // effects on.
    return (g_SystemInf.GetScreenEffectFlags(false) & 1) != 0;
}

// The script's priority and the bits of the layer are joined by OR. A layer type out of range adds
// no bits, so the effect is then ordered by the bare priority.
DWORD GetAdvLayerDrawPriority(DWORD layerType, DWORD priority) {
    // The background group is 0.
    return layerType < AdvObject::kAdvObjectTypeCount
               ? priority | AdvObject::GetAdvObjectTypePriority(static_cast<BYTE>(layerType), 3)
               : priority;
}

HRESULT SplitVxoEffectName(const char* name, std::u16string* file, std::u16string* motion) {
    // Splits at the first colon: "abc:run" gives the file "abc" and the motion "run", "abc" gives
    // the file alone with an empty motion, and "a:b:c" gives the motion "b:c".
    if (name == nullptr || file == nullptr || motion == nullptr) {
        return E_POINTER;
    }
    const std::u16string wide = mirabu::Cp932ToUtf16(name);
    const size_t colon = wide.find(u':');
    *file = wide.substr(0, colon);
    *motion = colon == std::u16string::npos ? std::u16string() : wide.substr(colon + 1);
    // The limit holds for each part by itself and is counted after the conversion, so it is
    // separate from the byte limit on the whole name. Both results are already filled in when this
    // fails.
    if (file->size() > kMaxVxoNameChars || motion->size() > kMaxVxoNameChars) {
        return E_INVALIDARG;
    }
    return S_OK;
}

// ---- vibration

MIRABU_SCRIPT_HANDLER(APS_Vibrate) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 4, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    const SVibrateArgs args{U32(p, 0), U32(p, 1), U32(p, 2), U32(p, 3)};
    return RunVibrate(adventure, thread, keepRunning, args, kAdvEffectDrawPriority, false);
}

// Takes the layer and priority first, then the four values of the short command, then two scales
// and a rotation. A scale of 50 percent becomes 50 * 65536 / 100 = 32768; a rotation of 900, which
// is 90 degrees, becomes 900 * 65536 / 3600 = 16384, a quarter turn. The products are formed in 64
// bits, because in 32 bits they would overflow from 32768 on.
MIRABU_SCRIPT_HANDLER(APS_VibrateEx) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 9, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CheckLayerAndPriority(U32(p, 0), U32(p, 1));
    // Percent to 16.16, tenths of a degree to a fraction of a turn.
    const SVibrateArgs args{U32(p, 2),
                            U32(p, 3),
                            U32(p, 4),
                            U32(p, 5),
                            static_cast<DWORD>(static_cast<INT64>(p.GetInt(6)) * 65536 / 100),
                            static_cast<DWORD>(static_cast<INT64>(p.GetInt(7)) * 65536 / 100),
                            static_cast<DWORD>(static_cast<INT64>(p.GetInt(8)) * 65536 / 3600)};
    return RunVibrate(adventure, thread, keepRunning, args,
                      GetAdvLayerDrawPriority(U32(p, 0), U32(p, 1)), true);
}

MIRABU_SCRIPT_HANDLER(APS_StopVibrate) {
    (void)machine;
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // With no vibration running there is nothing to stop, yet the saved state is still cleared and
    // the wait still installed; the wait then finds no active task and ends the command.
    if (IsTaskActive(adventure->vibrateTask)) {
        hr = StopScreenVibrate(adventure->vibrateTask);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    adventure->saveData.vibrateActive = 0;
    adventure->saveData.vibrateValue = 0;
    adventure->saveData.vibrateState = VibrateParams();
    // The stop lets the vibration run out by itself, so the script waits for its end. The wait
    // checks at once and ends in the same frame, so stopping an idle vibration does not hold the
    // script up.
    return Install(thread, keepRunning, VibrateEndWait, true);
}

MIRABU_SCRIPT_HANDLER(VibrateEndWait) {
    (void)machine;
    return WaitEffectSlot(machineTask, thread, keepRunning, &CTWork_Adventure::vibrateTask, false,
                          true);
}

// ---- flash

MIRABU_SCRIPT_HANDLER(APS_Flash) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 1, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // A short additive flash at half strength.
    return RunFlash(adventure, thread, keepRunning, U32(p, 0), 128, 1, 0, 100, 0, 1,
                    kAdvEffectDrawPriority);
}

MIRABU_SCRIPT_HANDLER(APS_FlashEx) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 9, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CheckLayerAndPriority(U32(p, 0), U32(p, 1));
    // Opacity and count are held to 255 at most: 300 becomes 255, and so does -1, which is a huge
    // number once unsigned. The parameter order differs from that of RunFlash: the times stand in
    // 2 to 4, then come count, blend mode, opacity and, last, the colour.
    return RunFlash(adventure, thread, keepRunning, U32(p, 8), std::min<DWORD>(U32(p, 7), 255),
                    U32(p, 6), U32(p, 2), U32(p, 3), U32(p, 4), std::min<DWORD>(U32(p, 5), 255),
                    GetAdvLayerDrawPriority(U32(p, 0), U32(p, 1)));
}

MIRABU_SCRIPT_HANDLER(FlashEndWait) {
    (void)machine;
    return WaitEffectSlot(machineTask, thread, keepRunning, &CTWork_Adventure::flashTask, true,
                          false);
}

// ---- surprise

MIRABU_SCRIPT_HANDLER(APS_Surprise) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 2, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // Checked before the skip test, so a wrong preset is reported even when the effect itself is
    // then left out. The first preset takes its place.
    DWORD preset = U32(p, 1);
    if (preset >= kSurprisePresetCount) {
        LogWarning();
        DebugMsgBox(SRCLOC, nullptr, ERROR_ICON_ERROR, u"",
                    u"プリセット値が範囲外です。0 ～%u の値で指定してください。\nvalue=%u",
                    kSurprisePresetCount - 1, preset);
        preset = 0;
    }
    if (TimedEffectsSkipped()) {
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    const SSurprisePreset& s = SurprisePresetTable[preset];
    hr = StartScreenSurprise(&adventure->surpriseTask, adventure->adventureTask,
                             kEffectMovePriority, kAdvEffectDrawPriority, U32(p, 0), s.stepX,
                             s.stepY, s.peak, s.copyBlendMode, s.copies, s.overlayColour,
                             s.overlayOpacity, s.overlayBlendMode);
    // A failed start is only logged. The wait is installed all the same and ends the command once
    // it finds the slot without an active task.
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return Install(thread, keepRunning, SurpriseEndWait, false);
}

MIRABU_SCRIPT_HANDLER(SurpriseEndWait) {
    (void)machine;
    return WaitEffectSlot(machineTask, thread, keepRunning, &CTWork_Adventure::surpriseTask, false,
                          false);
}

MIRABU_SCRIPT_HANDLER(APS_NotImplemented114) {
    (void)machineTask;
    (void)machine;
    (void)thread;
    (void)keepRunning;
    return E_NOTIMPL;
}

// ---- shake

MIRABU_SCRIPT_HANDLER(APS_Shake) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 6, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    return RunShake(adventure, thread, keepRunning, p, 0, kAdvEffectDrawPriority);
}

MIRABU_SCRIPT_HANDLER(APS_ShakeEx) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 8, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // Unlike the other extended commands, which go on with the layer as given, this one falls back
    // to layer 0 after the warning, so the priority bits always come from a valid layer.
    DWORD layerType = U32(p, 0);
    if (layerType >= AdvObject::kAdvObjectTypeCount) {
        LogWarning();
        layerType = 0;
    }
    return RunShake(adventure, thread, keepRunning, p, 2,
                    GetAdvLayerDrawPriority(layerType, U32(p, 1)));
}

MIRABU_SCRIPT_HANDLER(APS_StopShake) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 1, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // The running shake is not cut off: it is given a number of cycles from parameter 0, and the
    // wait installed below holds the script until it has run out.
    if (IsTaskActive(adventure->shakeTask)) {
        hr = SetScreenShakeCycles(adventure->shakeTask, U32(p, 0));
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    // Cleared before the shake has come to rest, so a save made during the wait no longer counts
    // it as running. The stored parameters stay, but without the active mark.
    adventure->saveData.shakeActive = 0;
    adventure->saveData.shakeValue = 0;
    return Install(thread, keepRunning, ShakeEndWait, false);
}

MIRABU_SCRIPT_HANDLER(ShakeEndWait) {
    (void)machine;
    return WaitEffectSlot(machineTask, thread, keepRunning, &CTWork_Adventure::shakeTask, false,
                          false);
}

// ---- focus lines

MIRABU_SCRIPT_HANDLER(APS_FocusLine) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 7, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // The preset is checked before the skip test, so a wrong number is reported during a skip too,
    // and preset 0 is used in its place.
    DWORD preset = U32(p, 1);
    if (preset >= FOCUSLINE_PRESET_COUNT) {
        Report(u"プリセット番号が不正です。");
        preset = 0;
    }
    const DWORD duration = U32(p, 0);
    if (duration != 0 && TimedEffectsSkipped()) {
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    FocusLineParam params;
    const INT32 centre[2] = {p.GetInt(2), p.GetInt(3)};
    hr = MakeFocusLinePreset(&params, preset, centre, U32(p, 4), p.GetInt(5) != 0 ? 1 : 0,
                             p.GetInt(6) != 0 ? 1 : 0);
    // A failure to fill in the preset is logged, and the start goes ahead with what params holds.
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return RunFocusLine(adventure, thread, keepRunning, duration, params, kAdvEffectDrawPriority,
                        false);
}

MIRABU_SCRIPT_HANDLER(APS_FocusLineEx) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 16, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CheckLayerAndPriority(U32(p, 0), U32(p, 1));
    const DWORD duration = U32(p, 2);
    if (duration != 0 && TimedEffectsSkipped()) {
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    FocusLineParam params;
    // Blur is on for every effect of this command; the script can only choose the flicker.
    params.flags = FOCUSLINE_FLAG_BLUR | (p.GetInt(15) != 0 ? FOCUSLINE_FLAG_FLICKER : 0);
    params.focusX = p.GetInt(3);
    params.focusY = p.GetInt(4);
    params.spawnInterval = U32(p, 5);
    params.linesPerSpawn = U32(p, 6);
    params.lineLifetime = U32(p, 7);
    // Percentages into fractions.
    params.shortestLength = static_cast<float>(U32(p, 8)) * 0.01f;
    params.longestLength = static_cast<float>(U32(p, 9)) * 0.01f;
    params.narrowestWidth = p.GetInt(10);
    params.widestWidth = p.GetInt(11);
    // Opacity and blur strength keep just their low byte, so larger values wrap round and are not
    // capped: 256 becomes 0 and 300 becomes 44. The two lengths above have no cap either, and 150
    // percent comes out as 1.5.
    params.opacity = U32(p, 12) & 0xFF;
    params.colour = U32(p, 13);
    params.blurStrength = U32(p, 14) & 0xFF;
    return RunFocusLine(adventure, thread, keepRunning, duration, params,
                        GetAdvLayerDrawPriority(U32(p, 0), U32(p, 1)), true);
}

MIRABU_SCRIPT_HANDLER(APS_StopFocusLine) {
    (void)machine;
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // The saved state is reset whether or not lines are running, and the wait is installed in both
    // cases. Its first check comes in the same frame, but once the lines are gone the script still
    // pauses before its next command.
    if (IsTaskActive(adventure->focusLineTask)) {
        hr = StopFocusLine(adventure->focusLineTask);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    adventure->saveData.focusLineActive = 0;
    adventure->saveData.focusLineValue = 0;
    adventure->saveData.focusLineState = FocusLineParam();
    return Install(thread, keepRunning, FocusLineEndWait, true);
}

MIRABU_SCRIPT_HANDLER(FocusLineEndWait) {
    (void)machine;
    return WaitEffectSlot(machineTask, thread, keepRunning, &CTWork_Adventure::focusLineTask, false,
                          false);
}

// ---- VXO effects

MIRABU_SCRIPT_HANDLER(APS_PlayVxoEffect) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 3, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    VxoAnimationParam record;
    bool started = false;
    // Parameter 2 decides whether a scenario skip leaves the effect out. The early return below
    // covers a failure and a left-out effect alike; in the second case the command has already
    // been ended.
    hr = StartVxoEffect(adventure, thread, keepRunning, p, &record, p.GetInt(2) != 0, &started);
    if (FAILED(hr) || !started) {
        return hr;
    }
    return EndAdvEffectCommand(thread, keepRunning, true);
}

MIRABU_SCRIPT_HANDLER(APS_PlayVxoEffectEx) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 10, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    const bool loop = p.GetInt(1) != 0;
    VxoAnimationParam record;
    // These fields are set before the shared start, which adds the names and the loop flag to the
    // same record and hands it to the new task.
    record.endFlag = loop ? 0 : 1;
    record.viewportGiven = 1;
    record.viewportX = p.GetInt(6);
    record.viewportY = p.GetInt(7);
    record.viewportWidth = p.GetInt(8);
    record.viewportHeight = p.GetInt(9);
    bool started = false;
    hr = StartVxoEffect(adventure, thread, keepRunning, p, &record, true, &started);
    if (FAILED(hr) || !started) {
        return hr;
    }
    // A looping effect never waits here, whatever parameter 2 says, since it would have no end to
    // wait for. One that plays once waits only if parameter 2 is set, and parameter 3 then says
    // whether the wait may be skipped.
    if (loop) {
        return EndAdvEffectCommand(thread, keepRunning, true);
    }
    if (p.GetInt(2) == 0) {
        return EndAdvEffectCommand(thread, keepRunning, false);
    }
    return InstallEffectWait(thread, keepRunning, p.GetInt(3) != 0);
}

MIRABU_SCRIPT_HANDLER(APS_StopVxoEffect) {
    (void)machine;
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    StopTaskAndClearSlot(adventure->vxoAnimationTask);
    return EndAdvEffectCommand(thread, keepRunning, true);
}

MIRABU_SCRIPT_HANDLER(APS_WaitVxoEffect) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 1, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // The wait is installed without a look at the slot. If no effect is playing, the handler
    // notices it on its first run and ends the command.
    return InstallEffectWait(thread, keepRunning, p.GetInt(0) != 0);
}

MIRABU_SCRIPT_HANDLER(VxoEffectEndWait) {
    (void)machine;
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // Needs the record that InstallEffectWait leaves on the thread. A missing record and one of
    // another kind give different error codes, and in both cases the wait does not end the
    // command.
    if (thread->GetWork() == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    const auto* work = thread->GetWorkAs<CZuiWork_EffectWait>();
    if (work == nullptr) {
        return LogPrintfHr(MakeHr(0x80040204u), SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* task = adventure->vxoAnimationTask;
    // A wait that may not be skipped switches off a forced skip each time it runs, so one left
    // over from an earlier wait cannot carry through it.
    if (work->skippable == 0) {
        SetForcedSkip(false);
        // Nothing would end this wait on a looping effect.
        if (IsLoopingVxoEffect(task) && IsVxoAnimationPlaying(task)) {
            LogWarning();
            StopTaskAndClearSlot(task);
            return EndAdvEffectCommand(thread, keepRunning, false);
        }
    } else {
        const bool skipInput = IsSkipInputActive();
        // A looping effect is allowed in a skippable wait: it plays on until the player or a
        // scenario skip stops it here. As in the other waits, only the player's input turns on the
        // forced skip.
        if (skipInput || IsScenarioSkipping()) {
            StopTask(task);
            if (skipInput) {
                SetForcedSkip(true);
            }
        }
    }
    if (IsVxoAnimationPlaying(task)) {
        *keepRunning = false;
        return S_OK;
    }
    StopTaskAndClearSlot(task);
    return EndAdvEffectCommand(thread, keepRunning, false);
}

// ---- smoothing

MIRABU_SCRIPT_HANDLER(APS_Smooth) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 3, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // A wrong layer or priority has been reported by then; the smoothing is left out and the
    // script goes on. The fixed values are 5 passes with a radius of 1, in the order the extended
    // command fills them.
    if (!ReportSmoothTarget(U32(p, 0), U32(p, 1), U32(p, 2))) {
        hr = StartSmoothing(adventure, GetAdvLayerDrawPriority(U32(p, 0), U32(p, 1)),
                            SmoothParams{5, 1, 255});
        if (FAILED(hr)) {
            return hr;
        }
    }
    return EndAdvEffectCommand(thread, keepRunning, true);
}

MIRABU_SCRIPT_HANDLER(APS_SmoothEx) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 6, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    bool error = ReportSmoothTarget(U32(p, 0), U32(p, 1), U32(p, 2));
    const DWORD passes = U32(p, 3);
    const DWORD radius = U32(p, 4);
    // All checks are made before the decision, so a script with several wrong values gets a
    // message for each one. A pass count of 0 is refused, while a radius of 0 is let through.
    if (passes == 0 || passes > SMOOTH_MAX_PASSES) {
        Report(u"ステップ数が不正です。");
        error = true;
    }
    if (radius > kMaxSmoothRadius) {
        Report(u"半径が不正です。");
        error = true;
    }
    // Wrong values leave a smoothing that already runs, and its entry in saveData, untouched.
    if (!error) {
        hr = StartSmoothing(adventure, GetAdvLayerDrawPriority(U32(p, 0), U32(p, 1)),
                            SmoothParams{passes, radius, U32(p, 5)});
        if (FAILED(hr)) {
            return hr;
        }
    }
    return EndAdvEffectCommand(thread, keepRunning, true);
}

MIRABU_SCRIPT_HANDLER(APS_CheckSmoothChange) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 3, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD time = U32(p, 0);
    if (time > kMaxSmoothTime) {
        ReportSmoothTime();
    }
    const bool radiusRefused = U32(p, 1) > kMaxSmoothRadius;
    if (radiusRefused) {
        Report(u"半径が不正です。");
    }
    // Neither the smoothing task nor saveData is changed; what the values affect is the pause. A
    // time of 0 or a refused radius lets the script run on in the same frame, while a time of 500
    // with a radius of 20 pauses it first. A time over the limit is reported and pauses too.
    return EndAdvEffectCommand(thread, keepRunning, time == 0 || radiusRefused);
}

MIRABU_SCRIPT_HANDLER(APS_StopSmooth) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginAdvEffectCommand(machineTask, thread, 1, &p, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // The time is only checked against the limit. The task is stopped at once, whatever the value.
    if (U32(p, 0) > kMaxSmoothTime) {
        ReportSmoothTime();
    }
    StopTaskAndClearSlot(adventure->smoothTask);
    // Clearing the mark is enough to count the smoothing as off; the stored priority and
    // parameters stay until the next start overwrites them.
    adventure->saveData.smoothActive = 0;
    return EndAdvEffectCommand(thread, keepRunning, true);
}

void AddScreenEffectScriptCommands(ScriptCommandHandler* table, DWORD count) {
    if (table == nullptr) {
        return;
    }
    // The end waits are missing from this list because they have no ids: a thread reaches them
    // only through Install, after a command has prepared the slot or the record they look at.
    const struct {
        DWORD id;
        ScriptCommandHandler handler;
    } entries[] = {
        {kScriptVibrateId, APS_Vibrate},
        {kScriptVibrateExId, APS_VibrateEx},
        {kScriptStopVibrateId, APS_StopVibrate},
        {kScriptFlashId, APS_Flash},
        {kScriptFlashExId, APS_FlashEx},
        {kScriptSurpriseId, APS_Surprise},
        {kScriptNotImplemented114Id, APS_NotImplemented114},
        {kScriptShakeId, APS_Shake},
        {kScriptShakeExId, APS_ShakeEx},
        {kScriptStopShakeId, APS_StopShake},
        {kScriptFocusLineId, APS_FocusLine},
        {kScriptFocusLineExId, APS_FocusLineEx},
        {kScriptStopFocusLineId, APS_StopFocusLine},
        {kScriptPlayVxoEffectId, APS_PlayVxoEffect},
        {kScriptPlayVxoEffectExId, APS_PlayVxoEffectEx},
        {kScriptStopVxoEffectId, APS_StopVxoEffect},
        {kScriptSmoothId, APS_Smooth},
        {kScriptSmoothExId, APS_SmoothEx},
        {kScriptCheckSmoothChangeId, APS_CheckSmoothChange},
        {kScriptStopSmoothId, APS_StopSmooth},
        {kScriptWaitVxoEffectId, APS_WaitVxoEffect},
    };
    for (const auto& entry : entries) {
        // An id beyond the table is passed over, so a shorter table gets just the commands that
        // fit, and entries with other ids are not touched.
        if (entry.id < count) {
            table[entry.id] = entry.handler;
        }
    }
}
