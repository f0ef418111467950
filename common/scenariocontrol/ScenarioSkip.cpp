#include "common/scenariocontrol/ScenarioSkip.h"

#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"

namespace {

class CDefaultScenarioInput final : public IScenarioInput {
public:
    UINT64 GetHeldActions() override { return 0; }
    UINT64 GetPressedActions() override { return 0; }
    INT32 GetWheelNotches() override { return 0; }
    bool IsWheelAdvancesText() override { return true; }
    bool IsClickCancelsSkip() override { return true; }
    bool IsClickCancelsAuto() override { return true; }
    bool IsQuitQueryActive() override { return ::IsQuitQueryActive(); }
};

CDefaultScenarioInput s_DefaultInput;
IScenarioInput* s_Input = &s_DefaultInput;

} // namespace

IScenarioInput* SetScenarioInput(IScenarioInput* input) {
    IScenarioInput* previous = s_Input == &s_DefaultInput ? nullptr : s_Input;
    s_Input = input != nullptr ? input : &s_DefaultInput;
    return previous;
}

bool IsSkipInputActive() {
    using namespace scenarioaction;
    if (s_Input->IsWheelAdvancesText() && s_Input->GetWheelNotches() != 0) {
        return true;
    }
    return (s_Input->GetHeldActions() & kFastForward) != 0 ||
           (s_Input->GetPressedActions() & kInterruptMask) != 0;
}

void CancelModesOnSkipInput() {
    if (IsSkipInputActive()) {
        CancelModesAtStop();
    }
}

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
    if (s_Input->IsClickCancelsAuto()) {
        g_AutoMode = 0;
    }
    if (s_Input->IsClickCancelsSkip()) {
        g_SkipMode = 0;
    }
}

bool IsAdvanceRequested(BYTE* byKey) {
    using namespace scenarioaction;
    if (s_Input->IsQuitQueryActive()) {
        return false;
    }
    const bool key = (s_Input->IsWheelAdvancesText() && s_Input->GetWheelNotches() < 0) ||
                     (s_Input->GetPressedActions() & (kLeftClick | kDecide)) != 0;
    const bool mode =
        (s_Input->GetHeldActions() & kFastForward) != 0 || g_SkipMode != 0 || GetForcedSkip();
    const bool result = key || mode;
    if (result && byKey != nullptr) {
        *byKey = key ? 1 : 0;
    }
    return result;
}

bool IsSkipOrAdvanceInput() {
    using namespace scenarioaction;
    const UINT64 pressed = s_Input->GetPressedActions();
    return (s_Input->IsWheelAdvancesText() && s_Input->GetWheelNotches() != 0) ||
           (pressed & kSkipOrAdvanceMask) != 0 || (s_Input->GetHeldActions() & kFastForward) != 0 ||
           (pressed & (kSettings | kAutoMode | kSkipMode)) != 0;
}
