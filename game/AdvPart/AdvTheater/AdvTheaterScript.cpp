/*
 * Runs one compiled script as a chain of handler calls. Load attaches the code and Fetch turns the
 * current record's opcode into a handler; Run calls that handler, and again as long as it asks for
 * more, so a waiting command simply leaves its handler in place for the next frame. Next moves to
 * the following record, fetches its handler and deletes the finished command's work. Setup must
 * come before Load, because Fetch needs the command table.
 */
#include "game/AdvPart/AdvTheater/AdvTheaterScript.h"

#include <cstring>

#include "common/main.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/Utility.h"
#include "common/scenariocontrol/StdCommands.h"
#include "lib/app/Logger.h"

namespace {

constexpr UINT kErrorIcon = 0x10;

} // namespace

// The handler is never null: running before a script is loaded fails with a report instead of
// calling through a null pointer.
CAdvTheaterScript::CAdvTheaterScript() : handler(AtsInvalidCommand) {}

CAdvTheaterScript::~CAdvTheaterScript() {
    Clear();
}

HRESULT CAdvTheaterScript::Setup(CScenarioVariable* globals, CScenarioVariable* locals,
                                 DWORD localBase, const AdvTheaterScriptHandler* commandTable,
                                 DWORD commandCount, CAdvTheaterPlayer* userObject) {
    if (commandTable == nullptr || commandCount == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Init comes before the table is stored, so a failure leaves the previous table in place.
    const HRESULT hr = Init(globals, locals, localBase, userObject);
    if (FAILED(hr)) {
        return hr;
    }
    table = commandTable;
    count = commandCount;
    handler = AtsInvalidCommand;
    return S_OK;
}

HRESULT CAdvTheaterScript::Init(CScenarioVariable* globals, CScenarioVariable* locals,
                                DWORD localBase, CAdvTheaterPlayer* userObject) {
    // Globals take the variable numbers below localBase and locals start at it, so the two must
    // not overlap: with localBase 100, 100 globals fit and 101 are refused. The sum is taken in 64
    // bits because in 32 it could wrap and pass the test.
    if (globals == nullptr || locals == nullptr || globals->GetCount() > localBase ||
        static_cast<UINT64>(localBase) + locals->GetCount() > 0xFFFFFFFFull) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SetWork(nullptr);
    params.Init(globals->GetValues(), globals->GetCount(), localBase, locals->GetValues(),
                locals->GetCount());
    handler = AtsInvalidCommand;
    followUp = nullptr;
    user = userObject;
    commandOffset = 0;
    return S_OK;
}

HRESULT CAdvTheaterScript::Load(const WCHAR* scriptName) {
    ScenarioFileEntry* entry = nullptr;
    const CCdReader3Factor* debug = nullptr;
    const BYTE* digest = nullptr;
    const HRESULT hr = files.Open(scriptName, &entry, &debug, &digest);
    if (FAILED(hr)) {
        LogMessageBox(SRCLOC, nullptr, kErrorIcon, u"",
                      u"シナリオファイル \"%s\" が存在していません。\n[hr%08x]",
                      scriptName != nullptr ? scriptName : u"", static_cast<DWORD>(hr));
        return ScriptLogFailure(SRCLOC, hr);
    }
    std::memcpy(scriptId, digest, sizeof(scriptId));
    params.Attach(&entry->reader, debug);
    ended = false;
    Fetch();
    size_t n = 0;
    // Stops one short of the buffer to leave room for the terminator; a longer name is cut. It is
    // used for the error text in Run.
    while (n + 1 < kScenarioNameChars && scriptName[n] != 0) {
        name[n] = scriptName[n];
        ++n;
    }
    name[n] = 0;
    return S_OK;
}

void CAdvTheaterScript::Fetch() {
    const CCdReader31& code = params.GetCode();
    handler = Lookup(code.GetKind());
    followUp = nullptr;
    commandOffset = code.GetCodeOffset();
}

// Never returns null, since both an opcode past the table and an empty entry give
// AtsInvalidCommand. A bad opcode thus fails when Run reaches it, not while it is fetched.
AdvTheaterScriptHandler CAdvTheaterScript::Lookup(DWORD opcode) {
    if (opcode >= count) {
        LogMessageBox(
            SRCLOC, nullptr, kErrorIcon, u"",
            u"スクリプトのコマンドＩＤが不正です。スクリプトハンドラが存在しません。\nID=%u",
            opcode);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return AtsInvalidCommand;
    }
    if (table[opcode] == nullptr) {
        LogMessageBox(SRCLOC, nullptr, kErrorIcon, u"",
                      u"指定されたコマンドは利用できません。\nID=%u", opcode);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return AtsInvalidCommand;
    }
    return table[opcode];
}

HRESULT CAdvTheaterScript::Run() {
    bool keepRunning = false;
    do {
        keepRunning = false;
        TakeScriptParamFault(); // a fault of code outside a handler is not this command's
        HRESULT hr = handler(user, this, &keepRunning);
        // A parameter that could not be read fails the command even when the handler went on.
        const HRESULT fault = TakeScriptParamFault();
        if (SUCCEEDED(hr) && FAILED(fault)) {
            hr = fault;
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : theater \"%s\" at 0x%08x", name,
                               commandOffset);
        }
    } while (keepRunning && !ended);
    return S_OK;
}

// Steps extraRecords + 1 records: 0 goes to the next record, 2 goes three on. Work pointers held
// by the caller are dead afterwards.
HRESULT CAdvTheaterScript::Next(bool* reachedEnd, DWORD extraRecords) {
    if (extraRecords != 0) {
        params.Seek(commandOffset);
    }
    bool wrapped = false;
    // 0xFFFFFFFF means return to the start of the current command without stepping. It also could
    // not go through the loop, whose i <= extraRecords would hold for every DWORD.
    if (extraRecords != 0xFFFFFFFFu) {
        for (DWORD i = 0; i <= extraRecords; ++i) {
            // Next stands left of the || so that it is still called after an earlier step has
            // wrapped.
            wrapped = params.Next() || wrapped;
        }
    }
    ended = wrapped;
    if (reachedEnd != nullptr) {
        *reachedEnd = wrapped;
    }
    Fetch();
    SetWork(nullptr);
    return S_OK;
}

void CAdvTheaterScript::SetHandler(AdvTheaterScriptHandler next,
                                   AdvTheaterScriptHandler followUpHandler) {
    handler = next;
    followUp = followUpHandler;
}

// Takes ownership and deletes the previous work. Passing the work already held is harmless, as it
// is not deleted then.
void CAdvTheaterScript::SetWork(IAdvTheaterScriptCommandWork* next) {
    if (work != next) {
        delete work;
    }
    work = next;
}

void CAdvTheaterScript::Clear() {
    SetWork(nullptr);
    ClearParamStack(params.GetStack());
    params.Attach(nullptr, nullptr);
    handler = AtsInvalidCommand;
    followUp = nullptr;
    commandOffset = 0;
    ended = false;
    files.Clear();
}

HRESULT AtsInvalidCommand(CAdvTheaterPlayer*, CAdvTheaterScript* script, bool*) {
    ReportToDebugWindow(SRCLOC, nullptr, kErrorIcon, g_GameTitle,
                        u"無効な、または利用禁止されているコマンドが使用されました。\nアプリケー"
                        u"ションを強制終了します。\ninfo : %s, 0x%08x\n",
                        u"unknown", script != nullptr ? script->GetCommandOffset() : 0);
    LogPrintf(SRCLOC, LogLevelError, u"error");
    return E_FAIL;
}
