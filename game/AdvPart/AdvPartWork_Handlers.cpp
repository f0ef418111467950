// The adventure's system functions (save and load screens, quick save and load, backlog, settings,
// hidden windows, game menu) asked for while the scenario waits, and the adventure's two ends.
// Each function pauses the scenario, runs its states on the adventure task and resumes the
// waiting command through the handler it was given.
#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/main.h"
#include "common/backlogcontrol/BackLog.h"
#include "common/directgraphics/Surface.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasks/SystemCommonFunctions.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/Dest.h"
#include "common/windowcontrol/SystemTray.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvPart.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WinUser.h"

namespace {

using AdvPart::CTWork_Adventure;

// The functions the tray and the keys ask for, in the order the check takes them.
enum class EFunction {
    // Also the value while the tray is not shown, so its codes start nothing then.
    None,
    GameMenu,
    Hide,
    Settings,
    Save,
    Load,
    QuickSave,
    QuickLoad,
    // Auto and skip both map here. CheckMenuRequest only takes the frame for them and starts no
    // state.
    Mode,
    Backlog
};

// Folds the tray's button code and the key code of a function into one value, so the check needs
// one case per function. Codes without a case, such as the pin, give None.
EFunction FunctionOfCode(DWORD code) {
    switch (code) {
        case TRAY_CODE_AUTO:
        case TRAY_CODE_SKIP:
            return EFunction::Mode;
        case TRAY_CODE_HIDE:
            return EFunction::Hide;
        case TRAY_CODE_SAVE:
        case TRAY_CODE_SAVE_CLICK:
            return EFunction::Save;
        case TRAY_CODE_LOAD:
        case TRAY_CODE_LOAD_CLICK:
            return EFunction::Load;
        case TRAY_CODE_QUICKSAVE:
        case TRAY_CODE_QUICKSAVE_CLICK:
            return EFunction::QuickSave;
        case TRAY_CODE_QUICKLOAD:
        case TRAY_CODE_QUICKLOAD_CLICK:
            return EFunction::QuickLoad;
        case TRAY_CODE_BACKLOG:
        case TRAY_CODE_BACKLOG_CLICK:
            return EFunction::Backlog;
        case TRAY_CODE_MENU:
        case TRAY_CODE_CLICK_ACTION:
            return EFunction::GameMenu;
        case TRAY_CODE_SETTINGS:
        case TRAY_CODE_SETTINGS_CLICK:
            return EFunction::Settings;
        default:
            return EFunction::None;
    }
}

// From save to settings an even code is the tray's button, an odd one the function's key.
bool IsButtonCode(DWORD code) {
    // Parity says something only inside this range, so an even code outside it does not count as a
    // button.
    return code >= TRAY_CODE_SAVE_CLICK && code <= TRAY_CODE_SETTINGS_CLICK && code % 2 == 0;
}

// Length of the fade at the adventure's end. StartEndFade uses 0 instead when the fade is to be
// instant.
constexpr DWORD kEndFadeMs = 200;
constexpr DWORD kEndFadeDrPrio = 0x8FFFFFFF;
constexpr DWORD kBlack = 0;
constexpr BYTE kClearToColour = 0;
constexpr WORD kGameMenuItemId = 2000;
// Left, right and middle click, decide, cancel, hide windows and the click that hides.
constexpr UINT64 kShowWindowsActions = 0x8010187;
// Left and right click, decide, cancel.
constexpr UINT64 kEndFadeSkipActions = 0x183;

const SSystemFunctionServices& Services() {
    return GetSystemFunctionServices();
}

// One pressed action out of the mask is enough; they need not be held together.
bool IsPressed(UINT64 actions) {
    return (g_Input.GetPressedActions() & actions) != 0;
}

// One state of the adventure task: the step gets the work and may change the result; a failure
// (also of the work's cast) is the run's exit error.
template <class Step> CTaskResult RunState(CTaskInfo* task, Step step) {
    // The work is fetched anew for each state, so a step can rely on a non-null pointer.
    CTWork_Adventure* work = AdvPart::FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // A step that leaves the result alone ends the state with Continue. What it wrote there is
    // dropped when it returns a failure, because Error is returned instead.
    CTaskResult result = CTaskResult::Continue;
    const HRESULT hr = step(work, &result);
    // Only failing codes end the run. Success codes other than S_OK pass, which QuickLoadQuery
    // needs because it may return 1.
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return result;
}

// A state that only restarts the frame clock before the next one.
CTaskResult ClockThen(CTaskInfo* task, TaskProc next) {
    return RunState(task, [&](CTWork_Adventure*, CTaskResult*) {
        SkipFrameTime();
        task->SetMoveProc(next, nullptr);
        return S_OK;
    });
}

// Opens a screen over the scene, whose textures are let go while it shows.
template <class Open> CTaskResult OpenOverScene(CTaskInfo* task, TaskProc next, Open open) {
    // The order matters: the textures are released only once the screen has opened, and the next
    // state is set only when both steps succeeded. A failure of either becomes the task's Error
    // through RunState.
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        SkipFrameTime();
        HRESULT hr = open(work);
        if (SUCCEEDED(hr)) {
            hr = work->ReleaseSceneTextures(false);
        }
        if (SUCCEEDED(hr)) {
            task->SetMoveProc(next, nullptr);
        }
        return hr;
    });
}

// The first state after the screen has closed: the scene's textures come back, then the step.
template <class Step> CTaskResult AfterScreen(CTaskInfo* task, Step step) {
    // The step runs only if the textures could be restored, so the scenario is never resumed from
    // here over a scene that lacks them.
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult* result) {
        SkipFrameTime();
        const HRESULT hr = work->RestoreSceneTextures(false);
        return FAILED(hr) ? hr : step(work, result);
    });
}

CTaskResult PrepareSaveScreen(CTaskInfo* task, DWORD mode) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        SaveDataWindowRequest& request = work->saveWindowRequest;
        // Starting from an empty request keeps the slot and flags of an earlier screen or quick
        // load from reaching this one.
        request = SaveDataWindowRequest{};
        request.mode = mode;
        request.flags = SAVEWIN_FADE_OUT;
        // The request holds a pointer into the work, not a copy of the flag, so the work has to
        // outlive the use of the request.
        request.mouseFlag = &work->openedByMouse;
        // Loading from within a theater task rules out saving. The flag also makes
        // CaptureForSaveScreen skip the thumbnail.
        if (mode == SAVEWIN_MODE_LOAD && work->theaterTask != nullptr) {
            request.flags |= SAVEWIN_NO_SAVE;
        }
        SkipFrameTime();
        // The choice stays disabled while the screen shows. ApplySaveScreenResult enables it again
        // when the scenario goes on.
        if (IsTaskActive(work->choiceWindowTask)) {
            EnableChoiceWindow(work->choiceWindowTask, false);
        }
        task->SetMoveProc(CTWork_Adventure::CaptureForSaveScreen, nullptr);
        return S_OK;
    });
}

} // namespace

namespace AdvPart {

// Called while a scenario command waits. True means the frame is used up, by a function, by the
// tray, by the auto wait or by an error, so the caller must also look at result. False leaves the
// frame to the command. fnMenuAfter is kept as the resume handler of the function that starts.
bool CTWork_Adventure::CheckMenuRequest(HRESULT* result, CScenarioThread* thread, DWORD flag,
                                        ScriptCommandHandler fnMenuAfter,
                                        ScriptCommandHandler fnMenuAfter2) {
    // Bad arguments also answer true, with the error in result if there is a place for it, so the
    // command does not carry on as if nothing had been asked.
    if (result == nullptr || thread == nullptr) {
        LogHResultError(SRCLOC, E_INVALIDARG);
        if (result != nullptr) {
            *result = E_INVALIDARG;
        }
        return true;
    }
    // A second handler is refused with a message box and E_INVALIDARG, so callers have to pass
    // null here.
    if (fnMenuAfter2 != nullptr) {
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"",
                      u"fnMenuAfter2 を使用する項目はまだ実装してません");
        *result = E_INVALIDARG;
        return true;
    }
    *result = S_OK;
    // Both flags are needed: a tray that moves without being drawn, or the reverse, counts as not
    // shown. The value is taken before PollTray, so a change made by the poll does not affect this
    // frame.
    const bool trayShown = systemTrayTask != nullptr && systemTrayTask->HasFlag(TASKFLAG_MOVE) &&
                           systemTrayTask->HasFlag(TASKFLAG_DRAW);
    DWORD code = TRAY_CODE_NONE;
    const HRESULT hr = PollTray(&code, flag != 0 || saveData.dungeonActive != 0);
    if (FAILED(hr)) {
        *result = hr;
        return true;
    }
    // The tray has used the input itself. The frame is taken with S_OK and no function starts.
    if (code == TRAY_CODE_TAKEN) {
        return true;
    }
    // While the auto wait runs (the tray's countdown or a voice) the frame is the wait's.
    bool autoWait = false;
    if (g_AutoMode != 0 && (IsSystemTrayCountdownRunning(systemTrayTask) || IsAnyVoicePlaying())) {
        // A blocked auto advance sets the countdown back to 0 and leaves autoWait false, so the
        // frame is not held back for the auto wait.
        if (autoAdvanceBlocked) {
            if (systemTrayTask != nullptr) {
                SetSystemTrayCountdown(systemTrayTask, 0);
            }
        } else {
            autoWait = true;
        }
    }
    EFunction function = EFunction::None;
    // With the tray not shown the code is dropped and function stays None. The game menu can then
    // still open through saveData.reopenGameMenu.
    if (trayShown) {
        if (code == TRAY_CODE_PIN) {
            return true;
        }
        function = FunctionOfCode(code);
    }
    // Written on every check that gets this far, so the function that starts sees how this request
    // was made and not an earlier one.
    openedByMouse = trayShown && IsButtonCode(code) ? 1 : 0;

    // The reopen flag wins over a function picked in the same frame: a save code with the flag set
    // opens the menu, not the save screen. OpenGameMenu clears the flag later.
    if (function == EFunction::GameMenu || saveData.reopenGameMenu != 0) {
        RequestSuspend(0, 0, fnMenuAfter);
        return true;
    }
    const DWORD mask = GetTrayButtonMask();
    // A save or load function outside the mask only ends auto and skip.
    auto maskedFunction = [&](DWORD bit, TaskProc first) {
        // If the mask lacks TrayFunctionSave, for example, a save request starts no state and
        // stores no handler. It still returns true, so the same input does not also reach the
        // waiting command.
        if ((mask & bit) != 0) {
            EnterFunction(first, fnMenuAfter);
        } else {
            CancelModesAtStop();
        }
        return true;
    };
    switch (function) {
        case EFunction::Hide:
            EnterFunction(HideWindowsStart, fnMenuAfter);
            return true;
        case EFunction::Settings:
            EnterFunction(OpenSettingsPrepare, fnMenuAfter);
            return true;
        case EFunction::Save:
            return maskedFunction(TrayFunctionSave, OpenSaveScreen);
        case EFunction::Load:
            return maskedFunction(TrayFunctionLoad, OpenLoadScreen);
        case EFunction::QuickSave:
            return maskedFunction(TrayFunctionQuickSave, QuickSaveCapture);
        case EFunction::QuickLoad:
            return maskedFunction(TrayFunctionQuickLoad, QuickLoadQuery);
        // The frame is taken so that the input for auto or skip does not advance the command as
        // well.
        case EFunction::Mode:
            return true;
        case EFunction::Backlog:
            EnterFunction(OpenBacklogPrepare, fnMenuAfter);
            return true;
        default:
            break;
    }
    // An advance asked for during the auto wait does not end it either.
    return autoWait && saveData.dungeonActive == 0;
}

// Common entry of the functions: it notes whom to resume, sets the first state and stops the
// scenario and the tray. Each path out has to resume the scenario or end the adventure, or the
// command would wait forever.
void CTWork_Adventure::EnterFunction(TaskProc first, ScriptCommandHandler handler) {
    resumeHandler = handler;
    adventureTask->SetMoveProc(first, nullptr);
    SetTaskPaused(scenarioTask, true);
    EnableSystemTray(systemTrayTask, false);
    CancelModesAtStop();
}

// Does nothing without an active choice window, so callers need not check for one.
void CTWork_Adventure::EnableChoice(bool enable) {
    if (IsTaskActive(choiceWindowTask)) {
        EnableChoiceWindow(choiceWindowTask, enable);
    }
}

// The two values are only stored here. OpenGameMenu reads them two states later, the first as
// function flags and the second as the menu value. CheckMenuRequest passes 0 for both.
void CTWork_Adventure::RequestSuspend(DWORD menuFlags, DWORD menuValue,
                                      ScriptCommandHandler handler) {
    gameMenuArg1 = menuFlags;
    gameMenuArg2 = menuValue;
    EnableChoice(false);
    EnterFunction(OpenGameMenuPrepare, handler);
}

// Sets handOverPending, which RequestEndFromSubPart leaves as it is. Neither of them pauses the
// scenario, since EndAdventure does that as its first step.
void CTWork_Adventure::RequestEnd() {
    handOverPending = true;
    adventureTask->SetMoveProc(EndAdventure, nullptr);
}

void CTWork_Adventure::RequestEndFromSubPart() {
    adventureTask->SetMoveProc(EndAdventure, nullptr);
}

// Loads a slot without showing the screen by filling in the answer the screen would have given.
// Since the slot is a real one, ApplySaveScreenResult takes its load branch and needs no resume
// handler.
HRESULT CTWork_Adventure::RequestLoadSlot(DWORD slot) {
    if (slot == SAVEWIN_NO_SLOT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    saveWindowRequest.mode = SAVEWIN_MODE_LOAD;
    saveWindowRequest.slot = slot;
    adventureTask->SetMoveProc(ApplySaveScreenResult, nullptr);
    return S_OK;
}

// The old fade is stopped and its slot emptied before the new one is stored there. With interface
// animation off or fast forward held the duration is 0 ms, otherwise 200.
HRESULT CTWork_Adventure::StartEndFade() {
    const bool instant = !g_SystemInf.IsInterfaceAnimation() || IsFastForwardHeld();
    StopTaskAndClearSlot(fadeTask);
    fadeTask = nullptr;
    return StartFade(&fadeTask, adventureTask, instant ? 0 : kEndFadeMs, kBlack, kClearToColour, 0,
                     0, kEndFadeDrPrio);
}

// ---- save and load screen

CTaskResult CTWork_Adventure::OpenSaveScreen(CTaskInfo* task) {
    return PrepareSaveScreen(task, SAVEWIN_MODE_SAVE);
}

CTaskResult CTWork_Adventure::OpenLoadScreen(CTaskInfo* task) {
    return PrepareSaveScreen(task, SAVEWIN_MODE_LOAD);
}

// Has its own state before ShowSaveScreen so that the thumbnail shows the scene and not the save
// screen. It also turns missing bits of the tray mask into flags that forbid saving or loading.
CTaskResult CTWork_Adventure::CaptureForSaveScreen(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        SkipFrameTime();
        const DWORD mask = work->GetTrayButtonMask();
        SaveDataWindowRequest& request = work->saveWindowRequest;
        if ((mask & TrayFunctionSave) == 0) {
            request.flags |= SAVEWIN_NO_SAVE;
        }
        if ((mask & TrayFunctionLoad) == 0) {
            request.flags |= SAVEWIN_NO_LOAD;
        }
        // Tests the flag and not the mask, because a theater task may have forbidden saving in
        // PrepareSaveScreen although the mask allows it.
        if ((request.flags & SAVEWIN_NO_SAVE) == 0) {
            // Without a capture a save gets a cleared thumbnail; the play is not lost for it.
            const HRESULT hr = Services().captureScreenForThumbnail();
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
            }
        }
        task->SetMoveProc(ShowSaveScreen, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::ShowSaveScreen(CTaskInfo* task) {
    return OpenOverScene(task, AfterSaveScreen, [](CTWork_Adventure* work) {
        return Services().openSaveDataWindow(&work->saveWindowRequest);
    });
}

CTaskResult CTWork_Adventure::AfterSaveScreen(CTaskInfo* task) {
    return AfterScreen(task, [&](CTWork_Adventure* work, CTaskResult*) {
        const SaveDataWindowRequest& request = work->saveWindowRequest;
        // The scene is covered in black at once only if the play is being left. A load screen
        // closed without a choice has mode LOAD and no slot, so it gets no cover and the scene
        // shows again.
        if ((request.flags & SAVEWIN_FADE_OUT) != 0 &&
            (request.mode == SAVEWIN_MODE_RETURN_TO_TITLE ||
             (request.mode == SAVEWIN_MODE_LOAD && request.slot != SAVEWIN_NO_SLOT))) {
            const HRESULT hr = StartFadeBlackInstant(&work->coverFadeTask, task);
            if (FAILED(hr)) {
                return hr;
            }
        }
        task->SetMoveProc(CheckSaveScreenResult, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::CheckSaveScreenResult(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult* result) {
        // A slot means something only for a load. After a save the slot just written is dropped
        // here, so nothing later can take it for one to load.
        if (work->saveWindowRequest.mode != SAVEWIN_MODE_LOAD) {
            work->saveWindowRequest.slot = SAVEWIN_NO_SLOT;
        }
        task->SetMoveProc(ApplySaveScreenResult, nullptr);
        *result = CTaskResult::Repeat;
        return S_OK;
    });
}

// Decides how the play goes on from mode and slot: a load with a slot ends it through EndForLoad,
// a return to title through EndAdventure, and the rest resumes the waiting command.
CTaskResult CTWork_Adventure::ApplySaveScreenResult(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult* result) {
        const SaveDataWindowRequest& request = work->saveWindowRequest;
        HRESULT hr = S_OK;
        if (request.mode == SAVEWIN_MODE_LOAD && request.slot != SAVEWIN_NO_SLOT) {
            // An active cover already hides the scene, so a second fade would only cost time.
            // Without one, as after a quick load, the end fade starts here and EndForLoad waits
            // for it.
            if (IsTaskActive(work->coverFadeTask)) {
                *result = CTaskResult::Repeat;
            } else {
                hr = work->StartEndFade();
            }
            task->SetMoveProc(EndForLoad, nullptr);
        } else if (request.mode == SAVEWIN_MODE_RETURN_TO_TITLE) {
            work->handOverPending = true;
            task->SetMoveProc(EndAdventure, nullptr);
        } else if (work->resumeHandler != nullptr) {
            work->ResumeScenario();
            work->EnableChoice(true);
        } else {
            // Nothing was loaded or ended and there is no command to go back to, so the paused
            // scenario could not continue.
            hr = E_FAIL;
        }
        // Cleared only after ResumeScenario has run, and on the other branches too, so that no
        // handler is left over for a later request.
        work->resumeHandler = nullptr;
        return hr;
    });
}

// ---- quick save and quick load

CTaskResult CTWork_Adventure::QuickSaveCapture(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        const HRESULT hr = Services().captureScreenForThumbnail();
        // Carries the outcome over to QuickSave, which runs as the next state. A failed capture is
        // logged and does not stop the save.
        work->thumbnailCaptured = SUCCEEDED(hr);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        task->SetMoveProc(QuickSave, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::QuickSave(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult* result) {
        // A missing thumbnail must not cost the play: the save goes on with a cleared one.
        HRESULT hr =
            work->thumbnailCaptured ? Services().makeThumbnail(nullptr) : HR_MISSING_OBJECT;
        // The flag counts for one save only, so a later one cannot build its thumbnail from this
        // capture.
        work->thumbnailCaptured = false;
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            // Even if the cleared surface cannot be made, the error is only logged, and hr is
            // overwritten by the result of the save itself.
            hr = CreateThumbnailSurface(&g_DefaultThumbnail);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
            }
        }
        hr = Services().quickSaveWithMessage(nullptr);
        // The done message depends on the save having succeeded. A failure of either call ends the
        // task with Error.
        if (SUCCEEDED(hr)) {
            hr = Services().showQuickSaveDone(&work->openedByMouse);
        }
        task->SetMoveProc(ResumeAfterFunction, nullptr);
        *result = CTaskResult::Repeat;
        return hr;
    });
}

CTaskResult CTWork_Adventure::QuickLoadQuery(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        // Reset first, so that a yes from an earlier query cannot trigger a load.
        work->queryResult = 0;
        const HRESULT hr = Services().queryQuickLoad(&work->queryResult, &work->openedByMouse);
        // A return of 1 counts as a yes in itself. It is a success code, so returning it below
        // does not end the run.
        if (hr == 1) {
            work->queryResult = 1;
        }
        task->SetMoveProc(QuickLoadDecision, nullptr);
        return hr;
    });
}

CTaskResult CTWork_Adventure::QuickLoadDecision(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult* result) {
        // Without a quick save, loading slot 0 would start a new game and lose this one.
        const DWORD slot = work->queryResult == 1 ? Services().getLatestQuickSaveSlot() : 0;
        // Slot 0 stands for both a declined query and no quick save. With queryResult 0, for
        // instance, slot is 0 and the scenario resumes.
        if (slot == 0) {
            task->SetMoveProc(ResumeAfterFunction, nullptr);
            *result = CTaskResult::Repeat;
            return S_OK;
        }
        Services().playLoadSound();
        // The load goes on as if chosen on the screen but enters after AfterSaveScreen, so that
        // step's black cover is left out and the normal end fade is used.
        work->saveWindowRequest = SaveDataWindowRequest{};
        work->saveWindowRequest.mode = SAVEWIN_MODE_LOAD;
        work->saveWindowRequest.slot = slot;
        task->SetMoveProc(CheckSaveScreenResult, nullptr);
        return S_OK;
    });
}

// ---- backlog and settings

CTaskResult CTWork_Adventure::OpenBacklogPrepare(CTaskInfo* task) {
    return ClockThen(task, OpenBacklog);
}

// The backlog hides the scene like the other screens, so its textures are released meanwhile and
// AfterBacklog brings them back.
CTaskResult CTWork_Adventure::OpenBacklog(CTaskInfo* task) {
    return OpenOverScene(task, AfterBacklog, [](CTWork_Adventure* work) {
        return Services().openBackLog(nullptr, &work->openedByMouse);
    });
}

CTaskResult CTWork_Adventure::AfterBacklog(CTaskInfo* task) {
    return AfterScreen(task, [&](CTWork_Adventure*, CTaskResult* result) {
        task->SetMoveProc(ResumeAfterFunction, nullptr);
        *result = CTaskResult::Repeat;
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::OpenSettingsPrepare(CTaskInfo* task) {
    return ClockThen(task, OpenSettings);
}

CTaskResult CTWork_Adventure::OpenSettings(CTaskInfo* task) {
    return OpenOverScene(task, AfterSettings, [](CTWork_Adventure* work) {
        return Services().startConfigMode(&work->openedByMouse);
    });
}

CTaskResult CTWork_Adventure::AfterSettings(CTaskInfo* task) {
    return AfterScreen(task, [](CTWork_Adventure* work, CTaskResult*) {
        // Resumes directly, where the backlog goes through ResumeAfterFunction and returns Repeat.
        work->ResumeScenario();
        return S_OK;
    });
}

// ---- hidden windows

CTaskResult CTWork_Adventure::HideWindowsStart(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        task->SetMoveProc(WindowsHidden, nullptr);
        return work->HideWindows(false);
    });
}

CTaskResult CTWork_Adventure::WindowsHidden(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        // Without a matching press the state sets no successor and so runs again. Presses are
        // ignored while the quit query is up, so answering it does not bring the windows back.
        if (IsQuitQueryActive() || !IsPressed(kShowWindowsActions)) {
            return S_OK;
        }
        task->SetMoveProc(ResumeAfterFunction, nullptr);
        return work->HideWindows(true);
    });
}

// Shared last state of quick save, declined quick load, backlog and hidden windows.
CTaskResult CTWork_Adventure::ResumeAfterFunction(CTaskInfo* task) {
    return RunState(task, [](CTWork_Adventure* work, CTaskResult* result) {
        work->ResumeScenario();
        *result = CTaskResult::Repeat;
        return S_OK;
    });
}

// ---- game menu

CTaskResult CTWork_Adventure::OpenGameMenuPrepare(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        SkipFrameTime();
        SetTaskPaused(work->scenarioTask, true);
        EnableSystemTray(work->systemTrayTask, false);
        work->EnableChoice(false);
        task->SetMoveProc(OpenGameMenu, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::OpenGameMenu(CTaskInfo* task) {
    return OpenOverScene(task, AfterGameMenu, [](CTWork_Adventure* work) {
        const DWORD mask = work->GetTrayButtonMask();
        GameMenuOpenParam param;
        param.mouseFlag = &work->openedByMouse;
        param.result = &work->gameMenuRequest;
        param.control = &GsUIF::g_UIControl;
        param.parentItem = work->inputItem;
        param.itemId = kGameMenuItemId;
        param.menuValue = work->gameMenuArg2;
        // Flags are joined, not added: the scenario's crafting flag and the texts' flag are the
        // same bit, and adding them would turn it into another one.
        param.functions = work->gameMenuArg1;
        // Save and load are offered in the menu under the same mask as in the tray.
        if ((mask & TrayFunctionSave) != 0) {
            param.functions |= GAMEMENU_FUNC_SAVE;
        }
        if ((mask & TrayFunctionLoad) != 0) {
            param.functions |= GAMEMENU_FUNC_LOAD;
        }
        bool texts = false;
        for (DWORD i = 0; i < GAMEMENU_TEXT_COUNT; ++i) {
            // Tested before the text is emptied below. One filled text is enough to set the flag.
            // Emptying them makes the texts count for this opening only.
            texts = texts || work->gameMenuTexts[i][0] != 0;
            mirabu::WStrCopy(param.texts[i], GAMEMENU_TEXT_CHARS, work->gameMenuTexts[i]);
            work->gameMenuTexts[i][0] = 0;
        }
        if (texts) {
            param.functions |= GAMEMENU_FUNC_TEXTS;
        }
        param.mode = GAMEMENU_MODE_ADVENTURE;
        // The mode is raised only when a dungeon is active and does not allow saving; a dungeon
        // that allows it keeps the plain adventure mode.
        if (work->saveData.dungeonActive != 0 && work->saveData.dungeonSaveAllowed == 0) {
            param.mode += GAMEMENU_MODE_NO_SAVE_IN_DUNGEON;
        }
        param.party = &g_StdPartyInfo;
        // Without this, CheckMenuRequest would open the menu again as soon as the scenario waits
        // after closing it.
        work->saveData.reopenGameMenu = 0;
        // AfterGameMenu reads this member, so an answer from the previous menu must not remain in
        // it.
        work->gameMenuRequest = GameMenuResult{};
        // The leading colons are needed: without them the name would find this class's own state
        // instead of the global function.
        return ::OpenGameMenu(nullptr, work->adventureTask, &param);
    });
}

CTaskResult CTWork_Adventure::AfterGameMenu(CTaskInfo* task) {
    return AfterScreen(task, [&](CTWork_Adventure* work, CTaskResult*) {
        // A copy, so the steps below work on one fixed answer even if the member changes.
        const GameMenuResult answer = work->gameMenuRequest;
        HRESULT hr = S_OK;
        // Relies on the order of the answer codes: those from the load slot to the child adventure
        // get a black cover with duration 0. The others drop the running fade, so the scene is
        // visible again.
        if (answer.code >= GAMEMENU_LOAD_SLOT && answer.code <= GAMEMENU_CHILD_ADVENTURE) {
            hr = StartFade(&work->coverFadeTask, task, 0, kBlack, kClearToColour, 0, 0,
                           kEndFadeDrPrio);
        } else {
            StopTaskAndClearSlot(work->fadeTask);
            work->fadeTask = nullptr;
        }
        if (FAILED(hr)) {
            return hr;
        }
        switch (answer.code) {
            case GAMEMENU_LOAD_SLOT:
                hr = work->SendEndResult(ADV_END_LOAD, static_cast<DWORD>(answer.value));
                work->StopEffects();
                break;
            case GAMEMENU_END:
            case GAMEMENU_TITLE:
                // The end answer closes only the child adventure when advMode is not 0. With
                // advMode 0 it does the same as the title answer.
                if (answer.code == GAMEMENU_END && work->advMode != 0) {
                    hr = work->EndChildAdventure();
                    break;
                }
                hr = work->SendEndResult(ADV_END_TITLE, 0);
                work->ReleaseSceneWindows();
                break;
            case GAMEMENU_CHILD_ADVENTURE:
                // Here the two values carry pointers to wide strings, which have to be valid until
                // this call.
                hr = work->StartChildAdventure(reinterpret_cast<const WCHAR*>(answer.value),
                                               reinterpret_cast<const WCHAR*>(answer.value2));
                break;
            // An answer without a case, such as a menu that was simply closed, goes on with the
            // waiting command.
            default:
                work->ResumeScenario();
                work->EnableChoice(true);
                break;
        }
        work->resumeHandler = nullptr;
        return hr;
    });
}

// ---- ends

CTaskResult CTWork_Adventure::EndAdventure(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult*) {
        SetTaskPaused(work->scenarioTask, true);
        EnableSystemTray(work->systemTrayTask, false);
        task->SetMoveProc(EndFadeOut, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::EndFadeOut(CTaskInfo* task) {
    return RunState(task, [&](CTWork_Adventure* work, CTaskResult* result) {
        if (work->inputItem != nullptr) {
            work->inputItem->Enable(false);
        }
        task->SetMoveProc(ReportEnd, nullptr);
        // Under an active cover the screen is black already, so ReportEnd follows without another
        // fade.
        if (IsTaskActive(work->coverFadeTask)) {
            *result = CTaskResult::Repeat;
            return S_OK;
        }
        return work->StartEndFade();
    });
}

// Runs again until the fade has finished or is cut short by fast forward or a press. Only then are
// the windows, the snapshot and the sub tasks removed, so none of them vanishes while still
// visible, and the result is sent last.
CTaskResult CTWork_Adventure::ReportEnd(CTaskInfo* task) {
    return RunState(task, [](CTWork_Adventure* work, CTaskResult*) {
        if (IsFastForwardHeld() || IsPressed(kEndFadeSkipActions)) {
            StopTaskAndClearSlot(work->fadeTask);
            work->fadeTask = nullptr;
        }
        if (IsFadeRunning(work->fadeTask)) {
            return S_OK;
        }
        StopTaskAndClearSlot(work->fadeTask);
        work->fadeTask = nullptr;
        work->ReleaseSceneWindows();
        // There may be no live private data, in which case there is no snapshot to clear.
        if (CLocalSavePrivateData* live = GetLivePrivateData(); live != nullptr) {
            live->objectSnapshot.ClearSnapshot();
        }
        work->KillSubTasks();
        return work->SendEndResult(ADV_END_TITLE, 0);
    });
}

// Counterpart of ReportEnd for a load: it waits for the fade in the same way but reports the slot
// to load, and leaves the object snapshot and the sub tasks alone.
CTaskResult CTWork_Adventure::EndForLoad(CTaskInfo* task) {
    return RunState(task, [](CTWork_Adventure* work, CTaskResult*) {
        if (IsSkipInputActive()) {
            StopTaskAndClearSlot(work->fadeTask);
            work->fadeTask = nullptr;
        }
        if (IsFadeRunning(work->fadeTask)) {
            return S_OK;
        }
        work->ReleaseSceneWindows();
        // The slot comes from the request that ApplySaveScreenResult judged, so the request must
        // not be reset while the fade runs.
        const HRESULT hr = work->SendEndResult(ADV_END_LOAD, work->saveWindowRequest.slot);
        // Needed for a load asked for through RequestLoadSlot, which does not pause the scenario
        // or disable the tray itself.
        SetTaskPaused(work->scenarioTask, true);
        EnableSystemTray(work->systemTrayTask, false);
        return hr;
    });
}

} // namespace AdvPart
