// Script variables: signed 32-bit cells in two stores. An index below 32768 addresses the
// global store (kept with the global save), from 32768 on the local store (kept with each
// slot save). Names come from the definition file "Kanuwel.var"; a store saves and loads its
// values by name in an "SVAR" block.
#pragma once

#include <map>
#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;

constexpr DWORD ScriptVariableLocalBase = 0x8000;

// Name -> store index, in UTF-16 code-unit order of the names.
class CScenarioVariableNameList {
public:
    CScenarioVariableNameList() = default;
    virtual ~CScenarioVariableNameList() = default;

    // A null name: E_INVALIDARG; a name already present: E_FAIL.
    HRESULT Add(const WCHAR* name, DWORD index);
    // -1 (logged) when missing.
    INT32 Find(const WCHAR* name) const;
    bool Contains(const WCHAR* name) const {
        return name != nullptr && m_Names.find(name) != m_Names.end();
    }
    void Clear() { m_Names.clear(); }
    const std::map<std::u16string, DWORD>& GetNames() const { return m_Names; }

private:
    std::map<std::u16string, DWORD> m_Names;
};

class CScenarioVariable {
public:
    CScenarioVariable() = default;
    virtual ~CScenarioVariable();
    CScenarioVariable(const CScenarioVariable&) = delete;
    CScenarioVariable& operator=(const CScenarioVariable&) = delete;

    // count from 1 to 0x10000000 zeroed cells, bound to names (not owned).
    HRESULT Create(DWORD count, CScenarioVariableNameList* names);
    void Release();
    void ZeroAll();

    DWORD GetCount() const { return m_Count; }
    INT32* GetValues() { return m_Values; }
    CScenarioVariableNameList* GetNameList() const { return m_Names; }

    // Null (logged) out of range.
    INT32* GetPtr(DWORD index);
    INT32 FindIndex(const WCHAR* name) const;
    INT32* GetPtrByName(const WCHAR* name);
    HRESULT CopyFrom(const CScenarioVariable* other);

    // The "SVAR" block at the file's position; the counts of bytes are optional.
    HRESULT Save(HANDLE file, DWORD* written);
    // Without apply the block is only checked and passed over.
    HRESULT Load(HANDLE file, DWORD* read, bool apply);

private:
    INT32* m_Values = nullptr;
    DWORD m_Count = 0;
    CScenarioVariableNameList* m_Names = nullptr;
};

// One definition of the definition file.
constexpr DWORD kVariableNameChars = 65; // at most 64 and a terminator
struct SZuiVariableEntry {
    WORD indexWord = 0; // bit 15 local, bits 0-14 the index
    WCHAR name[kVariableNameChars] = {};
};

// The definitions read from the definition file, by name.
class CZuiVariableDataBase {
public:
    CZuiVariableDataBase() = default;
    virtual ~CZuiVariableDataBase() = default;

    // Null: E_INVALIDARG; a name already present: HR_OBJECT_EXISTS.
    HRESULT Add(const SZuiVariableEntry* entry);
    // Compares at most the first 64 characters.
    const SZuiVariableEntry* Find(const WCHAR* name) const;
    // Walks the entries in name order.
    bool First(SZuiVariableEntry* out);
    bool Next(SZuiVariableEntry* out);
    void Clear();
    DWORD GetCount() const { return static_cast<DWORD>(m_Entries.size()); }

private:
    std::map<std::u16string, SZuiVariableEntry> m_Entries;
    std::map<std::u16string, SZuiVariableEntry>::const_iterator m_Walk;
    bool m_Walking = false;
};

HRESULT LoadVariableDefinitions(IRFile* file, CZuiVariableDataBase* database);

// The program's stores: the global store and its names, the local names, and the current
// local store (null until the local save data is set up).
extern CScenarioVariable g_GlobalVariables;
extern CScenarioVariableNameList g_GlobalVariableNames;
extern CScenarioVariableNameList g_LocalVariableNames;
extern CScenarioVariable* g_ScenarioVariables;

HRESULT CreateGlobalScenarioVariables(DWORD count);
HRESULT RegisterGlobalScenarioVariable(const WCHAR* name, DWORD index);
INT32* FindGlobalScenarioVariable(const WCHAR* name);
void ReleaseGlobalScenarioVariables();

// By name, for host code: the local store first, then the global one.
INT32* GetScenarioVariablePtr(const WCHAR* name);
INT32 GetScenarioVariableValue(const WCHAR* name, INT32 defaultValue);
