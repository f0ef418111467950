#include "game/AdvPart/AdvPart.h"

#include "common/tasksystem/TaskInfo.h"

HRESULT GetAdventureWork(CTaskInfo* scriptTask, CTWork_AdvPart** out) {
    if (scriptTask == nullptr || out == nullptr) {
        return E_FAIL;
    }
    // The script machine runs on the adventure part's own task.
    auto* work = dynamic_cast<CTWork_AdvPart*>(scriptTask->GetWork());
    if (work == nullptr) {
        return E_FAIL;
    }
    *out = work;
    return S_OK;
}
