/*
 * Runs a task's procedures, links it to its parent and children, and carries messages between
 * them. The CTaskInfo object is itself the move part and holds the draw part in m_Draw, so a task
 * can sit in two rings with separate priorities and procedures. State changes write m_Flags first
 * and then send messages, so handlers already see the new state. Releasing the work also messages
 * the parent, so it has to happen before Unlink clears m_pParent.
 */
#include "common/tasksystem/TaskInfo.h"

#include "common/ErrorReport.h"
#include "lib/app/Logger.h"

INT32 DefaultTaskMessageProc(CTaskInfo*, DWORD, TaskMsgParam) {
    return 0;
}

bool DefaultTaskDeviceProc(CTaskInfo*) {
    return true;
}

// The draw part is given this task as its owner, which FromDrawPart relies on to get from a draw
// ring entry back to the task.
CTaskInfo::CTaskInfo() : m_Draw(this) {}

CTaskInfo::~CTaskInfo() {
    // The controller releases tasks in order before deleting them; the
    // creator's pointer must not outlive the task in any case.
    ClearOwnerSlot();
}

CTaskResult CTaskInfo::RunMoveProc() {
    if (m_Proc == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"null ptr : Name=\"%s\", MvPrio=%u, DrPrio=%u", GetName(),
                  m_Prio, m_Draw.m_Prio);
        SetExitErrorHr(SRCLOC, E_FAIL);
        return CTaskResult::Error;
    }
    return m_Proc(this);
}

CTaskResult CTaskInfo::RunDrawProc() {
    if (m_Draw.m_Proc == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"null ptr : Name=\"%s\", MvPrio=%u, DrPrio=%u", GetName(),
                  m_Prio, m_Draw.m_Prio);
        SetExitErrorHr(SRCLOC, E_FAIL);
        return CTaskResult::Error;
    }
    return m_Draw.m_Proc(this);
}

namespace {

// A null proc promotes the queued one, and next then overwrites the queue. After (A, B), a call
// with (null, null) makes B current and empties the queue; a second such call leaves no procedure,
// which the Run methods report as an error.
void InstallProc(CBasicTask& part, TaskProc proc, TaskProc next) {
    if (proc != nullptr) {
        part.m_Proc = proc;
    } else {
        part.m_Proc = part.m_NextProc;
    }
    part.m_NextProc = next;
}

} // namespace

void CTaskInfo::SetMoveProc(TaskProc proc, TaskProc next) {
    InstallProc(*this, proc, next);
}

void CTaskInfo::SetDrawProc(TaskProc proc, TaskProc next) {
    InstallProc(m_Draw, proc, next);
}

void CTaskInfo::ReleaseWork() {
    // Sent before the release procedure runs, so the parent can still reach the child's work while
    // handling it.
    SendMessageToParent(TASKMSG_CHILD_WORK_RELEASE, reinterpret_cast<TaskMsgParam>(this));
    if (m_WorkReleaseProc == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"null ptr : Name=\"%s\", MvPrio=%u, DrPrio=%u", GetName(),
                  m_Prio, m_Draw.m_Prio);
        return;
    }
    // One shot: cleared before it runs so that it cannot run twice.
    TaskProc proc = m_WorkReleaseProc;
    m_WorkReleaseProc = nullptr;
    proc(this);
}

const WCHAR* CTaskInfo::SetName(const WCHAR* name) {
    if (name == nullptr) {
        m_pName.reset();
        return GetName();
    }
    if (m_pName) {
        m_pName->assign(name);
    } else {
        m_pName = std::make_unique<std::u16string>(name);
    }
    return m_pName->c_str();
}

const WCHAR* CTaskInfo::GetName() const {
    return m_pName ? m_pName->c_str() : u"";
}

// Null restores the default handler, so SendMessage can call the pointer without a check.
void CTaskInfo::SetMessageProc(TaskMessageProc proc) {
    m_MessageProc = proc != nullptr ? proc : DefaultTaskMessageProc;
}

void CTaskInfo::SetDeviceLostProc(TaskDeviceProc proc) {
    m_DeviceLostProc = proc != nullptr ? proc : DefaultTaskDeviceProc;
}

void CTaskInfo::SetDeviceResetProc(TaskDeviceProc proc) {
    m_DeviceResetProc = proc != nullptr ? proc : DefaultTaskDeviceProc;
}

INT32 CTaskInfo::SendMessage(DWORD message, TaskMsgParam param) {
    return m_MessageProc(this, message, param);
}

INT32 CTaskInfo::SendMessageToParent(DWORD message, TaskMsgParam param) {
    return m_pParent != nullptr ? m_pParent->SendMessage(message, param) : 0;
}

CTaskInfo* CTaskInfo::FirstChild() {
    return m_Children.Next() == &m_Children ? nullptr : static_cast<CTaskInfo*>(m_Children.Next());
}

void CTaskInfo::SendMessageToChildren(DWORD message, TaskMsgParam param) {
    for (CTaskInfo* child = FirstChild(); child != nullptr;) {
        // Read before the call because the handler may unlink this child. The sibling saved here
        // must stay linked until the loop reaches it.
        CTaskInfo* next = child->NextIn(&m_Children);
        child->SendMessage(message, param);
        child = next;
    }
}

INT32 CTaskInfo::BroadcastMessage(DWORD message, TaskMsgParam param) {
    for (CTaskInfo* child = FirstChild(); child != nullptr;) {
        CTaskInfo* next = child->NextIn(&m_Children);
        INT32 result = child->BroadcastMessage(message, param);
        // Only negative results stop the walk; positive ones are dropped. With children returning
        // 5, -1 and 0, the third is not told and the caller gets -1.
        if (result < 0) {
            return result; // logged where it happened
        }
        result = child->SendMessage(message, param);
        if (result < 0) {
            LogHResultError(SRCLOC, result);
            return result;
        }
        child = next;
    }
    return 0;
}

// Leaves the sibling ring only; the draw part and the children are not touched here.
void CTaskInfo::Unlink() {
    Remove();
    m_pParent = nullptr;
}

bool CTaskInfo::IsAncestorOf(const CTaskInfo* task, bool deep) const {
    if (task == nullptr || task == this) {
        return false;
    }
    if (!deep) {
        return task->m_pParent == this;
    }
    return task->IsDescendantOf(this);
}

bool CTaskInfo::IsDescendantOf(const CTaskInfo* task) const {
    for (const CTaskInfo* p = m_pParent; p != nullptr; p = p->m_pParent) {
        if (p == task) {
            return true;
        }
    }
    return false;
}

bool CTaskInfo::AddChild(CTaskInfo* child) {
    // The child must be unlinked from its old parent first. A tree's root has no parent and passes
    // that test, so the descendant check is what stops it from being hung below its own
    // grandchild.
    if (child == nullptr || child == this || child->m_pParent != nullptr ||
        IsAncestorOf(child, true) || IsDescendantOf(child)) {
        return false;
    }
    m_Children.InsertByPriority(child);
    child->m_pParent = this;
    return true;
}

// Writes through the creator's pointer, so the slot's memory must still exist. A second call does
// nothing.
void CTaskInfo::ClearOwnerSlot() {
    if (m_ppOwnerSlot != nullptr) {
        *m_ppOwnerSlot = nullptr;
        m_ppOwnerSlot = nullptr;
    }
}

void CTaskInfo::Activate() {
    m_Flags |= TASKFLAG_MOVE;
    SendMessage(TASKMSG_MOVE_STATE, 1);
    SendMessageToParent(TASKMSG_CHILD_MOVE_STATE, reinterpret_cast<TaskMsgParam>(this));
}

void CTaskInfo::Stop() {
    // Drops the resident and pause bits too: 0x13 becomes 0, and a later Show gives only 0x3. The
    // children keep their own flags and are merely told.
    m_Flags = 0;
    SendMessage(TASKMSG_MOVE_STATE, 0);
    SendMessageToChildren(TASKMSG_PARENT_STATE, 0);
    SendMessageToParent(TASKMSG_CHILD_MOVE_STATE, reinterpret_cast<TaskMsgParam>(this));
}

void CTaskInfo::Show() {
    // Showing also activates, while a pause bit that is set stays set.
    m_Flags |= TASKFLAG_MOVE | TASKFLAG_DRAW;
    SendMessage(TASKMSG_DRAW_STATE, 1);
    SendMessageToChildren(TASKMSG_PARENT_STATE, 1);
    SendMessageToParent(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(this));
}

void CTaskInfo::Hide() {
    // The move bit stays, so a hidden task is still active: 0x3 becomes 0x1.
    m_Flags &= ~TASKFLAG_DRAW;
    SendMessage(TASKMSG_DRAW_STATE, 0);
    SendMessageToParent(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(this));
}
