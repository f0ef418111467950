// The math script commands: the eight integer operations on a variable with a direct operand
// or one chosen by the variable "rv", bit arrays laid over consecutive variables, and random
// numbers. Results of tests and draws go into "rv".
#pragma once

#include "common/scenariocontrol/StdCommands.h"

// Ids of the command table.
constexpr DWORD kScriptMathFirstId = 33;     // set .. xor: 33-40
constexpr DWORD kScriptMathByRvFirstId = 41; // set .. xor by "rv": 41-48
constexpr DWORD kScriptBitSetId = 49;
constexpr DWORD kScriptBitClearId = 50;
constexpr DWORD kScriptBitTestAllId = 51;
constexpr DWORD kScriptBitTestAnyId = 52;
constexpr DWORD kScriptRandomId = 53;

// Bit runs: at most this many bit operands, and a size of 1 to this many cells.
constexpr DWORD kScriptBitOperandsMax = 32;
constexpr INT32 kScriptBitCellsMax = 1000;

// destination op= value
MIRABU_SCRIPT_HANDLER(ScriptMathSet);
MIRABU_SCRIPT_HANDLER(ScriptMathAdd);
MIRABU_SCRIPT_HANDLER(ScriptMathSub);
MIRABU_SCRIPT_HANDLER(ScriptMathMul);
MIRABU_SCRIPT_HANDLER(ScriptMathDiv);
MIRABU_SCRIPT_HANDLER(ScriptMathAnd);
MIRABU_SCRIPT_HANDLER(ScriptMathOr);
MIRABU_SCRIPT_HANDLER(ScriptMathXor);
// destination op= operand k, k the value of "rv" (1 to n-1; otherwise nothing is written)
MIRABU_SCRIPT_HANDLER(ScriptMathSetByRv);
MIRABU_SCRIPT_HANDLER(ScriptMathAddByRv);
MIRABU_SCRIPT_HANDLER(ScriptMathSubByRv);
MIRABU_SCRIPT_HANDLER(ScriptMathMulByRv);
MIRABU_SCRIPT_HANDLER(ScriptMathDivByRv);
MIRABU_SCRIPT_HANDLER(ScriptMathAndByRv);
MIRABU_SCRIPT_HANDLER(ScriptMathOrByRv);
MIRABU_SCRIPT_HANDLER(ScriptMathXorByRv);
// aux m bit operands: size in cells, first cell, m bit numbers
MIRABU_SCRIPT_HANDLER(ScriptBitSet);
MIRABU_SCRIPT_HANDLER(ScriptBitClear);
// aux m bit operands: size in cells, result, first cell, m bit numbers
MIRABU_SCRIPT_HANDLER(ScriptBitTestAll);
MIRABU_SCRIPT_HANDLER(ScriptBitTestAny);
// "rv" = a number from 0 to 32767 modulo the operand (0 for 0)
MIRABU_SCRIPT_HANDLER(ScriptRandom);

// The two tests of the bit commands: the first clears the flag when the bit is clear, the
// second sets it when the bit is set.
void ScriptBitClearedTest(INT32 cell, DWORD bit, bool* flag);
void ScriptBitSetTest(INT32 cell, DWORD bit, bool* flag);

// Places the math commands at their ids of a table of count entries.
void AddMathScriptCommands(ScriptCommandHandler* table, DWORD count);
