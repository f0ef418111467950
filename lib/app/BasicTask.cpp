#include "lib/app/BasicTask.h"

#include "lib/app/Logger.h"

void CChain::Remove() {
    m_pPrev->m_pNext = m_pNext;
    m_pNext->m_pPrev = m_pPrev;
    m_pNext = this;
    m_pPrev = this;
}

void CChain::Link(CChain* node, bool before) {
    if (node == nullptr || node == this) {
        return;
    }
    node->Remove();
    CChain* prev = before ? m_pPrev : this;
    CChain* next = prev->m_pNext;
    node->m_pPrev = prev;
    node->m_pNext = next;
    prev->m_pNext = node;
    next->m_pPrev = node;
}

void CChain::InsertByPriority(CBasicTask* node) {
    if (node == nullptr || node == this) {
        return;
    }
    node->Remove();
    // The head itself counts first; heads carry priority 0 in practice, so the
    // walk effectively starts at the first node after it.
    CChain* at = this;
    do {
        if (at != this && static_cast<CBasicTask*>(at)->m_Prio > node->m_Prio) {
            at->Link(node, true);
            return;
        }
        at = at->m_pNext;
    } while (at != this);
    Link(node, true); // end of the ring, just before the head
}

CTaskResult CBasicTask::Run(CTaskInfo* param) {
    if (m_Proc == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"null ptr : prio=0x%08x", m_Prio);
        return CTaskResult::Error;
    }
    return m_Proc(param != nullptr ? param : DefaultArgument());
}
