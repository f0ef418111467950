/*
 * Turns one frame's input, the wheel and the settings into yes-or-no answers for command handlers.
 * Input is only read; the state changed here is g_AutoMode, g_SkipMode and the forced skip. In
 * CheckScenarioSkip interrupt input first ends the modes that the settings let it end, then raises
 * the forced skip, which later queries report.
 */
#include "common/scenariocontrol/ScenarioSkip.h"

#include "common/FrameStep.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/InputPlus.h"

namespace {

DWORD Low(UINT64 mask) {
    return static_cast<DWORD>(mask);
}

DWORD High(UINT64 mask) {
    return static_cast<DWORD>(mask >> 32);
}

bool IsHeld(UINT64 mask) {
    return g_Input.IsActionDown(Low(mask), High(mask));
}

bool IsPressed(UINT64 mask) {
    return g_Input.IsActionInSet1(Low(mask), High(mask));
}

bool WheelMoved() {
    return g_SystemInf.IsWheelAdvancesText() && g_WheelNotches != 0;
}

} // namespace

bool IsFastForwardHeld() {
    return IsHeld(scenarioaction::kFastForward);
}

bool IsSkipInputActive() {
    using namespace scenarioaction;
    // Fast forward is tested as held on its own because kInterruptMask (0x1E387) lacks its bit
    // 0x1000.
    return WheelMoved() || IsHeld(kFastForward) || IsPressed(kInterruptMask);
}

void CancelModesOnSkipInput() {
    if (IsSkipInputActive()) {
        CancelModesAtStop();
    }
}

// Sets the forced skip but does not clear it: without input it returns whatever was set earlier.
bool UpdateForcedSkip() {
    if (IsSkipInputActive()) {
        SetForcedSkip(true);
    }
    return GetForcedSkip();
}

bool CheckScenarioSkip() {
    CancelModesOnSkipInput();
    return UpdateForcedSkip();
}

bool IsScenarioSkipping() {
    return GetForcedSkip() || g_SkipMode != 0;
}

void CancelModesAtStop() {
    if (g_SystemInf.IsClickCancelsAuto()) {
        g_AutoMode = 0;
    }
    if (g_SystemInf.IsClickCancelsSkip()) {
        g_SkipMode = 0;
    }
}

void CancelModesAtChoice() {
    if (g_SystemInf.IsChoiceCancelsAuto()) {
        g_AutoMode = 0;
    }
    if (g_SystemInf.IsChoiceCancelsSkip()) {
        g_SkipMode = 0;
    }
}

bool IsAdvanceRequested(BYTE* byKey) {
    using namespace scenarioaction;
    if (IsQuitQueryActive()) {
        return false;
    }
    // Toward the player is negative.
    const bool key = (g_SystemInf.IsWheelAdvancesText() && g_WheelNotches < 0) ||
                     IsPressed(kLeftClick | kDecide);
    const bool mode = IsHeld(kFastForward) || g_SkipMode != 0 || GetForcedSkip();
    const bool result = key || mode;
    // Direct input wins over a mode: a left click during skip mode stores 1, skip mode alone 0.
    // When the answer is false, byKey is left untouched.
    if (result && byKey != nullptr) {
        *byKey = key ? 1 : 0;
    }
    return result;
}

bool IsSkipOrAdvanceInput() {
    using namespace scenarioaction;
    return WheelMoved() || IsPressed(kSkipOrAdvanceMask) || IsHeld(kFastForward) ||
           IsPressed(kSettings | kAutoMode) || IsPressed(kSkipMode);
}
