/*
 * Runs compiled scenario scripts: a thread holds a cursor into a cached script, looks up the
 * handler of the command under it in a table, and calls handlers in Run until one gives up the
 * frame. Jumps load a script, seek, fetch the handler and record the position; a call pushes a
 * frame with the current script and a return label, and a return pops it. Once the cursor stands
 * on a new command a fetch must follow, or the former command's handler is called for it. Threads
 * form a tree in which parents own their children.
 */
#include "common/scenariocontrol/ScenarioThread.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "common/main.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/NameCompare.h"

namespace {

constexpr UINT kErrorIcon = 0x10;
// A script that keeps the frame: ERROR_TIMEOUT as an HRESULT.
constexpr HRESULT HR_SCRIPT_RUNAWAY = MakeHr(0x800705B4u);

// Copies at most 128 characters and terminates.
void CopyScriptName(WCHAR (&dest)[kScenarioNameChars], const WCHAR* src) {
    // n stops one short of the array, so the fill writes at least one zero, and a null source
    // gives an empty text. Clearing the whole tail leaves nothing of a longer former name behind a
    // shorter one.
    size_t n = 0;
    while (src != nullptr && n < kScenarioNameChars - 1 && src[n] != 0) {
        dest[n] = src[n];
        ++n;
    }
    std::fill(dest + n, dest + kScenarioNameChars, WCHAR(0));
}

// Cache traces go to the debugger output only.
void Trace(const SSrcLocation* at, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    DebugTraceV(at, format, args);
    va_end(args);
}

bool IsEmptyText(const WCHAR* text) {
    return text == nullptr || text[0] == 0;
}

// The common step of every jump: load, seek by label or offset, fetch, record.
HRESULT JumpTo(CScenarioThread* thread, const WCHAR* file, const WCHAR* label, DWORD offset,
               bool useTable3) {
    if (thread == nullptr || file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The load rebinds the cursor to the script, so a seek made before it would act on the former
    // one. It also fetches the first command, which the fetch after the seek replaces.
    HRESULT hr = thread->LoadFile(file);
    if (FAILED(hr)) {
        return hr;
    }
    CParamAccess3* access = thread->GetParamAccess();
    if (label != nullptr) {
        // One of the two searches is used, with no fallback to the other.
        const bool found = useTable3 ? access->SeekLabel3(label) : access->SeekLabel(label);
        if (!found) {
            LogPrintf(SRCLOC, LogLevelError, u"error : label \"%s\" in \"%s\"", label, file);
            return E_FAIL;
        }
    } else {
        access->Seek(offset);
    }
    hr = thread->FetchCommand();
    if (FAILED(hr)) {
        return hr;
    }
    if (CLocalSceneParam* record = thread->GetRecord(); record != nullptr) {
        // Saves keep 64 characters of the name: a thread in a longer one could not resume.
        hr = record->SetScenarioName(thread->GetScriptName());
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : script \"%s\"", file);
        }
    }
    thread->RecordPosition();
    return S_OK;
}

} // namespace

// ---- script cache

HRESULT CScenarioFile::Open(const WCHAR* name, ScenarioFileEntry** entry,
                            const CCdReader3Factor** debug, const BYTE** digest) {
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    // The count stops at kScenarioNameChars, so a name without a terminator is not read further.
    // With 128 cells, 127 characters pass and 128 are refused, which leaves room for the
    // terminator when LoadFile copies the name.
    size_t length = 0;
    while (length < kScenarioNameChars && name[length] != 0) {
        ++length;
    }
    if (length >= kScenarioNameChars) {
        return E_INVALIDARG;
    }
    ScenarioFileEntry* found = Find(name);
    if (found != nullptr) {
        // Moving the list node to the back marks the script as used last. splice neither copies
        // nor moves the entry itself, so pointers to it stay valid.
        const auto it = std::find_if(m_Entries.begin(), m_Entries.end(),
                                     [&](const auto& own) { return own.get() == found; });
        m_Entries.splice(m_Entries.end(), m_Entries, it);
        Trace(SRCLOC, u"シナリオファイルのキャッシュを再利用 : \"%s\"\n", name);
    } else {
        // Room is made before the load, so the eviction stands even if the load then fails. In a
        // full cache the front is never the script opened last.
        if (m_Entries.size() >= kMaxEntries) {
            m_Entries.pop_front();
        }
        auto fresh = std::unique_ptr<ScenarioFileEntry>(new (std::nothrow) ScenarioFileEntry);
        if (fresh == nullptr) {
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        Trace(SRCLOC, u"シナリオファイルのキャッシュを追加 : \"%s\"\n", name);
        const HRESULT hr = LoadScenarioFile(name, fresh.get(), m_Archive);
        if (FAILED(hr)) {
            // An entry that failed to load is not kept: the next open tries the file again.
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        found = fresh.get();
        m_Entries.push_back(std::move(fresh));
    }
    if (entry != nullptr) {
        *entry = found;
    }
    if (debug != nullptr) {
        *debug = nullptr;
    }
    if (digest != nullptr) {
        *digest = found->digest;
    }
    return S_OK;
}

// Searching leaves the order of use alone; only Open moves an entry to the back.
ScenarioFileEntry* CScenarioFile::Find(const WCHAR* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const auto& entry : m_Entries) {
        if (mirabu::CompareNamesNoCase(entry->name, name) == 0) {
            return entry.get();
        }
    }
    return nullptr;
}

const ScenarioFileEntry* CScenarioFile::GetEntry(DWORD i) const {
    if (i >= m_Entries.size()) {
        return nullptr;
    }
    auto it = m_Entries.begin();
    std::advance(it, i);
    return it->get();
}

// ---- thread

CScenarioThread::CScenarioThread() {
    // A thread that gets a record but no script thus fails in Run with E_FAIL.
    m_Handler = ScenarioInvalidCommand;
}

// The wait object goes first, while the thread and its children still exist, then the children,
// the record and the link in the parent. The parent's entry is erased only if it still points to
// this thread, so another thread under the same id stays linked. The list must outlive the thread,
// because the record is removed from it here.
CScenarioThread::~CScenarioThread() {
    m_Work.reset();
    DeleteChildThreads();
    if (m_List != nullptr && m_Record != nullptr) {
        m_List->Remove(m_Record); // the main record stays
    }
    m_Record = nullptr;
    if (m_Parent != nullptr) {
        const auto it = m_Parent->m_Children.find(m_Id);
        if (it != m_Parent->m_Children.end() && it->second == this) {
            m_Parent->m_Children.erase(it);
        }
        m_Parent = nullptr;
    }
}

void DeleteScenarioThread(CScenarioThread* thread) {
    delete thread;
}

void CScenarioThread::DeleteChildThreads() {
    // The loop ends only because each child's destructor erases its own entry from this map. That
    // needs the child's m_Parent to be this thread and its m_Id to be its key. An iterator held
    // across the delete would be invalid, so the first child is looked up afresh.
    while (!m_Children.empty()) {
        delete m_Children.begin()->second; // unlinks itself
    }
}

HRESULT CScenarioThread::Init(CLocalSceneParamList* list, CLocalSceneParam* record,
                              CScenarioVariable* global, CScenarioVariable* local, DWORD base) {
    // Globals must end at or below base, where the locals start, so that no index means two
    // variables. The sum is made in 64 bits because it could wrap: base 0xFFFFFFF0 with 0x20
    // locals gives 0x100000010 and is refused, while 32 bits would show 0x10.
    if (list == nullptr || record == nullptr || global == nullptr || local == nullptr ||
        global->GetCount() > base || UINT64(base) + local->GetCount() > 0xFFFFFFFFull ||
        !list->Contains(record)) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Work.reset();
    m_Id = record->GetThreadId();
    m_List = list;
    m_Record = record;
    m_Access.Init(global->GetValues(), global->GetCount(), base, local->GetValues(),
                  local->GetCount());
    // The handler is reset along with the record, so a script has to be loaded or jumped to before
    // the next Run.
    m_Handler = ScenarioInvalidCommand;
    m_FollowUp = nullptr;
    m_Default = nullptr;
    m_Stop = false;
    return S_OK;
}

void CScenarioThread::SetCommandTable(const ScriptCommandHandler* table, DWORD count,
                                      ScriptCommandHandler defaultHandler) {
    // The table is kept by pointer, not copied, so it must outlive its use here. A null table gets
    // the count 0, which makes LookupHandler turn down an id before it could index the table.
    m_Table = table;
    m_TableCount = table != nullptr ? count : 0;
    m_Default = defaultHandler;
}

void CScenarioThread::SetCallback(ScenarioCallbackProc callback, void* user) {
    m_Callback = callback;
    m_User = user;
}

HRESULT CScenarioThread::LoadFile(const WCHAR* name) {
    ScenarioFileEntry* entry = nullptr;
    const CCdReader3Factor* debug = nullptr;
    const BYTE* digest = nullptr;
    // If this fails, the cursor, digest and script name still belong to the former script.
    const HRESULT hr = m_Files.Open(name, &entry, &debug, &digest);
    if (FAILED(hr)) {
        LogMessageBox(SRCLOC, nullptr, kErrorIcon, g_GameTitle,
                      u"シナリオファイル \"%s\" が存在していません。\n[hr%08x]",
                      name != nullptr ? name : u"", static_cast<DWORD>(hr));
        return hr;
    }
    // Open's pointer leads into the cached entry and dies with it, so the bytes are copied.
    std::memcpy(m_Digest, digest, sizeof(m_Digest));
    m_Access.Attach(&entry->reader, debug);
    FetchCommand();
    CopyScriptName(m_ScriptName, name);
    return S_OK;
}

// Never returns null: an id past the table or an empty slot is reported and answered with
// ScenarioInvalidCommand. The error therefore reaches the caller when Run calls that handler, not
// at the fetch.
ScriptCommandHandler CScenarioThread::LookupHandler(DWORD id) {
    if (id >= m_TableCount) {
        LogMessageBox(
            SRCLOC, nullptr, kErrorIcon, g_GameTitle,
            u"スクリプトのコマンドＩＤが不正です。スクリプトハンドラが存在しません。\nID=%u", id);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return ScenarioInvalidCommand;
    }
    if (m_Table[id] == nullptr) {
        LogMessageBox(SRCLOC, nullptr, kErrorIcon, g_GameTitle,
                      u"指定されたコマンドは利用できません。\nID=%u", id);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return ScenarioInvalidCommand;
    }
    return m_Table[id];
}

// Succeeds even for an unknown command, since the lookup puts a failing handler in its place. A
// pending follow-up is dropped because it belonged to the former command.
HRESULT CScenarioThread::FetchCommand() {
    m_Handler = LookupHandler(m_Access.GetCode().GetKind());
    m_FollowUp = nullptr;
    return S_OK;
}

// Changes the handler without moving the cursor, so one command can go through several stages:
// handler is called until ResumeNextHandler puts followUp in its place.
void CScenarioThread::SetHandler(ScriptCommandHandler handler, ScriptCommandHandler followUp) {
    m_Handler = handler;
    m_FollowUp = followUp;
}

HRESULT CScenarioThread::ResumeNextHandler() {
    if (m_FollowUp == nullptr) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    // A follow-up is good for one resume; a second one without a new SetHandler gives
    // HR_NO_MORE_ITEMS.
    m_Handler = m_FollowUp;
    m_FollowUp = nullptr;
    return S_OK;
}

// The object must not be the one already held: reset would delete it and keep the dead pointer.
void CScenarioThread::SetWork(IScriptCommandWork* work) {
    m_Work.reset(work);
}

// ScenarioRestorePosition seeks back to this offset and ScenarioNext counts from it, so it has to
// be taken while the cursor stands on a command, not on one of its parameters.
void CScenarioThread::RecordPosition() {
    if (m_Record != nullptr) {
        m_Record->SetCodeOffset(m_Access.GetCode().GetCodeOffset());
        m_Record->SetArgumentFlag(m_PositionValue);
    }
}

HRESULT CScenarioThread::Run(CTaskInfo* machineTask) {
    if (m_Record == nullptr || m_List == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    CTWork_Scenario* machine = nullptr;
    HRESULT hr = GetTaskWork(machineTask, &machine);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    DWORD calls = 0;
    bool keepRunning = false;
    // m_Stop is tested only after a handler, so even a stopped thread calls one handler for each
    // Run.
    do {
        // Call number 10000000 is still made and the next one refused, so a script that keeps
        // asking for more ends in an error instead of hanging the frame.
        if (++calls > kMaxHandlerCallsPerFrame) {
            LogPrintf(SRCLOC, LogLevelError,
                      u"スクリプトがフレームを手放しません。\ninfo : %s, 0x%08x\n", m_ScriptName,
                      m_Access.GetCode().GetCodeOffset());
            return HR_SCRIPT_RUNAWAY;
        }
        keepRunning = false;
        TakeScriptParamFault(); // a fault of code outside a handler is not this command's
        // Read anew each round, as the last handler may have changed it through a fetch or
        // SetHandler. A null set there runs as an invalid command.
        ScriptCommandHandler handler = m_Handler != nullptr ? m_Handler : ScenarioInvalidCommand;
        hr = handler(machineTask, machine, this, &keepRunning);
        // A parameter that could not be read fails the command even when the handler went on.
        const HRESULT fault = TakeScriptParamFault();
        // The handler's own error wins; a fault replaces only a success.
        if (SUCCEEDED(hr) && FAILED(fault)) {
            hr = fault;
        }
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : script \"%s\" at 0x%08x", m_ScriptName,
                        m_Access.GetCode().GetCodeOffset());
            return hr;
        }
    } while (keepRunning && !m_Stop);
    return S_OK;
}

// Writes the ids from the root down to this thread. count holds the capacity on entry and the
// length on success: for root 0, child 3 and grandchild 7 the result is {0, 3, 7} with count 3.
HRESULT CScenarioThread::GetThreadPath(WORD* ids, DWORD* count) const {
    if (ids == nullptr || count == nullptr) {
        return E_INVALIDARG;
    }
    DWORD depth = 0;
    if (m_Parent != nullptr) {
        // The parent gets the full capacity and hands back how many ids it wrote, which is also
        // the slot of this thread.
        depth = *count;
        const HRESULT hr = m_Parent->GetThreadPath(ids, &depth);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // With room for 2 in a path of 3, the parent returns depth 2 and the test fails here. The
    // caller's count then stays as it was, though ids has been partly written.
    if (depth >= *count) {
        return LogPrintfHr(HR_INSUFFICIENT_BUFFER, SRCLOC, LogLevelError, u"error");
    }
    ids[depth] = m_Id;
    *count = depth + 1;
    return S_OK;
}

CScenarioThread* CScenarioThread::FindChild(WORD id) const {
    const auto it = m_Children.find(id);
    return it != m_Children.end() ? it->second : nullptr;
}

CScenarioThread* CScenarioThread::NextChildAfter(INT32 id) const {
    // The parameter is wider than an id so that -1 can mean "from the start" while 0 remains a
    // usable id. upper_bound skips the given id itself, whether or not that child still exists.
    const auto it = id < 0 ? m_Children.begin() : m_Children.upper_bound(static_cast<WORD>(id));
    return it != m_Children.end() ? it->second : nullptr;
}

// ---- finishing commands

HRESULT ScenarioNext(CScenarioThread* thread, bool* reachedEnd, DWORD extra) {
    if (thread == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The cursor goes back to the recorded command and the count starts there. With extra 2 the
    // loop makes three steps, past the command and its two further records.
    if (extra != 0) {
        ScenarioRestorePosition(thread);
    }
    bool wrapped = false;
    // This value needs its own case: i <= extra would hold for every DWORD and the loop would
    // never end.
    if (extra != 0xFFFFFFFFu) {
        CParamAccess3* access = thread->GetParamAccess();
        for (DWORD i = 0; i <= extra; ++i) {
            // Next stands on the left so that it is still called after an earlier step has
            // wrapped.
            wrapped = access->Next() || wrapped;
        }
    }
    if (reachedEnd != nullptr) {
        *reachedEnd = wrapped;
    }
    thread->FetchCommand();
    // This deletes the wait object, so a handler must not use its work after finishing the
    // command.
    thread->SetWork(nullptr);
    thread->RecordPosition();
    return S_OK;
}

HRESULT ScenarioRefetch(CScenarioThread* thread) {
    if (thread == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    thread->FetchCommand();
    thread->SetWork(nullptr);
    thread->RecordPosition();
    return S_OK;
}

// Parents are refetched before their children, and the first failure ends the walk. The next child
// is found by id rather than through a kept iterator. A null thread fails in ScenarioRefetch, so
// the loop body is never entered.
HRESULT ScenarioRefetchTree(CScenarioThread* thread) {
    HRESULT hr = ScenarioRefetch(thread);
    for (CScenarioThread* child = thread != nullptr ? thread->NextChildAfter(-1) : nullptr;
         SUCCEEDED(hr) && child != nullptr; child = thread->NextChildAfter(child->GetId())) {
        hr = ScenarioRefetchTree(child);
    }
    return hr;
}

HRESULT ScenarioRestorePosition(CScenarioThread* thread) {
    if (thread == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Without a record the cursor stays put and the call still succeeds; ScenarioNext then counts
    // from wherever the cursor is.
    if (thread->GetRecord() != nullptr) {
        thread->GetParamAccess()->Seek(thread->GetRecord()->GetCodeOffset());
    }
    return S_OK;
}

HRESULT ScenarioSetHandler(CScenarioThread* thread, ScriptCommandHandler handler,
                           ScriptCommandHandler followUp) {
    if (thread == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    thread->SetHandler(handler, followUp);
    return S_OK;
}

// ---- jumps, calls, returns

HRESULT ScenarioJumpToOffset(CScenarioThread* thread, const WCHAR* file, DWORD offset) {
    const HRESULT hr = JumpTo(thread, file, nullptr, offset, false);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"ファイル開くの失敗 : %s(0x%08x)",
                    file != nullptr ? file : u"", offset);
    }
    return hr;
}

HRESULT ScenarioJumpToLabel(CScenarioThread* thread, const WCHAR* file, const WCHAR* label,
                            bool useTable3) {
    // JumpTo takes a null label as a request to seek by offset, so null has to be turned away
    // here.
    if (label == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return JumpTo(thread, file, label, 0, useTable3);
}

HRESULT ScenarioJumpFileLabel(CScenarioThread* thread, CLocalSceneParam* record, const WCHAR* file,
                              const WCHAR* label) {
    if (thread == nullptr || record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // An empty file name stays in the loaded script and leaves the record's name and digest alone.
    if (!IsEmptyText(file)) {
        const HRESULT hr = ScenarioJumpToOffset(thread, file, 0);
        if (FAILED(hr)) {
            LogMessageBox(SRCLOC, nullptr, kErrorIcon, g_GameTitle,
                          u"シナリオファイル \"%s\" が存在していないか、無効なファイルです。",
                          file);
            return hr;
        }
        // The jump wrote the name to the thread's own record; the record passed in may be a
        // different one.
        const HRESULT named = record->SetScenarioName(file);
        if (FAILED(named)) {
            return LogPrintfHr(named, SRCLOC, LogLevelError, u"error : script \"%s\"", file);
        }
        record->SetScriptId(thread->GetDigest());
    }
    CParamAccess3* access = thread->GetParamAccess();
    if (!IsEmptyText(label)) {
        if (!access->SeekLabel(label)) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            LogMessageBox(SRCLOC, nullptr, kErrorIcon, g_GameTitle,
                          u"シナリオファイル \"%s\" 内にラベル \"%s\" が存在していません。",
                          thread->GetScriptName(), label);
            return E_FAIL;
        }
    } else {
        access->Seek(0);
    }
    record->SetCodeOffset(access->GetCode().GetCodeOffset());
    return S_OK;
}

namespace {

HRESULT PushFrame(CScenarioThread* thread, CLocalSceneParam* record, const WCHAR* returnLabel,
                  DWORD argumentFlag) {
    SCallFrame frame;
    CopyScriptName(frame.scenarioName, thread->GetScriptName());
    CopyScriptName(frame.returnLabel, returnLabel);
    frame.positionValue = thread->GetPositionValue();
    frame.argumentFlag = argumentFlag;
    return record->PushCallFrame(&frame);
}

} // namespace

HRESULT ScenarioCall(CScenarioThread* thread, CLocalSceneParam* record, const WCHAR* file,
                     const WCHAR* label, const WCHAR* returnLabel) {
    if (thread == nullptr || record == nullptr || label == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The frame takes the script name from the thread, so it must be pushed before the jump
    // replaces that name.
    const HRESULT hr = PushFrame(thread, record, returnLabel, 0);
    if (FAILED(hr)) {
        return hr;
    }
    return ScenarioJumpFileLabel(thread, record, file, label);
}

HRESULT ScenarioPushCallFrame(CScenarioThread* thread, const WCHAR* returnLabel,
                              bool argumentFrame) {
    if (thread == nullptr || thread->GetRecord() == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return PushFrame(thread, thread->GetRecord(), returnLabel, argumentFrame ? 1 : 0);
}

HRESULT ScenarioReturn(CScenarioThread* thread) {
    if (thread == nullptr || thread->GetRecord() == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CLocalSceneParam* record = thread->GetRecord();
    if (record->GetCallDepth() == 0) {
        LogMessageBox(SRCLOC, nullptr, kErrorIcon, g_GameTitle,
                      u"コールスタックが空です。これ以上戻ることはできません。");
        return HR_NO_MORE_ITEMS;
    }
    SCallFrame frame;
    record->PopCallFrame(&frame);
    // ScenarioCall stores 0 here, ScenarioPushCallFrame 1 if the call made an argument frame.
    // Popping on 0 would remove arguments this call never pushed.
    if (frame.argumentFlag != 0) {
        thread->GetParamAccess()->PopArguments();
    }
    // The jump also records the label's position, from which ScenarioNext counts below. If GetAux
    // gives 3, the script goes on four records after the label.
    HRESULT hr = ScenarioJumpToLabel(thread, frame.scenarioName, frame.returnLabel, true);
    if (FAILED(hr)) {
        LogMessageBox(SRCLOC, nullptr, kErrorIcon, g_GameTitle,
                      u"シナリオファイルを開けませんでした。");
        return hr;
    }
    record->SetScriptId(thread->GetDigest());
    // The return label marks the call command: go on after it and its parameters.
    return ScenarioNext(thread, nullptr, thread->GetParamAccess()->GetCode().GetAux());
}

// A null thread or digest counts as unchanged. The caller's digest must have 16 bytes, the size of
// the thread's own.
bool ScenarioThreadScriptChanged(const CScenarioThread* thread, const BYTE* digest) {
    return thread != nullptr && digest != nullptr &&
           std::memcmp(thread->GetDigest(), digest, 16) != 0;
}

// ---- handlers of the machine

HRESULT ScenarioInvalidCommand(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    const DWORD offset =
        thread != nullptr ? thread->GetParamAccess()->GetCode().GetCodeOffset() : 0;
    ReportToDebugWindow(SRCLOC, nullptr, kErrorIcon, g_GameTitle,
                        u"無効な、または利用禁止されているコマンドが使用されました。\nアプリケー"
                        u"ションを強制終了します。\ninfo : %s, 0x%08x\n",
                        u"unknown", offset);
    LogPrintf(SRCLOC, LogLevelError, u"error");
    // The failure ends Run and is passed to its caller; the cursor has not moved.
    return E_FAIL;
}

HRESULT ScenarioNotImplemented(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread,
                               bool* keepRunning) {
    if (thread == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Kind and offset are read before ScenarioNext, which moves the cursor off this command.
    LogPrintf(SRCLOC, LogLevelError,
              u"このコマンドはまだ実装されていません。\n強制的に次のコマンドへ処理を移行します。\ni"
              u"nfo : %u, 0x%08x\n",
              static_cast<DWORD>(thread->GetParamAccess()->GetCode().GetKind()),
              thread->GetParamAccess()->GetCode().GetCodeOffset());
    ScenarioNext(thread, nullptr, 0);
    LogPrintf(SRCLOC, LogLevelError, u"error");
    if (keepRunning != nullptr) {
        *keepRunning = false;
    }
    return S_OK;
}

HRESULT ScenarioResumeHandler(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    if (thread == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // keepRunning stays false as Run set it, so the follow-up is first called by the next Run.
    return thread->ResumeNextHandler();
}
