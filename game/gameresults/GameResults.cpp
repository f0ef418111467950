/*
 * Marks a result as unlocked in the global save and announces it. The first unlock of an id sets
 * its bit, posts a popup and then checks the completion table; when the table is full, the final
 * result goes through the same path. Posting adds to the queue of an active popup task, or else
 * starts one.
 */
#include "game/gameresults/GameResults.h"

#include "common/ErrorReport.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "lib/app/Logger.h"

const DWORD ResultCompletionTable[RESULT_COMPLETION_COUNT] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

std::list<std::u16string> g_ResultPopupMessages;
std::list<std::u16string> g_ResultPopupItems;
CTaskInfo* g_ResultPopupTask = nullptr;

void UnlockResult(DWORD id) {
    const STrialResult* record = FindTrialResult(static_cast<INT32>(id));
    if (record == nullptr) {
        DebugMsgBox(SRCLOC, nullptr, ERROR_ICON_ERROR, u"",
                    u"Results ID %u に対応するデータがありません。", id);
        return;
    }
    // A bit that cannot be stored would queue its popup again on every call.
    if (id >= RESULT_ID_LIMIT) {
        LogPrintf(SRCLOC, LogLevelError, u"error : result id %u", id);
        return;
    }
    if (g_GlobalSaveData.TestResultFlag(id)) {
        return;
    }
    // The bit must be set before the completion check. With the table full that check calls
    // UnlockResult(30), whose own check calls it once more, and the bit set here lets that last
    // call return early.
    g_GlobalSaveData.SetResultFlag(id);
    PostResultPopup(nullptr, record->message, record->title);
    CheckAllResultsComplete();
}

void CheckAllResultsComplete() {
    for (DWORD id : ResultCompletionTable) {
        if (!g_GlobalSaveData.TestResultFlag(id)) {
            return;
        }
    }
    UnlockResult(RESULT_ALL_COMPLETE);
}

HRESULT PostResultPopup(CTaskInfo* parent, const WCHAR* message, const WCHAR* item) {
    if (g_ResultPopupTask != nullptr && g_ResultPopupTask->IsActive()) {
        CTWork_GameResults* work = nullptr;
        const HRESULT hr = GetTaskWork(g_ResultPopupTask, &work);
        if (FAILED(hr)) {
            return hr;
        }
        work->Enqueue(message, item);
        return S_OK;
    }
    return ShowResultPopup(parent, &g_ResultPopupTask, message, item);
}
