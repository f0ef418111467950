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

// What the rules read of the frame: the input state's held and pressed actions and wheel
// steps, the options of the settings record and the quit query. The program's own source is
// installed at start-up; tests install fakes.
class IScenarioInput {
public:
    virtual ~IScenarioInput() = default;
    virtual UINT64 GetHeldActions() = 0;
    virtual UINT64 GetPressedActions() = 0;
    // Negative toward the player.
    virtual INT32 GetWheelNotches() = 0;
    virtual bool IsWheelAdvancesText() = 0;
    virtual bool IsClickCancelsSkip() = 0;
    virtual bool IsClickCancelsAuto() = 0;
    virtual bool IsQuitQueryActive() = 0;
};

// Null installs the default (no input, every option at its default, the task system's quit
// query); returns the previous source.
IScenarioInput* SetScenarioInput(IScenarioInput* input);

bool IsSkipInputActive();
void CancelModesOnSkipInput();
// Cancels the modes on interrupt input, sets the forced skip while it lasts; the forced skip.
bool CheckScenarioSkip();
// The same without cancelling the modes.
bool UpdateForcedSkip();
// The forced skip or skip mode.
bool IsScenarioSkipping();
void CancelModesAtStop();
bool IsAdvanceRequested(BYTE* byKey);
bool IsSkipOrAdvanceInput();
