// The character definition table, found by definition name, and the level growth table.
#pragma once

#include "game/datachar/NameMap.h"
#include "game/datachar/TableLayouts.h"

class CCharDefineDataList : public TLayoutTable<SCharDefineData> {
public:
    CCharDefineDataList() : TLayoutTable(kCharDefineLayout) {}
    ~CCharDefineDataList() override { Clear(); }

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
    // Empties the index and releases the table.
    void Clear();
    // Null for a null or unknown name.
    const SCharDefineData* FindByName(const WCHAR* name) const;

private:
    // Lookups move only the map's cursor.
    mutable CNameMap m_Index;
};

class CCharGrowthList : public TLayoutTable<SCharGrowth> {
public:
    CCharGrowthList() : TLayoutTable(kCharGrowthLayout) {}
    ~CCharGrowthList() override = default;

    using TLsBinary2::Load;
    // Also fills every record's total experience (position 27).
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
    // The first record of that level in file order, or null.
    const SCharGrowth* FindLevel(INT32 level) const;
};
