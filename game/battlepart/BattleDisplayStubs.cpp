/*
 * Runs placeholder tasks for several battle displays, each with a move step and no draw step. The
 * start functions go through Start, which creates the subtask in the caller's slot; TimedProc
 * closes it after its wait timer, while the others use IdleTaskProc. The update functions find the
 * work object through WorkOf and just store what they are told. They share m_Values, whose entries
 * mean something different for each display.
 */
#include "game/battlepart/BattleDisplayStubs.h"

#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"

namespace {

constexpr const WCHAR* kTitle = u"BattleDisplay";
constexpr INT32 kDamageNumberMs = 600;

CTaskWorkAlloc<CWork_BattleStubDisplay> s_Alloc;

// Gives null for a null task, for a task without work and for work of another type, so the update
// functions can be called before their display is started.
CWork_BattleStubDisplay* WorkOf(const CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<CWork_BattleStubDisplay*>(task->GetWork()) : nullptr;
}

// Ends once its wait timer has run out.
CTaskResult TimedProc(CTaskInfo* task) {
    CWork_BattleStubDisplay* w = WorkOf(task);
    if (w != nullptr) {
        w->m_WaitTimer.Advance(static_cast<INT32>(GetBattleElapsed()));
    }
    // A task whose work is of the wrong type is closed too, since it has no timer that could end
    // it.
    if (w == nullptr || !w->m_WaitTimer.IsRunning()) {
        CloseBattleInfomation(task);
    }
    return CTaskResult::Continue;
}

// Writes out only on success, so callers set their pointer to null beforehand and test it
// afterwards.
HRESULT Start(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio, TaskProc proc,
              CWork_BattleStubDisplay** out = nullptr) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    const SBattleSubtaskDesc desc = {nullptr, &s_Alloc, &typeid(CWork_BattleStubDisplay),
                                     nullptr, mvPrio,   proc,
                                     drPrio,  nullptr};
    CTaskInfo* task = CreateBattleSubtask(kTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    if (out != nullptr) {
        *out = WorkOf(task);
    }
    return S_OK;
}

} // namespace

HRESULT StartBattleCockpit(CTaskInfo* parent, CTaskInfo** slotRef) {
    return Start(parent, slotRef, 5048, 5058, IdleTaskProc);
}

// Returns S_OK even when there is no such display, so success does not prove that the actor was
// stored. Only the pointer is kept.
HRESULT SetCockpitActor(CTaskInfo* task, const CBattleChar* actor) {
    if (CWork_BattleStubDisplay* w = WorkOf(task); w != nullptr) {
        w->m_pChar = actor;
    }
    return S_OK;
}

HRESULT TurnCockpitDial(CTaskInfo* task, INT32 formation) {
    if (CWork_BattleStubDisplay* w = WorkOf(task); w != nullptr) {
        w->m_Values[0] = formation;
    }
    return S_OK;
}

// Always false, so a caller waiting for the dial goes on at once.
bool IsCockpitDialTurning(const CTaskInfo* /*task*/) {
    return false;
}

HRESULT StartCharParamsDisplay(CTaskInfo* parent, CTaskInfo** slotRef) {
    return Start(parent, slotRef, 5050, 5060, IdleTaskProc);
}

HRESULT SetCharParamsFocus(CTaskInfo* task, INT32 side, INT32 slot) {
    if (CWork_BattleStubDisplay* w = WorkOf(task); w != nullptr) {
        w->m_Values[0] = side;
        w->m_Values[1] = slot;
    }
    return S_OK;
}

HRESULT ShowDamageNumber(CTaskInfo* parent, INT32 entry, INT32 kind, INT32 amount, INT32 x,
                         INT32 y) {
    if (entry < 0) {
        for (DWORD k = 0; k < BattleSlotDamageCount && entry < 0; ++k) {
            if (GetBattleSlotTask(BattleSlotDamageFirst + k) == nullptr) {
                entry = static_cast<INT32>(k);
            }
        }
        if (entry < 0) {
            return S_FALSE;
        }
    }
    // Entries run from 0 to 11. An entry given by the caller is not tested here for being in use.
    if (entry >= static_cast<INT32>(BattleSlotDamageCount)) {
        return E_INVALIDARG;
    }
    const auto k = static_cast<DWORD>(entry);
    CWork_BattleStubDisplay* w = nullptr;
    const HRESULT hr = Start(parent, GetBattleSlotRef(BattleSlotDamageFirst + k), 5033 + k,
                             5043 + k, TimedProc, &w);
    if (SUCCEEDED(hr) && w != nullptr) {
        w->m_Values[0] = kind;
        w->m_Values[1] = amount;
        w->m_Values[2] = x;
        w->m_Values[3] = y;
        // The timer starts only after Start has created the work object, and before TimedProc has
        // a chance to find it stopped and close the task.
        w->m_WaitTimer.Start(kDamageNumberMs, 0, 255);
    }
    return hr;
}

HRESULT StartChainDisplay(CTaskInfo* parent, CTaskInfo** slotRef) {
    return Start(parent, slotRef, 5049, 5059, IdleTaskProc);
}

HRESULT UpdateChainDisplay(CTaskInfo* task, INT32 roll) {
    if (CWork_BattleStubDisplay* w = WorkOf(task); w != nullptr) {
        // Adds to the earlier value where the other updates overwrite: rolls of 2 and 3 leave 5.
        w->m_Values[0] += roll;
    }
    return S_OK;
}

HRESULT StartFinishBlowDisplay(CTaskInfo* parent, CTaskInfo** slotRef) {
    CWork_BattleStubDisplay* w = nullptr;
    const HRESULT hr = Start(parent, slotRef, 5047, 5057, TimedProc, &w);
    if (SUCCEEDED(hr) && w != nullptr) {
        w->m_WaitTimer.Start(1000, 0, 255);
    }
    return hr;
}

// Starts no wait timer, so TimedProc has nothing to wait for and closes the task on its first run.
HRESULT StartBattleResults(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio) {
    return Start(parent, slotRef, mvPrio, drPrio, TimedProc);
}
