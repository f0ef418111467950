/*
 * Script commands for the save title and the restore points. The title commands change the record
 * of the running thread; the set commands put a label on that record and then write private save
 * slot 123, 124 or 125. Loading slot 124 fills g_RestorePointBuffer, from which the copy command
 * takes single variables into the live ones, so a script has to load before it copies. The return
 * commands hand the restart to the adventure and do not move the thread on themselves.
 */
#include "game/AdvPart/ScriptHandlers/APS_SaveData.h"

#include <cstring>
#include <string>

#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/SaveData/PrivateSaveData.h"
#include "lib/app/Logger.h"

namespace {

// Counts the terminator too, so a title keeps at most 135 characters.
constexpr size_t kSaveTitleBufferChars = 136;

using RestorePointWriter = HRESULT (*)();

// Logs the missing record itself; callers still have to test for null, and they turn it into
// E_POINTER.
CLocalSceneParam* ThreadRecord(CScenarioThread* thread) {
    CLocalSceneParam* record = thread->GetRecord();
    if (record == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return record;
}

// The title-stack commands: the change on the thread's record, then the next command.
template <typename Change>
HRESULT ChangeTitles(CScenarioThread* thread, bool* keepRunning, Change change) {
    // A missing record fails the command and leaves the thread on it, whereas a refused change is
    // only logged. Scripts can therefore push or pop once too often without coming to a halt.
    CheckScenarioSkip();
    CLocalSceneParam* record = ThreadRecord(thread);
    if (record == nullptr) {
        return E_POINTER;
    }
    const HRESULT hr = change(record);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr); // a full or empty stack: the script goes on
    }
    return AdvEndCommand(thread, keepRunning);
}

// The restore label, the live state written as the restore point; a failed save does not
// fail the command.
HRESULT SetRestorePoint(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                        RestorePointWriter write, bool adventureOnly) {
    CheckScenarioSkip();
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
    // Slot 124 holds a point of the adventure only, so it is refused while a dungeon is active.
    // This happens before the label is touched: the record and the slot keep what they had, and
    // the script goes on.
    if (adventureOnly && access.adventure->saveData.dungeonActive != 0) {
        ADV_REPORT(u"adv 以外では復旧ポイントを設定できません。");
        return AdvEndCommand(thread, keepRunning);
    }
    const char* label = params.GetString(0);
    // The length is counted in bytes of the script's text, not in characters. A label of 127 bytes
    // passes quietly; 64 full-width characters make 128 bytes and bring up the message. The
    // message does not end the command, and the label is still handed to the record.
    if (label != nullptr && std::strlen(label) >= kAdvRestoreLabelMaxBytes) {
        ADV_REPORT(u"名前が長すぎます。%u 文字（半角換算）以内にしてください。",
                   kAdvRestoreLabelMaxBytes);
    }
    const std::u16string wide = ScriptParamOptionalText(&params, 0);
    CLocalSceneParam* record = ThreadRecord(thread);
    // The label has to be in place before the write. If it cannot be set, the command ends here
    // and no restore point is written.
    hr = record != nullptr ? record->SetRestoreLabel(wide.c_str()) : E_POINTER;
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return AdvEndCommand(thread, keepRunning);
    }
    // The write first has every running part put its state into the live state.
    hr = write();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return AdvEndCommand(thread, keepRunning);
}

} // namespace

APS_HANDLER(APS_SetSaveTitle) {
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = AdvSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string title = ScriptParamOptionalText(&params, 0);
    // A longer title is cut and not refused: one of 200 characters keeps its first 135, which
    // leaves room for the terminator. The size passed on below does not count that terminator.
    if (title.size() >= kSaveTitleBufferChars) {
        title.resize(kSaveTitleBufferChars - 1);
    }
    CLocalSceneParam* record = ThreadRecord(thread);
    if (record == nullptr) {
        return E_POINTER;
    }
    hr = record->SetSaveTitle(title.c_str(), static_cast<INT32>(title.size()));
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_PushSaveTitle) {
    return ChangeTitles(thread, keepRunning,
                        [](CLocalSceneParam* record) { return record->PushSaveTitle(); });
}

APS_HANDLER(APS_PopSaveTitle) {
    return ChangeTitles(thread, keepRunning,
                        [](CLocalSceneParam* record) { return record->PopSaveTitle(); });
}

APS_HANDLER(APS_ClearSaveTitleStack) {
    // Clearing gives nothing to check, so the lambda reports success to fit the shared path.
    return ChangeTitles(thread, keepRunning, [](CLocalSceneParam* record) {
        record->ClearTitleStack();
        return S_OK;
    });
}

APS_HANDLER(APS_SetRestorePoint123) {
    return SetRestorePoint(machineTask, thread, keepRunning, SavePrivateDataSlot123, false);
}

// The only one of the three that passes true for adventureOnly; points 123 and 125 can also be set
// while a dungeon is active.
APS_HANDLER(APS_SetRestorePoint124) {
    return SetRestorePoint(machineTask, thread, keepRunning, SavePrivateDataSlot124, true);
}

APS_HANDLER(APS_SetRestorePoint125) {
    return SetRestorePoint(machineTask, thread, keepRunning, SavePrivateDataSlot125, false);
}

APS_HANDLER(APS_LoadRestorePoint124) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    // The buffer has to exist before the file is read into it. Nothing live changes here; that is
    // left to the copy command, which takes one variable at a time.
    hr = g_RestorePointBuffer.Create();
    if (SUCCEEDED(hr)) {
        hr = LoadPrivateDataFile(124, &g_RestorePointBuffer, true);
    }
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_CopyRestorePointVariable) {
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
    const std::u16string name = ScriptParamOptionalText(&params, 0);
    CScenarioVariable* live = g_ScenarioVariables;
    // With no live variables at all the index becomes -1, the same as for an unknown name, so both
    // end in the message below and the script goes on.
    const INT32 index = live != nullptr ? live->FindIndex(name.c_str()) : -1;
    if (index < 0) {
        ADV_REPORT(u"ローカルシナリオ変数 \"%s\" は存在していません。", name.c_str());
        return AdvEndCommand(thread, keepRunning);
    }
    // The index was looked up in the live variables but serves both sets, so it relies on the
    // variables standing in the same order in the restore point as in the running game.
    INT32* from = g_RestorePointBuffer.localVariables.GetPtr(static_cast<DWORD>(index));
    INT32* to = live->GetPtr(static_cast<DWORD>(index));
    if (from == nullptr || to == nullptr) {
        // Restore point 124 was not loaded: nothing to take.
        ADV_REPORT(u"復旧ポイントが読み込まれていません。: \"%s\"", name.c_str());
        return AdvEndCommand(thread, keepRunning);
    }
    *to = *from;
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_NotImplemented418) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    return LogPrintfHr(E_NOTIMPL, SRCLOC, LogLevelError, u"error");
}

APS_HANDLER(APS_NotImplemented419) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 params(thread->GetParamAccess());
    hr = AdvSetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    ScriptParamOptionalText(&params, 0);
    ScriptParamOptionalText(&params, 1);
    return LogPrintfHr(E_NOTIMPL, SRCLOC, LogLevelError, u"error");
}

// Still needs the adventure and its one parameter, though it does nothing with the value; a
// failure in either is returned and the thread stays on the command.
APS_HANDLER(APS_NoOperation420) {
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
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_ReturnToRestorePoint124) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    // On success too, no AdvEndCommand follows: the position of the script comes from the restart,
    // not from stepping past this command.
    return ScriptLogFailure(SRCLOC, access.adventure->RollBackToRestorePoint());
}

APS_HANDLER(APS_ReturnToRestorePoint125) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    return ScriptLogFailure(SRCLOC, access.adventure->RequestRestartFromSlot125());
}

void AddSaveDataScriptCommands(ScriptCommandHandler* table, DWORD count) {
    const struct {
        DWORD id;
        ScriptCommandHandler handler;
    } entries[] = {
        {kAdvSetSaveTitleId, APS_SetSaveTitle},
        {kAdvPushSaveTitleId, APS_PushSaveTitle},
        {kAdvPopSaveTitleId, APS_PopSaveTitle},
        {kAdvClearSaveTitleStackId, APS_ClearSaveTitleStack},
        {kAdvSetRestorePoint123Id, APS_SetRestorePoint123},
        {kAdvSetRestorePoint124Id, APS_SetRestorePoint124},
        {kAdvLoadRestorePoint124Id, APS_LoadRestorePoint124},
        {kAdvNotImplemented418Id, APS_NotImplemented418},
        {kAdvNotImplemented419Id, APS_NotImplemented419},
        {kAdvNoOperation420Id, APS_NoOperation420},
        {kAdvCopyRestorePointVariableId, APS_CopyRestorePointVariable},
        {kAdvSetRestorePoint125Id, APS_SetRestorePoint125},
        {kAdvReturnToRestorePoint124Id, APS_ReturnToRestorePoint124},
        {kAdvReturnToRestorePoint125Id, APS_ReturnToRestorePoint125},
    };
    // Ids at or beyond the table's size are passed over: with a count of 400, ids 55 to 58 and 314
    // are placed and those from 415 up are left out. The table itself must not be null once an id
    // fits.
    for (const auto& entry : entries) {
        if (entry.id < count) {
            table[entry.id] = entry.handler;
        }
    }
}
