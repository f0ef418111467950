/*
 * Implements the standard commands of the scenario script: jumps, conditional branches, calls,
 * timed waits, child threads and commands that are just passed over. AddStandardScriptCommands
 * puts the handlers into a table by command id. A typical handler reads its operands through
 * CParamCtrl3, acts, then either steps to the next command with ScenarioNext or moves the script
 * position and refetches. Through keepRunning it tells the caller whether the thread goes on at
 * once or gives up the frame. Waiting commands store a work object and a continuation handler in
 * the thread, and the continuation later decides when the script advances.
 */
#include "common/scenariocontrol/StdCommands.h"

#include <new>

#include "common/FrameStep.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/MathCommands.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"

// Common ending of a command that finishes at once. keepRunning is set only after the step has
// succeeded, so on failure the caller sees the value it passed in.
HRESULT ScriptNextAndKeep(CScenarioThread* thread, bool* keepRunning) {
    const HRESULT hr = ScenarioNext(thread, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

namespace {

// Rejects a mode that is neither jump nor call before any operand is read, because the mode
// decides how many operands a command must have.
HRESULT CheckMode(DWORD mode) {
    if (mode != kScriptModeJump && mode != kScriptModeCall) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : mode %u", mode);
    }
    return S_OK;
}

// The conditional branches: the operands before the label, and the condition of them.
HRESULT BranchCommand(CScenarioThread* thread, bool* keepRunning, DWORD valueOperands,
                      ScriptComparison comparison) {
    // Operand layout depends on valueOperands. With 2 values the label is at 2, the file at 3 and
    // the return label at 4, so a call needs at least 5 parameters and a jump 3. With 1 value (the
    // rv form) everything sits one place lower, giving 4 and 2.
    CheckScenarioSkip();
    const DWORD mode = GetScriptCommandMode(thread);
    HRESULT hr = CheckMode(mode);
    if (FAILED(hr)) {
        return hr;
    }
    // Values, label, file (optional in mode 1), return label in mode 2.
    const DWORD labelIndex = valueOperands;
    const DWORD returnIndex = valueOperands + 2;
    const DWORD minimum = mode == kScriptModeCall ? returnIndex + 1 : labelIndex + 1;
    CParamCtrl3 params(thread->GetParamAccess());
    DWORD n = 0;
    hr = ScriptSetupAllParams(&params, thread, minimum, &n);
    if (FAILED(hr)) {
        return hr;
    }
    bool condition = false;
    // A null comparison selects the rv form: the variable "rv" is tested for equality with the
    // single value operand. Otherwise the first two operands go to the comparison, in script
    // order.
    if (comparison == nullptr) {
        const INT32* rv = GetScriptRv();
        if (rv == nullptr) {
            return E_FAIL;
        }
        condition = *rv == params.GetInt(0);
    } else {
        condition = comparison(params.GetInt(0), params.GetInt(1));
    }
    // The labels are read even when the condition is false, so an unreadable label fails the
    // command whether or not the branch is taken.
    std::u16string label, returnLabel;
    if (!ScriptParamText(&params, labelIndex, &label)) {
        return E_INVALIDARG;
    }
    const std::u16string file = ScriptParamOptionalText(&params, labelIndex + 1);
    if (mode == kScriptModeCall && !ScriptParamText(&params, returnIndex, &returnLabel)) {
        return E_INVALIDARG;
    }
    // A false condition is passed on as well: ScriptJumpOrCall then steps to the next command, so
    // both outcomes leave the thread on a fetched position and share the ending below.
    hr =
        ScriptJumpOrCall(thread, mode, file.c_str(), label.c_str(), returnLabel.c_str(), condition);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

// Ends the thread's turn for this frame; the counterpart of setting keepRunning to true.
void GiveUpFrame(bool* keepRunning) {
    *keepRunning = false;
}

} // namespace

// ---- helpers

DWORD GetScriptCommandParamCount(CScenarioThread* thread) {
    // The parameter count travels in the command code itself, so it belongs to the command the
    // thread is on now. Read it before moving the position if it is needed afterwards.
    return thread->GetParamAccess()->GetCode().GetAux();
}

// Only the low 16 bits of the code's value are the mode: a value of 0x00030002 gives mode 2.
DWORD GetScriptCommandMode(CScenarioThread* thread) {
    return thread->GetParamAccess()->GetCode().GetValue() & 0xFFFF;
}

// Sets up exactly count parameters. A command that carries more is accepted and its extra
// parameters are left alone; one that carries fewer fails before Setup is called.
HRESULT ScriptSetupParams(CParamCtrl3* params, CScenarioThread* thread, DWORD count) {
    const DWORD n = GetScriptCommandParamCount(thread);
    if (n < count) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError,
                           u"error : the command carries %u parameters of %u", n, count);
    }
    return params->Setup(count);
}

// For commands of variable length: sets up every parameter the command carries once the minimum is
// met. n receives the actual count even when that check fails.
HRESULT ScriptSetupAllParams(CParamCtrl3* params, CScenarioThread* thread, DWORD minimum,
                             DWORD* n) {
    *n = GetScriptCommandParamCount(thread);
    if (*n < minimum) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError,
                           u"error : the command carries %u parameters of %u", *n, minimum);
    }
    return params->Setup(*n);
}

// For operands that must be present as text. Callers turn false into E_INVALIDARG; the failure
// itself is reported here, so they add no message of their own.
bool ScriptParamText(CParamCtrl3* params, DWORD i, std::u16string* out) {
    if (params->GetWideString(i, out)) {
        return true;
    }
    params->GetString(i); // logs and records the parameter fault
    return false;
}

// For operands that may be left out: a failed read is not an error and nothing is logged here,
// unlike in ScriptParamText.
std::u16string ScriptParamOptionalText(CParamCtrl3* params, DWORD i) {
    std::u16string text;
    params->GetWideString(i, &text);
    return text;
}

// The lookup is by name on each call and tries the local store before the global one, so a local
// "rv" hides a global one. The result may be null and must be checked.
INT32* GetScriptRv() {
    INT32* rv = GetScenarioVariablePtr(u"rv");
    if (rv == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error : no variable \"rv\"");
    }
    return rv;
}

// The comparisons take the operands in script order, a being the first. They are plain signed
// comparisons, so -1 is less than 0.
bool ScriptOpEqual(INT32 a, INT32 b) {
    return a == b;
}
bool ScriptOpNotEqual(INT32 a, INT32 b) {
    return a != b;
}
bool ScriptOpLess(INT32 a, INT32 b) {
    return a < b;
}
bool ScriptOpGreaterEqual(INT32 a, INT32 b) {
    return a >= b;
}
bool ScriptCompareGreater(INT32 a, INT32 b) {
    return a > b;
}
bool ScriptCompareLessEqual(INT32 a, INT32 b) {
    return a <= b;
}

// Single place where branches, jumps and calls change the script position. returnLabel is used in
// call mode only, so a plain jump may pass null.
HRESULT ScriptJumpOrCall(CScenarioThread* thread, DWORD mode, const WCHAR* file, const WCHAR* label,
                         const WCHAR* returnLabel, bool condition) {
    // When the branch is not taken the mode is not looked at; the thread just steps over the
    // command and its operands.
    if (!condition) {
        return ScenarioNext(thread, nullptr, 0);
    }
    CLocalSceneParam* record = thread->GetRecord();
    HRESULT hr = S_OK;
    if (mode == kScriptModeCall) {
        hr = ScenarioCall(thread, record, file, label, returnLabel);
    } else if (mode == kScriptModeJump) {
        hr = ScenarioJumpFileLabel(thread, record, file, label);
    } else {
        hr = LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : mode %u", mode);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Jump and call only move the position. The command there has to be fetched before the thread
    // can go on, which ScenarioNext does by itself in the branch above.
    return ScenarioRefetch(thread);
}

// For commands that compare two operands; the handlers made by MIRABU_BRANCH_HANDLER come through
// here. The machine and its task are not needed.
HRESULT ScriptConditionalBranch(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread,
                                bool* keepRunning, ScriptComparison comparison) {
    return BranchCommand(thread, keepRunning, 2, comparison);
}

// ---- passing over

MIRABU_SCRIPT_HANDLER(ScriptSkipCommand) {
    (void)machineTask;
    (void)machine;
    // A failed step is logged and answered with S_OK, with keepRunning untouched, so the caller
    // does not see an error from this command.
    CheckScenarioSkip();
    const HRESULT hr = ScenarioNext(thread, nullptr, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return S_OK;
    }
    *keepRunning = true;
    return S_OK;
}

// Differs from ScriptSkipCommand only in not calling CheckScenarioSkip first.
MIRABU_SCRIPT_HANDLER(ScriptAdvance) {
    (void)machineTask;
    (void)machine;
    const HRESULT hr = ScenarioNext(thread, nullptr, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return S_OK;
    }
    *keepRunning = true;
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(ScriptUnimplemented) {
    return ScenarioNotImplemented(machineTask, machine, thread, keepRunning);
}

// Has no effect, but still insists on two parameters, so a malformed command is reported instead
// of being passed over.
MIRABU_SCRIPT_HANDLER(ScriptNopIntText) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = ScriptSetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// Like ScriptNopIntText with one required parameter, and without the skip check.
MIRABU_SCRIPT_HANDLER(ScriptNopOneParam) {
    (void)machineTask;
    (void)machine;
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = ScriptSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// Steps forward first and then gives up the frame, so the thread resumes at the following command
// and does not yield again on this one. The frame is given up even when the step fails.
MIRABU_SCRIPT_HANDLER(ScriptYield) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    const HRESULT hr = ScenarioNext(thread, nullptr, 0);
    GiveUpFrame(keepRunning);
    return hr;
}

// ---- jumps, branches, calls

MIRABU_SCRIPT_HANDLER(ScriptJump) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = ScriptSetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    // The label comes first here and the file second. Both are needed by ScriptJumpOrCall, but
    // only the label must be readable.
    std::u16string label;
    if (!ScriptParamText(&params, 0, &label)) {
        return E_INVALIDARG;
    }
    const std::u16string file = ScriptParamOptionalText(&params, 1);
    hr = ScriptJumpOrCall(thread, kScriptModeJump, file.c_str(), label.c_str(), nullptr, true);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

// One value operand and no comparison function: this selects the rv form of BranchCommand.
MIRABU_SCRIPT_HANDLER(ScriptIfRvEqual) {
    (void)machineTask;
    (void)machine;
    return BranchCommand(thread, keepRunning, 1, nullptr);
}

// Generates a handler that differs from its siblings only in the comparison. The macro is removed
// again once the six handlers exist.
#define MIRABU_BRANCH_HANDLER(name, comparison)                                                    \
    MIRABU_SCRIPT_HANDLER(name) {                                                                  \
        return ScriptConditionalBranch(machineTask, machine, thread, keepRunning, comparison);     \
    }

// The first operand is the left side: ScriptIfLess with 3 and 5 branches because 3 < 5, while 5
// and 3 goes on to the next command.
MIRABU_BRANCH_HANDLER(ScriptIfEqual, ScriptOpEqual)
MIRABU_BRANCH_HANDLER(ScriptIfNotEqual, ScriptOpNotEqual)
MIRABU_BRANCH_HANDLER(ScriptIfLess, ScriptOpLess)
MIRABU_BRANCH_HANDLER(ScriptIfGreater, ScriptCompareGreater)
MIRABU_BRANCH_HANDLER(ScriptIfLessEqual, ScriptCompareLessEqual)
MIRABU_BRANCH_HANDLER(ScriptIfGreaterEqual, ScriptOpGreaterEqual)

#undef MIRABU_BRANCH_HANDLER

MIRABU_SCRIPT_HANDLER(ScriptSwitch) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    const DWORD mode = GetScriptCommandMode(thread);
    HRESULT hr = CheckMode(mode);
    if (FAILED(hr)) {
        return hr;
    }
    const bool call = mode == kScriptModeCall;
    // Key, default label, default file, the triples, the return label in mode 2.
    CParamCtrl3 params(thread->GetParamAccess());
    DWORD n = 0;
    // The minimum of 4 or 3 also keeps the unsigned subtraction for the triple count from wrapping
    // below zero.
    hr = ScriptSetupAllParams(&params, thread, call ? 4 : 3, &n);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 key = params.GetInt(0);
    // Each triple is value, label, file. A call with 10 parameters has (10 - 3 - 1) / 3 = 2
    // triples: values at 3 and 6, labels at 4 and 7, files at 5 and 8, return label at 9. A
    // remainder that does not fill a triple is dropped by the division.
    const DWORD triples = (n - 3 - (call ? 1 : 0)) / 3;
    // Starts at the default label and stays there if no value equals the key. The first matching
    // triple wins, so a later duplicate value is not reached. In either case the file follows its
    // label directly.
    DWORD labelIndex = 1;
    for (DWORD i = 0; i < triples; ++i) {
        if (params.GetInt(3 + 3 * i) == key) {
            labelIndex = 4 + 3 * i;
            break;
        }
    }
    std::u16string label, returnLabel;
    if (!ScriptParamText(&params, labelIndex, &label)) {
        return E_INVALIDARG;
    }
    const std::u16string file = ScriptParamOptionalText(&params, labelIndex + 1);
    if (call && !ScriptParamText(&params, n - 1, &returnLabel)) {
        return E_INVALIDARG;
    }
    hr = ScriptJumpOrCall(thread, mode, file.c_str(), label.c_str(), returnLabel.c_str(), true);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

// Unlike the branches, this command exists in call mode only and has its return label first, ahead
// of the label and file.
MIRABU_SCRIPT_HANDLER(ScriptCall) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    const DWORD mode = GetScriptCommandMode(thread);
    if (mode != kScriptModeCall) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : mode %u", mode);
    }
    // Return label, label, file.
    CParamCtrl3 params(thread->GetParamAccess());
    DWORD n = 0;
    HRESULT hr = ScriptSetupAllParams(&params, thread, 2, &n);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string returnLabel, label;
    if (!ScriptParamText(&params, 0, &returnLabel) || !ScriptParamText(&params, 1, &label)) {
        return E_INVALIDARG;
    }
    const std::u16string file = ScriptParamOptionalText(&params, 2);
    hr = ScriptJumpOrCall(thread, kScriptModeCall, file.c_str(), label.c_str(), returnLabel.c_str(),
                          true);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(ScriptCallWithArgs) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    // Function label, file, the arguments, return label: the frame needs at least the first
    // and the last.
    const DWORD n = GetScriptCommandParamCount(thread);
    if (n < 2) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError,
                           u"error : the command carries %u parameters of 2", n);
    }
    // The arguments go onto the parameter stack before anything moves, and the labels are then
    // read from that new front frame, not through CParamCtrl3.
    CParamAccess3* access = thread->GetParamAccess();
    HRESULT hr = access->PushArguments();
    if (FAILED(hr)) {
        return hr;
    }
    // The three texts are copied into local strings here, ahead of the call frame and the jump, so
    // the steps below do not depend on the frame staying where it is.
    const SParamStackFactor* frame = access->GetFrontFrame();
    std::u16string function, file, returnLabel;
    if (!GetParamWideString(0, frame, &function) ||
        !GetParamWideString(n - 1, frame, &returnLabel)) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error : labels");
    }
    GetParamWideString(1, frame, &file);
    // The return point has to be recorded before the position changes. Then the file is entered at
    // offset 0 and the function label is sought from there.
    hr = ScenarioPushCallFrame(thread, returnLabel.c_str(), true);
    if (FAILED(hr)) {
        return hr;
    }
    // Without a file name the script is not changed, and the label is sought in the one already
    // running.
    if (!file.empty()) {
        hr = ScenarioJumpToOffset(thread, file.c_str(), 0);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (!access->SeekLabel2(function.c_str())) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : function \"%s\"",
                           function.c_str());
    }
    hr = ScenarioRefetch(thread);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

// Needs a record with at least one open call. On an empty call stack it logs that no further
// return is possible and answers E_ABORT, leaving the position alone.
MIRABU_SCRIPT_HANDLER(ScriptReturn) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    if (thread->GetRecord() == nullptr || thread->GetRecord()->GetCallDepth() == 0) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"コールスタックが空です。これ以上 return/ret を実行することはできません。");
        return E_ABORT;
    }
    const HRESULT hr = ScenarioReturn(thread);
    if (FAILED(hr)) {
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

// ---- timed wait

MIRABU_SCRIPT_HANDLER(ScriptWaitTime) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = ScriptSetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 ms = params.GetInt(0);
    const bool skippable = params.GetInt(1) != 0;
    CZuiWork_WaitTime* work = new (std::nothrow) CZuiWork_WaitTime;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // Zero and negative times become 0, which also keeps a negative number from turning into a
    // huge unsigned wait. The frame is still given up once, so even a zero wait lasts until the
    // continuation runs.
    work->remainingMs = ms > 0 ? static_cast<DWORD>(ms) : 0;
    work->skippable = skippable;
    // A wait that may not be skipped switches forced skipping off, so later skippable waits run
    // their time again until skip input turns it back on.
    if (!skippable) {
        SetForcedSkip(false);
    }
    // ScriptWaitTimeContinue fails with E_POINTER without this work object, so it must be in place
    // before the continuation runs.
    thread->SetWork(work);
    thread->SetHandler(ScriptWaitTimeContinue, nullptr);
    GiveUpFrame(keepRunning);
    return S_OK;
}

// Runs in place of ScriptWaitTime until the time is used up. The script position stays on the wait
// command until the final step below.
MIRABU_SCRIPT_HANDLER(ScriptWaitTimeContinue) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CZuiWork_WaitTime* work = thread->GetWorkAs<CZuiWork_WaitTime>();
    if (work == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    const DWORD elapsed = g_FrameElapsedMs;
    // Clamped at 0 because the counter is unsigned. With 40 ms left and frames of 16 ms it goes
    // 24, 8, 0, and the third run ends the wait.
    work->remainingMs = work->remainingMs > elapsed ? work->remainingMs - elapsed : 0;
    if (work->skippable) {
        // Skip input ends this wait and also sets forced skipping, which makes the following
        // skippable waits end at their first continuation. Forced skipping alone ends the wait
        // without setting itself again.
        const bool interrupt = IsSkipInputActive();
        if (interrupt || GetForcedSkip()) {
            work->remainingMs = 0;
        }
        if (interrupt) {
            SetForcedSkip(true);
        }
    }
    if (work->remainingMs > 0) {
        GiveUpFrame(keepRunning);
        return S_OK;
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// ---- threads

MIRABU_SCRIPT_HANDLER(ScriptStartThread) {
    (void)machineTask;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = ScriptSetupParams(&params, thread, 4);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 id = params.GetInt(0);
    std::u16string file, label;
    if (!ScriptParamText(&params, 1, &file) || !ScriptParamText(&params, 2, &label)) {
        return E_INVALIDARG;
    }
    // Thread ids are 16 bits wide and 0 is refused here, so 1 to 65535 remain. Without the check
    // 65537 would be cut to 1 and clash with another child. A bad id is logged, but the starting
    // thread goes on.
    if (id <= 0 || id > 0xFFFF) {
        LogPrintf(SRCLOC, LogLevelError, u"error : thread id %d", id);
        return ScriptNextAndKeep(thread, keepRunning);
    }
    // Ids are unique among the children of one thread. A second start with a running id leaves the
    // existing child as it is and moves on.
    if (thread->FindChild(static_cast<WORD>(id)) != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error : thread id %d is running", id);
        return ScriptNextAndKeep(thread, keepRunning);
    }
    CLocalSceneParamList* list = machine->GetSceneList();
    if (list == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The child's record is filed under the parent's path with the child's id appended. The array
    // has one element more than kThreadPathMax so that the id fits behind a path of full length. A
    // parent path of depth 2 gets the id at index 2 and becomes depth 3.
    WORD path[kThreadPathMax + 1] = {};
    DWORD depth = kThreadPathMax;
    hr = thread->GetThreadPath(path, &depth);
    if (FAILED(hr)) {
        return hr;
    }
    path[depth++] = static_cast<WORD>(id);
    CLocalSceneParam* record = nullptr;
    hr = list->Add(path, depth, &record);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    CScenarioThread* child = nullptr;
    hr = machine->CreateThread(thread, u"", record, &child);
    if (FAILED(hr)) {
        // No thread owns the record yet, so it must be removed by hand. Once CreateThread has
        // succeeded, deleting the child does this instead.
        list->Remove(record);
        return hr;
    }
    // An empty file name starts the child in the script the parent is running.
    const WCHAR* script = !file.empty() ? file.c_str() : thread->GetScriptName();
    hr = ScenarioJumpToLabel(child, script, label.c_str(), false);
    if (FAILED(hr)) {
        DeleteScenarioThread(child); // takes its record out of the list
        return hr;
    }
    // The new thread runs after this one in the same frame.
    return ScriptNextAndKeep(thread, keepRunning);
}

// Reaches only direct children of the calling thread. An id out of range or with no child is
// ignored and the script goes on.
MIRABU_SCRIPT_HANDLER(ScriptKillThread) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = ScriptSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 id = params.GetInt(0);
    if (id >= 0 && id <= 0xFFFF) {
        if (CScenarioThread* child = thread->FindChild(static_cast<WORD>(id))) {
            DeleteScenarioThread(child);
        }
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// Takes no parameters and acts on the children of the calling thread; the thread itself carries
// on.
MIRABU_SCRIPT_HANDLER(ScriptKillAllThreads) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    thread->DeleteChildThreads();
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(ScriptWaitThread) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = ScriptSetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 id = params.GetInt(0);
    const bool endOnSkip = params.GetInt(1) != 0;
    if (id < 0 || id > 0xFFFF) {
        // No child has such an id (cut to 16 bits it would name another one): nothing to wait for.
        return ScriptNextAndKeep(thread, keepRunning);
    }
    CZuiWork_ThreadWait* work = new (std::nothrow) CZuiWork_ThreadWait;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // The id is stored, not a pointer, because the child may be deleted during the wait. The
    // continuation looks it up again on each run.
    work->childId = static_cast<WORD>(id);
    work->endOnSkip = endOnSkip ? 1 : 0;
    thread->SetWork(work);
    thread->SetHandler(ScriptWaitThreadContinue, nullptr);
    // The continuation runs at once: a thread that is not there is not waited for.
    *keepRunning = true;
    return S_OK;
}

// Gives up the frame as long as the child can be found, and steps on in the first run that no
// longer finds it.
MIRABU_SCRIPT_HANDLER(ScriptWaitThreadContinue) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    const CZuiWork_ThreadWait* work = thread->GetWorkAs<CZuiWork_ThreadWait>();
    if (work == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    if (CScenarioThread* child = thread->FindChild(work->childId)) {
        // Any one of the three skip sources counts. With endOnSkip set, skipping does not merely
        // end the wait: the child is deleted, so it cannot run on beside the script that was
        // waiting for it.
        const bool skipping = IsSkipInputActive() || g_SkipMode != 0 || GetForcedSkip();
        if (work->endOnSkip == 0 || !skipping) {
            GiveUpFrame(keepRunning);
            return S_OK;
        }
        DeleteScenarioThread(child);
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// Ends only child threads. The thread is marked and not deleted here, since this handler is still
// running on it, and the position is not advanced.
MIRABU_SCRIPT_HANDLER(ScriptExitThread) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    if (thread->GetParent() == nullptr) {
        // The root thread cannot end: it goes on.
        return ScriptNextAndKeep(thread, keepRunning);
    }
    // Deleted by the machine when its run returns.
    thread->SetStop(true);
    GiveUpFrame(keepRunning);
    return S_OK;
}

// ---- the table

HRESULT ScriptEndCommand(CScenarioThread* thread, bool* keepRunning) {
    // Same ending as ScriptNextAndKeep, with a failure logged as well as returned.
    const HRESULT hr = ScriptNextAndKeep(thread, keepRunning);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Ending for commands whose position has moved while they waited. The position is restored first,
// and only then is the parameter count read and passed to ScenarioNext. If the restore fails, no
// step is made.
HRESULT ScriptEndWaitingCommand(CScenarioThread* thread) {
    HRESULT hr = ScenarioRestorePosition(thread);
    if (SUCCEEDED(hr)) {
        hr = ScenarioNext(thread, nullptr, GetScriptCommandParamCount(thread));
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Lets a caller log and return in one expression. The location comes from the caller, so the log
// names the place of the failure and not this helper. Success codes pass through silently.
HRESULT ScriptLogFailure(const SSrcLocation* at, HRESULT hr) {
    if (FAILED(hr)) {
        LogHResultError(at, hr);
    }
    return hr;
}

// Common opening of a command with a fixed minimum of parameters: the skip check, then the setup.
// The caller must not read params if this fails.
HRESULT ScriptBeginCommand(CParamCtrl3* params, CScenarioThread* thread, DWORD count) {
    CheckScenarioSkip();
    const HRESULT hr = ScriptSetupParams(params, thread, count);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Wraps work between the common opening and ending. The script advances only if work succeeds; a
// failure from work is returned without being logged here, and the position stays on the command.
HRESULT ScriptRunCommand(CScenarioThread* thread, bool* keepRunning, DWORD count,
                         const std::function<HRESULT(CParamCtrl3&)>& work) {
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = ScriptBeginCommand(&params, thread, count);
    if (SUCCEEDED(hr)) {
        hr = work(params);
    }
    return FAILED(hr) ? hr : ScriptEndCommand(thread, keepRunning);
}

// Ids at or beyond count are silently left out, so a smaller table is allowed. An entry replaces
// whatever handler its slot held, so when ids repeat, the last one placed wins.
void PlaceScriptCommands(ScriptCommandHandler* table, DWORD count,
                         const SScriptCommandEntry* entries, size_t n) {
    if (table == nullptr) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        if (entries[i].id < count) {
            table[entries[i].id] = entries[i].handler;
        }
    }
}

// Slots not named below, such as id 1, keep their present content. The order of this call and
// PlaceScriptCommands therefore decides which handler stays where both name an id.
void AddStandardScriptCommands(ScriptCommandHandler* table, DWORD count) {
    if (table == nullptr) {
        return;
    }
    auto put = [&](DWORD id, ScriptCommandHandler handler) {
        if (id < count) {
            table[id] = handler;
        }
    };
    put(0, ScriptSkipCommand);
    for (DWORD id = 2; id <= 9; ++id) {
        put(id, ScriptAdvance);
    }
    put(kScriptReturnId, ScriptReturn);
    put(kScriptAdvanceId, ScriptAdvance);
    put(kScriptCallWithArgsId, ScriptCallWithArgs);
    put(kScriptJumpId, ScriptJump);
    // The position in this array is the distance from kScriptIfRvEqualId, so entries must not be
    // reordered or removed: ScriptSwitch at position 8 gets that id plus 8. ScriptUnimplemented at
    // position 7 holds the place of its id.
    static const ScriptCommandHandler kBranches[] = {
        ScriptIfRvEqual,   ScriptIfEqual,        ScriptIfNotEqual,    ScriptIfLess, ScriptIfGreater,
        ScriptIfLessEqual, ScriptIfGreaterEqual, ScriptUnimplemented, ScriptSwitch,
    };
    DWORD id = kScriptIfRvEqualId;
    for (ScriptCommandHandler handler : kBranches) {
        put(id, handler);
        // Every branch command is reachable under two ids, kScriptSecondBranchOffset apart, with
        // the same handler.
        put(id + kScriptSecondBranchOffset, handler);
        ++id;
    }
    put(kScriptCallId, ScriptCall);
    put(kScriptNopIntTextId, ScriptNopIntText);
    put(kScriptWaitTimeId, ScriptWaitTime);
    put(kScriptYieldId, ScriptYield);
    put(kScriptNopOneParamId, ScriptNopOneParam);
    put(kScriptStartThreadId, ScriptStartThread);
    put(kScriptKillThreadId, ScriptKillThread);
    put(kScriptKillAllThreadsId, ScriptKillAllThreads);
    put(kScriptWaitThreadId, ScriptWaitThread);
    put(kScriptExitThreadId, ScriptExitThread);
}
