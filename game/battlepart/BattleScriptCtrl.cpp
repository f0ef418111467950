/*
 * Lets a script choose the battle background from a table in its own parameters, and read back the
 * index of the present one. Both commands work on the shared BattleParam; without one they change
 * nothing and still step on.
 */
#include <string>

#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleScriptCommands.h"
#include "game/battlepart/BattleTask.h"

namespace {

std::u16string Text(CParamCtrl3& params, DWORD i) {
    std::u16string text;
    params.GetWideString(i, &text);
    return text;
}

} // namespace

// Parameter 0 is the wanted index, and rows of index, first name and second name start at
// parameter 2. The first matching row wins; without a match the background stays.
MIRABU_BATTLE_COMMAND(BtlCmd_SetBackground) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = SetupCommandParams(script, &params);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return hr;
    }
    BattleParam* param = GetBattleParam();
    if (param != nullptr) {
        const DWORD count = params.GetCount();
        // The guard keeps the unsigned subtraction from wrapping for fewer than two parameters.
        // Eight parameters give (8 - 2) / 3 = 2 rows, at 2 and 5.
        const DWORD rows = count >= 2 ? (count - 2) / 3 : 0;
        INT32 selected = params.GetInt(0);
        // A negative request means the present index, which may itself be negative; then the names
        // decide.
        if (selected < 0) {
            selected = param->background.index;
        }
        const std::u16string current = param->background.name1;
        for (DWORD r = 0; r < rows; ++r) {
            const DWORD at = 2 + 3 * r;
            const INT32 index = params.GetInt(at);
            const std::u16string name1 = Text(params, at + 1);
            // Without an index yet the row of the current first scene is taken.
            const bool match = selected >= 0 ? index == selected : name1 == current;
            if (match) {
                param->SetBackground(index, name1.c_str(), Text(params, at + 2).c_str());
                break;
            }
        }
    }
    return StepOn(script, keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_GetBackground) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = SetupCommandParams(script, &params);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return hr;
    }
    INT32* out = params.GetRef(0);
    if (out == nullptr) {
        LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    if (const BattleParam* param = GetBattleParam(); param != nullptr) {
        *out = param->background.index;
    }
    return StepOn(script, keepRunning);
}
