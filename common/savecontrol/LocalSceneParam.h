// Scene parameter records: where each script thread of a machine stands (script, command
// offset, call stack, thread path), kept so that a save can rebuild the whole thread tree.
// The list holds the root thread's main record and one record per child thread, in
// thread-path order.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kSceneNameChars = 129; // at most 128 and a terminator
constexpr DWORD kThreadPathMax = 10;   // ids from the root down to the thread

// One entry of a thread's call stack.
struct SCallFrame {
    WCHAR scenarioName[kSceneNameChars] = {}; // the caller's script
    WCHAR returnLabel[kSceneNameChars] = {};  // a return label of that script
    DWORD positionValue = 0;                  // the caller's position value
    DWORD argumentFlag = 0;                   // the call pushed an argument frame
};

class CLocalSceneParam {
public:
    CLocalSceneParam();

    // Script "main" at offset 0, no call frames; the path stays.
    void Reset();
    // Resets the record and stores the path; a null path or a length of 0 or above 10 is
    // refused.
    HRESULT SetThreadPath(const WORD* path, DWORD length);
    const WORD* GetThreadPath() const { return m_ThreadPath; }
    DWORD GetThreadPathLength() const { return m_ThreadPathLength; }
    // The last id of the path; 0 for an empty path.
    WORD GetThreadId() const;

    const WCHAR* GetScenarioName() const { return m_ScenarioName; }
    // Longer names are cut to 128 characters and reported with HR_INSUFFICIENT_BUFFER.
    HRESULT SetScenarioName(const WCHAR* name);
    DWORD GetCodeOffset() const { return m_CodeOffset; }
    void SetCodeOffset(DWORD offset) { m_CodeOffset = offset; }
    // The thread's position value, stored with the offset.
    DWORD GetArgumentFlag() const { return m_ArgumentFlag; }
    void SetArgumentFlag(DWORD value) { m_ArgumentFlag = value; }
    const BYTE* GetScriptId() const { return m_ScriptId; }
    // 16 bytes, or zeros for null.
    void SetScriptId(const BYTE* id);
    // The thread's text-info record; only 0 exists.
    DWORD GetObjectIndex() const { return m_TextOutput; }

    // Call stack, last in, first out.
    HRESULT PushCallFrame(const SCallFrame* frame);
    HRESULT PopCallFrame(SCallFrame* frame);
    DWORD GetCallDepth() const { return static_cast<DWORD>(m_CallStack.size()); }
    const SCallFrame* GetCallFrame(DWORD i) const {
        return i < m_CallStack.size() ? &m_CallStack[i] : nullptr;
    }

    // Every field and the call stack.
    void CopyFrom(const CLocalSceneParam& other);

private:
    WORD m_ThreadPath[kThreadPathMax] = {};
    DWORD m_ThreadPathLength = 0;
    WCHAR m_ScenarioName[kSceneNameChars] = {};
    DWORD m_CodeOffset = 0;
    DWORD m_ArgumentFlag = 0;
    BYTE m_ScriptId[16] = {};
    DWORD m_TextOutput = 0;
    std::deque<SCallFrame> m_CallStack; // oldest at the front
};

// Thread-path order: element by element as unsigned numbers, a path before every longer
// path that begins with it. <0, 0, >0.
int CompareThreadPaths(const WORD* a, DWORD aLength, const WORD* b, DWORD bLength);

class CLocalSceneParamList {
public:
    CLocalSceneParamList();
    virtual ~CLocalSceneParamList() = default;
    CLocalSceneParamList(const CLocalSceneParamList&) = delete;
    CLocalSceneParamList& operator=(const CLocalSceneParamList&) = delete;

    // Deletes the thread records; the main record is reset with the path [0].
    void Init();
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

    // This list becomes a copy of the other (main record and thread records).
    HRESULT CopyFrom(const CLocalSceneParamList& other);

private:
    CLocalSceneParam m_Main;
    std::vector<std::unique_ptr<CLocalSceneParam>> m_Threads;
};
