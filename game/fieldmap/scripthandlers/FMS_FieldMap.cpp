/*
 * Handles the scenario commands that prepare the field map: they store the map name, events, place
 * switches, scene element indices and date values in the current field-map save data. A command
 * applies the skip rules, gets the adventure's context, reads its parameters, writes through
 * Data() and moves the thread on. Place names are checked against g_FieldMapDefData, which
 * FMS_SetFieldMap loads, so a scenario has to choose its map before naming places. Bad script
 * input is mostly reported in a message box and the script goes on. The animation waits instead
 * park the thread on a poll handler, which ends the command.
 */
#include "game/fieldmap/scripthandlers/FMS_FieldMap.h"

#include <string>

#include "common/ErrorReport.h"
#include "common/scenariocontrol/ScenarioFile.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/fieldmap/FieldMapDefData.h"
#include "game/fieldmap/FieldMapSaveData.h"
#include "game/fieldmap/FieldMapTask.h"
#include "lib/app/Logger.h"

namespace {

// Compared exactly, so a different spelling or letter case is taken as the name of a place.
constexpr WCHAR kAll[] = u"_all";
// Fills the map slot of kNoPlaceMessage, whose second %s needs an argument although the callers
// pass no real map name.
constexpr WCHAR kUnknownMap[] = u"名称不明";
constexpr WCHAR kBusyMessage[] = u"このコマンドは移動マップ起動中は使用できません。";
constexpr WCHAR kNoPlaceMessage[] = u"場所 \"%s\" はマップ \"%s\" の中に存在していません。";
constexpr WCHAR kBadPlaceMessage[] = u"\"%s\" は無効な場所名です。";

// The skip rules, the adventure's context and the command's parameters.
HRESULT Begin(CTaskInfo* machineTask, CScenarioThread* thread, CParamCtrl3* params, DWORD count,
              SAdvPartScriptContext* context) {
    // The skip check comes before anything that can fail, so it also runs for a command that then
    // stops with an error. Parameters are set up only once the context is there; on a failed
    // result the caller must return without reading either of them.
    CheckScenarioSkip();
    HRESULT hr = ScriptLogFailure(SRCLOC, GetAdvPartScriptContext(machineTask, context));
    if (SUCCEEDED(hr)) {
        hr = ScriptLogFailure(SRCLOC, ScriptSetupParams(params, thread, count));
    }
    return hr;
}

// A task pointer alone is not enough: the slot can hold a task that is no longer active, and that
// counts as not running.
bool FieldMapRuns(const SAdvPartScriptContext& context) {
    return context.fieldMapTask != nullptr && context.fieldMapTask->IsActive();
}

// An empty name and "_all" both select every place. For example, FMS_RemoveEvents with "" clears
// the whole event list, while any other text removes the events of that one place.
bool MeansAll(const std::u16string& place) {
    return place.empty() || place == kAll;
}

// Asks for the current save data at each use instead of keeping a reference, so a command writes
// to whichever one is current at that moment. There must be one, since the pointer is dereferenced
// at once.
CFieldMapSaveData& Data() {
    return *GetCurrentFieldMapSaveData();
}

using SelectProc = HRESULT (*)(CTaskInfo* task, INT32 index);

// 352 to 355: the index goes into the save data whether or not the map shows it now.
HRESULT SelectSceneElement(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                           INT32 CFieldMapSaveData::*member, SelectProc select,
                           const WCHAR* missingMessage) {
    // Shared by the camera, light, fog and bloom commands, which differ in the member they store
    // to, the map function they call and the message for a missing element.
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    HRESULT hr = Begin(machineTask, thread, &p, 1, &context);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 index = p.GetInt(0);
    // Stored before the map has judged it, and not taken back afterwards. If index 7 is missing
    // from a ready scene, the message appears but the save data still holds 7.
    Data().*member = index;
    // The map applies the stored index when it starts, so a scenario may prepare it first.
    if (context.fieldMapTask != nullptr) {
        // A scene that is still loading answers 1, which is a success code, so the script goes on
        // and the stored index is left for the map to apply.
        hr = select(context.fieldMapTask, index);
        // A missing element is a mistake in the scenario, so it is only reported; any other
        // failure ends the command with that error.
        if (hr == HR_NOT_FOUND) {
            DebugMsgBox(SRCLOC, nullptr, 0, u"", missingMessage, static_cast<DWORD>(index));
        } else if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// Copies a string parameter into a fixed field: false, with the message, when it is missing
// or does not fit.
template <size_t N>
bool TakeText(CParamCtrl3* params, DWORD i, WCHAR (&field)[N], const WCHAR* message,
              std::u16string* text) {
    // Clears the text on failure because callers use it again in later messages, and nothing left
    // over from the read should show up there.
    if (!params->GetWideString(i, text)) {
        text->clear();
        DebugMsgBox(SRCLOC, nullptr, 0, u"", message, u"");
        return false;
    }
    // The array reference gives the copy the real size of the field, so a text that is too long is
    // refused here and reported in full.
    if (FAILED(CopyFieldMapText(field, *text))) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", message, text->c_str());
        return false;
    }
    return true;
}

// 348 and 356: parameter positions of place, heading, label and file, and the id and value.
struct SEventParams {
    // The id and value have no positions of their own: when fallback is false they are parameters
    // 1 and 2, and when it is true the command has neither.
    DWORD count;
    DWORD place, heading, label, file;
    bool fallback;
};

// Builds one event record from the parameters and adds it only if every check passed. The checks
// do not stop at the first problem, so the scenario writer sees all the messages for a bad command
// in one run.
HRESULT RegisterEvent(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                      const SEventParams& at) {
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    HRESULT hr = Begin(machineTask, thread, &p, at.count, &context);
    if (FAILED(hr)) {
        return hr;
    }
    // Starts zeroed, so a field whose text is refused does not hold stray memory when the later
    // checks read it.
    FieldMapEventRecord event{};
    // Fallback events carry all bits set in both numbers, since their command supplies neither.
    event.id = at.fallback ? 0xFFFFFFFFu : static_cast<DWORD>(p.GetInt(1));
    event.value = at.fallback ? 0xFFFFFFFFu : static_cast<DWORD>(p.GetInt(2));
    std::u16string place, heading, file, label;
    bool good = TakeText(&p, at.place, event.place, kBadPlaceMessage, &place);
    // TakeText stands to the left of && so that it still runs when good is already false; the
    // other way round, the heading would be neither read nor reported after a bad place.
    good =
        TakeText(&p, at.heading, event.heading, u"\"%s\" は無効な見出しです。", &heading) && good;
    // An empty file name means the script that is running now, so an event can point to a label in
    // its own file without naming it.
    if (p.GetWideString(at.file, &file) && file.empty()) {
        file = thread->GetScriptName();
    }
    if (FAILED(CopyFieldMapText(event.scenarioFile, file))) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", u"\"%s\" は無効なシナリオファイル名です。",
                    file.c_str());
        good = false;
    }
    good = TakeText(&p, at.label, event.scenarioLabel, u"\"%s\" は無効なシナリオラベル名です。",
                    &label) &&
           good;
    // Checks the copied fields rather than the parameter strings, so what is looked up is exactly
    // what the record would store.
    if (FAILED(ScenarioLabelExists(event.scenarioFile, event.scenarioLabel))) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", u"\"%s\" \"%s\" は存在していません。",
                    event.scenarioFile, event.scenarioLabel);
        good = false;
    }
    // Only tests that the place exists. The record keeps the name as the script wrote it, unlike
    // SetPlaceSwitch, which replaces it with the name from the definition.
    if (g_FieldMapDefData.FindPlace(event.place, true) == nullptr) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", kNoPlaceMessage, place.c_str(), kUnknownMap);
        good = false;
    }
    // A running map takes no new events. The message appears and the record is dropped, even if
    // all its fields were good.
    if (FieldMapRuns(context)) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", kBusyMessage);
    } else if (good) {
        // Fallback events go in through their own call and are cleared by their own call too, as
        // FMS_ClearRecords shows. A failed add is reported but does not stop the script.
        hr = at.fallback ? Data().AddFallbackEvent(&event) : Data().AddEvent(&event);
        if (FAILED(hr)) {
            DebugMsgBox(SRCLOC, nullptr, 0, u"", u"イベント情報の追加に失敗しました。");
        }
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

using SwitchProc = HRESULT (CFieldMapSaveData::*)(const WCHAR* place, BYTE value);

// 364 and 366. An alias keys the switch by its place's own name, which the map reads.
HRESULT SetPlaceSwitch(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                       SwitchProc set) {
    // Writes one switch for one place or for all of them; the member pointer decides which switch,
    // so both commands treat names and values alike.
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    HRESULT hr = Begin(machineTask, thread, &p, 2, &context);
    if (FAILED(hr)) {
        return hr;
    }
    // Any nonzero number becomes 1, so 5 and -1 both switch the place on.
    const BYTE value = p.GetInt(1) != 0 ? 1 : 0;
    std::u16string place;
    WCHAR name[kFieldMapNameChars] = {};
    const bool given = p.GetWideString(0, &place);
    // Only a parameter that was really read can mean all places. A missing one goes to TakeText,
    // which reports it and changes nothing.
    if (given && MeansAll(place)) {
        // Stops at the first failure; places already handled keep their new value.
        for (DWORD i = 0; i < g_FieldMapDefData.GetPlaceCount() && SUCCEEDED(hr); ++i) {
            hr = (Data().*set)(g_FieldMapDefData.GetPlace(i)->name, value);
        }
    } else if (TakeText(&p, 0, name, kBadPlaceMessage, &place)) {
        const SFieldMapPlace* found = g_FieldMapDefData.FindPlace(name, true);
        if (found == nullptr) {
            DebugMsgBox(SRCLOC, nullptr, 0, u"", kNoPlaceMessage, name, kUnknownMap);
        }
        // An unknown place is reported, yet its switch is still stored under the name as given.
        hr = (Data().*set)(found != nullptr ? found->name : name, value);
    }
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// A command that only reads its numbers and stores them.
HRESULT StoreNumbers(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                     DWORD count, const std::function<void(CParamCtrl3&)>& store) {
    // The callback returns nothing, so it cannot fail the command: once Begin has succeeded, the
    // script moves on whatever the callback did.
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    const HRESULT hr = Begin(machineTask, thread, &p, count, &context);
    if (FAILED(hr)) {
        return hr;
    }
    store(p);
    return ScriptNextAndKeep(thread, keepRunning);
}

// Puts a count where the script reads its return value, which is signed, hence the cast. Fails
// when there is no such variable to write to.
HRESULT SetRv(DWORD value) {
    INT32* rv = GetScriptRv();
    if (rv == nullptr) {
        return E_FAIL;
    }
    *rv = static_cast<INT32>(value);
    return S_OK;
}

// Gives the thread a work object and the poll handler, then stops it. The thread is not moved to
// the next command here; that is left to FMS_FxAnimationPoll, so the two have to stay in step.
HRESULT WaitOneFrame(CScenarioThread* thread, DWORD buffer, bool* keepRunning) {
    // The nothrow form returns null when memory runs out, which lets the failure leave as an
    // HRESULT instead of an exception.
    auto* work = new (std::nothrow) CZuiWork_FieldMapFxAnimWait(buffer);
    if (work == nullptr) {
        return ScriptLogFailure(SRCLOC, E_OUTOFMEMORY);
    }
    thread->SetWork(work);
    thread->SetHandler(FMS_FxAnimationPoll, nullptr);
    *keepRunning = false;
    return S_OK;
}

} // namespace

// Starts the preparation of a map: clears the old map state, stores the new name and loads the
// definition that later place checks use.
MIRABU_SCRIPT_HANDLER(FMS_SetFieldMap) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    HRESULT hr = Begin(machineTask, thread, &p, 1, &context);
    if (FAILED(hr)) {
        return hr;
    }
    // Refused before anything is touched, because replacing the definition and the save state
    // would pull them away from under the running map.
    if (FieldMapRuns(context)) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", kBusyMessage);
        return ScriptNextAndKeep(thread, keepRunning);
    }
    std::u16string name;
    const bool given = p.GetWideString(0, &name);
    // Has to come before SetMapName, so that the clearing cannot affect the name just stored.
    Data().ClearMapState();
    hr = Data().SetMapName(given ? name.c_str() : nullptr);
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    // The call is given no map name, so keep it after SetMapName. A failed load is only reported
    // and the script continues.
    if (FAILED(LoadFieldMapDefinition(&g_FieldMapDefData))) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", u"移動マップ情報 \"%s\" をロードできませんでした。",
                    name.c_str());
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// Takes six parameters in this order: place, id, value, heading, label, file.
MIRABU_SCRIPT_HANDLER(FMS_AddEvent) {
    (void)machine;
    return RegisterEvent(machineTask, thread, keepRunning, {6, 0, 3, 4, 5, false});
}

// Takes four parameters, place, heading, label and file, and adds a fallback event.
MIRABU_SCRIPT_HANDLER(FMS_AddEventEx) {
    (void)machine;
    return RegisterEvent(machineTask, thread, keepRunning, {4, 0, 1, 2, 3, true});
}

// Buffer 0 is refused with a message. For other buffers a nonzero fifth parameter makes the thread
// wait, and zero lets the script go on at once.
MIRABU_SCRIPT_HANDLER(FMS_StartFxAnimation) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    const HRESULT hr = Begin(machineTask, thread, &p, 5, &context);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD buffer = static_cast<DWORD>(p.GetInt(0));
    if (buffer == 0) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", u"バッファ番号に 0 を指定することはできません。");
    } else if (p.GetInt(4) != 0) {
        return WaitOneFrame(thread, buffer, keepRunning);
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(FMS_WaitFxAnimation) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    const HRESULT hr = Begin(machineTask, thread, &p, 1, &context);
    if (FAILED(hr)) {
        return hr;
    }
    return WaitOneFrame(thread, static_cast<DWORD>(p.GetInt(0)), keepRunning);
}

// Runs in place of a command while the thread waits. It ends the wait on its first call, without
// asking about the state of any animation.
MIRABU_SCRIPT_HANDLER(FMS_FxAnimationPoll) {
    (void)machine;
    SAdvPartScriptContext context;
    HRESULT hr = ScriptLogFailure(SRCLOC, GetAdvPartScriptContext(machineTask, &context));
    if (FAILED(hr)) {
        return hr;
    }
    // No work object and one of another type give different error codes, so the log tells a lost
    // wait from a mixed-up one.
    if (thread->GetWork() == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    if (thread->GetWorkAs<CZuiWork_FieldMapFxAnimWait>() == nullptr) {
        return ScriptLogFailure(SRCLOC, HR_BAD_WORK_TYPE);
    }
    // The script may only go on if the wait was really ended, so keepRunning follows this result.
    hr = ScriptEndWaitingCommand(thread);
    *keepRunning = SUCCEEDED(hr);
    return hr;
}

MIRABU_SCRIPT_HANDLER(FMS_SelectCamera) {
    (void)machine;
    return SelectSceneElement(machineTask, thread, keepRunning, &CFieldMapSaveData::cameraIndex,
                              FieldMap_SelectCamera,
                              u"現在のマップにインデックス %u のカメラは存在していません。");
}

MIRABU_SCRIPT_HANDLER(FMS_SelectLight) {
    (void)machine;
    return SelectSceneElement(machineTask, thread, keepRunning, &CFieldMapSaveData::lightIndex,
                              FieldMap_SelectLight,
                              u"現在のマップにインデックス %u のらライトは存在していません。");
}

MIRABU_SCRIPT_HANDLER(FMS_SelectFog) {
    (void)machine;
    return SelectSceneElement(machineTask, thread, keepRunning, &CFieldMapSaveData::fogIndex,
                              FieldMap_SelectFog,
                              u"現在のマップにインデックス %u のフォグは存在していません。");
}

MIRABU_SCRIPT_HANDLER(FMS_SelectBloom) {
    (void)machine;
    return SelectSceneElement(machineTask, thread, keepRunning, &CFieldMapSaveData::bloomIndex,
                              FieldMap_SelectBloom,
                              u"現在のマップにインデックス %u のブルームは存在していません。");
}

// Returns the number of events at a place, or of all events for an empty name or "_all", through
// the script's return value.
MIRABU_SCRIPT_HANDLER(FMS_CountEvents) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    HRESULT hr = Begin(machineTask, thread, &p, 1, &context);
    if (FAILED(hr)) {
        return hr;
    }
    const std::u16string place = ScriptParamOptionalText(&p, 0);
    hr = SetRv(MeansAll(place) ? Data().GetEventCount() : Data().CountEventsAtPlace(place.c_str()));
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(FMS_CountEventsById) {
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    SAdvPartScriptContext context;
    HRESULT hr = Begin(machineTask, thread, &p, 1, &context);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD id = static_cast<DWORD>(p.GetInt(0));
    // Id 0 stands for all events, so events registered with id 0 cannot be counted on their own.
    hr = SetRv(id == 0 ? Data().GetEventCount() : Data().CountEventsById(id));
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// Clears both event lists, whereas FMS_RemoveEvents with "_all" and FMS_RemoveRecord with 0 make
// only the ClearEvents call.
MIRABU_SCRIPT_HANDLER(FMS_ClearRecords) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 0, [](CParamCtrl3&) {
        Data().ClearEvents();
        Data().ClearFallbackEvents();
    });
}

MIRABU_SCRIPT_HANDLER(FMS_RemoveEvents) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 1, [](CParamCtrl3& p) {
        const std::u16string place = ScriptParamOptionalText(&p, 0);
        if (MeansAll(place)) {
            Data().ClearEvents();
        } else {
            Data().RemoveEventsAtPlace(place.c_str());
        }
    });
}

MIRABU_SCRIPT_HANDLER(FMS_RemoveRecord) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 1, [](CParamCtrl3& p) {
        const DWORD id = static_cast<DWORD>(p.GetInt(0));
        // As in FMS_CountEventsById, 0 means every event and not the events whose id is 0.
        if (id == 0) {
            Data().ClearEvents();
        } else {
            Data().RemoveEventsById(id);
        }
    });
}

MIRABU_SCRIPT_HANDLER(FMS_SetPlaceFlag) {
    (void)machine;
    return SetPlaceSwitch(machineTask, thread, keepRunning, &CFieldMapSaveData::SetPlaceShown);
}

MIRABU_SCRIPT_HANDLER(FMS_SetPlaceFlag2) {
    (void)machine;
    return SetPlaceSwitch(machineTask, thread, keepRunning, &CFieldMapSaveData::SetPlaceAutoSave);
}

MIRABU_SCRIPT_HANDLER(FMS_SetDayAndTime) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 2, [](CParamCtrl3& p) {
        Data().day = p.GetInt(0);
        Data().timeOfDay = p.GetInt(1);
    });
}

MIRABU_SCRIPT_HANDLER(FMS_SetDateMode) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 1, [](CParamCtrl3& p) {
        const INT32 mode = p.GetInt(0);
        // The cast turns negative numbers into very large ones, so a single comparison limits the
        // mode to 0..3: -1 becomes 4294967295 and is refused. A refused mode leaves the old one in
        // place.
        if (static_cast<DWORD>(mode) > 3) {
            DebugMsgBox(SRCLOC, nullptr, 0, u"",
                        u"日付表示モードの指定 %d は存在しないモードの指定です。", mode);
        } else {
            Data().dateMode = static_cast<DWORD>(mode);
        }
    });
}

MIRABU_SCRIPT_HANDLER(FMS_SetScriptValue2) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 1, [](CParamCtrl3& p) {
        Data().scriptValue2 = static_cast<DWORD>(p.GetInt(0));
    });
}

MIRABU_SCRIPT_HANDLER(FMS_SetScriptValues12) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 1, [](CParamCtrl3& p) {
        // One parameter sets both values. A later FMS_SetScriptValue2 changes only the second, so
        // a script that wants them to differ has to call this command first.
        Data().scriptValue1 = static_cast<DWORD>(p.GetInt(0));
        Data().scriptValue2 = Data().scriptValue1;
    });
}

MIRABU_SCRIPT_HANDLER(FMS_SetScriptValue3) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 1,
                        [](CParamCtrl3& p) { Data().scriptValue3 = p.GetInt(0); });
}

// Sets the name shown in the date line, not the map name that FMS_SetFieldMap stores. Without a
// readable parameter the old name stays and the script goes on.
MIRABU_SCRIPT_HANDLER(FMS_SetMapName) {
    (void)machine;
    return StoreNumbers(machineTask, thread, keepRunning, 1, [](CParamCtrl3& p) {
        std::u16string name;
        if (!p.GetWideString(0, &name)) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return;
        }
        // A longer name is cut: the date line has room for 31 characters.
        CopyFieldMapText(Data().dateLineName, name);
    });
}

// Enters the handlers in the command table under their ids; a new command needs a line here to be
// reachable. FMS_FxAnimationPoll is left out on purpose, as it is no command and is installed only
// by WaitOneFrame.
void AddFieldMapScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static const SScriptCommandEntry entries[] = {
        {kFmsSetFieldMapId, FMS_SetFieldMap},
        {kFmsAddEventId, FMS_AddEvent},
        {kFmsStartFxAnimationId, FMS_StartFxAnimation},
        {kFmsWaitFxAnimationId, FMS_WaitFxAnimation},
        {kFmsSelectCameraId, FMS_SelectCamera},
        {kFmsSelectLightId, FMS_SelectLight},
        {kFmsSelectFogId, FMS_SelectFog},
        {kFmsSelectBloomId, FMS_SelectBloom},
        {kFmsAddEventExId, FMS_AddEventEx},
        {kFmsCountEventsId, FMS_CountEvents},
        {kFmsCountEventsByIdId, FMS_CountEventsById},
        {kFmsClearRecordsId, FMS_ClearRecords},
        {kFmsRemoveEventsId, FMS_RemoveEvents},
        {kFmsRemoveRecordId, FMS_RemoveRecord},
        {kFmsSetPlaceFlagId, FMS_SetPlaceFlag},
        {kFmsSetDayAndTimeId, FMS_SetDayAndTime},
        {kFmsSetPlaceFlag2Id, FMS_SetPlaceFlag2},
        {kFmsSetDateModeId, FMS_SetDateMode},
        {kFmsSetScriptValue2Id, FMS_SetScriptValue2},
        {kFmsSetMapNameId, FMS_SetMapName},
        {kFmsSetScriptValues12Id, FMS_SetScriptValues12},
        {kFmsSetScriptValue3Id, FMS_SetScriptValue3},
    };
    PlaceScriptCommands(table, count, entries);
}
