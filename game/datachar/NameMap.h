// Ordered multimaps from a name (UTF-16 code-unit order) or an integer to one machine word,
// with their own entry count and a built-in cursor, so callers walk them without iterators.
// Entries with equal keys stay in the order they were added. A value is never owned: removing
// an entry never frees what it points to.
#pragma once

#include <map>
#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CNameMap {
public:
    CNameMap() = default;
    virtual ~CNameMap() = default;
    CNameMap(const CNameMap&) = delete;
    CNameMap& operator=(const CNameMap&) = delete;

    // Also when the key is present (after its entries); the cursor goes to the key's first.
    HRESULT Add(const WCHAR* key, void* value);
    // The key's first entry (cursor there), or 0 with the cursor at the end.
    void* Find(const WCHAR* key);
    // The n-th entry in key order; 0 and the cursor unmoved when n is not below the count.
    void* GetAt(DWORD n);
    // The entry after the cursor; 0 at the end, where the cursor stays.
    void* GetNext();
    // Opens the key's range and answers its first entry; FindNext walks the range.
    void* FindFirst(const WCHAR* key);
    void* FindNext();
    // Removes the entry at the cursor; answers the following one (0 at the end).
    void* RemoveCurrent();
    void Remove(const WCHAR* key);
    void RemoveAll();
    // The values in key order in a new array the caller frees; none for an empty map.
    HRESULT ToArray(void*** out);
    DWORD GetCount() const { return m_Count; }

private:
    using Map = std::multimap<std::u16string, void*>;

    void Refresh() { m_First = m_Entries.begin(); }

    DWORD m_Count = 0;
    Map m_Entries;
    Map::iterator m_First = m_Entries.begin();
    Map::iterator m_RangeCurrent = m_Entries.end();
    Map::iterator m_RangeLast = m_Entries.end();
    Map::iterator m_Cursor = m_Entries.end();
};

class CIntMap {
public:
    CIntMap() = default;
    virtual ~CIntMap() = default;
    CIntMap(const CIntMap&) = delete;
    CIntMap& operator=(const CIntMap&) = delete;

    HRESULT Add(INT32 key, void* value);
    void* Find(INT32 key);
    void* GetAt(DWORD n);
    void* GetNext();
    void RemoveAll();
    DWORD GetCount() const { return m_Count; }

private:
    using Map = std::multimap<INT32, void*>;

    DWORD m_Count = 0;
    Map m_Entries;
    Map::iterator m_First = m_Entries.begin();
    Map::iterator m_Cursor = m_Entries.end();
};
