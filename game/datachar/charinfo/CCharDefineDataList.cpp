/*
 * Loads the character definitions and the level growth table from an archive and answers lookups
 * in them. Definitions are found through a name index built after each load, so index and records
 * have to be replaced and released together. Growth records are searched in file order, after
 * loading has filled in their running experience totals.
 */
#include "game/datachar/charinfo/CCharDefineDataList.h"

#include "game/datachar/DataTableLoad.h"

HRESULT CCharDefineDataList::Load(const WCHAR* archive, const WCHAR* member) {
    // The index hands out record pointers, so it is emptied before the load replaces the records
    // behind them.
    m_Index.RemoveAll();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, member);
    if (FAILED(hr)) {
        return hr;
    }
    hr = IndexTableByName(this, &m_Index, [](SCharDefineData& r) { return r.name; });
    if (FAILED(hr)) {
        // Drops the records too, so a failed load never leaves a table whose names cannot be
        // found.
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s AddMap Error. (%s - %s)", u"", archive,
                           member);
    }
    return S_OK;
}

void CCharDefineDataList::Clear() {
    m_Index.RemoveAll();
    Release();
}

const SCharDefineData* CCharDefineDataList::FindByName(const WCHAR* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    return static_cast<const SCharDefineData*>(m_Index.Find(name));
}

HRESULT CCharGrowthList::Load(const WCHAR* archive, const WCHAR* member) {
    const HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, member);
    if (FAILED(hr)) {
        return hr;
    }
    // Each level holds what it takes from the previous one; the total runs in file order.
    INT32 total = 0;
    // Experience values of 0, 100 and 150 give totals of 0, 100 and 250. The first record's total
    // is 0 whatever its own experience says.
    for (DWORD i = 0; i < GetCount(); ++i) {
        GetRecord(i)->values[CharStatTotalExperience] = total;
        // On the last pass there is no next record, and the null ends the adding.
        if (const SCharGrowth* next = GetRecord(i + 1)) {
            // Wraps rather than overflowing on absurd data.
            total = static_cast<INT32>(static_cast<UINT32>(total) +
                                       static_cast<UINT32>(next->values[CharStatExperience]));
        }
    }
    return S_OK;
}

const SCharGrowth* CCharGrowthList::FindLevel(INT32 level) const {
    for (DWORD i = 0; i < GetCount(); ++i) {
        if (GetRecord(i)->values[CharStatLevel] == level) {
            return GetRecord(i);
        }
    }
    return nullptr;
}
