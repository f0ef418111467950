// The adventure's general script commands: global flags, the scenario value and save-header
// flags, two settings, pad vibration, tray functions, the scene refresh, the save screen and
// the clear-data save, the ends of the adventure; and the commands that stop the script until
// the player acts: the click wait, yes/no queries, message boxes and movies.
#pragma once

#include <cstddef>
#include <new>

#include "common/ErrorReport.h"
#include "common/scenariocontrol/ScenarioThread.h"
#include "common/scenariocontrol/StdCommands.h"
#include "lib/app/Logger.h"
#include "common/savecontrol/savedatawindow/SaveDataWindow.h"

class CTaskInfo;

// The definition of a handler: the table's signature, whose arguments a handler may not need.
#define APS_HANDLER(name)                                                                          \
    HRESULT name([[maybe_unused]] CTaskInfo* machineTask,                                          \
                 [[maybe_unused]] CTWork_Scenario* machine,                                        \
                 [[maybe_unused]] CScenarioThread* thread, [[maybe_unused]] bool* keepRunning)

// A script error report: logged at level 0 and answered OK; the handler goes on.
#define ADV_REPORT(...) DebugMsgBox(SRCLOC, nullptr, 0, u"", __VA_ARGS__)

struct SAdvScriptAccess;
struct SSrcLocation;

// Helpers of the adventure's command files. Each logs its failure and returns it.
HRESULT AdvFail(const SSrcLocation* at, HRESULT hr);
// ScenarioNext; with keepRunning the next command runs in this frame.
HRESULT AdvEndCommand(CScenarioThread* thread, bool* keepRunning);
HRESULT AdvAccess(CTaskInfo* machineTask, SAdvScriptAccess* access);
HRESULT AdvSetupParams(CParamCtrl3* params, CScenarioThread* thread, DWORD count);
// Auto and skip mode off, and no forced skip.
void AdvModesOff();
// "rv" = value; E_FAIL (logged) when no store defines it.
HRESULT SetRv(INT32 value);

// The thread's wait work as a T: none is E_POINTER (logged), another class HR_BAD_WORK_TYPE.
template <typename T> HRESULT TakeWork(CScenarioThread* thread, T** out) {
    IScriptCommandWork* any = thread->GetWork();
    if (any == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_POINTER;
    }
    *out = dynamic_cast<T*>(any);
    return *out != nullptr ? S_OK : HR_BAD_WORK_TYPE;
}

// The opening of a continue handler: the adventure work and the thread's wait work as a T; a
// missing or foreign wait work is logged through AdvFail.
template <typename T>
HRESULT AdvContinueAccess(CTaskInfo* machineTask, CScenarioThread* thread, SAdvScriptAccess* access,
                          T** wait) {
    HRESULT hr = AdvAccess(machineTask, access);
    if (FAILED(hr)) {
        return hr;
    }
    hr = TakeWork(thread, wait);
    return FAILED(hr) ? AdvFail(SRCLOC, hr) : S_OK;
}

// A new T left on the thread as its wait work; E_OUTOFMEMORY (logged) when it cannot be made.
template <typename T> HRESULT LeaveWork(CScenarioThread* thread, T** out) {
    *out = new (std::nothrow) T;
    if (*out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_OUTOFMEMORY;
    }
    thread->SetWork(*out);
    return S_OK;
}

// Ids of the command table.
constexpr DWORD kAdvSetSceneParamValueId = 59;
constexpr DWORD kAdvWaitClickId = 104;
constexpr DWORD kAdvGetSettingId = 107;
constexpr DWORD kAdvRefreshSceneId = 167;
constexpr DWORD kAdvSaveClearDataId = 168;
constexpr DWORD kAdvSetSceneFlagId = 169;
constexpr DWORD kAdvReturnFromChildId = 170;
constexpr DWORD kAdvIsChildAdventureId = 171;
constexpr DWORD kAdvEndAdventureId = 172;
constexpr DWORD kAdvPlayMovieId = 173;
constexpr DWORD kAdvSetSessionValueId = 174;
constexpr DWORD kAdvGetSessionValueId = 175;
constexpr DWORD kAdvOpenSaveScreenId = 294;
constexpr DWORD kAdvQueryYesNoId = 295;
constexpr DWORD kAdvMessageBoxId = 296;
constexpr DWORD kAdvMessageBoxFormatId = 307;
constexpr DWORD kAdvSetGlobalFlagId = 318;
constexpr DWORD kAdvQueryConfirmId = 332;
constexpr DWORD kAdvPadVibrationId = 338;
constexpr DWORD kAdvHaltScriptId = 342;
constexpr DWORD kAdvSetTrayButtonId = 411;
constexpr DWORD kAdvSetGlobalFlagBId = 429;
constexpr DWORD kAdvSetGlobalFlag3Id = 433;
constexpr DWORD kAdvGetGlobalFlag3Id = 434;
constexpr DWORD kAdvSetSaveHeaderFlagId = 435;
constexpr DWORD kAdvAllowDungeonSaveId = 535;

// Message and format texts of the dialog commands.
constexpr DWORD kAdvDialogTextChars = 1024;
// Arguments of the formatted message box.
constexpr DWORD kAdvFormatArgMax = 32;

// Copies source with the script's escapes: \\ a backslash, \n a line feed, \q a double quote;
// any other escaped character goes with its backslash, as does a backslash at the end. Writes
// no terminator of its own; one character before capacity it terminates there, logs "error"
// and fails with E_FAIL. Null pointers, the same buffer or a capacity of 0: E_INVALIDARG.
HRESULT UnescapeScriptText(WCHAR* destination, size_t capacity, const WCHAR* source);

// One argument of the formatted message box: an integer or a text, as the type mask says.
struct SScriptFormatArg {
    bool isInteger = true;
    INT32 integer = 0;
    const WCHAR* text = nullptr; // null prints as the empty text
};

// Formats like printf with each conversion checked against its argument: integer conversions
// (d i u x X o c) take integers, %s and %ls texts; %n, * widths and precisions, other
// conversions, a conversion of the wrong kind and a missing argument are reported, and then
// nothing is printed (out is empty and the result is E_INVALIDARG). The output is cut to fit
// capacity (terminator included), which is logged and answers S_FALSE.
HRESULT FormatScriptMessage(WCHAR* out, size_t capacity, const WCHAR* format,
                            const SScriptFormatArg* args, DWORD count);

// Does nothing: a thread idles on it until the adventure resumes it.
MIRABU_SCRIPT_HANDLER(ReturnZero);

MIRABU_SCRIPT_HANDLER(APS_SetSceneParamValue);
MIRABU_SCRIPT_HANDLER(APS_GetSetting);
MIRABU_SCRIPT_HANDLER(APS_RefreshScene);
MIRABU_SCRIPT_HANDLER(APS_RefreshSceneContinue);
MIRABU_SCRIPT_HANDLER(APS_SaveClearData);
MIRABU_SCRIPT_HANDLER(APS_SetSceneFlag);
MIRABU_SCRIPT_HANDLER(APS_ReturnFromChildAdventure);
MIRABU_SCRIPT_HANDLER(APS_IsChildAdventure);
MIRABU_SCRIPT_HANDLER(APS_EndAdventure);
MIRABU_SCRIPT_HANDLER(APS_SetSessionValue);
MIRABU_SCRIPT_HANDLER(APS_GetSessionValue);
MIRABU_SCRIPT_HANDLER(APS_OpenSaveScreen);
MIRABU_SCRIPT_HANDLER(APS_SaveContinue);
MIRABU_SCRIPT_HANDLER(APS_SaveScreenClosed);
MIRABU_SCRIPT_HANDLER(APS_SetGlobalFlag);
MIRABU_SCRIPT_HANDLER(APS_PadVibration);
MIRABU_SCRIPT_HANDLER(APS_HaltScript);
MIRABU_SCRIPT_HANDLER(APS_SetTrayButton);
MIRABU_SCRIPT_HANDLER(APS_SetGlobalFlagB);
MIRABU_SCRIPT_HANDLER(APS_SetGlobalFlag3);
MIRABU_SCRIPT_HANDLER(APS_GetGlobalFlag3);
MIRABU_SCRIPT_HANDLER(APS_SetSaveHeaderFlag);
MIRABU_SCRIPT_HANDLER(APS_AllowDungeonSave);

MIRABU_SCRIPT_HANDLER(APS_WaitClick);
MIRABU_SCRIPT_HANDLER(APS_WaitClickContinue);
MIRABU_SCRIPT_HANDLER(APS_WaitClickResume);
MIRABU_SCRIPT_HANDLER(APS_QueryYesNo);
MIRABU_SCRIPT_HANDLER(APS_QueryConfirm);
MIRABU_SCRIPT_HANDLER(APS_QueryContinue);
MIRABU_SCRIPT_HANDLER(APS_MessageBox);
MIRABU_SCRIPT_HANDLER(APS_MessageBoxFormat);
MIRABU_SCRIPT_HANDLER(APS_MessageBoxContinue);
MIRABU_SCRIPT_HANDLER(APS_PlayMovie);
MIRABU_SCRIPT_HANDLER(APS_PlayMovieContinue);

// The save request of commands 168 and 294, kept for the whole run.
struct SAdvSaveRequest {
    SaveDataWindowRequest request;
    DWORD answer = 0;        // 1: open the save screen; the clear-data query's answer
    BYTE clearSave = 0;      // opened for a clear-data save
    BYTE mouseMode = 0;      // the request's mouseFlag points here
    BYTE savedStartKind = 0; // the adventure's start kind before the clear-data save
};
SAdvSaveRequest* GetAdvSaveRequest();

// Wait works.
class CZuiWork_Button : public IScriptCommandWork {
public:
    BYTE allowFastForward = 0; // holding fast forward passes the wait
};

class CZuiWork_Dialog : public IScriptCommandWork {
public:
    ~CZuiWork_Dialog() override;
    DWORD answer = 0;
    CTaskInfo* dialogTask = nullptr;
};

class CZuiWork_Movie : public IScriptCommandWork {
public:
    ~CZuiWork_Movie() override;
    CTaskInfo* movieTask = nullptr;
};

void AddGenericScriptCommands(ScriptCommandHandler* table, DWORD count);
