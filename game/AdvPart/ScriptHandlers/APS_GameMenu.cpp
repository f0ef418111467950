/*
 * Opens the game menu from the script, sets three numbers of the common status and unlocks
 * results. The status and result commands run through RunStatusCommand and end at once. The menu
 * commands instead leave a request with the adventure and park the thread on ReturnZero;
 * GameMenuResume is the handler that later moves the script on. Results go through the object
 * registered with SetAdvGameMenuServices, which has to be set before they can be unlocked.
 */
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"

#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/gamemenu/GameMenu.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"

namespace {

// Only borrowed: it is never deleted here, so whoever registers it must keep it alive until
// another pointer, or null, takes its place.
IAdvGameMenuServices* s_Services = nullptr;

// What the scenario's game menu offers and shows first.
constexpr DWORD kScriptMenuFlags = 4;
constexpr DWORD kScriptMenuValue = 3;

// Every command first ends the forced skip and the auto and skip modes; then the adventure
// work and the command's count parameters.
HRESULT BeginMenuCommand(CTaskInfo* machineTask, CScenarioThread* thread, DWORD count,
                         SAdvScriptAccess* access, CParamCtrl3* params) {
    SetForcedSkip(false);
    ClearAutoAndSkipModes();
    const HRESULT hr = AdvAccess(machineTask, access);
    // With a count of 0 no parameters are set up, which is how APS_OpenGameMenu runs. The modes
    // are already off by now, even when the access failed.
    if (FAILED(hr) || count == 0) {
        return hr;
    }
    return AdvSetupParams(params, thread, count);
}

template <typename Body>
HRESULT RunStatusCommand(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                         Body body) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = BeginMenuCommand(machineTask, thread, 1, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    // body returns nothing, so a missing status or service is logged and the script still moves
    // on.
    body(params.GetInt(0));
    return AdvEndCommand(thread, keepRunning);
}

// The menu opens over the hidden message window; the thread idles until the adventure resumes
// it with GameMenuResume. textCount texts are handed to the menu first.
HRESULT OpenGameMenuCommand(CTaskInfo* machineTask, CScenarioThread* thread, DWORD textCount) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = BeginMenuCommand(machineTask, thread, textCount, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    AdvPart::CTWork_Adventure* adventure = access.adventure;
    // textCount may not exceed the number of gameMenuTexts. With 0 the loop is skipped and the
    // texts the adventure holds stay as they are.
    for (DWORD i = 0; i < textCount; ++i) {
        mirabu::WStrCopy(adventure->gameMenuTexts[i], GAMEMENU_TEXT_CHARS,
                         ScriptParamOptionalText(&params, i).c_str());
    }
    // A failure here is logged and the menu is still requested.
    ScriptLogFailure(SRCLOC, adventure->HideMessageWindow(true));
    adventure->RequestSuspend(kScriptMenuFlags, kScriptMenuValue, GameMenuResume);
    // The thread needs a handler that does nothing: left on the opening command, it would request
    // the menu again when next run.
    return ScenarioSetHandler(thread, ReturnZero, nullptr);
}

CGameCommonStatusSaveData* Status() {
    CGameCommonStatusSaveData* status = GetGameCommonStatus();
    if (status == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return status;
}

} // namespace

IAdvGameMenuServices* SetAdvGameMenuServices(IAdvGameMenuServices* services) {
    // Returning the old pointer lets a caller put it back later.
    IAdvGameMenuServices* previous = s_Services;
    s_Services = services;
    return previous;
}

IAdvGameMenuServices* GetAdvGameMenuServices() {
    if (s_Services == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error : no game menu");
    }
    return s_Services;
}

APS_HANDLER(APS_OpenGameMenu) {
    return OpenGameMenuCommand(machineTask, thread, 0);
}

APS_HANDLER(APS_OpenGameMenuWithTexts) {
    return OpenGameMenuCommand(machineTask, thread, GAMEMENU_TEXT_COUNT);
}

APS_HANDLER(APS_SetReviveStock) {
    return RunStatusCommand(machineTask, thread, keepRunning, [](INT32 value) {
        if (CGameCommonStatusSaveData* status = Status(); status != nullptr) {
            status->SetReviveStock(value);
        }
    });
}

APS_HANDLER(APS_SetStarCountA) {
    return RunStatusCommand(machineTask, thread, keepRunning, [](INT32 value) {
        if (CGameCommonStatusSaveData* status = Status(); status != nullptr) {
            status->SetStarCountA(value);
        }
    });
}

APS_HANDLER(APS_SetStarCountB) {
    return RunStatusCommand(machineTask, thread, keepRunning, [](INT32 value) {
        if (CGameCommonStatusSaveData* status = Status(); status != nullptr) {
            status->SetStarCountB(value);
        }
    });
}

APS_HANDLER(APS_UnlockResult) {
    return RunStatusCommand(machineTask, thread, keepRunning, [](INT32 id) {
        IAdvGameMenuServices* services = GetAdvGameMenuServices();
        if (services == nullptr) {
            return;
        }
        // Result 30 is not unlocked directly: CheckAllResultsComplete decides whether it is due.
        // Any other id is passed on without a range check here.
        if (id == kAdvCompletionResultId) {
            services->CheckAllResultsComplete();
        } else {
            services->UnlockResult(static_cast<DWORD>(id));
        }
    });
}

APS_HANDLER(GameMenuResume) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    // While a hand-over is pending the thread stays on this handler, so no further command starts
    // before it.
    if (access.adventure->handOverPending) {
        return S_OK;
    }
    return AdvEndCommand(thread, nullptr);
}

void AddGameMenuScriptCommands(ScriptCommandHandler* table, DWORD count) {
    const struct {
        DWORD id;
        ScriptCommandHandler handler;
    } entries[] = {
        {kAdvOpenGameMenuId, APS_OpenGameMenu},
        {kAdvOpenGameMenuWithTextsId, APS_OpenGameMenuWithTexts},
        {kAdvSetReviveStockId, APS_SetReviveStock},
        {kAdvUnlockResultId, APS_UnlockResult},
        {kAdvSetStarCountAId, APS_SetStarCountA},
        {kAdvSetStarCountBId, APS_SetStarCountB},
    };
    for (const auto& entry : entries) {
        // An id past the end of a shorter table is skipped, not written.
        if (entry.id < count) {
            table[entry.id] = entry.handler;
        }
    }
}
