#include "common/savecontrol/LocalSceneParam.h"

#include <algorithm>
#include <cstring>

#include "lib/app/Logger.h"

namespace {

constexpr const WCHAR* kDefaultScenario = u"main";

// Copies at most 128 characters and terminates; true when the text fitted.
bool CopyName(WCHAR (&dest)[kSceneNameChars], const WCHAR* src) {
    size_t n = 0;
    while (n < kSceneNameChars - 1 && src[n] != 0) {
        dest[n] = src[n];
        ++n;
    }
    const bool fitted = src[n] == 0;
    std::fill(dest + n, dest + kSceneNameChars, WCHAR(0));
    return fitted;
}

} // namespace

CLocalSceneParam::CLocalSceneParam() {
    Reset();
}

void CLocalSceneParam::Reset() {
    CopyName(m_ScenarioName, kDefaultScenario);
    m_CodeOffset = 0;
    m_ArgumentFlag = 0;
    std::memset(m_ScriptId, 0, sizeof(m_ScriptId));
    m_TextOutput = 0;
    m_CallStack.clear();
}

HRESULT CLocalSceneParam::SetThreadPath(const WORD* path, DWORD length) {
    if (path == nullptr || length == 0 || length > kThreadPathMax) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Reset();
    std::fill(std::begin(m_ThreadPath), std::end(m_ThreadPath), WORD(0));
    std::copy(path, path + length, m_ThreadPath);
    m_ThreadPathLength = length;
    return S_OK;
}

WORD CLocalSceneParam::GetThreadId() const {
    return m_ThreadPathLength == 0 ? 0 : m_ThreadPath[m_ThreadPathLength - 1];
}

HRESULT CLocalSceneParam::SetScenarioName(const WCHAR* name) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!CopyName(m_ScenarioName, name)) {
        return LogPrintfHr(HR_INSUFFICIENT_BUFFER, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

void CLocalSceneParam::SetScriptId(const BYTE* id) {
    if (id == nullptr) {
        std::memset(m_ScriptId, 0, sizeof(m_ScriptId));
    } else {
        std::memcpy(m_ScriptId, id, sizeof(m_ScriptId));
    }
}

HRESULT CLocalSceneParam::PushCallFrame(const SCallFrame* frame) {
    if (frame == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_CallStack.push_back(*frame);
    return S_OK;
}

HRESULT CLocalSceneParam::PopCallFrame(SCallFrame* frame) {
    if (m_CallStack.empty()) {
        return HR_NO_MORE_ITEMS;
    }
    if (frame != nullptr) {
        *frame = m_CallStack.back();
    }
    m_CallStack.pop_back();
    return S_OK;
}

void CLocalSceneParam::CopyFrom(const CLocalSceneParam& other) {
    if (&other != this) {
        *this = other;
    }
}

int CompareThreadPaths(const WORD* a, DWORD aLength, const WORD* b, DWORD bLength) {
    const DWORD n = std::min(aLength, bLength);
    for (DWORD i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

CLocalSceneParamList::CLocalSceneParamList() {
    Init();
}

void CLocalSceneParamList::Init() {
    m_Threads.clear();
    const WORD root[1] = {0};
    m_Main.SetThreadPath(root, 1);
}

void CLocalSceneParamList::ClearThreads() {
    m_Threads.clear();
}

CLocalSceneParam* CLocalSceneParamList::Find(const WORD* path, DWORD length) {
    if (path == nullptr) {
        return nullptr;
    }
    if (CompareThreadPaths(path, length, m_Main.GetThreadPath(), m_Main.GetThreadPathLength()) ==
        0) {
        return &m_Main;
    }
    for (const auto& record : m_Threads) {
        if (CompareThreadPaths(path, length, record->GetThreadPath(),
                               record->GetThreadPathLength()) == 0) {
            return record.get();
        }
    }
    return nullptr;
}

HRESULT CLocalSceneParamList::Add(const WORD* path, DWORD length, CLocalSceneParam** out) {
    if (path == nullptr || length == 0 || length > kThreadPathMax) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (Find(path, length) != nullptr) {
        return LogPrintfHr(HR_OBJECT_EXISTS, SRCLOC, LogLevelError, u"error");
    }
    if (length >= 2 && Find(path, length - 1) == nullptr) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    auto record = std::make_unique<CLocalSceneParam>();
    const HRESULT hr = record->SetThreadPath(path, length);
    if (FAILED(hr)) {
        return hr;
    }
    auto at = std::find_if(m_Threads.begin(), m_Threads.end(), [&](const auto& other) {
        return CompareThreadPaths(path, length, other->GetThreadPath(),
                                  other->GetThreadPathLength()) < 0;
    });
    at = m_Threads.insert(at, std::move(record));
    if (out != nullptr) {
        *out = at->get();
    }
    return S_OK;
}

HRESULT CLocalSceneParamList::Remove(CLocalSceneParam* record) {
    if (record == nullptr || record == &m_Main) {
        return S_FALSE;
    }
    const auto it = std::find_if(m_Threads.begin(), m_Threads.end(),
                                 [&](const auto& own) { return own.get() == record; });
    if (it == m_Threads.end()) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    m_Threads.erase(it);
    return S_OK;
}

bool CLocalSceneParamList::Contains(const CLocalSceneParam* record) const {
    if (record == nullptr) {
        return false;
    }
    if (record == &m_Main) {
        return true;
    }
    return std::any_of(m_Threads.begin(), m_Threads.end(),
                       [&](const auto& own) { return own.get() == record; });
}

CLocalSceneParam* CLocalSceneParamList::GetThread(DWORD i) {
    if (i >= m_Threads.size()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return m_Threads[i].get();
}

HRESULT CLocalSceneParamList::CopyFrom(const CLocalSceneParamList& other) {
    if (&other == this) {
        return S_OK;
    }
    m_Main.CopyFrom(other.m_Main);
    for (const auto& record : other.m_Threads) {
        CLocalSceneParam* copy = nullptr;
        const HRESULT hr = Add(record->GetThreadPath(), record->GetThreadPathLength(), &copy);
        if (FAILED(hr)) {
            return hr;
        }
        copy->CopyFrom(*record);
    }
    return S_OK;
}
