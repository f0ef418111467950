/*
 * Arithmetic commands of the battle script. Every command goes through one function, which takes
 * parameter 0 as the cell to change and parameter 1 as the operand, then steps on to the next
 * command. An operation that can't be carried out leaves the cell alone and does not stop the
 * script.
 */
#include <limits>

#include "game/battlepart/BattleScriptCommands.h"
#include "platform/base/Random.h"

namespace {

enum class EOp { Set, Add, Sub, Mul, Div, And, Or, Xor, Random };

// Keeps the low 32 bits, so overflow wraps instead of being undefined: 2147483647 + 1 becomes
// -2147483648. Callers compute in 64 bits first, where a sum, difference or product of two INT32
// values always fits.
INT32 Wrap(INT64 v) {
    return static_cast<INT32>(static_cast<UINT32>(static_cast<UINT64>(v)));
}

HRESULT Arithmetic(CBattleScript* script, bool* keepRunning, EOp op) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = SetupCommandParams(script, &params);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return hr;
    }
    INT32* out = params.GetRef(0);
    // The cell is both input and output for most operations, so without one the command fails
    // before the operand is read.
    if (out == nullptr) {
        LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    const INT32 value = params.GetInt(1);
    switch (op) {
        case EOp::Set:
            *out = value;
            break;
        case EOp::Add:
            *out = Wrap(static_cast<INT64>(*out) + value);
            break;
        case EOp::Sub:
            *out = Wrap(static_cast<INT64>(*out) - value);
            break;
        case EOp::Mul:
            *out = Wrap(static_cast<INT64>(*out) * value);
            break;
        case EOp::Div:
            // A divisor of 0, or -1 under the smallest value, leaves the output as it is.
            if (value == 0 || (value == -1 && *out == std::numeric_limits<INT32>::min())) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
            } else {
                *out /= value;
            }
            break;
        case EOp::And:
            *out &= value;
            break;
        case EOp::Or:
            *out |= value;
            break;
        case EOp::Xor:
            *out ^= value;
            break;
        case EOp::Random:
            // Zero would be a division by zero, so the cell keeps its value. Otherwise the
            // remainder is smaller in size than the operand: with 6 it is at most 5.
            if (value != 0) {
                *out = mirabu::CrtRand() % value;
            }
            break;
    }
    return StepOn(script, keepRunning);
}

} // namespace

MIRABU_BATTLE_COMMAND(BtlCmd_Set) {
    return Arithmetic(script, keepRunning, EOp::Set);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Add) {
    return Arithmetic(script, keepRunning, EOp::Add);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Sub) {
    return Arithmetic(script, keepRunning, EOp::Sub);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Mul) {
    return Arithmetic(script, keepRunning, EOp::Mul);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Div) {
    return Arithmetic(script, keepRunning, EOp::Div);
}

MIRABU_BATTLE_COMMAND(BtlCmd_And) {
    return Arithmetic(script, keepRunning, EOp::And);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Or) {
    return Arithmetic(script, keepRunning, EOp::Or);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Xor) {
    return Arithmetic(script, keepRunning, EOp::Xor);
}

MIRABU_BATTLE_COMMAND(BtlCmd_Random) {
    return Arithmetic(script, keepRunning, EOp::Random);
}
