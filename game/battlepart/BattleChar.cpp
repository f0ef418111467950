#include "game/battlepart/BattleChar.h"

#include "lib/app/Logger.h"

template <class T> HRESULT TMMLinker<T>::InsertAfter(T* node) {
    if (node == nullptr) {
        LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"TMMLinker - Invalid Argument.");
        return E_INVALIDARG;
    }
    node->m_pPrev = static_cast<T*>(this);
    node->m_pNext = m_pNext;
    if (m_pNext != nullptr) {
        m_pNext->m_pPrev = node;
    }
    m_pNext = node;
    return S_OK;
}

template <class T> void TMMLinker<T>::UnlinkNode() {
    if (m_pPrev != nullptr) {
        m_pPrev->m_pNext = m_pNext;
    }
    if (m_pNext != nullptr) {
        m_pNext->m_pPrev = m_pPrev;
    }
    m_pPrev = m_pNext = nullptr;
}

template class TMMLinker<CBattleChar>;

void CBattleChar::Reset() {
    UnlinkNode();
    m_Flags = 0;
    m_TurnIndex = -1;
    m_Char.Clear();
    m_pSource = nullptr;
    m_pCurrentSkill = nullptr;
    m_ActionKind = 0;
    m_MotionSlot = -1;
    m_MotionMvPrio = m_MotionDrPrio = 0;
    m_Script.Reset();
}

HRESULT CBattleChar::Init() {
    m_Flags = 0;
    m_TurnIndex = -1;
    return S_OK;
}

HRESULT CBattleChar::Setup(CCharData* source, DWORD /*flags*/) {
    if (source == nullptr) {
        LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    const HRESULT hr = m_Char.Assign(source);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_pSource = source;
    m_Flags |= BattleCharSetUp;
    return S_OK;
}
