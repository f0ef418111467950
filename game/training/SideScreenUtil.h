// What the training and heroine screens share: the heroines' affection levels, the portrait
// texture rebuilt from one of the decoded pictures, and the making of a screen's task.
#pragma once

#include <typeinfo>

#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/gamemenu/status/SZSprite.h"
#include "game/logo/FlowPart.h"
#include "lib/app/Logger.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kSideScreenHeroines = 4;

// A screen button and its look.
struct SSideScreenButton {
    GsUIF::CItem* item = nullptr;
    DWORD state = 0; // 0 normal, 1 highlighted, 2 held
};

// The screen's root item (left disabled) under the parent item with the work's procedure, and
// under it one button for each place (x, y, width, height of the part), ids from firstId, each
// with its record as user data, at the control's normal input level.
HRESULT CreateSideScreenButtons(GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                                GsUIF::ItemProc procedure, UINT_PTR work, const SSZPart* places,
                                DWORD count, WORD firstId, GsUIF::CItem** root,
                                SSideScreenButton* buttons);

// The affection level of the four heroines in partner order: 0 below 3, else 3.
void GetHeroineAffectionLevels(INT32 levels[kSideScreenHeroines]);

// The picture copied whole into the target's system copy, then uploaded.
HRESULT RebuildFromPicture(CSZTexture* target, CSTexture* picture);

// One picture of a container of "gd.arc" decoded into a system texture of its own.
HRESULT LoadSideScreenPicture(CSTexture* texture, const WCHAR* container, DWORD index);

INT32 SideScreenAnswerNothing(CTaskInfo* task, DWORD message, TaskMsgParam param);

// A screen's task under the parent: task flag 0x20, a message procedure answering 0, the
// priorities and procedures, added and shown, then setup(work, task). E_INVALIDARG without a
// parent; nothing when the slot holds a task; E_FAIL when the task or its work cannot be made (the
// half-made task is deleted); a failed set-up stops the task and returns its error.
template <typename Work, typename Setup>
HRESULT StartSideScreen(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority, DWORD drawPriority,
                        TaskProc releaseProc, TaskProc moveProc, TaskProc drawProc, Setup setup) {
    if (parent == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (slot != nullptr && *slot != nullptr) {
        return S_OK;
    }
    static CTaskWorkAlloc<Work> alloc;
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr
                     ? static_cast<Work*>(AttachTaskWork(task, releaseProc, &alloc, &typeid(Work)))
                     : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->SetFlags(task->GetFlags() | TASKFLAG_STOP_ON_QUERY);
    task->SetMessageProc(SideScreenAnswerNothing);
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->SetMoveProc(moveProc, nullptr);
    task->SetDrawProc(drawProc, nullptr);
    AddTask(parent, task, 1);
    task->Show();
    const HRESULT hr = setup(work, task);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

// The release procedure of a screen: its resources, then the work, the task and the slot.
template <typename Work> CTaskResult SideScreenRelease(CTaskInfo* task) {
    Work* work = nullptr;
    if (TaskWorkCast(&work, task->GetWork()) == S_OK) {
        work->Release();
    }
    return DeleteWorkAndStop(task);
}

// The item procedure of a screen's root item: the buttons' notifications go to the work, the
// navigation into the screen lands on its first button.
template <typename Work>
DWORD SideScreenItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    auto* work = reinterpret_cast<Work*>(userData);
    switch (message) {
        case GsUIF::FM_NOTIFY:
            if (work != nullptr) {
                work->OnNotify(static_cast<const GsUIF::SNotify*>(parameter));
            }
            return 0;
        case GsUIF::FM_NAVIGATE:
            if (work != nullptr && work->m_Buttons[0].item != nullptr) {
                static_cast<GsUIF::SNavigateRecord*>(parameter)->target = work->m_Buttons[0].item;
            }
            return 0;
        case GsUIF::FM_MOVEREQUEST:
            return 0;
        default:
            return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
}
