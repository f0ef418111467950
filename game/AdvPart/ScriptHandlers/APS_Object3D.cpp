/*
 * Lets the script drive the adventure's one 3D object, the task held in the adventure's
 * wedObjectTask. The commands that touch it fetch the adventure, read their parameters, make their
 * call on that task and then end the command, which moves the thread on. Two of them wait: the
 * load wait stays on its own command until loading is over, while the sub-animation wait leaves a
 * work record on the thread and swaps in a continue handler. What a later load of the game needs
 * to know about visibility goes into the adventure's saveData.
 */
#include "game/AdvPart/ScriptHandlers/APS_Object3D.h"

#include <string>

#include "common/advobject/AdvObjectUtility.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvPartWedObject.h"
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kTypeCount = 5;
constexpr DWORD kSubPriorityMax = 0xFFFFFF;
// The object's layer when the script names none.
constexpr BYTE kDefaultType = 1;

// The adventure work and the command's count parameters.
HRESULT BeginObjectCommand(CTaskInfo* machineTask, CScenarioThread* thread, DWORD count,
                           SAdvScriptAccess* access, CParamCtrl3* params) {
    const HRESULT hr = AdvAccess(machineTask, access);
    // A command with no parameters stops here with the adventure found; params then stays as it
    // was built.
    if (FAILED(hr) || count == 0) {
        return hr;
    }
    return AdvSetupParams(params, thread, count);
}

// A command whose whole work is one call on the object.
template <typename Call>
HRESULT RunObjectCall(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                      DWORD count, Call call) {
    // Failures come in two kinds: a failed lookup or parameter setup is returned as it is, a
    // failed call goes through AdvFail. In both cases the thread stays on this command, since only
    // AdvEndCommand moves it on.
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginObjectCommand(machineTask, thread, count, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    // The task pointer is passed as it stands, so the called function can be handed null when no
    // object is running.
    hr = call(access.adventure->wedObjectTask, &params);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return AdvEndCommand(thread, keepRunning);
}

// The script gives whole numbers and there is no scaling: -150 arrives as -150.0f.
float ParamFloat(CParamCtrl3* params, DWORD i) {
    return static_cast<float>(params->GetInt(i));
}

} // namespace

APS_HANDLER(APS_Object3DStart) {
    CheckScenarioSkip();
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginObjectCommand(machineTask, thread, 4, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    // Negative script values become large unsigned ones, so the two upper bounds catch them as
    // well: -1 turns into 0xFFFFFFFF. Both checks only log, and the command goes on with the
    // values it was given.
    const DWORD type = static_cast<DWORD>(params.GetInt(0));
    const DWORD subPriority = static_cast<DWORD>(params.GetInt(1));
    if (type >= kTypeCount) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    if (subPriority > kSubPriorityMax) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    // The layer's priority bits and the script's own value are joined by OR into the one draw
    // priority that the object starts with.
    const DWORD priority =
        subPriority | AdvObject::GetAdvObjectTypePriority(static_cast<BYTE>(type), kDefaultType);
    std::u16string name;
    const bool hasName = params.GetWideString(2, &name);
    const bool finishLoading = params.GetInt(3) != 0;
    AdvPart::CTWork_Adventure* adventure = access.adventure;
    // One object at a time: a new start replaces the running one.
    if (adventure->wedObjectTask != nullptr) {
        adventure->StopWedObject();
    }
    hr = adventure->StartWedObject(priority, hasName ? name.c_str() : nullptr);
    // With parameter 3 set, the load is completed within this command. Otherwise the script goes
    // on while the object loads, and the wait-load command can hold it later. The check below
    // covers a failed start and a failed load alike.
    if (SUCCEEDED(hr) && finishLoading) {
        hr = AdvWedObjectFinishLoading(adventure->wedObjectTask);
    }
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_Object3DWaitLoad) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    hr = AdvWedObjectIsLoading(access.adventure->wedObjectTask);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    // The value 1 is a success code that means loading still goes on. Returning without ending the
    // command leaves the thread where it is, so this handler runs again and asks anew.
    if (hr == 1) {
        return S_OK;
    }
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_Object3DShow) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginObjectCommand(machineTask, thread, 1, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    const bool visible = params.GetInt(0) != 0;
    AdvPart::CTWork_Adventure* adventure = access.adventure;
    // The wish is stored before the object is touched, so the saved state holds it even if one of
    // the calls below fails.
    adventure->saveData.wedObjectVisible = visible ? 1 : 0;
    // An object still loading is finished first, for hiding as well as for showing. When nothing
    // is loading, hr still holds the success of the parameter setup and the visibility call goes
    // ahead.
    if (AdvWedObjectIsLoading(adventure->wedObjectTask) == 1) {
        hr = AdvWedObjectFinishLoading(adventure->wedObjectTask);
    }
    if (SUCCEEDED(hr)) {
        hr = AdvWedObjectSetVisible(adventure->wedObjectTask, visible);
    }
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_Object3DStop) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    access.adventure->StopWedObject();
    // The handler's own keepRunning is not passed on here, so the flag keeps the value the caller
    // gave it.
    return AdvEndCommand(thread, nullptr);
}

APS_HANDLER(APS_Object3DSetCamPosition) {
    return RunObjectCall(machineTask, thread, keepRunning, 3,
                         [](CTaskInfo* object, CParamCtrl3* p) {
                             return AdvWedObjectSetCamPosition(object, ParamFloat(p, 0),
                                                               ParamFloat(p, 1), ParamFloat(p, 2));
                         });
}

APS_HANDLER(APS_Object3DSetCamLookAt) {
    return RunObjectCall(machineTask, thread, keepRunning, 3,
                         [](CTaskInfo* object, CParamCtrl3* p) {
                             return AdvWedObjectSetCamLookAt(object, ParamFloat(p, 0),
                                                             ParamFloat(p, 1), ParamFloat(p, 2));
                         });
}

APS_HANDLER(APS_Object3DSetCamFov) {
    return RunObjectCall(machineTask, thread, keepRunning, 1,
                         [](CTaskInfo* object, CParamCtrl3* p) {
                             return AdvWedObjectSetCamFov(object, ParamFloat(p, 0));
                         });
}

APS_HANDLER(APS_Object3DPlaySubAnimation) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginObjectCommand(machineTask, thread, 2, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string name;
    const bool hasName = params.GetWideString(0, &name);
    const bool looping = params.GetInt(1) != 0;
    // Starting only brings in the named file, or passes null when the script gives no name.
    // Playing is the separate call below, and it needs this one to have succeeded.
    hr = access.adventure->StartWedSubAnimation(hasName ? name.c_str() : nullptr, looping);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    // A file without keys cannot play; the script goes on all the same.
    AdvWedObjectPlaySubAnimation(access.adventure->wedObjectTask);
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_Object3DWaitSubAnimation) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginObjectCommand(machineTask, thread, 1, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    const bool skippable = params.GetInt(0) != 0;
    // A looping sub-animation has no end to wait for.
    if (AdvWedObjectIsLooping(access.adventure->wedObjectTask)) {
        return AdvEndCommand(thread, keepRunning);
    }
    // The continue handler reads its settings from this record, so the record has to be on the
    // thread before the handler is switched.
    CZuiWork_Object3DSubAnimWait* wait = nullptr;
    hr = LeaveWork(thread, &wait);
    if (FAILED(hr)) {
        return hr;
    }
    wait->skippable = skippable ? 1 : 0;
    // From here the thread runs the continue handler in place of this one. Setting keepRunning
    // lets it make its first check at once, so a sub-animation that is already over does not hold
    // the script.
    thread->SetHandler(APS_Object3DWaitSubAnimationContinue, nullptr);
    *keepRunning = true;
    return S_OK;
}

APS_HANDLER(APS_Object3DWaitSubAnimationContinue) {
    CheckScenarioSkip();
    SAdvScriptAccess access;
    CZuiWork_Object3DSubAnimWait* wait = nullptr;
    HRESULT hr = AdvContinueAccess(machineTask, thread, &access, &wait);
    if (FAILED(hr)) {
        return hr;
    }
    CTaskInfo* object = access.adventure->wedObjectTask;
    // Either a running scenario skip or the skip input cuts the wait short, but only if the script
    // allowed it. The stop at the end comes before the clearing, the same order the stop command
    // uses, and the playing check below then sees the result.
    if (wait->skippable != 0 && (IsScenarioSkipping() || IsSkipInputActive())) {
        AdvWedObjectStopSubAnimationAtEnd(object);
        access.adventure->ClearWedSubAnimation();
    }
    if (AdvWedObjectIsPlaying(object)) {
        return S_OK;
    }
    // A waiting command ends through its own function, not AdvEndCommand, because a work record
    // and a replaced handler are in place. The script runs on at once only if that succeeded.
    hr = ScriptEndWaitingCommand(thread);
    *keepRunning = SUCCEEDED(hr);
    return hr;
}

// The two reserved commands read no parameters and need no adventure; they just pass the script
// on, so a script that holds their ids does not stop.
APS_HANDLER(APS_Object3DReserved1) {
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_Object3DReserved2) {
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_Object3DStopSubAnimation) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    AdvWedObjectStopSubAnimationAtEnd(access.adventure->wedObjectTask);
    access.adventure->ClearWedSubAnimation();
    return AdvEndCommand(thread, keepRunning);
}

// The continue handler is left out on purpose of this list: it has no id and is reached only
// through SetHandler, after the wait command has left its record.
void AddObject3DScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static const SScriptCommandEntry entries[] = {
        {kApsObject3DStartId, APS_Object3DStart},
        {kApsObject3DWaitLoadId, APS_Object3DWaitLoad},
        {kApsObject3DShowId, APS_Object3DShow},
        {kApsObject3DStopId, APS_Object3DStop},
        {kApsObject3DSetCamPositionId, APS_Object3DSetCamPosition},
        {kApsObject3DSetCamLookAtId, APS_Object3DSetCamLookAt},
        {kApsObject3DSetCamFovId, APS_Object3DSetCamFov},
        {kApsObject3DPlaySubAnimationId, APS_Object3DPlaySubAnimation},
        {kApsObject3DWaitSubAnimationId, APS_Object3DWaitSubAnimation},
        {kApsObject3DReserved1Id, APS_Object3DReserved1},
        {kApsObject3DReserved2Id, APS_Object3DReserved2},
        {kApsObject3DStopSubAnimationId, APS_Object3DStopSubAnimation},
    };
    PlaceScriptCommands(table, count, entries);
}
