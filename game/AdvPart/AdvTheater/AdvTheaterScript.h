// The theater script machine: one compiled script of the theater archive run by a single
// thread without calls or jumps, through a command table of its own. Each frame it runs
// commands until one waits or the script ends.
#pragma once

#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioThread.h"

class CAdvTheaterPlayer;
class CAdvTheaterScript;
class CScenarioVariable;

// The base of the theater's wait works.
class IAdvTheaterScriptCommandWork {
public:
    virtual ~IAdvTheaterScriptCommandWork() = default;
};

using AdvTheaterScriptHandler = HRESULT (*)(CAdvTheaterPlayer* player, CAdvTheaterScript* script,
                                            bool* keepRunning);

// The archive of the theater's scripts and pictures.
constexpr const WCHAR* kTheaterArchive = u"atsg.arc";

class CAdvTheaterScript {
public:
    CAdvTheaterScript();
    virtual ~CAdvTheaterScript();
    CAdvTheaterScript(const CAdvTheaterScript&) = delete;
    CAdvTheaterScript& operator=(const CAdvTheaterScript&) = delete;

    HRESULT Setup(CScenarioVariable* globals, CScenarioVariable* locals, DWORD localBase,
                  const AdvTheaterScriptHandler* commandTable, DWORD commandCount,
                  CAdvTheaterPlayer* userObject);
    HRESULT Init(CScenarioVariable* globals, CScenarioVariable* locals, DWORD localBase,
                 CAdvTheaterPlayer* userObject);
    HRESULT Load(const WCHAR* scriptName);
    HRESULT Run();
    // Ends the current command, stepping over extraRecords more records.
    HRESULT Next(bool* reachedEnd, DWORD extraRecords);
    void SetHandler(AdvTheaterScriptHandler next, AdvTheaterScriptHandler followUpHandler);
    void SetWork(IAdvTheaterScriptCommandWork* next);
    IAdvTheaterScriptCommandWork* GetWork() const { return work; }
    // The work as T; null after logging when it is missing or of another class.
    template <typename T> T* GetWorkAs(HRESULT* hr) const {
        T* typed = dynamic_cast<T*>(work);
        *hr = work == nullptr ? E_POINTER : typed == nullptr ? HR_BAD_WORK_TYPE : S_OK;
        return typed;
    }
    void Clear();

    CParamAccess3* GetParamAccess() { return &params; }
    DWORD GetCommandOffset() const { return commandOffset; }
    bool IsEnded() const { return ended; }
    const WCHAR* GetName() const { return name; }

private:
    void Fetch();
    AdvTheaterScriptHandler Lookup(DWORD opcode);

    CParamAccess3 params;
    WCHAR name[kScenarioNameChars] = {};
    BYTE scriptId[16] = {};
    CScenarioFile files{kTheaterArchive};
    const AdvTheaterScriptHandler* table = nullptr;
    DWORD count = 0;
    AdvTheaterScriptHandler handler;
    AdvTheaterScriptHandler followUp = nullptr;
    DWORD commandOffset = 0;
    IAdvTheaterScriptCommandWork* work = nullptr;
    CAdvTheaterPlayer* user = nullptr;
    bool ended = false;
};

// The handler of opcodes without a command: reports and fails the run.
HRESULT AtsInvalidCommand(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning);
