/*
 * Runs the script commands that create, play, stop, await and delete picture animations. Objects
 * live in g_AdvObjectManager and are looked up by id on each use, so no handler keeps a pointer
 * from one frame to the next. APS_StartAnimation creates a playing object and ends at once, while
 * APS_LoadAnimation creates it without playing and hands the thread to AnimationLoadWait.
 * APS_WaitAnimation hands over to AnimationEndWait, which also deletes the object. A command that
 * waits must store its work on the thread before its continuation runs, since the continuation
 * fetches it from there by type.
 */
#include "game/AdvPart/ScriptHandlers/APS_Animation.h"

#include <new>
#include <string>

#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"

using namespace AdvObject;

namespace {

// Failed type test of a continuation's wait work.
constexpr HRESULT HR_WRONG_WORK = MakeHr(0x80040204u);

// Bit 0 of the flags is the switch tested here; the other bits play no part.
bool ScreenEffectsOn() {
    return (g_SystemInf.GetScreenEffectFlags(false) & 1) != 0;
}

// The animation of commands 508 and 514: id, layer, priority, frame name, first and last frame,
// frame time, loop flag.
HRESULT CreateAnimation(CScenarioThread* thread, bool streamAndPlay, DWORD* id) {
    CParamCtrl3 p(thread->GetParamAccess());
    // The command must carry eight parameters, numbers 0 to 7, before any of them is read.
    HRESULT hr = ScriptBeginCommand(&p, thread, 8);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string name;
    // Parameter 3 is text, so it can fail on its own; then nothing is created and the caller's id
    // keeps its old value.
    if (!ScriptParamText(&p, 3, &name)) {
        return ScriptLogFailure(SRCLOC, E_INVALIDARG);
    }
    *id = static_cast<DWORD>(p.GetInt(0));
    // The same flag fills the last two arguments: command 514 passes true for both, command 508
    // false for both.
    return ScriptLogFailure(
        SRCLOC, CreateAnimationObject(
                    &g_AdvObjectManager, *id, static_cast<BYTE>(p.GetInt(1)),
                    static_cast<DWORD>(p.GetInt(2)), name.c_str(), static_cast<DWORD>(p.GetInt(4)),
                    static_cast<DWORD>(p.GetInt(5)), static_cast<DWORD>(p.GetInt(6)),
                    p.GetInt(7) != 0, streamAndPlay, streamAndPlay));
}

// The waits end with the next command in the same frame.
HRESULT EndWait(CScenarioThread* thread, bool* keepRunning) {
    // The flag follows the result: after a failure the thread is not told to go on within the
    // frame.
    const HRESULT hr = ScriptEndWaitingCommand(thread);
    *keepRunning = SUCCEEDED(hr);
    return hr;
}

HRESULT AnimationLoadWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread,
                          bool* keepRunning) {
    auto* work = thread->GetWorkAs<CZuiWork_Animation_LoadWait>();
    if (work == nullptr) {
        return LogPrintfHr(HR_WRONG_WORK, SRCLOC, LogLevelError, u"error");
    }
    // While loading goes on, the handler stays installed and the same test runs again at the next
    // call.
    if (IsAnimationObjectLoading(&g_AdvObjectManager, work->objectId)) {
        return S_OK;
    }
    return EndWait(thread, keepRunning);
}

HRESULT AnimationEndWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* keepRunning) {
    auto* work = thread->GetWorkAs<CZuiWork_AnimationWait>();
    if (work == nullptr) {
        return LogPrintfHr(HR_WRONG_WORK, SRCLOC, LogLevelError, u"error");
    }
    // A forced skip or disabled screen effects end the animation even when the script made it
    // unskippable.
    bool ending = GetForcedSkip() || !ScreenEffectsOn();
    if (work->skippable != 0) {
        // Read only for a skippable wait, so that skip input during an unskippable one does not
        // switch the forced skip on from here.
        const bool skipInput = IsSkipInputActive();
        if (skipInput) {
            SetForcedSkip(true);
        }
        ending = ending || skipInput || IsScenarioSkipping();
    }
    // Looked up anew at each call, because the object may have gone since the last one. A missing
    // object or module ends the wait.
    CObject* object = g_AdvObjectManager.FindObject(work->objectId);
    CModule* module = object != nullptr ? object->FindModule(work->moduleKey) : nullptr;
    if (module != nullptr && module->IsRunning() && !ending) {
        return S_OK;
    }
    // The module is finished before its object is deleted, also when the wait was cut short while
    // it was still running.
    if (module != nullptr) {
        module->Finish();
    }
    // A completed wait removes the object, so the script needs no delete command after it.
    g_AdvObjectManager.DeleteObjectById(work->objectId);
    return EndWait(thread, keepRunning);
}

HRESULT SetPlaying(CScenarioThread* thread, bool* keepRunning, bool playing) {
    return ScriptRunCommand(thread, keepRunning, 1, [&](CParamCtrl3& p) {
        // A missing object or module changes nothing and the scenario goes on.
        (void)SetAnimationObjectPlaying(&g_AdvObjectManager, static_cast<DWORD>(p.GetInt(0)),
                                        playing);
        return S_OK;
    });
}

} // namespace

MIRABU_SCRIPT_HANDLER(APS_StartAnimation) {
    (void)machineTask;
    (void)machine;
    DWORD id = 0;
    const HRESULT hr = CreateAnimation(thread, true, &id);
    return FAILED(hr) ? hr : ScriptEndCommand(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_LoadAnimation) {
    (void)machineTask;
    (void)machine;
    (void)keepRunning;
    DWORD id = 0;
    const HRESULT hr = CreateAnimation(thread, false, &id);
    if (FAILED(hr)) {
        return hr;
    }
    auto* work = new (std::nothrow) CZuiWork_Animation_LoadWait;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // The id is all the wait needs; the object itself is found through the manager at each check.
    work->objectId = id;
    thread->SetWork(work);
    thread->SetHandler(AnimationLoadWait, nullptr);
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(APS_WaitAnimation) {
    (void)machineTask;
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    const HRESULT hr = ScriptBeginCommand(&p, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD id = static_cast<DWORD>(p.GetInt(0));
    CObject* object = g_AdvObjectManager.FindObject(id);
    // Nothing to wait for, so the command ends without creating a work.
    if (object == nullptr) {
        return ScriptEndCommand(thread, keepRunning);
    }
    auto* work = new (std::nothrow) CZuiWork_AnimationWait;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    work->objectId = id;
    work->skippable = p.GetInt(1) != 0 ? 1 : 0;
    thread->SetWork(work);
    // An object without the module ends the command here and stays, since the deletion is in
    // AnimationEndWait, which is not installed on this path.
    if (object->FindModule(work->moduleKey) == nullptr) {
        return ScriptEndCommand(thread, keepRunning);
    }
    // The flag set next lets the wait be checked at once instead of a frame later. With screen
    // effects off, that first check already finishes and deletes the animation.
    thread->SetHandler(AnimationEndWait, nullptr);
    *keepRunning = IsScenarioSkipping() || !ScreenEffectsOn();
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(APS_DeleteAnimation) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 1, [](CParamCtrl3& p) {
        g_AdvObjectManager.DeleteObjectById(static_cast<DWORD>(p.GetInt(0)));
        return S_OK;
    });
}

MIRABU_SCRIPT_HANDLER(APS_PlayAnimation) {
    (void)machineTask;
    (void)machine;
    return SetPlaying(thread, keepRunning, true);
}

MIRABU_SCRIPT_HANDLER(APS_StopAnimation) {
    (void)machineTask;
    (void)machine;
    return SetPlaying(thread, keepRunning, false);
}

// The entries carry their own ids, so their order in the list is free and the gap at 511 needs no
// filler.
void AddAnimationScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static constexpr SScriptCommandEntry kEntries[] = {
        {kApsLoadAnimationId, APS_LoadAnimation},     {kApsWaitAnimationId, APS_WaitAnimation},
        {kApsDeleteAnimationId, APS_DeleteAnimation}, {kApsPlayAnimationId, APS_PlayAnimation},
        {kApsStopAnimationId, APS_StopAnimation},     {kApsStartAnimationId, APS_StartAnimation},
    };
    PlaceScriptCommands(table, count, kEntries);
}
