// The skip and auto rules every command handler applies: the player's interrupt input
// (clicks, keys, the wheel, fast forward), skip and auto mode, and the forced skip that
// hurries the current command.
#pragma once

#include "platform/base/WinTypes.h"

// Input actions the rules look at (bits of the input state's action sets).
namespace scenarioaction {
constexpr UINT64 kLeftClick = 0x1;
constexpr UINT64 kDecide = 0x80;
constexpr UINT64 kFastForward = 0x1000;
constexpr UINT64 kSkipMode = 0x2000;
constexpr UINT64 kAutoMode = 0x4000;
constexpr UINT64 kSettings = 0x80000;
// Left, right and middle click, decide, cancel, menu, skip mode, auto mode, backlog, hide
// windows.
constexpr UINT64 kInterruptMask = 0x1E387;
// Left and right click, the four directions, decide, cancel, menu, hide windows.
constexpr UINT64 kSkipOrAdvanceMask = 0x103FB;
} // namespace scenarioaction

// The rules read the frame's input state (g_Input: held and pressed actions), the wheel steps of
// the frame (g_WheelNotches), the options of the settings record (g_SystemInf) and the quit
// query.
bool IsSkipInputActive();
// The fast-forward action is held in this frame.
bool IsFastForwardHeld();
void CancelModesOnSkipInput();
// Cancels the modes on interrupt input, sets the forced skip while it lasts; the forced skip.
bool CheckScenarioSkip();
// The same without cancelling the modes.
bool UpdateForcedSkip();
// The forced skip or skip mode.
bool IsScenarioSkipping();
void CancelModesAtStop();
// Auto and skip mode off where the settings say a choice ends them.
void CancelModesAtChoice();
bool IsAdvanceRequested(BYTE* byKey);
bool IsSkipOrAdvanceInput();
