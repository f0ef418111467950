/*
 * Flow control of the battle script: jumps, calls, returns, conditions, and the select/case block.
 * Conditions, switches and calls come together in Branch, where the mode word of the current
 * record decides between jumping and calling. Select stores a value in the script, and the case
 * commands compare against it while skipping moves the position from one case to the next.
 * Handlers that move the position themselves set keepRunning only after success and don't use
 * StepOn, which would advance once more.
 */
#include <string>

#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/scenariocontrol/StdCommands.h"
#include "game/battlepart/BattleScriptCommands.h"

namespace {

constexpr WORD kModeJump = 1;
constexpr WORD kModeCall = 2;

HRESULT Decode(CBattleScript* script, CParamCtrl3* params) {
    const HRESULT hr = SetupCommandParams(script, params);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return hr;
}

std::u16string Text(CParamCtrl3& params, DWORD i) {
    std::u16string text;
    params.GetWideString(i, &text);
    return text;
}

// The result points into text, so the string must outlive its use. An empty file name becomes
// null, the form for a target in the current file.
const WCHAR* OrNull(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// With the condition a jump (mode 1) or a call (mode 2), else the next command.
HRESULT Branch(CBattleScript* script, bool condition, const std::u16string& label,
               const std::u16string& file, const std::u16string& returnLabel, bool* keepRunning) {
    // The mode is checked before the condition, so a record with another mode fails even when its
    // branch would not be taken.
    const WORD mode = script->GetRecord().mode;
    if (mode != kModeJump && mode != kModeCall) {
        LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    if (!condition) {
        return StepOn(script, keepRunning);
    }
    const HRESULT hr = mode == kModeJump
                           ? script->JumpToLabel(label.c_str(), OrNull(file), false)
                           : script->Call(returnLabel.c_str(), label.c_str(), OrNull(file));
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return hr;
    }
    *keepRunning = true;
    return hr;
}

// The file parameter counts unless the flag word says the target lies in this file.
std::u16string FileParam(CBattleScript* script, CParamCtrl3& params, DWORD i) {
    return script->GetRecord().flag == 1 ? std::u16string() : Text(params, i);
}

// Parameters 0 and 1 are compared in that order; 2 is the label, 3 the file and 4 the label to
// return to, which only a call uses.
HRESULT Compare(CBattleScript* script, bool* keepRunning, ScriptComparison comparison) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = Decode(script, &params);
    if (FAILED(hr)) {
        return hr;
    }
    const bool condition = comparison(params.GetInt(0), params.GetInt(1));
    return Branch(script, condition, Text(params, 2), FileParam(script, params, 3), Text(params, 4),
                  keepRunning);
}

} // namespace

// The position comes from the script's call stack, so there is no step afterwards.
MIRABU_BATTLE_COMMAND(BtlCmd_Return) {
    const HRESULT hr = script->Return();
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return hr;
}

MIRABU_BATTLE_COMMAND(BtlCmd_Jump) {
    CParamCtrl3 params(script->GetAccess());
    HRESULT hr = Decode(script, &params);
    if (FAILED(hr)) {
        return hr;
    }
    // Kept in a named string because OrNull hands out a pointer into it.
    const std::u16string file = FileParam(script, params, 1);
    hr = script->JumpToLabel(Text(params, 0).c_str(), OrNull(file), false);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return hr;
    }
    *keepRunning = true;
    return hr;
}

MIRABU_BATTLE_COMMAND(BtlCmd_IfResult) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = Decode(script, &params);
    if (FAILED(hr)) {
        return hr;
    }
    // Without "rv" the value is compared with 0.
    const INT32* rv = GetScenarioVariablePtr(u"rv");
    const bool condition = (rv != nullptr ? *rv : 0) == params.GetInt(0);
    return Branch(script, condition, Text(params, 1), FileParam(script, params, 2), Text(params, 3),
                  keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_IfEqual) {
    return Compare(script, keepRunning, ScriptOpEqual);
}

MIRABU_BATTLE_COMMAND(BtlCmd_IfNotEqual) {
    return Compare(script, keepRunning, ScriptOpNotEqual);
}

MIRABU_BATTLE_COMMAND(BtlCmd_IfLess) {
    return Compare(script, keepRunning, ScriptOpLess);
}

MIRABU_BATTLE_COMMAND(BtlCmd_IfGreater) {
    return Compare(script, keepRunning, ScriptCompareGreater);
}

MIRABU_BATTLE_COMMAND(BtlCmd_IfLessEqual) {
    return Compare(script, keepRunning, ScriptCompareLessEqual);
}

MIRABU_BATTLE_COMMAND(BtlCmd_IfGreaterEqual) {
    return Compare(script, keepRunning, ScriptOpGreaterEqual);
}

// Parameters are the selector, a default label and file, then triples of value, label and file; in
// call mode the return label comes last.
MIRABU_BATTLE_COMMAND(BtlCmd_Switch) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = Decode(script, &params);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD count = params.GetCount();
    const bool call = script->GetRecord().mode == kModeCall;
    // The return label must not count towards the triples. A call with 10 parameters has (10 - 4)
    // / 3 = 2 of them, at 3 and 6, and its return label at 9.
    const DWORD fixed = 3 + (call ? 1 : 0);
    const DWORD triples = count >= fixed ? (count - fixed) / 3 : 0;
    // A file is used only where a string stands.
    const auto file = [&](DWORD i) {
        return params.GetType(i) == ParamTypeString ? Text(params, i) : std::u16string();
    };
    const INT32 selector = params.GetInt(0);
    // The default target stands unless a triple matches; with duplicate values the first one wins.
    std::u16string label = Text(params, 1);
    std::u16string target = file(2);
    for (DWORD t = 0; t < triples; ++t) {
        const DWORD at = 3 + 3 * t;
        if (params.GetInt(at) == selector) {
            label = Text(params, at + 1);
            target = file(at + 2);
            break;
        }
    }
    const std::u16string returnLabel = call && count > 0 ? Text(params, count - 1) : u"";
    // The condition is always true since a target has been chosen by now; Branch still rejects a
    // mode other than jump or call.
    return Branch(script, true, label, target, returnLabel, keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Call) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = Decode(script, &params);
    if (FAILED(hr)) {
        return hr;
    }
    // Branch alone would also accept the jump mode, and the return label would then be dropped
    // silently.
    if (script->GetRecord().mode != kModeCall) {
        LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    return Branch(script, true, Text(params, 1), FileParam(script, params, 2), Text(params, 0),
                  keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Select) {
    CParamCtrl3 params(script->GetAccess());
    HRESULT hr = Decode(script, &params);
    if (FAILED(hr)) {
        return hr;
    }
    // The value must be stored before skipping, as the case reached next compares with it. For a
    // value of 2 and cases 1 and 2, the first case doesn't match and skips to the second, whose
    // body then runs.
    script->SetSelectValue(params.GetInt(0));
    // Stopping at the end command as well covers a block without cases.
    hr = script->SkipUntil(BtlCmd_Case, BtlCmd_EndSelect);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return hr;
}

MIRABU_BATTLE_COMMAND(BtlCmd_EndSelect) {
    return StepOn(script, keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Case) {
    CParamCtrl3 params(script->GetAccess());
    HRESULT hr = Decode(script, &params);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 value = params.GetInt(0);
    // The position leaves this case before any skipping, so the search for the next case can't
    // find this one again. On a match it already stands on the first command of the body.
    hr = script->NextCommand();
    // A body that runs on into another case without a break is tested again there, so it doesn't
    // fall through into a case with a different value.
    if (SUCCEEDED(hr) && script->GetSelectValue() != value) {
        hr = script->SkipUntil(BtlCmd_EndSelect, BtlCmd_Case);
    }
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return hr;
}

MIRABU_BATTLE_COMMAND(BtlCmd_Break) {
    // Both targets are the end command, so later cases are passed over without being compared.
    const HRESULT hr = script->SkipUntil(BtlCmd_EndSelect, BtlCmd_EndSelect);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return hr;
}

// Ends the run; the position stays on this command.
MIRABU_BATTLE_COMMAND(BtlCmd_Stop) {
    // Unlike the other handlers, this one succeeds without setting keepRunning, and it makes no
    // step.
    return S_OK;
}
