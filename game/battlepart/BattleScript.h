// The battle script machine: compiled scenario files of "bscp.arc" run from labels, command
// after command within one frame, through the battle's own command table.
#pragma once

#include <deque>
#include <list>
#include <memory>

#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioFile.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTaskInfo;
class CWork_Battle;
class CBattleScript;

using BtlCmdHandler = HRESULT (*)(CTaskInfo* battleTask, CWork_Battle* battleWork,
                                  CBattleScript* script, bool* keepRunning);

inline constexpr const WCHAR* kBattleScriptArchive = u"bscp.arc";
constexpr DWORD kBattleScriptNameChars = 128;
constexpr DWORD kBattleScriptLocalBase = 32768;

// The file the machine is in, its position, its call stack and a cache of one loaded file.
class CBtlScpFile {
public:
    struct SCacheEntry {
        WCHAR name[kBattleScriptNameChars + 1] = {};
        CCdReader3Factor reader;
    };
    struct SCallFrame {
        WCHAR file[kBattleScriptNameChars + 1] = {};
        WCHAR label[kBattleScriptNameChars + 1] = {};
    };

    CBtlScpFile() = default;
    virtual ~CBtlScpFile() { Clear(); }
    CBtlScpFile(const CBtlScpFile&) = delete;
    CBtlScpFile& operator=(const CBtlScpFile&) = delete;

    void Init(INT32* globals, DWORD globalCount, DWORD localBase, INT32* locals, DWORD localCount,
              const BtlCmdHandler* table, DWORD count);
    void Clear();
    HRESULT LoadFile(const WCHAR* archive, const WCHAR* name);
    HRESULT JumpFileLabel(const WCHAR* label, const WCHAR* archive, const WCHAR* fileName,
                          bool quiet);
    HRESULT Call(const WCHAR* returnLabel, const WCHAR* label, const WCHAR* archive,
                 const WCHAR* fileName);
    HRESULT Return(const WCHAR* archive);
    // Steps 1 + extraRecords records (from the current command when there are extra
    // records); reachedEnd is set when a step wrapped.
    BtlCmdHandler Next(bool* reachedEnd, DWORD extraRecords);
    BtlCmdHandler LookupHandler();
    void Refetch();
    SCacheEntry* FindFile(const WCHAR* name);

    CParamAccess3* GetAccess() { return &m_Access; }
    std::deque<SCallFrame>& GetCallStack() { return m_CallStack; }
    const SCacheEntry* GetCurrent() const { return m_pCurrent; }
    DWORD GetCommandOffset() const { return m_CommandOffset; }
    void StoreCommandOffset() { m_CommandOffset = m_Access.GetCode().GetCodeOffset(); }
    // How many files were read (tests).
    DWORD GetLoadCount() const { return m_LoadCount; }

private:
    std::deque<SCallFrame> m_CallStack;
    std::list<std::unique_ptr<SCacheEntry>> m_Cache;
    SCacheEntry* m_pCurrent = nullptr;
    CParamAccess3 m_Access;
    DWORD m_CommandOffset = 0;
    const BtlCmdHandler* m_Table = nullptr;
    DWORD m_Count = 0;
    DWORD m_LoadCount = 0;
};

class CBattleScript {
public:
    // The command record being executed.
    struct SRecord {
        WORD id;
        WORD count;
        WORD mode;
        WORD flag;
    };

    CBattleScript() = default;
    virtual ~CBattleScript() = default;
    CBattleScript(const CBattleScript&) = delete;
    CBattleScript& operator=(const CBattleScript&) = delete;

    HRESULT Init(INT32* globals, DWORD globalCount, INT32* locals, DWORD localCount,
                 DWORD localBase, const BtlCmdHandler* table, DWORD count,
                 BtlCmdHandler defaultHandler);
    // Binds the scenario engine's global and current local stores.
    HRESULT InitWithScenarioVariables(const BtlCmdHandler* table, DWORD count);
    void Reset();
    HRESULT Load(const WCHAR* name);
    HRESULT Run(CTaskInfo* battleTask, CWork_Battle* battleWork);
    HRESULT JumpToLabel(const WCHAR* label, const WCHAR* fileName, bool quiet);
    HRESULT Call(const WCHAR* returnLabel, const WCHAR* label, const WCHAR* fileName);
    HRESULT Return();
    HRESULT NextCommand();
    HRESULT SkipUntil(BtlCmdHandler handlerA, BtlCmdHandler handlerB);
    HRESULT SetHandler(BtlCmdHandler handler, BtlCmdHandler followUp);
    void SaveHandlers();
    void RestoreHandlers();

    bool IsInitialised() const { return m_Initialised; }
    bool IsAtEnd() const { return m_End; }
    CBtlScpFile* GetFile() { return &m_File; }
    CParamAccess3* GetAccess() { return m_File.GetAccess(); }
    const SRecord& GetRecord() const { return m_Record; }
    BtlCmdHandler GetHandler() const { return m_Handler; }
    INT32 GetSelectValue() const { return m_SelectValue; }
    void SetSelectValue(INT32 value) { m_SelectValue = value; }

private:
    HRESULT InstallHere();

    bool m_Initialised = false;
    CBtlScpFile m_File;
    bool m_End = false;
    BtlCmdHandler m_Default = nullptr;
    BtlCmdHandler m_Handler = nullptr;
    BtlCmdHandler m_FollowUp = nullptr;
    BtlCmdHandler m_SavedHandler = nullptr;
    BtlCmdHandler m_SavedFollowUp = nullptr;
    INT32 m_SelectValue = 0;
    SRecord m_Record{};
};

// Decodes the current command's parameters; S_FALSE without decoding when it has none.
HRESULT SetupCommandParams(CBattleScript* script, CParamCtrl3* params);
