/*
 * Runs integer arithmetic, bit operations and random draws as script commands on 32-bit variable
 * cells. The handlers are thin: each passes an operation or a mode to a shared body, which reads
 * its parameters through CParamCtrl3, changes the cell, moves the script on with ScenarioNext and
 * then sets keepRunning. Bodies meet in the variable "rv": bit tests and draws write it, and the
 * ByRv commands read it to choose their operand. AddMathScriptCommands ties handlers to ids purely
 * by their position in one list, so that list and the id constants have to change together.
 */
#include "common/scenariocontrol/MathCommands.h"

#include <climits>
#include <cstdint>

#include "common/ErrorReport.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

// The order of these names carries no meaning: command ids come from the order of kHandlers in
// AddMathScriptCommands.
enum class MathOp { Set, Add, Sub, Mul, Div, And, Or, Xor };

// destination op= value on signed 32-bit cells with wrap-around. Division by zero and
// INT_MIN / -1 have no result and fail the command.
HRESULT ApplyMathOp(MathOp op, INT32* destination, INT32 value) {
    // Unsigned copies make add, subtract and multiply wrap, where signed overflow would be
    // undefined in C++. For example 2147483647 + 1 is stored as -2147483648.
    const UINT32 a = static_cast<UINT32>(*destination);
    const UINT32 b = static_cast<UINT32>(value);
    switch (op) {
        case MathOp::Set:
            *destination = value;
            break;
        case MathOp::Add:
            *destination = static_cast<INT32>(a + b);
            break;
        case MathOp::Sub:
            *destination = static_cast<INT32>(a - b);
            break;
        case MathOp::Mul:
            *destination = static_cast<INT32>(a * b);
            break;
        case MathOp::Div:
            // Checked before the division because both cases are undefined in C++ and usually trap
            // the processor. The destination keeps its old value.
            if (value == 0 || (*destination == INT_MIN && value == -1)) {
                return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : %d / %d", *destination,
                                   value);
            }
            *destination /= value;
            break;
        case MathOp::And:
            *destination &= value;
            break;
        case MathOp::Or:
            *destination |= value;
            break;
        case MathOp::Xor:
            *destination ^= value;
            break;
    }
    return S_OK;
}

// Parameter 0 is the cell and parameter 1 the operand. The operand is read before the cell is
// written, so a command that names the same variable twice, such as x -= x, sees the old value on
// both sides. keepRunning is set on success only; the failing paths return with it untouched.
HRESULT MathDirect(CScenarioThread* thread, bool* keepRunning, MathOp op) {
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = ScriptSetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    INT32* destination = params.GetRef(0);
    const INT32 value = params.GetInt(1);
    if (destination == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    hr = ApplyMathOp(op, destination, value);
    if (FAILED(hr)) {
        return hr;
    }
    ScenarioNext(thread, nullptr, 0);
    *keepRunning = true;
    return S_OK;
}

// Takes a variable number of parameters: the destination, then n - 1 operands to choose from. With
// n = 4 and "rv" = 2 the operand is parameter 2; with "rv" = 0 or 4 nothing is written and the
// script still moves on.
HRESULT MathByRv(CScenarioThread* thread, bool* keepRunning, MathOp op) {
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    DWORD n = 0;
    HRESULT hr = ScriptSetupAllParams(&params, thread, 1, &n);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32* rv = GetScriptRv();
    if (rv == nullptr) {
        return E_FAIL;
    }
    // Copied by value, so the choice stays fixed even when the destination is "rv" itself.
    const INT32 k = *rv;
    INT32* destination = params.GetRef(0);
    // The test k >= 1 comes first: it keeps negative values away from the unsigned cast and keeps
    // the destination, parameter 0, from being chosen as an operand.
    if (destination != nullptr && k >= 1 && static_cast<DWORD>(k) <= n - 1) {
        hr = ApplyMathOp(op, destination, params.GetInt(static_cast<DWORD>(k)));
        if (FAILED(hr)) {
            return hr;
        }
    }
    hr = ScenarioNext(thread, nullptr, 0);
    if (destination == nullptr) {
        // No cell to write: the script goes on in the next frame.
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *keepRunning = true;
    return S_OK;
}

// The cells of the variable store from cell to its end: a bit run never leaves its store. A
// cell that is no variable (a cell record) is a run of one.
DWORD CellsLeftFrom(CTWork_Scenario* machine, const INT32* cell) {
    // Addresses are compared as integers because the cell may belong to neither store, and
    // ordering pointers into unrelated arrays has no defined result. For a store of 100 values,
    // the cell at index 98 gives 2.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(cell);
    for (CScenarioVariable* store : {machine->GetGlobalStore(), machine->GetLocalStore()}) {
        if (store == nullptr || store->GetValues() == nullptr) {
            continue;
        }
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(store->GetValues());
        const std::uintptr_t end = first + std::uintptr_t(store->GetCount()) * sizeof(INT32);
        if (at >= first && at < end) {
            return static_cast<DWORD>((end - at) / sizeof(INT32));
        }
    }
    return 1;
}

// Decodes a bit command: the size, the first cell and where the bit numbers start; bound is
// the number of cells the bits may reach.
HRESULT SetupBitRun(CParamCtrl3* params, CTWork_Scenario* machine, CScenarioThread* thread,
                    bool withResult, INT32** first, DWORD* bound) {
    // The operand count comes from the script, so it is limited before parameters are decoded.
    // Setup is then asked for at most 32 + 3 of them.
    const DWORD m = GetScriptCommandParamCount(thread);
    if (m > kScriptBitOperandsMax) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : %u bits", m);
    }
    // The result value of the test commands sits between the size and the first cell and shifts
    // everything after it by one. The loops in BitChange and BitTest start at firstIndex + 1, that
    // is at 2 and 3, and must follow a change made here.
    const DWORD firstIndex = withResult ? 2 : 1;
    HRESULT hr = params->Setup(m + firstIndex + 1);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 size = params->GetInt(0);
    *first = params->GetRef(firstIndex);
    if (size <= 0 || size > kScriptBitCellsMax) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : size %d", size);
    }
    if (*first == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The script's size is only a claim, so the smaller of it and the real remainder wins. A size
    // of 5 at the second last cell of a store gives a bound of 2, which admits bits 0 to 63.
    const DWORD left = CellsLeftFrom(machine, *first);
    *bound = static_cast<DWORD>(size) < left ? static_cast<DWORD>(size) : left;
    return S_OK;
}

// Sets or clears the listed bits one after the other. A bit out of range ends the command there,
// with the bits listed before it already changed.
HRESULT BitChange(CTWork_Scenario* machine, CScenarioThread* thread, bool* keepRunning, bool set) {
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    INT32* first = nullptr;
    DWORD bound = 0;
    HRESULT hr = SetupBitRun(&params, machine, thread, false, &first, &bound);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD count = params.GetCount();
    for (DWORD i = 2; i < count; ++i) {
        // The unsigned cast lets one comparison refuse negative numbers too: -1 becomes
        // 4294967295, whose cell index 134217727 is far above the largest bound of 1000.
        const DWORD bit = static_cast<DWORD>(params.GetInt(i));
        if (bit / 32 >= bound) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : bit %u", bit);
        }
        UINT32& cell = reinterpret_cast<UINT32&>(first[bit / 32]);
        // Bit 37 lies in cell 37 / 32 = 1 at position 37 % 32 = 5, so its mask is 32. The mask is
        // unsigned because position 31 would reach the sign bit.
        const UINT32 mask = UINT32(1) << (bit % 32);
        cell = set ? (cell | mask) : (cell & ~mask);
    }
    hr = ScenarioNext(thread, nullptr, 0);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

HRESULT BitTest(CTWork_Scenario* machine, CScenarioThread* thread, bool* keepRunning, bool all) {
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    INT32* first = nullptr;
    DWORD bound = 0;
    HRESULT hr = SetupBitRun(&params, machine, thread, true, &first, &bound);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 result = params.GetInt(1);
    // Starting from the mode makes both tests a simple fold: "all" begins true and one clear bit
    // turns it false, "any" begins false and one set bit turns it true. With no bit operands,
    // "all" therefore holds and "any" does not.
    bool flag = all;
    const DWORD count = params.GetCount();
    for (DWORD i = 3; i < count; ++i) {
        const DWORD bit = static_cast<DWORD>(params.GetInt(i));
        if (bit / 32 >= bound) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : bit %u", bit);
        }
        if (all) {
            ScriptBitClearedTest(first[bit / 32], bit % 32, &flag);
        } else {
            ScriptBitSetTest(first[bit / 32], bit % 32, &flag);
        }
    }
    // A test that does not hold leaves "rv" as it was, so a script can give "rv" its other value
    // beforehand.
    if (flag) {
        INT32* rv = GetScriptRv();
        if (rv == nullptr) {
            return E_FAIL;
        }
        *rv = result;
    }
    hr = ScenarioNext(thread, nullptr, 0);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

// Each handler logs its body's failure with its own position.
HRESULT Logged(HRESULT hr, const SSrcLocation* at) {
    if (FAILED(hr)) {
        LogHResultError(at, hr);
    }
    return hr;
}

} // namespace

// SRCLOC is expanded inside each generated handler, and the body receives only the operation. The
// void casts quiet the parameters that the common handler signature brings but arithmetic does not
// need.
#define MIRABU_MATH_HANDLER(name, body, op)                                                        \
    MIRABU_SCRIPT_HANDLER(name) {                                                                  \
        (void)machineTask;                                                                         \
        (void)machine;                                                                             \
        return Logged(body(thread, keepRunning, MathOp::op), SRCLOC);                              \
    }

MIRABU_MATH_HANDLER(ScriptMathSet, MathDirect, Set)
MIRABU_MATH_HANDLER(ScriptMathAdd, MathDirect, Add)
MIRABU_MATH_HANDLER(ScriptMathSub, MathDirect, Sub)
MIRABU_MATH_HANDLER(ScriptMathMul, MathDirect, Mul)
MIRABU_MATH_HANDLER(ScriptMathDiv, MathDirect, Div)
MIRABU_MATH_HANDLER(ScriptMathAnd, MathDirect, And)
MIRABU_MATH_HANDLER(ScriptMathOr, MathDirect, Or)
MIRABU_MATH_HANDLER(ScriptMathXor, MathDirect, Xor)
MIRABU_MATH_HANDLER(ScriptMathSetByRv, MathByRv, Set)
MIRABU_MATH_HANDLER(ScriptMathAddByRv, MathByRv, Add)
MIRABU_MATH_HANDLER(ScriptMathSubByRv, MathByRv, Sub)
MIRABU_MATH_HANDLER(ScriptMathMulByRv, MathByRv, Mul)
MIRABU_MATH_HANDLER(ScriptMathDivByRv, MathByRv, Div)
MIRABU_MATH_HANDLER(ScriptMathAndByRv, MathByRv, And)
MIRABU_MATH_HANDLER(ScriptMathOrByRv, MathByRv, Or)
MIRABU_MATH_HANDLER(ScriptMathXorByRv, MathByRv, Xor)

#undef MIRABU_MATH_HANDLER

MIRABU_SCRIPT_HANDLER(ScriptBitSet) {
    (void)machineTask;
    return Logged(BitChange(machine, thread, keepRunning, true), SRCLOC);
}

MIRABU_SCRIPT_HANDLER(ScriptBitClear) {
    (void)machineTask;
    return Logged(BitChange(machine, thread, keepRunning, false), SRCLOC);
}

MIRABU_SCRIPT_HANDLER(ScriptBitTestAll) {
    (void)machineTask;
    return Logged(BitTest(machine, thread, keepRunning, true), SRCLOC);
}

MIRABU_SCRIPT_HANDLER(ScriptBitTestAny) {
    (void)machineTask;
    return Logged(BitTest(machine, thread, keepRunning, false), SRCLOC);
}

MIRABU_SCRIPT_HANDLER(ScriptRandom) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = ScriptSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return Logged(hr, SRCLOC);
    }
    const INT32 modulus = params.GetInt(0);
    // Looked up before drawing, so a failure here uses up no number of the random sequence. A draw
    // of 32767 with modulus 100 gives 67.
    INT32* rv = GetScriptRv();
    if (rv == nullptr) {
        return Logged(E_FAIL, SRCLOC);
    }
    // r is never negative, so the remainder is neither (whatever the modulus' sign).
    const INT32 r = mirabu::CrtRand();
    *rv = modulus == 0 ? 0 : r % modulus;
    ScenarioNext(thread, nullptr, 0);
    *keepRunning = true;
    return S_OK;
}

void ScriptBitClearedTest(INT32 cell, DWORD bit, bool* flag) {
    if ((static_cast<UINT32>(cell) & (UINT32(1) << (bit % 32))) == 0) {
        *flag = false;
    }
}

void ScriptBitSetTest(INT32 cell, DWORD bit, bool* flag) {
    if ((static_cast<UINT32>(cell) & (UINT32(1) << (bit % 32))) != 0) {
        *flag = true;
    }
}

void AddMathScriptCommands(ScriptCommandHandler* table, DWORD count) {
    // The position in this list is the id offset: entry 0 is id 33, entry 8 (ScriptMathSetByRv) id
    // 41, entry 16 (ScriptBitSet) id 49 and entry 20 (ScriptRandom) id 53. Inserting a handler in
    // the middle would shift every later command.
    static const ScriptCommandHandler kHandlers[] = {
        ScriptMathSet,     ScriptMathAdd,     ScriptMathSub,     ScriptMathMul,
        ScriptMathDiv,     ScriptMathAnd,     ScriptMathOr,      ScriptMathXor,
        ScriptMathSetByRv, ScriptMathAddByRv, ScriptMathSubByRv, ScriptMathMulByRv,
        ScriptMathDivByRv, ScriptMathAndByRv, ScriptMathOrByRv,  ScriptMathXorByRv,
        ScriptBitSet,      ScriptBitClear,    ScriptBitTestAll,  ScriptBitTestAny,
        ScriptRandom,
    };
    if (table == nullptr) {
        return;
    }
    DWORD id = kScriptMathFirstId;
    for (ScriptCommandHandler handler : kHandlers) {
        // A short table takes only the ids it has room for: with 50 entries, 33 to 49 are placed
        // and the rest skipped.
        if (id < count) {
            table[id] = handler;
        }
        ++id;
    }
}
