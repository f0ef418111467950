// The task record: a node of the task tree with a move part, a draw part,
// flags, a work object and the procedures through which tasks talk.
#pragma once

#include <memory>
#include <string>

#include "lib/app/BasicTask.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinTypes.h"

class ITaskWork;

// Task flags.
constexpr DWORD TASKFLAG_MOVE = 0x1;           // active: the move procedure runs
constexpr DWORD TASKFLAG_DRAW = 0x2;           // the draw procedure runs
constexpr DWORD TASKFLAG_PAUSE = 0x4;          // neither runs; the state stays
constexpr DWORD TASKFLAG_RESIDENT = 0x10;      // carried over when the root tree switches
constexpr DWORD TASKFLAG_STOP_ON_QUERY = 0x20; // skipped while the quit query runs
constexpr DWORD TASKFLAG_NEW = 0x80000000;     // added this frame: no move step yet

// Task messages.
constexpr DWORD TASKMSG_MOVE_STATE = 1;         // to itself: 1 activated, 0 stopped
constexpr DWORD TASKMSG_DRAW_STATE = 2;         // to itself: 1 shown, 0 hidden
constexpr DWORD TASKMSG_CHILD_WORK_RELEASE = 3; // to the parent: the child
constexpr DWORD TASKMSG_CHILD_MOVE_STATE = 4;   // to the parent: the child
constexpr DWORD TASKMSG_CHILD_DRAW_STATE = 5;   // to the parent: the child
constexpr DWORD TASKMSG_PARENT_STATE = 6;       // to the children: 1 shown, 0 stopped
constexpr DWORD TASKMSG_PREPARE_SAVE = 7;       // to the message root's tree
constexpr DWORD TASKMSG_WINDOW_DESTROY = 8;     // to every task
constexpr DWORD TASKMSG_ACTIVATE = 9;           // to every task: 1 activated, 0 deactivated
constexpr DWORD TASKMSG_SETTINGS_CHANGED = 10;  // to every task
constexpr DWORD TASKMSG_CHILD_RESULT = 16;      // to the parent: TaskChildResult*

// The message parameter: a number, or the address of a task or record.
using TaskMsgParam = UINT_PTR;
// Negative results mean failure.
using TaskMessageProc = INT32 (*)(CTaskInfo* task, DWORD message, TaskMsgParam param);
using TaskDeviceProc = bool (*)(CTaskInfo* task);

// Payload of TASKMSG_CHILD_RESULT, built on the sender's stack for the call.
struct TaskChildResult {
    CTaskInfo* child;
    DWORD code;
    DWORD value;
};

// A child result whose further words are texts (which a 32-bit value cannot hold); they stay
// valid only for the call.
struct TaskChildTextResult : TaskChildResult {
    const WCHAR* text = nullptr;
    const WCHAR* reply = nullptr;
    const WCHAR* extra = nullptr;
};

INT32 DefaultTaskMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param);
bool DefaultTaskDeviceProc(CTaskInfo* task);

class CTaskInfo : public CBasicTask, public virtual CDebugHierarchy {
public:
    CTaskInfo();
    ~CTaskInfo() override;

    // Move part: the task itself; draw part: m_Draw.
    DWORD& MvPrio() { return m_Prio; }
    DWORD& DrPrio() { return m_Draw.m_Prio; }
    CBasicTask* GetDrawPart() { return &m_Draw; }
    static CTaskInfo* FromDrawPart(CChain* part) {
        return static_cast<CTaskInfo*>(part->GetOwner());
    }

    CTaskResult RunMoveProc();
    CTaskResult RunDrawProc();
    void SetMoveProc(TaskProc proc, TaskProc next);
    void SetDrawProc(TaskProc proc, TaskProc next);
    TaskProc GetMoveProc() const { return m_Proc; }
    TaskProc GetDrawProc() const { return m_Draw.m_Proc; }

    void SetWorkReleaseProc(TaskProc proc) { m_WorkReleaseProc = proc; }
    TaskProc GetWorkReleaseProc() const { return m_WorkReleaseProc; }
    void ReleaseWork();

    const WCHAR* SetName(const WCHAR* name);
    const WCHAR* GetName() const;

    void SetMessageProc(TaskMessageProc proc);
    void SetDeviceLostProc(TaskDeviceProc proc);
    void SetDeviceResetProc(TaskDeviceProc proc);
    bool CallDeviceLostProc() { return m_DeviceLostProc(this); }
    bool CallDeviceResetProc() { return m_DeviceResetProc(this); }

    INT32 SendMessage(DWORD message, TaskMsgParam param);
    INT32 SendMessageToParent(DWORD message, TaskMsgParam param);
    void SendMessageToChildren(DWORD message, TaskMsgParam param);
    // Depth first through the subtree, each child's subtree before the child;
    // not to this task. Returns 0 or the first negative result.
    INT32 BroadcastMessage(DWORD message, TaskMsgParam param);

    void Unlink();
    bool AddChild(CTaskInfo* child);
    bool IsAncestorOf(const CTaskInfo* task, bool deep) const;
    bool IsDescendantOf(const CTaskInfo* task) const;

    CTaskInfo* GetParent() const { return m_pParent; }
    CChain* GetChildren() { return &m_Children; }
    CTaskInfo* FirstChild();
    // The next sibling in its ring, or null at the ring's head.
    CTaskInfo* NextIn(CChain* head) {
        return Next() == head ? nullptr : static_cast<CTaskInfo*>(Next());
    }

    DWORD GetFlags() const { return m_Flags; }
    void SetFlags(DWORD flags) { m_Flags = flags; }
    bool HasFlag(DWORD flag) const { return (m_Flags & flag) != 0; }
    bool IsActive() const { return HasFlag(TASKFLAG_MOVE); }

    ITaskWork* GetWork() const { return m_pWork; }
    void SetWork(ITaskWork* work) { m_pWork = work; }

    void SetOwnerSlot(CTaskInfo** slot, DWORD index) {
        m_ppOwnerSlot = slot;
        m_SlotIndex = index;
    }
    CTaskInfo** GetOwnerSlot() const { return m_ppOwnerSlot; }
    DWORD GetSlotIndex() const { return m_SlotIndex; }
    void ClearOwnerSlot();

    void Activate();
    void Stop();
    void Show();
    void Hide();

protected:
    CTaskInfo* DefaultArgument() override { return this; }

private:
    std::unique_ptr<std::u16string> m_pName;
    CBasicTask m_Draw;
    TaskProc m_WorkReleaseProc = nullptr;
    CTaskInfo* m_pParent = nullptr;
    CChain m_Children;
    DWORD m_Flags = 0;
    ITaskWork* m_pWork = nullptr;
    TaskDeviceProc m_DeviceLostProc = DefaultTaskDeviceProc;
    TaskDeviceProc m_DeviceResetProc = DefaultTaskDeviceProc;
    TaskMessageProc m_MessageProc = DefaultTaskMessageProc;
    CTaskInfo** m_ppOwnerSlot = nullptr;
    DWORD m_SlotIndex = 0xFFFFFFFF;
};
