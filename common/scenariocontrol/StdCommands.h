// The standard script commands every command table holds: passing over unused ids and stray
// parameter records, jumps, conditional and multi-way branches, calls with and without
// arguments, returns, timed waits, yielding a frame, and starting, ending, killing and
// waiting for script threads.
#pragma once

#include <functional>
#include <string>

#include "common/scenariocontrol/ScenarioThread.h"

#define MIRABU_SCRIPT_HANDLER(name)                                                                \
    HRESULT name(CTaskInfo* machineTask, CTWork_Scenario* machine, CScenarioThread* thread,        \
                 bool* keepRunning)

// The mode of a branch or call command, in the low 16 bits of its record's value.
constexpr DWORD kScriptModeJump = 1;
constexpr DWORD kScriptModeCall = 2;

// Ids of the command table.
constexpr DWORD kScriptReturnId = 10;
constexpr DWORD kScriptAdvanceId = 11;
constexpr DWORD kScriptCallWithArgsId = 12;
constexpr DWORD kScriptJumpId = 13;
constexpr DWORD kScriptIfRvEqualId = 14;     // and 24
constexpr DWORD kScriptUnimplementedId = 21; // and 31
constexpr DWORD kScriptSwitchId = 22;        // and 32
constexpr DWORD kScriptCallId = 23;
constexpr DWORD kScriptSecondBranchOffset = 10; // 14-22 again at 24-32
constexpr DWORD kScriptNopIntTextId = 54;
constexpr DWORD kScriptWaitTimeId = 102;
constexpr DWORD kScriptYieldId = 103;
constexpr DWORD kScriptNopOneParamId = 344;
constexpr DWORD kScriptStartThreadId = 500;
constexpr DWORD kScriptKillThreadId = 501;
constexpr DWORD kScriptKillAllThreadsId = 502;
constexpr DWORD kScriptWaitThreadId = 503;
constexpr DWORD kScriptExitThreadId = 504;

// ---- helpers of command handlers

// The parameter count (aux word) of the command under the thread's cursor.
DWORD GetScriptCommandParamCount(CScenarioThread* thread);
// The branch mode (low 16 bits of the command record's value).
DWORD GetScriptCommandMode(CScenarioThread* thread);
// Decodes the command's count parameters; a command record that carries fewer is refused
// ("error", E_FAIL) rather than decoding what follows it.
HRESULT ScriptSetupParams(CParamCtrl3* params, CScenarioThread* thread, DWORD count);
// Decodes all of the command's parameters into *n; fewer than minimum: "error", E_FAIL.
HRESULT ScriptSetupAllParams(CParamCtrl3* params, CScenarioThread* thread, DWORD minimum, DWORD* n);
// String parameter i in UTF-16; anything else is a parameter fault and false.
bool ScriptParamText(CParamCtrl3* params, DWORD i, std::u16string* out);
// Parameter i when it is a string, else empty (an optional file operand).
std::u16string ScriptParamOptionalText(CParamCtrl3* params, DWORD i);
// Ends the command at once: the next command runs in the same frame.
HRESULT ScriptNextAndKeep(CScenarioThread* thread, bool* keepRunning);
// The variable "rv"; null after logging "error" when no store defines it.
INT32* GetScriptRv();
// Ends the command (a failure is logged) and lets the next one run in the same frame.
HRESULT ScriptEndCommand(CScenarioThread* thread, bool* keepRunning);
// Ends a command that waited over frames: from its recorded position past its parameter
// records, wherever the cursor stands now (a failure is logged). The next command runs in the
// next frame unless the caller sets keepRunning.
HRESULT ScriptEndWaitingCommand(CScenarioThread* thread);
// hr, logged with the caller's place when it is a failure.
HRESULT ScriptLogFailure(const SSrcLocation* at, HRESULT hr);
// The start of a command: the skip rules, then its count parameters (a failure is logged).
HRESULT ScriptBeginCommand(CParamCtrl3* params, CScenarioThread* thread, DWORD count);
// A command done at once: begun, its work, then ended. The work logs its own failures.
HRESULT ScriptRunCommand(CScenarioThread* thread, bool* keepRunning, DWORD count,
                         const std::function<HRESULT(CParamCtrl3&)>& work);

// One handler of a command file and the id it takes in the table.
struct SScriptCommandEntry {
    DWORD id;
    ScriptCommandHandler handler;
};
// Places the entries into a table of count entries; ids past the count are left out.
void PlaceScriptCommands(ScriptCommandHandler* table, DWORD count,
                         const SScriptCommandEntry* entries, size_t n);
template <size_t N>
void PlaceScriptCommands(ScriptCommandHandler* table, DWORD count,
                         const SScriptCommandEntry (&entries)[N]) {
    PlaceScriptCommands(table, count, entries, N);
}

// ---- handlers

MIRABU_SCRIPT_HANDLER(ScriptSkipCommand);    // 0 and the unused ids
MIRABU_SCRIPT_HANDLER(ScriptAdvance);        // 2-9 (parameter records reached as commands), 11
MIRABU_SCRIPT_HANDLER(ScriptReturn);         // 10
MIRABU_SCRIPT_HANDLER(ScriptCallWithArgs);   // 12
MIRABU_SCRIPT_HANDLER(ScriptJump);           // 13
MIRABU_SCRIPT_HANDLER(ScriptIfRvEqual);      // 14, 24
MIRABU_SCRIPT_HANDLER(ScriptIfEqual);        // 15, 25
MIRABU_SCRIPT_HANDLER(ScriptIfNotEqual);     // 16, 26
MIRABU_SCRIPT_HANDLER(ScriptIfLess);         // 17, 27
MIRABU_SCRIPT_HANDLER(ScriptIfGreater);      // 18, 28
MIRABU_SCRIPT_HANDLER(ScriptIfLessEqual);    // 19, 29
MIRABU_SCRIPT_HANDLER(ScriptIfGreaterEqual); // 20, 30
MIRABU_SCRIPT_HANDLER(ScriptUnimplemented);  // 21, 31
MIRABU_SCRIPT_HANDLER(ScriptSwitch);         // 22, 32
MIRABU_SCRIPT_HANDLER(ScriptCall);           // 23
MIRABU_SCRIPT_HANDLER(ScriptNopIntText);     // 54
MIRABU_SCRIPT_HANDLER(ScriptWaitTime);       // 102
MIRABU_SCRIPT_HANDLER(ScriptWaitTimeContinue);
MIRABU_SCRIPT_HANDLER(ScriptYield);          // 103
MIRABU_SCRIPT_HANDLER(ScriptNopOneParam);    // 344
MIRABU_SCRIPT_HANDLER(ScriptStartThread);    // 500
MIRABU_SCRIPT_HANDLER(ScriptKillThread);     // 501
MIRABU_SCRIPT_HANDLER(ScriptKillAllThreads); // 502
MIRABU_SCRIPT_HANDLER(ScriptWaitThread);     // 503
MIRABU_SCRIPT_HANDLER(ScriptWaitThreadContinue);
MIRABU_SCRIPT_HANDLER(ScriptExitThread); // 504

// Comparisons of the conditional branches (the battle script shares the first four).
using ScriptComparison = bool (*)(INT32 a, INT32 b);
bool ScriptOpEqual(INT32 a, INT32 b);
bool ScriptOpNotEqual(INT32 a, INT32 b);
bool ScriptOpLess(INT32 a, INT32 b);
bool ScriptOpGreaterEqual(INT32 a, INT32 b);
bool ScriptCompareGreater(INT32 a, INT32 b);
bool ScriptCompareLessEqual(INT32 a, INT32 b);

// The branch commands 15-20 and 25-30: a and b, label, file, return label (mode 2).
HRESULT ScriptConditionalBranch(CTaskInfo* machineTask, CTWork_Scenario* machine,
                                CScenarioThread* thread, bool* keepRunning,
                                ScriptComparison comparison);
// When the condition holds: mode 2 calls, mode 1 jumps, then the command there is fetched;
// otherwise the thread moves on to the next command. Empty file: the current script.
HRESULT ScriptJumpOrCall(CScenarioThread* thread, DWORD mode, const WCHAR* file, const WCHAR* label,
                         const WCHAR* returnLabel, bool condition);

// The wait object of a timed wait: each waiting thread counts down its own time.
class CZuiWork_WaitTime : public IScriptCommandWork {
public:
    DWORD remainingMs = 0;
    bool skippable = false;
};

// The wait object of a thread wait: the awaited child's id, and whether skipping ends the
// wait by killing the child.
class CZuiWork_ThreadWait : public IScriptCommandWork {
public:
    WORD childId = 0;
    BYTE endOnSkip = 0;
};

// Places the standard commands at their ids (0, 2-32, 54, 102, 103, 344, 500-504) of a table
// of count entries; the table's other unused ids are the host's to fill with
// ScriptSkipCommand.
void AddStandardScriptCommands(ScriptCommandHandler* table, DWORD count);
