#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"

#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/SaveData/PrivateSaveData.h"
#include "lib/app/Logger.h"

namespace {

IAdvGameMenuServices* s_Services = nullptr;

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

IAdvGameMenuServices* SetAdvGameMenuServices(IAdvGameMenuServices* services) {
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
