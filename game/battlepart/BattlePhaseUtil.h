// What the battle phases share: the failing-step report, the fighters by side and slot, waits
// and the script motions of a fighter.
#pragma once

#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/battlepart/BattleTask.h"
#include "game/battlepart/BattleVXO.h"

namespace battlephase {

inline constexpr const WCHAR* kPhaseTitle = u"CWork_Battle";

inline CWork_Battle* Work(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<CWork_Battle*>(task->GetWork()) : nullptr;
}

inline CTaskResult Fail(const SSrcLocation* at, HRESULT hr) {
    return FailBattleStep(at, hr, kPhaseTitle, u"Error.");
}

inline bool IsLiving(const CBattleChar* c) {
    return c != nullptr && c->IsSetUp() && c->GetHp() > 0;
}

// Every set-up fighter, side 0 first, in slot order.
template <class F> void ForEachChar(F f) {
    for (DWORD side = 0; side < CBattleCtrl::kSideCount; ++side) {
        for (DWORD slot = 0; slot < CBattleCtrl::kSlotCount; ++slot) {
            CBattleChar* c = g_BattleCtrl.GetCharQuiet(static_cast<INT32>(side), slot);
            if (c != nullptr && c->IsSetUp()) {
                f(c);
            }
        }
    }
}

template <class F> void ForEachLiving(F f) {
    ForEachChar([&](CBattleChar* c) {
        if (c->GetHp() > 0) {
            f(c);
        }
    });
}

// The work's wait timer over ms, then next.
inline void StartWait(CTaskInfo* task, INT32 ms, TaskProc next) {
    Work(task)->m_WaitTimer.Start(ms, 0, 255);
    task->SetMoveProc(BattlePhase_WaitTimer, next);
}

// Motion slot n filled by the character's script event, its root switched on, the camera flag
// off and not fixed on the screen.
inline HRESULT PlayScriptMotion(CTaskInfo* task, CWork_Battle* work, CBattleChar* c, INT32 n,
                                const WCHAR* label) {
    c->SetScriptSlot(n);
    const HRESULT hr = c->RunScriptLabel(task, work, label);
    if (FAILED(hr)) {
        return hr;
    }
    if (CBattleVXOCash* slot = c->GetScriptSlot(); slot != nullptr) {
        slot->SetRootSwitchAll(true);
        slot->SetCameraFlagAll(false);
        slot->SetFlag(BattleVxoFixedOnScreen, false);
    }
    return S_OK;
}

} // namespace battlephase
