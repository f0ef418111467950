/*
 * Runs the script's sound commands and its two sound waits. A plain command passes a body to
 * ScriptRunCommand, which hands it the parameters; the body turns them into a clamped time and
 * volume and calls the sound control. The waits work in two steps: the command installs SeEndWait
 * or VoiceEndWait as the thread's handler, and that handler runs again until the sound is over and
 * then ends the command. The state shared here is the skip mode and fast-forward, which cut fades
 * to 0 and leave out one-shot effects and voices, and the sound stack behind push, pop and clear.
 * AddSoundScriptCommands ties the handlers to their ids.
 */
#include "game/AdvPart/ScriptHandlers/APS_Sound.h"

#include <algorithm>

#include "common/ErrorReport.h"
#include "common/backlogcontrol/BackLog.h"
#include "common/main.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/soundcontrol/VoicePlaybackFade.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "lib/app/Logger.h"

namespace {

// The longest fade a script can ask for, and also the time used for a negative one; see ClampTime.
constexpr INT32 kMaxSoundMs = 30000;
// The top of the volume range, and the value passed along with stops, whose scripts give no
// volume.
constexpr INT32 kFullVolume = 256;
// The BGM numbers a change from "all others" stops.
constexpr INT32 kLastSweptBgm = 19;
// The tray functions during the SE wait: the text functions with skip.
constexpr DWORD kSeWaitTrayFunctions = 3;

// Fades are cut to nothing while the player hurries through the scenario.
bool IsSoundHurried() {
    return g_SkipMode != 0 || IsFastForwardHeld();
}

// A time out of range becomes the longest fade, not the nearest bound: -1 and 40000 both give
// 30000, while 0 stays 0 and means no fade.
DWORD ClampTime(INT32 ms) {
    return ms < 0 || ms > kMaxSoundMs ? kMaxSoundMs : static_cast<DWORD>(ms);
}

// A time that may be cut: the hurried time is 0.
DWORD SkippableTime(INT32 ms) {
    // The cancel comes first so that the test below sees the skip mode as this input leaves it. In
    // the other order a fade would still be cut for a mode the player has just ended.
    CancelModesOnSkipInput();
    return IsSoundHurried() ? 0 : ClampTime(ms);
}

// Holds the volume within 0 to 256: 300 becomes 256 and -5 becomes 0.
INT32 ClampVolume(INT32 volume) {
    return std::clamp(volume, 0, kFullVolume);
}

// Shared by the looping and the one-time command. The script gives number, fade time and volume in
// that order, while ControlBgm takes the loop flag and time before the volume.
HRESULT PlayBgm(CScenarioThread* thread, bool* keepRunning, bool loop) {
    return ScriptRunCommand(thread, keepRunning, 3, [&](CParamCtrl3& p) {
        const DWORD ms = SkippableTime(p.GetInt(1));
        return ScriptLogFailure(
            SRCLOC, ControlBgm(SOUND_OP_PLAY, p.GetInt(0), loop, ms, ClampVolume(p.GetInt(2))));
    });
}

// Volume change for music and effects alike; kind picks which of the two the number belongs to.
// The parameters are number, time and volume, as in PlayBgm.
HRESULT SetVolume(CScenarioThread* thread, bool* keepRunning, DWORD kind) {
    return ScriptRunCommand(thread, keepRunning, 3, [&](CParamCtrl3& p) {
        const DWORD ms = SkippableTime(p.GetInt(1));
        return ScriptLogFailure(SRCLOC, ControlSound(SOUND_OP_VOLUME, p.GetInt(0), 0, true, ms,
                                                     ClampVolume(p.GetInt(2)), kind));
    });
}

// Declared ahead because SeWaitResume installs SeEndWait, and SeEndWait names SeWaitResume as the
// way back from a menu.
HRESULT SeEndWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool*);

// Handed to CheckMenuRequest as the handler to continue with. It puts SeEndWait back, so the wait
// goes on from its start rather than ending with the menu.
HRESULT SeWaitResume(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    return ScriptLogFailure(SRCLOC, ScenarioSetHandler(thread, SeEndWait, nullptr));
}

// One pass of the effect wait. It ends the command only on a pass that finds no effect playing;
// until then it returns with itself still installed.
HRESULT SeEndWait(CTaskInfo* machineTask, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    SAdvScriptAccess access;
    HRESULT hr = ScriptLogFailure(SRCLOC, GetAdventureWork(machineTask, &access));
    if (FAILED(hr)) {
        return hr;
    }
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = access.adventure;
    // The wait counts as a click wait: the icon shows Push and the tray offers its functions.
    adventure->SetTextWaitState(true);
    adventure->SetWaitIconMode(0);
    adventure->SetTrayClientFunctions(kSeWaitTrayFunctions);
    HRESULT result = S_OK;
    // On true the request has taken over this pass and result holds its outcome, so the effects
    // are not looked at until SeWaitResume brings the wait back.
    if (adventure->CheckMenuRequest(&result, thread, 1, SeWaitResume, nullptr)) {
        return ScriptLogFailure(SRCLOC, result);
    }
    const bool skip = IsSkipInputActive() || g_SkipMode != 0;
    // The number 0 names no effect a script can start, since APS_PlaySe turns 0 into 1. Here it
    // goes to both the query and the stop.
    if (IsSePlaying(0)) {
        if (skip) {
            hr = ScriptLogFailure(SRCLOC, ControlSe(SOUND_OP_STOP, 0, false, 0, kFullVolume));
        }
        // Also reached after the stop: the handler stays, and a later pass sees that nothing plays
        // and ends the command.
        return hr;
    }
    // Takes back the click-wait state set above on every pass; without this it would outlast the
    // command.
    adventure->SetTextWaitState(false);
    return ScriptEndWaitingCommand(thread);
}

// One pass of the voice wait. It differs from SeEndWait in that skip input alone cuts the voice,
// the skip mode by itself does not, and no menu request is served.
HRESULT VoiceEndWait(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CheckScenarioSkip();
    if (!IsVoicePlaying(0, true)) {
        return ScriptEndWaitingCommand(thread);
    }
    if (IsSkipInputActive()) {
        return ScriptLogFailure(SRCLOC, ControlVoice(SOUND_OP_STOP, 0, 0, false, 0));
    }
    return S_OK;
}

} // namespace

MIRABU_SCRIPT_HANDLER(APS_PlayBgm) {
    (void)machineTask;
    (void)machine;
    return PlayBgm(thread, keepRunning, true);
}

MIRABU_SCRIPT_HANDLER(APS_PlayBgmOnce) {
    (void)machineTask;
    (void)machine;
    return PlayBgm(thread, keepRunning, false);
}

MIRABU_SCRIPT_HANDLER(APS_StopBgm) {
    (void)machineTask;
    (void)machine;
    // Parameters are number and fade time.
    return ScriptRunCommand(thread, keepRunning, 2, [](CParamCtrl3& p) {
        const DWORD ms = SkippableTime(p.GetInt(1));
        return ScriptLogFailure(SRCLOC,
                                ControlBgm(SOUND_OP_STOP, p.GetInt(0), false, ms, kFullVolume));
    });
}

MIRABU_SCRIPT_HANDLER(APS_ChangeBgm) {
    (void)machineTask;
    (void)machine;
    // Parameters are the old number, the new number and the time. The new music is started first
    // and the old one stopped with the same time, so the two fades overlap. If the start fails,
    // nothing is stopped.
    return ScriptRunCommand(thread, keepRunning, 3, [](CParamCtrl3& p) {
        const INT32 oldNumber = p.GetInt(0);
        const INT32 newNumber = p.GetInt(1);
        const INT32 time = p.GetInt(2);
        CancelModesOnSkipInput();
        // Times below 1 mean no fade here, so -1 gives 0, where ClampTime alone would give 30000.
        const DWORD ms = IsSoundHurried() || time < 1 ? 0 : ClampTime(time);
        HRESULT hr =
            ScriptLogFailure(SRCLOC, ControlBgm(SOUND_OP_PLAY, newNumber, true, ms, kFullVolume));
        if (oldNumber != 0) {
            return FAILED(hr) ? hr
                              : ScriptLogFailure(SRCLOC, ControlBgm(SOUND_OP_STOP, oldNumber, false,
                                                                    ms, kFullVolume));
        }
        // An old number of 0 stands for all others. With 5 as the new number this stops 1 to 4 and
        // 6 to 19; the first failing stop ends the loop and becomes the result.
        for (INT32 number = 1; number <= kLastSweptBgm && SUCCEEDED(hr); ++number) {
            if (number != newNumber) {
                hr = ScriptLogFailure(SRCLOC,
                                      ControlBgm(SOUND_OP_STOP, number, false, ms, kFullVolume));
            }
        }
        return hr;
    });
}

MIRABU_SCRIPT_HANDLER(APS_SetBgmVolume) {
    (void)machineTask;
    (void)machine;
    return SetVolume(thread, keepRunning, SOUND_KIND_BGM);
}

MIRABU_SCRIPT_HANDLER(APS_PlaySe) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 4, [](CParamCtrl3& p) {
        INT32 number = p.GetInt(0);
        INT32 time = p.GetInt(1);
        INT32 volume = ClampVolume(p.GetInt(2));
        bool loop = p.GetInt(3) != 0;
        // Number 0 is reported, then replaced by a silent one-shot of effect 1, so the scenario
        // goes on without an audible sound.
        if (number == 0) {
            DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"script se",
                        u"ＳＥの番号には１以上の値を指定してください。");
            number = 1;
            time = 0;
            volume = 0;
            loop = false;
        }
        // Hurried, a one-shot effect is left out; a looping one plays without its fade.
        const bool hurried = IsSoundHurried();
        if (hurried && !loop) {
            return S_OK;
        }
        return ScriptLogFailure(
            SRCLOC, ControlSe(SOUND_OP_PLAY, number, loop, hurried ? 0 : ClampTime(time), volume));
    });
}

MIRABU_SCRIPT_HANDLER(APS_StopSe) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 2, [](CParamCtrl3& p) {
        // This fade keeps its length even while the player hurries, unlike the one in APS_StopBgm.
        return ScriptLogFailure(SRCLOC, ControlSe(SOUND_OP_STOP, p.GetInt(0), false,
                                                  ClampTime(p.GetInt(1)), kFullVolume));
    });
}

MIRABU_SCRIPT_HANDLER(APS_SetSeVolume) {
    (void)machineTask;
    (void)machine;
    return SetVolume(thread, keepRunning, SOUND_KIND_SE);
}

MIRABU_SCRIPT_HANDLER(APS_PlayVoice) {
    (void)machineTask;
    (void)machine;
    // The voice id is the command record's own operand, so no parameters are set up and the
    // command ends through ScriptEndCommand. An id of 0 plays nothing.
    const DWORD voiceId = thread->GetParamAccess()->GetCode().GetValue();
    if (!IsSoundHurried() && voiceId != 0) {
        // The voice is an extra: the scenario goes on whatever becomes of it.
        (void)PlayCharacterVoice(voiceId);
        (void)RegisterVoiceFade(voiceId);
        (void)SetVoiceFadeState(voiceId, VPFVS_STARTED);
    }
    return ScriptEndCommand(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_StopVoice) {
    (void)machineTask;
    (void)machine;
    const HRESULT hr = ScriptLogFailure(SRCLOC, ControlVoice(SOUND_OP_STOP, 0, 0, false, 0));
    return FAILED(hr) ? hr : ScriptEndCommand(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_PushSound) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 0, [](CParamCtrl3&) {
        // A full stack is reported and the command still succeeds, but the present sounds are not
        // saved.
        if (g_SoundStack.GetDepth() < AdvSound::SOUND_STACK_DEPTH) {
            return ScriptLogFailure(SRCLOC, g_SoundStack.Push());
        }
        DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"script SoundPush",
                    u"サウンドスタックが満杯です。これ以上サウンドを退避することはできません。");
        return S_OK;
    });
}

MIRABU_SCRIPT_HANDLER(APS_PopSound) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 2, [](CParamCtrl3& p) {
        if (g_SoundStack.GetDepth() == 0) {
            DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"script SoundPop",
                        u"サウンドスタックが空です。これ以上サウンドを戻すことはできません。");
            return S_OK;
        }
        // The script's second parameter goes first: Pop receives parameter 1 and then parameter 0.
        return ScriptLogFailure(SRCLOC, g_SoundStack.Pop(static_cast<DWORD>(p.GetInt(1)),
                                                         static_cast<DWORD>(p.GetInt(0))));
    });
}

MIRABU_SCRIPT_HANDLER(APS_ClearSoundStack) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 0, [](CParamCtrl3&) {
        g_SoundStack.Reset();
        return S_OK;
    });
}

// Prepares the effect wait once and hands over to SeEndWait, which runs in the same pass because
// keepRunning is set. The command itself is ended there, not here.
MIRABU_SCRIPT_HANDLER(APS_WaitSe) {
    (void)machine;
    CheckScenarioSkip();
    SAdvScriptAccess access;
    const HRESULT hr = ScriptLogFailure(SRCLOC, GetAdventureWork(machineTask, &access));
    if (FAILED(hr)) {
        return hr;
    }
    // Comes after CheckScenarioSkip, so the wait begins with the forced skip off whatever that
    // check did.
    SetForcedSkip(false);
    SetTaskVisible(access.adventure->waitIconTask, true);
    if (g_AutoMode != 0) {
        access.adventure->UpdateTrayAutoWait();
    }
    thread->SetHandler(SeEndWait, nullptr);
    *keepRunning = true;
    return S_OK;
}

// Starts the voice wait. It needs no adventure, since VoiceEndWait touches neither the wait icon
// nor the tray.
MIRABU_SCRIPT_HANDLER(APS_WaitVoice) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    SetForcedSkip(false);
    thread->SetHandler(VoiceEndWait, nullptr);
    *keepRunning = true;
    return S_OK;
}

// A handler missing from this list cannot be reached by its id. The highest id is 287, so a table
// must have at least 288 entries to hold the whole set.
void AddSoundScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static constexpr SScriptCommandEntry kEntries[] = {
        {kApsPlayBgmId, APS_PlayBgm},         {kApsStopBgmId, APS_StopBgm},
        {kApsChangeBgmId, APS_ChangeBgm},     {kApsSetBgmVolumeId, APS_SetBgmVolume},
        {kApsPlaySeId, APS_PlaySe},           {kApsStopSeId, APS_StopSe},
        {kApsSetSeVolumeId, APS_SetSeVolume}, {kApsPlayVoiceId, APS_PlayVoice},
        {kApsStopVoiceId, APS_StopVoice},     {kApsPushSoundId, APS_PushSound},
        {kApsPopSoundId, APS_PopSound},       {kApsClearSoundStackId, APS_ClearSoundStack},
        {kApsWaitSeId, APS_WaitSe},           {kApsWaitVoiceId, APS_WaitVoice},
        {kApsPlayBgmOnceId, APS_PlayBgmOnce},
    };
    PlaceScriptCommands(table, count, kEntries);
}
