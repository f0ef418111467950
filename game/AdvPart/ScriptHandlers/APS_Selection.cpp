/*
 * Asks the player to pick one of several choices and stores the answer in the scenario variable
 * rv. Both script commands go through StartChoice, which checks the parameters and fills a work
 * object kept on the script thread. ChoiceOpenWindow, ChoiceWindowWait and ChoiceFinish then
 * follow one another through SetHandler, each fetching that work again. The window is given
 * pointers into the work for the choices, glyphs, thumbnail and picked index, so the work has to
 * stay in place until the window is done.
 */
#include "game/AdvPart/ScriptHandlers/APS_Selection.h"

#include <new>
#include <string>

#include "common/ErrorReport.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/savecontrol/AutoSave.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

using AdvPart::CTWork_Adventure;

namespace {

constexpr DWORD kChoiceTextLimit = kChoiceTextUnits - 1;
// Usage values 0, 1 and 2 pass; 3 and above are refused.
constexpr DWORD kUsageLimit = 3;
// Every tray function while the choice is asked; the text's two after it.
constexpr DWORD kTrayChoiceFunctions = 0x1FF;
constexpr DWORD kTrayAfterChoiceFunctions = 0x3;
constexpr DWORD kChoiceMovePriority = 15;
constexpr DWORD kChoiceDrawPriority = 0xFE000005;
// One side length for each glyph set; the count of 2 given to Create has to match this array.
constexpr UINT kGlyphSides[] = {256, 256};
// The menu request's flag that a choice waits.
constexpr DWORD kMenuFlagChoice = 1;
// No child adventure runs beside the main one yet.
constexpr bool kChildAdventure = false;

HRESULT LogError(HRESULT hr) {
    return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
}

// Tells two failures apart: a thread with no work gives E_POINTER, while work that is not a
// CZuiWork_Dest gives 0x80040204.
HRESULT FetchWork(CScenarioThread* thread, CZuiWork_Dest** out) {
    if (thread->GetWork() == nullptr) {
        return LogError(E_POINTER);
    }
    *out = thread->GetWorkAs<CZuiWork_Dest>();
    if (*out == nullptr) {
        return LogError(MakeHr(0x80040204u));
    }
    return S_OK;
}

// Both commands: the checks, the choices into the work, then the window in the same frame.
HRESULT StartChoice(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                    bool withUsage) {
    // Skipping and the modes are dealt with before anything that can fail, so they are changed
    // even when the command is then refused.
    CheckScenarioSkip();
    SetForcedSkip(false);
    CancelModesAtChoice();
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    auto* work = new (std::nothrow) CZuiWork_Dest;
    if (work == nullptr) {
        return LogError(E_OUTOFMEMORY);
    }
    thread->SetWork(work);
    const DWORD paramCount = GetScriptCommandParamCount(thread);
    const DWORD count = GetScriptCommandMode(thread);
    // With usage, each choice takes two parameters, text then usage. Three choices need 6
    // parameters, and the last one (i = 2) reads its text at index 4 and its usage at 5.
    const DWORD perChoice = withUsage ? 2 : 1;
    // The bound on count also protects work->choices, which the loop below fills by index.
    if (paramCount != count * perChoice || count > kChoiceMax) {
        return LogError(E_FAIL);
    }
    CParamCtrl3 p(thread->GetParamAccess());
    hr = ScriptSetupParams(&p, thread, paramCount);
    if (FAILED(hr)) {
        return LogError(hr);
    }
    bool reported = false;
    for (DWORD i = 0; i < count; ++i) {
        SChoiceRecord& choice = work->choices[i];
        std::u16string text;
        if (!ScriptParamText(&p, i * perChoice, &text)) {
            return LogError(E_FAIL);
        }
        // Text over the limit is cut so that the copy and its terminating zero fit in choice.text.
        // The loop goes on after a report, so every bad choice is shown before the command fails.
        if (text.size() > kChoiceTextLimit) {
            DebugMsgBox(SRCLOC, g_hMainWnd, ERROR_ICON_ERROR, u"", u"%s",
                        u"選択肢のテキストが不正です。");
            text.resize(kChoiceTextLimit);
            reported = true;
        }
        text.copy(choice.text, text.size());
        choice.text[text.size()] = 0;
        choice.kind = CHOICE_SELECTABLE;
        if (withUsage) {
            // The cast to unsigned lets one comparison refuse negative values too: -1 becomes
            // 4294967295, well above the limit.
            choice.kind = static_cast<DWORD>(p.GetInt(i * perChoice + 1));
            if (choice.kind >= kUsageLimit) {
                DebugMsgBox(SRCLOC, g_hMainWnd, ERROR_ICON_ERROR, u"",
                            u"条件の値が不正です。 usage=%u", choice.kind);
                reported = true;
            }
        }
    }
    if (reported) {
        return LogError(E_FAIL);
    }
    work->paramCount = paramCount;
    work->choiceCount = count;
    // Changed only after all parameters have passed, so a refused command leaves the tray
    // functions as they were.
    adventure->SetTrayClientFunctions(kTrayChoiceFunctions);
    thread->SetHandler(ChoiceOpenWindow, nullptr);
    *keepRunning = true;
    return S_OK;
}

} // namespace

MIRABU_SCRIPT_HANDLER(APS_Choice) {
    (void)machine;
    return StartChoice(machineTask, thread, keepRunning, false);
}

MIRABU_SCRIPT_HANDLER(APS_ChoiceWithUsage) {
    (void)machine;
    return StartChoice(machineTask, thread, keepRunning, true);
}

MIRABU_SCRIPT_HANDLER(ChoiceOpenWindow) {
    (void)machine;
    CZuiWork_Dest* work = nullptr;
    HRESULT hr = FetchWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    CTWork_Adventure* adventure = nullptr;
    hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // The glyphs and the thumbnail surface must exist before the window, which receives their
    // addresses.
    hr = work->glyphs.Create(&g_Graphics, 2, kGlyphSides);
    if (FAILED(hr)) {
        return LogError(hr);
    }
    hr = CreateThumbnailSurface(&work->thumbnail);
    if (FAILED(hr)) {
        return LogError(hr);
    }
    hr = CreateChoiceWindow(&adventure->choiceWindowTask, adventure->adventureTask,
                            kChoiceMovePriority, kChoiceDrawPriority, work->choiceCount,
                            work->choices, &work->glyphs, &work->picked, adventure->systemTrayTask,
                            &work->thumbnail, kChildAdventure);
    if (FAILED(hr)) {
        return LogError(hr);
    }
    hr = adventure->HideMessageWindow(true);
    if (FAILED(hr)) {
        return hr;
    }
    adventure->SetTextWaitState(false);
    adventure->SetWaitIconMode(0);
    adventure->UpdateWaitIcon(g_AutoMode != 0, g_SkipMode != 0, IsFastForwardHeld());
    thread->SetHandler(ChoiceWindowWait, nullptr);
    *keepRunning = false;
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(ChoiceWindowWait) {
    (void)machine;
    CZuiWork_Dest* work = nullptr;
    HRESULT hr = FetchWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    CTWork_Adventure* adventure = nullptr;
    hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = false;
    CTaskInfo* window = adventure->choiceWindowTask;
    // A missing window task and an inactive one both count as finished. While the task is active,
    // IsChoiceWindowActive decides whether this frame only waits or also looks at menu requests.
    if (window != nullptr && window->IsActive()) {
        if (IsChoiceWindowActive(window)) {
            return S_OK;
        }
        // The window waits for the pick: the system functions may be asked for meanwhile.
        HRESULT menuResult = S_OK;
        if (adventure->CheckMenuRequest(&menuResult, thread, kMenuFlagChoice, ChoiceWindowWait,
                                        nullptr)) {
            return ScriptLogFailure(SRCLOC, menuResult);
        }
        return S_OK;
    }
    // keepRunning is already false here, so ChoiceFinish is left for a later run of the thread.
    thread->SetHandler(ChoiceFinish, nullptr);
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(ChoiceFinish) {
    (void)machine;
    CZuiWork_Dest* work = nullptr;
    HRESULT hr = FetchWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    CTWork_Adventure* adventure = nullptr;
    hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // The auto save comes before rv is written, so it runs while the new answer is not yet in the
    // variable. It uses the thumbnail surface made in ChoiceOpenWindow.
    if (adventure->CanOpenGameMenu()) {
        hr = AutoSaveWithMessage(&work->thumbnail);
        if (FAILED(hr)) {
            return LogError(hr);
        }
        hr = adventure->ShowSystemTray();
        if (FAILED(hr)) {
            return hr;
        }
    }
    adventure->SetTrayClientFunctions(kTrayAfterChoiceFunctions);
    // The script sees the pick counted from one: a picked index of 0 stores 1 in rv. If the
    // variable can't be found, the answer is dropped and the command still ends normally.
    if (INT32* rv = GetScenarioVariablePtr(u"rv"); rv != nullptr) {
        *rv = static_cast<INT32>(work->picked + 1);
    }
    adventure->SetTextWaitState(false);
    *keepRunning = false;
    return ScriptEndWaitingCommand(thread);
}

void AddSelectionScriptCommands(ScriptCommandHandler* table, DWORD count) {
    // Only the two commands a script can call are listed; the later steps are reached through
    // SetHandler and need no id.
    static const SScriptCommandEntry kEntries[] = {
        {kApsChoiceId, APS_Choice},
        {kApsChoiceWithUsageId, APS_ChoiceWithUsage},
    };
    PlaceScriptCommands(table, count, kEntries);
}
