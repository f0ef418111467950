#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"

#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/SaveData/PrivateSaveData.h"
#include "lib/app/Logger.h"

namespace {

IAdvGameResults* s_Results = nullptr;

// Every command first ends the forced skip and the auto and skip modes.
template <typename Body>
HRESULT RunStatusCommand(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                         Body body) {
    SetForcedSkip(false);
    ClearAutoAndSkipModes();
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 params(thread->GetParamAccess());
    hr = AdvSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    body(params.GetInt(0));
    return AdvEndCommand(thread, keepRunning);
}

CGameCommonStatusSaveData* Status() {
    CGameCommonStatusSaveData* status = GetGameCommonStatus();
    if (status == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return status;
}

} // namespace

IAdvGameResults* SetAdvGameResults(IAdvGameResults* results) {
    IAdvGameResults* previous = s_Results;
    s_Results = results;
    return previous;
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
        if (s_Results == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error : no results");
        } else if (id == kAdvCompletionResultId) {
            s_Results->CheckAllResultsComplete();
        } else {
            s_Results->UnlockResult(static_cast<DWORD>(id));
        }
    });
}

APS_HANDLER(GameMenuResume) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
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
        {kAdvSetReviveStockId, APS_SetReviveStock},
        {kAdvUnlockResultId, APS_UnlockResult},
        {kAdvSetStarCountAId, APS_SetStarCountA},
        {kAdvSetStarCountBId, APS_SetStarCountB},
    };
    for (const auto& entry : entries) {
        if (entry.id < count) {
            table[entry.id] = entry.handler;
        }
    }
}
