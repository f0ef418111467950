/*
 * Both maps answer lookups by moving one cursor, so the last Find, GetAt or Add decides where
 * GetNext carries on. The name map adds a range that FindFirst opens and FindNext steps through
 * with the same cursor. Whatever changes the entries also updates m_Count and m_First, because
 * GetAt checks its index against the one and walks from the other.
 */
#include "game/datachar/NameMap.h"

#include <iterator>
#include <new>

#include "lib/app/Logger.h"

namespace {

// A null key becomes the empty name, so null and an empty string reach the same entries.
std::u16string KeyOf(const WCHAR* key) {
    return key != nullptr ? std::u16string(key) : std::u16string();
}

// The n-th entry of a map whose first entry is first.
template <class Iterator> Iterator Nth(Iterator first, DWORD n) {
    // Map iterators move one entry at a time, so this costs n steps; the caller has already
    // checked n against the count.
    return std::next(first, static_cast<std::ptrdiff_t>(n));
}

} // namespace

HRESULT CNameMap::Add(const WCHAR* key, void* value) {
    const std::u16string name = KeyOf(key);
    m_Entries.emplace(name, value);
    ++m_Count;
    Refresh();
    // For a repeated key this is the oldest entry, not the value just added.
    m_Cursor = m_Entries.lower_bound(name);
    return S_OK;
}

void* CNameMap::Find(const WCHAR* key) {
    m_Cursor = m_Entries.find(KeyOf(key));
    if (m_Cursor == m_Entries.end()) {
        return nullptr;
    }
    // find may answer any entry of the key; the first is the one wanted.
    m_Cursor = m_Entries.lower_bound(m_Cursor->first);
    return m_Cursor->second;
}

void* CNameMap::GetAt(DWORD n) {
    if (n >= m_Count) {
        return nullptr;
    }
    m_Cursor = Nth(m_First, n);
    return m_Cursor->second;
}

void* CNameMap::GetNext() {
    if (m_Cursor == m_Entries.end()) {
        return nullptr;
    }
    ++m_Cursor;
    return m_Cursor != m_Entries.end() ? m_Cursor->second : nullptr;
}

void* CNameMap::FindFirst(const WCHAR* key) {
    const auto range = m_Entries.equal_range(KeyOf(key));
    if (range.first == range.second) {
        m_RangeCurrent = m_RangeLast = m_Cursor = m_Entries.end();
        return nullptr;
    }
    m_RangeCurrent = m_Cursor = range.first;
    // The range keeps its last entry rather than the position after it. With three equal keys,
    // FindFirst answers the first, two FindNext calls the others, and the third call null.
    m_RangeLast = std::prev(range.second);
    return m_Cursor->second;
}

void* CNameMap::FindNext() {
    if (m_RangeCurrent == m_Entries.end() || m_RangeCurrent == m_RangeLast) {
        m_RangeCurrent = m_RangeLast = m_Cursor = m_Entries.end();
        return nullptr;
    }
    ++m_RangeCurrent;
    m_Cursor = m_RangeCurrent;
    return m_Cursor->second;
}

void* CNameMap::RemoveCurrent() {
    if (m_Cursor == m_Entries.end() || m_Count == 0) {
        return nullptr;
    }
    // An open range must not keep a position that is about to go away.
    if (m_Cursor == m_RangeCurrent || m_Cursor == m_RangeLast) {
        m_RangeCurrent = m_RangeLast = m_Entries.end();
    }
    m_Cursor = m_Entries.erase(m_Cursor);
    --m_Count;
    Refresh();
    return m_Cursor != m_Entries.end() ? m_Cursor->second : nullptr;
}

void CNameMap::Remove(const WCHAR* key) {
    // erase takes out all entries of the key and returns how many, which may be zero.
    m_Count -= static_cast<DWORD>(m_Entries.erase(KeyOf(key)));
    Refresh();
    m_RangeCurrent = m_RangeLast = m_Cursor = m_Entries.end();
}

void CNameMap::RemoveAll() {
    m_Entries.clear();
    m_Count = 0;
    Refresh();
    m_RangeCurrent = m_RangeLast = m_Cursor = m_Entries.end();
}

HRESULT CNameMap::ToArray(void*** out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (m_Count == 0) {
        return S_OK;
    }
    void** values = new (std::nothrow) void*[m_Count];
    if (values == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_OUTOFMEMORY;
    }
    DWORD i = 0;
    for (const auto& entry : m_Entries) {
        values[i++] = entry.second;
    }
    *out = values;
    return S_OK;
}

HRESULT CIntMap::Add(INT32 key, void* value) {
    m_Entries.emplace(key, value);
    ++m_Count;
    m_First = m_Entries.begin();
    m_Cursor = m_Entries.lower_bound(key);
    return S_OK;
}

void* CIntMap::Find(INT32 key) {
    m_Cursor = m_Entries.lower_bound(key);
    // lower_bound stops at the first key not below the wanted one: with keys 3 and 7, looking for
    // 5 lands on 7 and must count as missing.
    if (m_Cursor == m_Entries.end() || m_Cursor->first != key) {
        m_Cursor = m_Entries.end();
        return nullptr;
    }
    return m_Cursor->second;
}

void* CIntMap::GetAt(DWORD n) {
    if (n >= m_Count) {
        return nullptr;
    }
    m_Cursor = Nth(m_First, n);
    return m_Cursor->second;
}

void* CIntMap::GetNext() {
    if (m_Cursor == m_Entries.end()) {
        return nullptr;
    }
    ++m_Cursor;
    return m_Cursor != m_Entries.end() ? m_Cursor->second : nullptr;
}

void CIntMap::RemoveAll() {
    m_Entries.clear();
    m_Count = 0;
    m_First = m_Entries.begin();
    m_Cursor = m_Entries.end();
}
