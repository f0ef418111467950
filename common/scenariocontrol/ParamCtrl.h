// Command parameters: the records after a command record decoded into a parameter array,
// integer, string and cell access, and the stack of argument frames of subroutine calls with
// its saved form.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/scenariocontrol/ScenarioFile.h"
#include "lib/app/Logger.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The type of a decoded parameter.
enum ParamType : DWORD {
    ParamTypeNone = 0,
    ParamTypeInline = 1,   // the record's own aux and value bytes
    ParamTypeData = 2,     // bytes of the data block
    ParamTypeInteger = 3,  // value
    ParamTypeString = 4,   // text
    ParamTypeVariable = 5, // value: variable index
    ParamTypeArgument = 6, // value: position in the current argument frame
    ParamTypeCell = 7,     // value, writable through
};

struct SParamRecord {
    DWORD type = ParamTypeNone;
    INT32 value = 0;
    // Inline and data: into the loaded script, `size` bytes (6 inline, the rest of the data
    // block for data). `pin` keeps that script's bytes alive, since an argument frame outlives
    // the command that decoded it and the thread's cache may drop the script meanwhile. A
    // restored frame holds none (the saved form keeps only the type), so every use checks it.
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    std::shared_ptr<const void> pin;
    std::string text; // string: code page 932
};

// The decoded parameters of one command, or one argument frame.
struct SParamStackFactor {
    std::vector<SParamRecord> records;
    DWORD GetCount() const { return static_cast<DWORD>(records.size()); }
};

// Argument frames, the current one at the front.
using ParamStack = std::deque<std::unique_ptr<SParamStackFactor>>;

// A parameter that cannot be read (a variable index out of range, an argument with no frame,
// a reference that yields nothing, a record of an unknown kind) is logged and remembered;
// the machine fails the running command with it after the handler returns. Everything runs
// on the main thread, so one slot serves all threads.
void RaiseScriptParamFault(const SSrcLocation* at, HRESULT hr);
HRESULT TakeScriptParamFault();

class CParamAccess3 {
public:
    CParamAccess3() = default;
    virtual ~CParamAccess3() = default;
    CParamAccess3(const CParamAccess3&) = delete;
    CParamAccess3& operator=(const CParamAccess3&) = delete;

    // Frees every frame and binds the stores: an index below base addresses the global
    // cells, from base on the local ones.
    void Init(INT32* globals, DWORD globalCount, DWORD base, INT32* locals, DWORD localCount);
    // Cursors at the starts of the file (and of the debug companion when given).
    void Attach(const CCdReader3Factor* file, const CCdReader3Factor* debug);
    // Code start + offset, or the code start when the offset is not a record of the code.
    void Seek(DWORD offset);
    bool SeekLabel(const WCHAR* name);  // labels
    bool SeekLabel2(const WCHAR* name); // function labels
    bool SeekLabel3(const WCHAR* name); // return labels

    CCdReader31& GetCode() { return m_Code; }
    const CCdReader3Factor* GetFile() const { return m_Code.GetFile(); }
    // Steps the code cursor (and the debug cursor); true when it wrapped to the start.
    bool Next();

    // Decodes the next n parameter records; the code cursor ends on the last one.
    HRESULT ParamSetup(std::unique_ptr<SParamStackFactor>* out, DWORD n);

    INT32 GetInt(DWORD i, const SParamStackFactor* array);
    // The writable cell a record names, resolving argument references from the frame at
    // framePosition on; null for records without a cell.
    INT32* GetRef(DWORD framePosition, SParamRecord* record);
    // The cell of parameter i of array, resolved from the current frame.
    INT32* GetRef(DWORD i, SParamStackFactor* array);

    // The command's aux parameters become the current argument frame.
    HRESULT PushArguments();
    void PopArguments();
    ParamStack* GetStack() { return &m_Stack; }
    SParamStackFactor* GetFrontFrame() { return m_Stack.empty() ? nullptr : m_Stack.front().get(); }

    // The saved form of a stack at the file's position.
    static HRESULT Write(HANDLE file, const ParamStack* stack);
    // Appends the saved frames at the back; on failure the stack is as before.
    static HRESULT Read(HANDLE file, ParamStack* stack);
    static void CopyParamStack(ParamStack* destination, const ParamStack* source);
    static HRESULT CopyParamStackChecked(ParamStack* destination, const ParamStack* source);

private:
    HRESULT DecodeRecord(SParamRecord* out);
    INT32* VariableCell(DWORD index);
    // The record an argument reference ends at (not itself a reference), or null.
    SParamRecord* ResolveArgument(DWORD framePosition, SParamRecord* record);

    CCdReader31 m_Code;
    bool m_HasDebug = false;
    CCdReader31 m_Debug;
    ParamStack m_Stack;
    INT32* m_Globals = nullptr;
    DWORD m_GlobalCount = 0;
    INT32* m_Locals = nullptr;
    DWORD m_LocalCount = 0;
    DWORD m_LocalBase = 0xFFFFFFFFu;
};

// Parameter i: its type (ParamTypeNone past the count), its text (null unless a string), its
// bytes (null unless inline or data with bytes; size, when given, gets how many may be read).
DWORD GetParamType(DWORD i, const SParamStackFactor* array);
const char* GetParamString(DWORD i, const SParamStackFactor* array);
const BYTE* GetParamBytes(DWORD i, const SParamStackFactor* array, DWORD* size = nullptr);
// A string parameter in UTF-16; false (out empty) when parameter i is not a string.
bool GetParamWideString(DWORD i, const SParamStackFactor* array, std::u16string* out);
void ClearParamStack(ParamStack* stack);
void FreeParamArray(std::unique_ptr<SParamStackFactor>* array);

// The parameters of one command, for the time of its handler.
class CParamCtrl3 {
public:
    explicit CParamCtrl3(CParamAccess3* access) : m_Access(access) {}
    virtual ~CParamCtrl3() = default;
    CParamCtrl3(const CParamCtrl3&) = delete;
    CParamCtrl3& operator=(const CParamCtrl3&) = delete;

    // Frees the previous array and decodes the next n records.
    HRESULT Setup(DWORD n);
    SParamStackFactor* GetArray() { return m_Array.get(); }
    DWORD GetCount() const { return m_Array ? m_Array->GetCount() : 0; }

    DWORD GetType(DWORD i) const { return GetParamType(i, m_Array.get()); }
    INT32 GetInt(DWORD i) { return m_Access->GetInt(i, m_Array.get()); }
    const char* GetString(DWORD i) const { return GetParamString(i, m_Array.get()); }
    bool GetWideString(DWORD i, std::u16string* out) const {
        return GetParamWideString(i, m_Array.get(), out);
    }
    INT32* GetRef(DWORD i) { return m_Access->GetRef(i, m_Array.get()); }

private:
    std::unique_ptr<SParamStackFactor> m_Array;
    CParamAccess3* m_Access;
};
