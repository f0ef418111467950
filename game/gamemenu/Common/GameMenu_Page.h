// What the menu frame and its pages share: the start call's arguments, the page work the frame
// polls and activates, and the result a page sends when the player leaves it.
#pragma once

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/tasksystem/TaskUtility.h"
#include "game/gamemenu/GameMenu.h"
#include "lib/app/Logger.h"

class CFormation;
class CGameMenuResources;

// Page numbers of CTWork_GameMenu::OpenPage.
enum : DWORD {
    GAMEMENU_PAGE_TOP = 1,
    GAMEMENU_PAGE_ITEM = 2,
    GAMEMENU_PAGE_WEAPON = 3,
    GAMEMENU_PAGE_STATUS = 4,
    GAMEMENU_PAGE_FORMATION_LIST = 5,
    GAMEMENU_PAGE_SKILL_SET = 6,
    GAMEMENU_PAGE_PRESENTS = 14,
    GAMEMENU_PAGE_END = 16,
};

// The start call's arguments; each page reads the ones its start call names.
struct SGameMenuPageArgs {
    DWORD page = 0;
    CTaskInfo** slot = nullptr;
    CTaskInfo* parent = nullptr;
    DWORD mvPrio = 0;
    DWORD drPrio = 0;
    DWORD flags = 0;
    DWORD context = 0;
    GsUIF::CControl* control = nullptr;
    GsUIF::CItem* parentItem = nullptr;
    WORD itemId = 0;
    CGameMenuResources* resources = nullptr;
    CStdPartyInfo* party = nullptr;
    DWORD argument = 0;
    CFormation* formation = nullptr; // skill-set page: the current formation
    DWORD formationIndex = 0;
    const WCHAR* const* texts = nullptr; // weapon page: the five strings
};

using GameMenuPageStartProc = HRESULT (*)(const SGameMenuPageArgs& args);

// The work of a page task.
class IGameMenuPage : public ITaskWork {
public:
    // True while the page's opening fade runs.
    virtual bool IsOpening() const = 0;
    // Enables the page's widget item and refreshes the mouse hit test.
    virtual HRESULT Activate() = 0;
};

// The payload of TASKMSG_CHILD_RESULT a page sends its frame (always this record: the frame
// reads the argument).
struct SGameMenuPageResult : TaskChildResult {
    DWORD argument = 0;
};

// Sends {task, code, value, argument} to the page's parent.
INT32 SendGameMenuPageResult(CTaskInfo* page, DWORD code, DWORD value, DWORD argument);

// The start call of each page number (null for none).
GameMenuPageStartProc GetGameMenuPageStart(DWORD page);
// Puts another start call in the place of a page's (tests stand in for pages); returns the one
// before, or null for a number without a page.
GameMenuPageStartProc SetGameMenuPageStart(DWORD page, GameMenuPageStartProc start);
// Places a page that shows its number and leaves on cancel: with code 0, or, as the top page,
// asking for the end of the menu (code 1, page 16).
HRESULT StartGameMenuStubPage(const SGameMenuPageArgs& args);

// The move and draw procs of a page task: its work runs with the frame's elapsed time and draws
// inside one scene; a failure ends the game with its error.
template <class Work> CTaskResult GameMenuPageMoveProc(CTaskInfo* task) {
    Work* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Run(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

template <class Work> CTaskResult GameMenuPageDrawProc(CTaskInfo* task) {
    Work* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        g_Graphics.RestoreDefaultStates();
        g_Graphics.ResetViewport();
        hr = g_Graphics.BeginScene();
        if (SUCCEEDED(hr)) {
            hr = work->Draw();
            const HRESULT end = g_Graphics.EndScene();
            hr = FAILED(hr) ? hr : end;
        }
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

// Places a page task: its work from `alloc`, the page procs, the priorities and the message and
// device-reset procs; `init(work)` sets the work up and the task joins its parent. A failure
// deletes the task again.
template <class Work, class Init>
HRESULT StartGameMenuPageTask(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                              CTaskWorkAlloc<Work>* alloc, TaskMessageProc message,
                              TaskDeviceProc deviceReset, Init&& init) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    if (task == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    auto* work = static_cast<Work*>(AttachTaskWork(task, DeleteTaskWorkProc, alloc, &typeid(Work)));
    if (work == nullptr) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(GameMenuPageMoveProc<Work>, nullptr);
    task->SetDrawProc(GameMenuPageDrawProc<Work>, nullptr);
    task->SetMessageProc(message);
    if (deviceReset != nullptr) {
        task->SetDeviceResetProc(deviceReset);
    }
    HRESULT hr = init(work, task);
    if (SUCCEEDED(hr) && !AddTask(parent, task, 1)) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}
