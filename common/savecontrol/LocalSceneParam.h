// Scene parameter records: where each script thread of a machine stands (script, command
// offset, call stack, thread path), with the save title, the restore label and the thread's
// text settings, kept so that a save can rebuild the whole thread tree. The list holds the root
// thread's main record and one record per child thread, in thread-path order, and is saved as
// chunk "LSLh" followed by "LSNP" and "CLST" of every record.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

constexpr DWORD kSceneNameChars = 129;      // the fields' size in memory
constexpr DWORD kSceneNameStoredChars = 64; // what "LSNP" and "CLST" keep, so what a name may hold
constexpr DWORD kThreadPathMax = 10;        // ids from the root down to the thread
constexpr DWORD kSaveTitleChars = 37;       // at most 36 and a terminator
constexpr DWORD kSaveTitleStoredChars = 18; // what "LSNP" keeps of the title
constexpr DWORD kTitleStackMax = 10;

constexpr DWORD LSNP_RECORD_SIZE = 1651;
constexpr DWORD CLST_HEADER_SIZE = 14;
constexpr DWORD CLST_FRAME_SIZE = 263;

// One entry of a thread's call stack.
struct SCallFrame {
    WCHAR scenarioName[kSceneNameChars] = {}; // the caller's script
    WCHAR returnLabel[kSceneNameChars] = {};  // a return label of that script
    DWORD positionValue = 0; // the caller's position value; never set by the machine, not saved
    DWORD argumentFlag = 0;  // the call pushed an argument frame
    BYTE reserved = 0;
};

// The part of a record that "LSNP" stores and CopyRecordFrom copies whole.
struct SLocalSceneRecord {
    WORD threadPath[kThreadPathMax] = {};
    DWORD threadPathLength = 0;
    WCHAR saveTitle[kSaveTitleChars] = {};
    WCHAR scenarioName[kSceneNameChars] = {};
    DWORD codeOffset = 0;
    DWORD argumentFlag = 0;
    BYTE scriptId[16] = {};
    WCHAR restoreLabel[kSceneNameChars] = {};
    WCHAR reservedName1[kSceneNameChars] = {};
    WCHAR reservedName2[kSceneNameChars] = {};
    WCHAR reservedName3[kSceneNameChars] = {};
    WCHAR reservedName4[kSceneNameChars] = {};
    DWORD reservedValue1 = 0;
    DWORD scriptValue = 0;
    DWORD reservedValue2 = 0;
    DWORD reservedValue3 = 0;
    DWORD fontSize = 0;
    DWORD fontColour = 0;
    DWORD fontSubColour = 0;
    DWORD fontSubColour2 = 0;
    DWORD reservedValue4 = 0;
    DWORD textOutput = 0;
    DWORD bustupAlignment = 0;
    BYTE reservedByte = 0;
    WCHAR titleStack[kTitleStackMax][kSaveTitleChars] = {};
    DWORD titleStackDepth = 0;
};

class CLocalSceneParam {
public:
    // Every field 0 or empty, path length 0, no call frames.
    CLocalSceneParam() = default;

    // Script "main", the reset defaults, no call frames; the path stays.
    void Reset();
    // Resets the record and stores the path; a null path or a length of 0 or above 10 is
    // refused.
    HRESULT SetThreadPath(const WORD* path, DWORD length);
    const WORD* GetThreadPath() const { return m_Record.threadPath; }
    DWORD GetThreadPathLength() const { return m_Record.threadPathLength; }
    // The last id of the path; 0 for an empty path.
    WORD GetThreadId() const;

    const WCHAR* GetScenarioName() const { return m_Record.scenarioName; }
    // A name longer than the 64 characters the save keeps is refused (HR_INSUFFICIENT_BUFFER)
    // and the old name stays: a cut name would name another script after a load.
    HRESULT SetScenarioName(const WCHAR* name);
    DWORD GetCodeOffset() const { return m_Record.codeOffset; }
    void SetCodeOffset(DWORD offset) { m_Record.codeOffset = offset; }
    // The thread's position value, stored with the offset.
    DWORD GetArgumentFlag() const { return m_Record.argumentFlag; }
    void SetArgumentFlag(DWORD value) { m_Record.argumentFlag = value; }
    const BYTE* GetScriptId() const { return m_Record.scriptId; }
    // 16 bytes, or zeros for null.
    void SetScriptId(const BYTE* id);
    DWORD GetScriptValue() const { return m_Record.scriptValue; }
    void SetScriptValue(DWORD value) { m_Record.scriptValue = value; }
    DWORD GetFontSize() const { return m_Record.fontSize; }
    // 10..1000 percent; E_INVALIDARG otherwise.
    HRESULT SetFontSize(DWORD size);
    DWORD GetFontColour() const { return m_Record.fontColour; }
    void SetFontColour(DWORD colour) { m_Record.fontColour = colour; }
    DWORD GetFontSubColour() const { return m_Record.fontSubColour; }
    // Sets the second copy too.
    void SetFontSubColour(DWORD colour);
    DWORD GetFontSubColour2() const { return m_Record.fontSubColour2; }
    void SetFontSubColour2(DWORD colour) { m_Record.fontSubColour2 = colour; }
    // The thread's text-info record; only 0 exists.
    DWORD GetTextOutput() const { return m_Record.textOutput; }
    DWORD GetObjectIndex() const { return m_Record.textOutput; }
    HRESULT SetTextOutput(DWORD index);
    DWORD GetBustupAlignment() const { return m_Record.bustupAlignment; }
    // Keeps the low four bits.
    void SetBustupAlignment(DWORD bits) { m_Record.bustupAlignment = bits & 0xF; }
    const WCHAR* GetSaveTitle() const { return m_Record.saveTitle; }
    // At most length characters (36 for more; a negative length changes nothing), fewer when
    // the text ends earlier.
    HRESULT SetSaveTitle(const WCHAR* text, INT32 length);
    const WCHAR* GetRestoreLabel() const { return m_Record.restoreLabel; }
    // As SetScenarioName.
    HRESULT SetRestoreLabel(const WCHAR* label);

    // Title stack of up to 10 titles: E_FAIL when full, HR_NO_MORE_ITEMS when empty.
    HRESULT PushSaveTitle();
    HRESULT PopSaveTitle();
    void ClearTitleStack() { m_Record.titleStackDepth = 0; }
    DWORD GetTitleStackDepth() const { return m_Record.titleStackDepth; }

    // Call stack, last in, first out. A frame whose script or label is longer than the save
    // keeps is refused with HR_INSUFFICIENT_BUFFER.
    HRESULT PushCallFrame(const SCallFrame* frame);
    HRESULT PopCallFrame(SCallFrame* frame);
    DWORD GetCallDepth() const { return static_cast<DWORD>(m_CallStack.size()); }
    // Oldest first.
    const SCallFrame* GetCallFrame(DWORD i) const {
        return i < m_CallStack.size() ? &m_CallStack[i] : nullptr;
    }

    const SLocalSceneRecord& GetRecordBlock() const { return m_Record; }
    void CopyRecordFrom(const SLocalSceneRecord& record) { m_Record = record; }
    // The record block and the call stack.
    void CopyFrom(const CLocalSceneParam& other);

    // "LSNP" then "CLST" at the handle's position.
    HRESULT Write(HANDLE file) const;
    // The same two chunks; the call stack is replaced.
    HRESULT Read(HANDLE file);

private:
    HRESULT ReadRecord(HANDLE file);
    HRESULT ReadCallStack(HANDLE file);

    SLocalSceneRecord m_Record;
    std::deque<SCallFrame> m_CallStack; // oldest at the front
};

// Thread-path order: element by element as unsigned numbers, a path before every longer
// path that begins with it. <0, 0, >0.
int CompareThreadPaths(const WORD* a, DWORD aLength, const WORD* b, DWORD bLength);

class CLocalSceneParamList {
public:
    // Ready for a scene, as after Init: the script machine binds a new list as it is.
    CLocalSceneParamList() { Init(); }
    virtual ~CLocalSceneParamList() = default;
    CLocalSceneParamList(const CLocalSceneParamList&) = delete;
    CLocalSceneParamList& operator=(const CLocalSceneParamList&) = delete;

    // Deletes the thread records; the main record is reset with the path [0].
    void Init();
    // Deletes the thread records and resets the main record, keeping its path.
    void Reset();
    void ClearThreads();

    CLocalSceneParam* GetMainRecord() { return &m_Main; }
    const CLocalSceneParam* GetMainRecord() const { return &m_Main; }

    // A record for the path: HR_OBJECT_EXISTS when one exists, HR_NOT_FOUND without a
    // record for the parent path.
    HRESULT Add(const WORD* path, DWORD length, CLocalSceneParam** out);
    // The main record counts; null when there is none.
    CLocalSceneParam* Find(const WORD* path, DWORD length);
    // Null or the main record: nothing, S_FALSE. Not a thread record: HR_NOT_FOUND.
    HRESULT Remove(CLocalSceneParam* record);
    bool Contains(const CLocalSceneParam* record) const;
    DWORD GetThreadCount() const { return static_cast<DWORD>(m_Threads.size()); }
    // In thread-path order; null past the count.
    CLocalSceneParam* GetThread(DWORD i);
    const CLocalSceneParam* GetThread(DWORD i) const;

    // The main record's fields.
    const WCHAR* GetScenarioName() const { return m_Main.GetScenarioName(); }
    HRESULT SetScenarioName(const WCHAR* name) { return m_Main.SetScenarioName(name); }
    void SetCodeOffset(DWORD offset) { m_Main.SetCodeOffset(offset); }
    void SetArgumentFlag(DWORD value) { m_Main.SetArgumentFlag(value); }
    const WCHAR* GetRestoreLabel() const { return m_Main.GetRestoreLabel(); }
    HRESULT SetRestoreLabel(const WCHAR* label) { return m_Main.SetRestoreLabel(label); }
    HRESULT SetSaveTitle(const WCHAR* text, INT32 length) {
        return m_Main.SetSaveTitle(text, length);
    }
    // The title with its terminator into a buffer of at least 37 characters.
    HRESULT GetSaveTitle(WCHAR* buffer) const;
    DWORD GetCallDepth() const { return m_Main.GetCallDepth(); }

    // The other's main record and thread records added to this list; a path this list holds
    // already stops the copy with HR_OBJECT_EXISTS.
    HRESULT CopyFrom(const CLocalSceneParamList& other);

    // "LSLh" with the thread count, then every record, main record first.
    HRESULT Write(IRWFile* file) const;
    // Replaces the thread records and the main record; a failure leaves what was read so far.
    HRESULT Read(IRFile* file);

private:
    CLocalSceneParam m_Main;
    std::vector<std::unique_ptr<CLocalSceneParam>> m_Threads;
};
