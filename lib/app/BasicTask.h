// Intrusive priority rings and the part of a task that carries one procedure.
#pragma once

#include "platform/base/WinTypes.h"

class CTaskInfo;

// What a task procedure reports. Values other than the four named ones are
// possible (a faulty procedure) and are treated as fatal by the controller.
enum class CTaskResult : INT32 {
    Continue = 0, // done for this frame
    Quit = 1,     // stop the frame and end the application
    Repeat = 2,   // run again within the same frame
    Error = -1,
};

// Every move, draw and work-release procedure.
using TaskProc = CTaskResult (*)(CTaskInfo* task);

// A node of a circular doubly linked ring; a ring is anchored by a head node.
// An unlinked node points to itself both ways.
class CChain {
public:
    CChain() = default;
    explicit CChain(void* owner) : m_pOwner(owner) {}
    virtual ~CChain() { Remove(); }
    CChain(const CChain&) = delete;
    CChain& operator=(const CChain&) = delete;

    CChain* Next() const { return m_pNext; }
    CChain* Prev() const { return m_pPrev; }
    void* GetOwner() const { return m_pOwner; }
    void SetOwner(void* owner) { m_pOwner = owner; }

    bool IsLinked() const { return m_pNext != this; }
    // Takes this node out of its ring (no-op when unlinked).
    void Remove();
    // Links node right after this one (before = false) or right before it.
    void Link(CChain* node, bool before);
    // Called on a head whose ring holds CBasicTask nodes: inserts node before
    // the first node (the head included) with a strictly greater priority.
    void InsertByPriority(class CBasicTask* node);

private:
    CChain* m_pNext = this;
    CChain* m_pPrev = this;
    void* m_pOwner = nullptr;
};

// A ring node with a priority, a procedure and a pending next procedure.
class CBasicTask : public CChain {
public:
    CBasicTask() = default;
    explicit CBasicTask(void* owner) : CChain(owner) {}

    // Runs the procedure with param; with null, with the task this part
    // belongs to. No procedure: logged, CTaskResult::Error.
    virtual CTaskResult Run(CTaskInfo* param);

    DWORD m_Prio = 0; // compared unsigned: 0xFFFFFFFE sorts after ordinary values
    TaskProc m_Proc = nullptr;
    TaskProc m_NextProc = nullptr;

protected:
    // The task handed to the procedure when Run gets no argument.
    virtual CTaskInfo* DefaultArgument() { return static_cast<CTaskInfo*>(GetOwner()); }
};
