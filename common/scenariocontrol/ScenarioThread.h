// Script threads: each runs one compiled scenario through its own code cursor, calls the
// handler of its current command each frame, keeps at most one wait object and a small cache
// of loaded scripts, and records every position in its scene parameter record.
#pragma once

#include <list>
#include <map>
#include <memory>

#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioFile.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTaskInfo;
class CTWork_Scenario;
class CScenarioThread;
class CScenarioVariable;
class CLocalSceneParam;
class CLocalSceneParamList;

// A command handler. The machine clears keepRunning before each call; a handler sets it to
// have the thread's next handler called again in the same frame.
using ScriptCommandHandler = HRESULT (*)(CTaskInfo* machineTask, CTWork_Scenario* machine,
                                         CScenarioThread* thread, bool* keepRunning);
// Stored with its user value for the host; the machine never calls it.
using ScenarioCallbackProc = HRESULT (*)(CTWork_Scenario* machine, void* user);

// A thread gives up the frame long before this many handler calls; past it the script is
// taken to loop without end and the run ends with a fatal error.
constexpr DWORD kMaxHandlerCallsPerFrame = 10000000;

// The base of every wait object: the state of one waiting command.
class IScriptCommandWork : public virtual CDebugHierarchy {
public:
    virtual ~IScriptCommandWork() = default;
};

// The loaded scripts of one thread, the least recently used first.
class CScenarioFile {
public:
    static constexpr DWORD kMaxEntries = 10;

    // Scripts come from the scenario archive unless another is named.
    explicit CScenarioFile(const WCHAR* archive = nullptr) : m_Archive(archive) {}
    virtual ~CScenarioFile() = default;
    CScenarioFile(const CScenarioFile&) = delete;
    CScenarioFile& operator=(const CScenarioFile&) = delete;

    // The cached script of that name (without regard to case), or loads it, pushing out the
    // least recently used one. A script that fails to load does not stay.
    HRESULT Open(const WCHAR* name, ScenarioFileEntry** entry, const CCdReader3Factor** debug,
                 const BYTE** digest);
    ScenarioFileEntry* Find(const WCHAR* name);
    void Clear() { m_Entries.clear(); }
    DWORD GetCount() const { return static_cast<DWORD>(m_Entries.size()); }
    // In order of use, the least recently used first; null past the count.
    const ScenarioFileEntry* GetEntry(DWORD i) const;

private:
    const WCHAR* m_Archive;
    std::list<std::unique_ptr<ScenarioFileEntry>> m_Entries;
};

class CScenarioThread {
public:
    CScenarioThread();
    virtual ~CScenarioThread();
    CScenarioThread(const CScenarioThread&) = delete;
    CScenarioThread& operator=(const CScenarioThread&) = delete;

    HRESULT Init(CLocalSceneParamList* list, CLocalSceneParam* record, CScenarioVariable* global,
                 CScenarioVariable* local, DWORD base);
    void SetCommandTable(const ScriptCommandHandler* table, DWORD count,
                         ScriptCommandHandler defaultHandler);
    void SetCallback(ScenarioCallbackProc callback, void* user);

    // Binds the thread to the script (from its cache) at the first command.
    HRESULT LoadFile(const WCHAR* name);
    // The handler of the command under the cursor becomes current; no follow-up.
    HRESULT FetchCommand();
    ScriptCommandHandler LookupHandler(DWORD id);
    void SetHandler(ScriptCommandHandler handler, ScriptCommandHandler followUp);
    ScriptCommandHandler GetHandler() const { return m_Handler; }
    HRESULT ResumeNextHandler();
    // Takes the wait object, deleting the previous one.
    void SetWork(IScriptCommandWork* work);
    IScriptCommandWork* GetWork() const { return m_Work.get(); }
    template <typename T> T* GetWorkAs() const { return dynamic_cast<T*>(m_Work.get()); }

    // The handlers until one gives up the frame or the thread stops.
    HRESULT Run(CTaskInfo* machineTask);
    // Code offset and position value into the record.
    void RecordPosition();

    HRESULT GetThreadPath(WORD* ids, DWORD* count) const;
    WORD GetId() const { return m_Id; }
    CScenarioThread* GetParent() const { return m_Parent; }
    CScenarioThread* FindChild(WORD id) const;
    // The first child with an id above the given one (-1: the first child), or null.
    CScenarioThread* NextChildAfter(INT32 id) const;
    DWORD GetChildCount() const { return static_cast<DWORD>(m_Children.size()); }
    void DeleteChildThreads();

    CParamAccess3* GetParamAccess() { return &m_Access; }
    CScenarioFile* GetFileCache() { return &m_Files; }
    CLocalSceneParam* GetRecord() const { return m_Record; }
    CLocalSceneParamList* GetList() const { return m_List; }
    const WCHAR* GetScriptName() const { return m_ScriptName; }
    const BYTE* GetDigest() const { return m_Digest; }
    DWORD GetPositionValue() const { return m_PositionValue; }
    void* GetUserValue() const { return m_User; }
    bool IsStopped() const { return m_Stop; }
    void SetStop(bool stop) { m_Stop = stop; }

private:
    friend class CTWork_Scenario;

    CScenarioThread* m_Parent = nullptr;
    std::map<WORD, CScenarioThread*> m_Children; // owned, by ascending id
    WORD m_Id = 0;
    CParamAccess3 m_Access;
    WCHAR m_ScriptName[kScenarioNameChars] = {};
    DWORD m_PositionValue = 0;
    BYTE m_Digest[16] = {};
    CScenarioFile m_Files;
    ScenarioCallbackProc m_Callback = nullptr;
    void* m_User = nullptr;
    const ScriptCommandHandler* m_Table = nullptr;
    DWORD m_TableCount = 0;
    ScriptCommandHandler m_Handler = nullptr;
    ScriptCommandHandler m_FollowUp = nullptr;
    ScriptCommandHandler m_Default = nullptr;
    std::unique_ptr<IScriptCommandWork> m_Work;
    CLocalSceneParam* m_Record = nullptr;
    CLocalSceneParamList* m_List = nullptr;
    bool m_Stop = false;
};

// Deletes a thread with its children; it leaves its parent and its record leaves the list.
void DeleteScenarioThread(CScenarioThread* thread);

// Finishing commands. extra: 0 when the handler decoded its parameters (the cursor stands on
// the last one), else the number of records to step over besides the command; 0xFFFFFFFF
// fetches the recorded command again.
HRESULT ScenarioNext(CScenarioThread* thread, bool* reachedEnd, DWORD extra);
HRESULT ScenarioRefetch(CScenarioThread* thread);
HRESULT ScenarioRefetchTree(CScenarioThread* thread);
HRESULT ScenarioRestorePosition(CScenarioThread* thread);
HRESULT ScenarioSetHandler(CScenarioThread* thread, ScriptCommandHandler handler,
                           ScriptCommandHandler followUp);

// Jumps, calls and returns.
HRESULT ScenarioJumpToOffset(CScenarioThread* thread, const WCHAR* file, DWORD offset);
HRESULT ScenarioJumpToLabel(CScenarioThread* thread, const WCHAR* file, const WCHAR* label,
                            bool useTable3);
// The command under the cursor is not fetched: callers follow with ScenarioRefetch.
HRESULT ScenarioJumpFileLabel(CScenarioThread* thread, CLocalSceneParam* record, const WCHAR* file,
                              const WCHAR* label);
HRESULT ScenarioCall(CScenarioThread* thread, CLocalSceneParam* record, const WCHAR* file,
                     const WCHAR* label, const WCHAR* returnLabel);
// Pushes the call frame of a call that made an argument frame.
HRESULT ScenarioPushCallFrame(CScenarioThread* thread, const WCHAR* returnLabel,
                              bool argumentFrame);
// Back after the call command of the newest call frame.
HRESULT ScenarioReturn(CScenarioThread* thread);
bool ScenarioThreadScriptChanged(const CScenarioThread* thread, const BYTE* digest);

// Handlers of the machine itself.
HRESULT ScenarioInvalidCommand(CTaskInfo* machineTask, CTWork_Scenario* machine,
                               CScenarioThread* thread, bool* keepRunning);
HRESULT ScenarioNotImplemented(CTaskInfo* machineTask, CTWork_Scenario* machine,
                               CScenarioThread* thread, bool* keepRunning);
HRESULT ScenarioResumeHandler(CTaskInfo* machineTask, CTWork_Scenario* machine,
                              CScenarioThread* thread, bool* keepRunning);
