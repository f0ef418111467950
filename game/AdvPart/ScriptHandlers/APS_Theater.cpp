/*
 * Runs the scenario's theater commands against the adventure work found through the machine task.
 * A command that needs no wait acts and goes on to the next command; one that waits installs a
 * continue handler on the thread, which tests its condition each time it is called and ends the
 * command once that is met. Opening and closing share one path and wait on the adventure's
 * handOverPending flag, while an anchor wait is set on the theater player and tested there. A
 * theater that is not open yields a null player, and the commands that need one are then passed
 * over.
 */
#include "game/AdvPart/ScriptHandlers/APS_Theater.h"

#include <string>

#include "common/ErrorReport.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasksystem/TaskUtility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvTheater/AdvTheater.h"
#include "lib/app/Logger.h"

namespace {

// The adventure work, with the skip rules applied first.
HRESULT BeginTheaterCommand(CTaskInfo* machineTask, SAdvScriptAccess* access) {
    // The continue handlers fetch the adventure work directly instead of through here, so this
    // check is made when a command starts and not again at each test of its wait.
    CheckScenarioSkip();
    return ScriptLogFailure(SRCLOC, GetAdventureWork(machineTask, access));
}

// The player of the open theater; null (logged) while the theater is not open.
IAdvTheater* TheaterPlayer(const SAdvScriptAccess& access) {
    return GetAdvTheaterPlayer(access.adventure->theaterTask);
}

// Holds the thread at the anchor set by APS_WaitTheaterAnchor. Returning S_OK without ending the
// command leaves this handler installed, so the test is made again on the next call.
MIRABU_SCRIPT_HANDLER(APS_WaitTheaterAnchorContinue) {
    (void)machine;
    SAdvScriptAccess access;
    HRESULT hr = ScriptLogFailure(SRCLOC, GetAdventureWork(machineTask, &access));
    if (FAILED(hr)) {
        return hr;
    }
    IAdvTheater* player = TheaterPlayer(access);
    if (player != nullptr) {
        // A skipping scenario makes the theater skip too, otherwise the script would sit here
        // until the theater reached the anchor at normal speed. While the quit query is open the
        // skip is not passed on.
        if (IsScenarioSkipping() && !IsQuitQueryActive()) {
            player->SetSkip(true);
        }
        // Anchor 0 is released by the first anchor the theater reaches, or by its end.
        if (player->GetWaitId() != 0 ? player->IsWaiting() : !player->IsEnded()) {
            return S_OK;
        }
        // The skip was meant for this wait alone. It is cleared before the script goes on, whether
        // or not it was set, so the theater does not keep skipping past the anchor.
        player->SetSkip(false);
    }
    // A null player also arrives here: if the theater is gone, the wait ends instead of holding
    // the thread for good.
    hr = ScriptEndWaitingCommand(thread);
    *keepRunning = SUCCEEDED(hr);
    return hr;
}

} // namespace

MIRABU_SCRIPT_HANDLER(APS_TheaterSwitchContinue) {
    (void)machine;
    SAdvScriptAccess access;
    HRESULT hr = ScriptLogFailure(SRCLOC, GetAdventureWork(machineTask, &access));
    if (FAILED(hr)) {
        return hr;
    }
    // The command ends in the first call that finds the flag clear; until then this handler stays
    // installed.
    if (access.adventure->handOverPending) {
        return S_OK;
    }
    hr = ScriptEndWaitingCommand(thread);
    *keepRunning = SUCCEEDED(hr);
    return hr;
}

// Opens or closes the theater, then waits for the adventure's hand-over.
template <typename Switch>
HRESULT SwitchTheater(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                      Switch change) {
    SAdvScriptAccess access;
    HRESULT hr = BeginTheaterCommand(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    // A failed change returns before the handler is installed, so the thread does not wait for a
    // hand-over that was not begun.
    hr = ScriptLogFailure(SRCLOC, change(access.adventure));
    if (FAILED(hr)) {
        return hr;
    }
    thread->SetHandler(APS_TheaterSwitchContinue, nullptr);
    *keepRunning = true;
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(APS_OpenTheater) {
    (void)machine;
    return SwitchTheater(
        machineTask, thread, keepRunning,
        [](AdvPart::CTWork_Adventure* adventure) { return adventure->StartTheater(); });
}

MIRABU_SCRIPT_HANDLER(APS_CloseTheater) {
    (void)machine;
    return SwitchTheater(
        machineTask, thread, keepRunning,
        [](AdvPart::CTWork_Adventure* adventure) { return adventure->StopTheater(); });
}

MIRABU_SCRIPT_HANDLER(APS_StartTheaterScript) {
    (void)machine;
    SAdvScriptAccess access;
    HRESULT hr = BeginTheaterCommand(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 p(thread->GetParamAccess());
    hr = ScriptLogFailure(SRCLOC, ScriptSetupParams(&p, thread, 2));
    if (FAILED(hr)) {
        return hr;
    }
    p.GetInt(0);
    std::u16string name;
    const bool hasName = p.GetWideString(1, &name);
    // With no theater open the command does nothing more and the script goes on.
    if (IAdvTheater* player = TheaterPlayer(access)) {
        // Start receives null, not an empty string, when GetWideString reports no name.
        hr = player->Start(hasName ? name.c_str() : nullptr);
        // A script that cannot be started is logged and reported by name, but the failure is not
        // returned: the scenario goes on with its next command.
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            DebugMsgBox(SRCLOC, nullptr, 0, u"", u"スクリプト \"%s\" をロードできませんでした。",
                        name.c_str());
        }
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_ResetTheater) {
    (void)machine;
    SAdvScriptAccess access;
    HRESULT hr = BeginTheaterCommand(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 p(thread->GetParamAccess());
    hr = ScriptLogFailure(SRCLOC, ScriptSetupParams(&p, thread, 1));
    if (FAILED(hr)) {
        return hr;
    }
    p.GetInt(0);
    if (IAdvTheater* player = TheaterPlayer(access)) {
        player->Reset();
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_WaitTheaterAnchor) {
    (void)machine;
    SAdvScriptAccess access;
    HRESULT hr = BeginTheaterCommand(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 p(thread->GetParamAccess());
    hr = ScriptLogFailure(SRCLOC, ScriptSetupParams(&p, thread, 2));
    if (FAILED(hr)) {
        return hr;
    }
    p.GetInt(0);
    // The cast turns a script value of -1 into 0xFFFFFFFF, the id that the message below refuses.
    const DWORD anchor = static_cast<DWORD>(p.GetInt(1));
    IAdvTheater* player = TheaterPlayer(access);
    if (player == nullptr) {
        return ScriptNextAndKeep(thread, keepRunning);
    }
    // This value cannot serve as an anchor id, so the command is reported and passed over without
    // touching the player's wait.
    if (anchor == kTheaterNoWait) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", u"アンカーのＩＤに 0xffffffff は指定できません。");
        return ScriptNextAndKeep(thread, keepRunning);
    }
    // The wait must be set before the handler runs, because the handler decides by the player's
    // wait id and waiting state.
    player->SetWait(anchor);
    thread->SetHandler(APS_WaitTheaterAnchorContinue, nullptr);
    *keepRunning = true;
    return S_OK;
}

// The two continue handlers have no id and are not placed here; the commands install them with
// SetHandler.
void AddTheaterScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static const SScriptCommandEntry entries[] = {
        {kApsOpenTheaterId, APS_OpenTheater},
        {kApsCloseTheaterId, APS_CloseTheater},
        {kApsStartTheaterScriptId, APS_StartTheaterScript},
        {kApsResetTheaterId, APS_ResetTheater},
        {kApsWaitTheaterAnchorId, APS_WaitTheaterAnchor},
    };
    PlaceScriptCommands(table, count, entries);
}
