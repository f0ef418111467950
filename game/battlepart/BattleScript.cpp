/*
 * Steps through a compiled battle script and runs one handler for each command. CBtlScpFile owns
 * the loaded file, the read position, the call stack and the handler table, which it indexes by
 * the kind of the current record. CBattleScript sits on top, holds the handler to run next and
 * calls it from Run; handlers get the script back and move it on through NextCommand, JumpToLabel,
 * Call or Return. Init must supply the table before a file is loaded, because a successful load
 * looks up the first handler at once.
 */
#include "game/battlepart/BattleScript.h"

#include <limits>
#include <new>

#include "common/scenariocontrol/ScenarioVariable.h"
#include "lib/app/File.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Text.h"

namespace {

// The buffer needs kBattleScriptNameChars + 1 elements: longer names are cut at the limit and the
// terminator follows. A null name gives an empty string.
void CopyName(WCHAR* out, const WCHAR* name) {
    DWORD i = 0;
    for (; name != nullptr && i < kBattleScriptNameChars && name[i] != 0; ++i) {
        out[i] = name[i];
    }
    out[i] = 0;
}

bool IsGiven(const WCHAR* text) {
    return text != nullptr && text[0] != 0;
}

} // namespace

void CBtlScpFile::Init(INT32* globals, DWORD globalCount, DWORD localBase, INT32* locals,
                       DWORD localCount, const BtlCmdHandler* table, DWORD count) {
    m_Access.Init(globals, globalCount, localBase, locals, localCount);
    m_Table = table;
    m_Count = count;
}

// Drops the handler table along with the file, so Init has to run again before a command can be
// looked up.
void CBtlScpFile::Clear() {
    m_CallStack.clear();
    // The access points at the reader inside a cache entry, so it is detached before the cache
    // frees that entry.
    m_Access.Attach(nullptr, nullptr);
    ClearParamStack(m_Access.GetStack());
    m_pCurrent = nullptr;
    m_Cache.clear();
    m_CommandOffset = 0;
    m_Table = nullptr;
    m_Count = 0;
}

// The comparison ignores case, so names that differ only in case share one entry.
CBtlScpFile::SCacheEntry* CBtlScpFile::FindFile(const WCHAR* name) {
    for (auto& entry : m_Cache) {
        if (CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, entry->name, -1, name, -1) ==
            CSTR_EQUAL) {
            return entry.get();
        }
    }
    return nullptr;
}

// Makes the file current and puts the position at its first record, even if it was already loaded.
// If opening a new file fails, the previous one is already gone and no file is current.
HRESULT CBtlScpFile::LoadFile(const WCHAR* archive, const WCHAR* name) {
    // A longer name would be cut by CopyName, and the stored name would then no longer match in
    // FindFile.
    if (archive == nullptr || name == nullptr ||
        std::u16string_view(name).size() > kBattleScriptNameChars) {
        LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    SCacheEntry* entry = FindFile(name);
    if (entry != nullptr) {
        for (auto it = m_Cache.begin(); it != m_Cache.end(); ++it) {
            if (it->get() == entry) {
                m_Cache.splice(m_Cache.end(), m_Cache, it);
                break;
            }
        }
    } else {
        // The cache keeps one file.
        m_Access.Attach(nullptr, nullptr);
        m_pCurrent = nullptr;
        m_Cache.clear();
        auto created = std::unique_ptr<SCacheEntry>(new (std::nothrow) SCacheEntry);
        if (created == nullptr) {
            Clear();
            return E_OUTOFMEMORY;
        }
        CopyName(created->name, name);
        CArchiveReader file;
        const HRESULT hr = OpenCompiledScript(archive, name, &file, &created->reader);
        if (FAILED(hr)) {
            return hr;
        }
        file.Close();
        ++m_LoadCount;
        // The entry lives on the heap, so this pointer stays good when its owner moves into the
        // list.
        entry = created.get();
        m_Cache.push_back(std::move(created));
    }
    m_pCurrent = entry;
    m_Access.Attach(&entry->reader, nullptr);
    m_CommandOffset = 0;
    Refetch();
    return S_OK;
}

// Puts the access back on the stored command; an offset beyond the code starts again at 0.
void CBtlScpFile::Refetch() {
    const CCdReader3Factor* file = m_Access.GetFile();
    const DWORD codeSize = file != nullptr ? file->GetCodeSize() : 0;
    m_Access.Seek(m_CommandOffset > codeSize ? 0 : m_CommandOffset);
}

// Without a file name the label is sought in the current file. With one, that file is loaded first
// and stays current even if the label is missing. The quiet flag silences only the missing label
// message.
HRESULT CBtlScpFile::JumpFileLabel(const WCHAR* label, const WCHAR* archive, const WCHAR* fileName,
                                   bool quiet) {
    if (label == nullptr) {
        LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    if (IsGiven(fileName)) {
        const HRESULT hr = LoadFile(archive, fileName);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (m_pCurrent != nullptr && m_Access.SeekLabel(label)) {
        StoreCommandOffset();
        return S_OK;
    }
    if (!quiet) {
        LogPrintfHr(E_FAIL, SRCLOC, LogLevelError,
                    u"シナリオファイル \"%s\" 内にラベル \"%s\" が存在していません。",
                    m_pCurrent != nullptr ? m_pCurrent->name : u"", label);
    }
    return E_FAIL;
}

HRESULT CBtlScpFile::Call(const WCHAR* returnLabel, const WCHAR* label, const WCHAR* archive,
                          const WCHAR* fileName) {
    if (returnLabel == nullptr || label == nullptr) {
        LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // The file name is copied before the jump, since loading another file frees the entry that
    // holds it.
    SCallFrame frame;
    CopyName(frame.file, m_pCurrent != nullptr ? m_pCurrent->name : u"");
    CopyName(frame.label, returnLabel);
    m_CallStack.push_back(frame);
    return JumpFileLabel(label, archive, fileName, false);
}

HRESULT CBtlScpFile::Return(const WCHAR* archive) {
    if (m_CallStack.empty()) {
        LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
        return HR_NO_MORE_ITEMS;
    }
    const SCallFrame frame = m_CallStack.back();
    m_CallStack.pop_back();
    HRESULT hr = LoadFile(archive, frame.file);
    if (FAILED(hr)) {
        return hr;
    }
    if (!m_Access.SeekLabel3(frame.label)) {
        LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    // Next seeks back to the stored offset when it gets extra records, so the label's position
    // must be stored first. It then steps over the label record plus its aux count: an aux of 2
    // means three steps.
    StoreCommandOffset();
    Next(nullptr, m_Access.GetCode().GetAux());
    return S_OK;
}

// With extraRecords the walk starts from the stored command, otherwise from wherever the access
// stands now. The end is reported if any of the steps wrapped.
BtlCmdHandler CBtlScpFile::Next(bool* reachedEnd, DWORD extraRecords) {
    DWORD steps = 1;
    if (extraRecords != 0) {
        m_Access.Seek(m_CommandOffset);
        steps += extraRecords;
    }
    bool wrapped = false;
    for (DWORD i = 0; i < steps; ++i) {
        // Next stands on the left so that it still runs after an earlier step has wrapped.
        wrapped = m_Access.Next() || wrapped;
    }
    if (reachedEnd != nullptr) {
        *reachedEnd = wrapped;
    }
    StoreCommandOffset();
    return LookupHandler();
}

BtlCmdHandler CBtlScpFile::LookupHandler() {
    if (m_pCurrent == nullptr) {
        return nullptr;
    }
    const DWORD id = m_Access.GetCode().GetKind();
    if (id >= m_Count || m_Table == nullptr) {
        LogPrintf(
            SRCLOC, LogLevelError,
            u"スクリプトのコマンドＩＤが不正です。スクリプトハンドラが存在しません。\nID = %u", id);
        return nullptr;
    }
    if (m_Table[id] == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"指定されたコマンドは利用できません。\nID = %u", id);
        return nullptr;
    }
    return m_Table[id];
}

HRESULT CBattleScript::Init(INT32* globals, DWORD globalCount, INT32* locals, DWORD localCount,
                            DWORD localBase, const BtlCmdHandler* table, DWORD count,
                            BtlCmdHandler defaultHandler) {
    // Globals must end at or before localBase, and localBase + localCount must fit a DWORD. With a
    // base of 100, 100 globals pass and 101 are refused.
    if (table == nullptr || count == 0 || globalCount > localBase ||
        localCount > std::numeric_limits<DWORD>::max() - localBase) {
        LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_File.Init(globals, globalCount, localBase, locals, localCount, table, count);
    m_Default = defaultHandler;
    m_Initialised = true;
    return S_OK;
}

HRESULT CBattleScript::InitWithScenarioVariables(const BtlCmdHandler* table, DWORD count) {
    CScenarioVariable* locals = g_ScenarioVariables;
    return Init(g_GlobalVariables.GetValues(), g_GlobalVariables.GetCount(),
                locals != nullptr ? locals->GetValues() : nullptr,
                locals != nullptr ? locals->GetCount() : 0, kBattleScriptLocalBase, table, count,
                nullptr);
}

void CBattleScript::Reset() {
    m_File.Clear();
    m_Initialised = false;
    m_End = false;
    m_Handler = m_FollowUp = m_SavedHandler = m_SavedFollowUp = nullptr;
    m_SelectValue = 0;
    m_Record = {};
}

// Passes no follow-up, so a jump or load also drops one that was still pending.
HRESULT CBattleScript::InstallHere() {
    BtlCmdHandler handler = m_File.LookupHandler();
    if (handler == nullptr) {
        LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    return SetHandler(handler, nullptr);
}

HRESULT CBattleScript::Load(const WCHAR* name) {
    const HRESULT hr = m_File.LoadFile(kBattleScriptArchive, name);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError,
                    u"シナリオファイル \"%s\" が存在していません。\n[ hr = %08x ]",
                    name != nullptr ? name : u"", static_cast<DWORD>(hr));
        return hr;
    }
    m_End = false;
    return InstallHere();
}

// Calls handlers until one leaves keepRunning false, fails, or the script reaches its end. The
// flag is cleared before each call, so a handler must set it every time it wants the next one to
// run in the same call.
HRESULT CBattleScript::Run(CTaskInfo* battleTask, CWork_Battle* battleWork) {
    HRESULT hr = S_OK;
    bool keepRunning = false;
    do {
        CCdReader31& code = GetAccess()->GetCode();
        const DWORD value = code.GetValue();
        // The record is copied before the handler runs, because the handler may move the access.
        // The value splits into two words: 0x00030002 gives 2, then 3.
        m_Record = {code.GetKind(), code.GetAux(), static_cast<WORD>(value & 0xFFFF),
                    static_cast<WORD>(value >> 16)};
        keepRunning = false;
        if (m_Handler == nullptr) {
            LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
            return E_FAIL;
        }
        hr = m_Handler(battleTask, battleWork, this, &keepRunning);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return hr;
        }
    } while (keepRunning && !m_End);
    // Only S_OK empties the call stack. A handler whose return frames must outlive this call has
    // to end with another success code, such as S_FALSE.
    if (hr == S_OK) {
        m_File.GetCallStack().clear();
    }
    return hr;
}

HRESULT CBattleScript::JumpToLabel(const WCHAR* label, const WCHAR* fileName, bool quiet) {
    const HRESULT hr = m_File.JumpFileLabel(label, kBattleScriptArchive, fileName, quiet);
    if (FAILED(hr)) {
        return hr;
    }
    m_End = false;
    return InstallHere();
}

HRESULT CBattleScript::Call(const WCHAR* returnLabel, const WCHAR* label, const WCHAR* fileName) {
    const HRESULT hr = m_File.Call(returnLabel, label, kBattleScriptArchive, fileName);
    if (FAILED(hr)) {
        return hr;
    }
    m_End = false;
    return InstallHere();
}

HRESULT CBattleScript::Return() {
    const HRESULT hr = m_File.Return(kBattleScriptArchive);
    if (FAILED(hr)) {
        return hr;
    }
    return InstallHere();
}

// When the step wraps, m_End is set and Run stops after the present handler, although the handler
// for the record reached is installed.
HRESULT CBattleScript::NextCommand() {
    BtlCmdHandler handler = m_File.Next(&m_End, 0);
    if (handler == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", static_cast<DWORD>(E_FAIL));
        return E_FAIL;
    }
    return SetHandler(handler, nullptr);
}

// The search includes the current command, so nothing moves if it already matches. Either argument
// may be null, which leaves just the other as a stop.
HRESULT CBattleScript::SkipUntil(BtlCmdHandler handlerA, BtlCmdHandler handlerB) {
    BtlCmdHandler handler = m_File.LookupHandler();
    while (handler != nullptr && handler != handlerA && handler != handlerB) {
        handler = m_File.Next(&m_End, 0);
        // Tested before the loop condition, so a match found after wrapping counts as a failure
        // and the search can't circle forever.
        if (m_End) {
            LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
            return E_FAIL;
        }
    }
    if (handler == nullptr) {
        // Without this, SetHandler would take the null handler as a request to install the old
        // follow-up and report success.
        m_FollowUp = nullptr;
    }
    return SetHandler(handler, nullptr);
}

// A null handler promotes the follow-up, once. After SetHandler(A, B), a call with two nulls
// installs B, and a second such call returns HR_NO_MORE_ITEMS.
HRESULT CBattleScript::SetHandler(BtlCmdHandler handler, BtlCmdHandler followUp) {
    if (handler != nullptr) {
        m_Handler = handler;
        m_FollowUp = followUp;
        return S_OK;
    }
    if (m_FollowUp != nullptr) {
        m_Handler = m_FollowUp;
        m_FollowUp = nullptr;
        return S_OK;
    }
    LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    return HR_NO_MORE_ITEMS;
}

// Holds a single pair, so a second save overwrites the first. The script position is not part of
// it.
void CBattleScript::SaveHandlers() {
    m_SavedHandler = m_Handler;
    m_SavedFollowUp = m_FollowUp;
}

void CBattleScript::RestoreHandlers() {
    m_Handler = m_SavedHandler;
    m_FollowUp = m_SavedFollowUp;
}

// Returns S_FALSE and leaves params untouched when the command has no parameters. SUCCEEDED
// accepts that too, so callers that go on to read parameters must tell it from S_OK.
HRESULT SetupCommandParams(CBattleScript* script, CParamCtrl3* params) {
    const DWORD count = script->GetRecord().count;
    if (count == 0) {
        return S_FALSE;
    }
    const HRESULT hr = params->Setup(count);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return hr;
}
