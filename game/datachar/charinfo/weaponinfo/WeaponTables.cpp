/*
 * Loads, copies and clears the weapon, weapon growth and weapon skill tables and finds their
 * contents by weapon name. The first two index single records, while the third gathers runs of
 * rows into one group of skill names for each run. Indexes and groups point into the table's
 * records and copy nothing, so they are dropped before the records are released and built again
 * after a load or copy.
 */
#include "game/datachar/charinfo/weaponinfo/WeaponTables.h"

#include <new>

#include "game/datachar/DataTableLoad.h"
#include "platform/base/Text.h"

namespace {

// Copies other's records into table and indexes them again; a failure leaves table empty.
template <class Record, class Table, class Key>
HRESULT AssignIndexed(Table* table, const Table* other, CNameMap* index, Key key,
                      const SSrcLocation* at) {
    // The base class has to be named here. A plain table->Assign(other) would pick the table's own
    // Assign, which calls this function, and the two would call each other without end.
    HRESULT hr = table->TLsBinary2<Record>::Assign(other);
    // This runs whether or not the copy worked, because the old pointers lead to records the copy
    // may have replaced.
    index->RemoveAll();
    if (SUCCEEDED(hr)) {
        hr = IndexTableByName(table, index, key);
    }
    if (FAILED(hr)) {
        table->Clear();
        return LogPrintfHr(hr, at, LogLevelError, u"%s Copy Error.", u"");
    }
    return S_OK;
}

} // namespace

HRESULT CWeaponData::Load(const WCHAR* archive, const WCHAR* member) {
    m_Index.RemoveAll();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, member);
    if (FAILED(hr)) {
        return hr;
    }
    // Assign must use the same key as this, or a copied table would answer FindByName differently
    // from a loaded one.
    hr = IndexTableByName(this, &m_Index, [](SWeaponData& r) { return r.keyName; });
    if (FAILED(hr)) {
        // Clear drops the index along with the records, so a failed load cannot leave some weapons
        // findable and others not.
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s Load Error. (%s - %s)", u"", archive,
                           member);
    }
    return S_OK;
}

HRESULT CWeaponData::Assign(const CWeaponData* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return AssignIndexed<SWeaponData>(
        this, other, &m_Index, [](SWeaponData& r) { return r.keyName; }, SRCLOC);
}

void CWeaponData::Clear() {
    m_Index.RemoveAll();
    Release();
}

const SWeaponData* CWeaponData::FindByName(const WCHAR* name) const {
    return name != nullptr ? static_cast<const SWeaponData*>(m_Index.Find(name)) : nullptr;
}

HRESULT CWeaponGrowthList::Load(const WCHAR* archive, const WCHAR* member) {
    // The records are about to be replaced, so their pointers leave the index first, and a failed
    // load leaves nothing to find.
    m_Index.RemoveAll();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, member);
    if (FAILED(hr)) {
        return hr;
    }
    hr = IndexTableByName(this, &m_Index, [](SWeaponGrowth& r) { return r.weaponName; });
    if (FAILED(hr)) {
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s AddMap Error. (%s - %s)", u"", archive,
                           member);
    }
    return S_OK;
}

HRESULT CWeaponGrowthList::Assign(const CWeaponGrowthList* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The key is the weapon name, as in Load, and the new index points at this table's copies.
    return AssignIndexed<SWeaponGrowth>(
        this, other, &m_Index, [](SWeaponGrowth& r) { return r.weaponName; }, SRCLOC);
}

void CWeaponGrowthList::Clear() {
    m_Index.RemoveAll();
    Release();
}

const SWeaponGrowth* CWeaponGrowthList::FindByName(const WCHAR* name) const {
    return name != nullptr ? static_cast<const SWeaponGrowth*>(m_Index.Find(name)) : nullptr;
}

HRESULT CWeaponSkillList::Load(const WCHAR* archive, const WCHAR* member) {
    // A full Clear is needed here and not just an emptied index: the groups were allocated by this
    // class, and RemoveAll alone would lose them.
    Clear();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, member);
    if (FAILED(hr)) {
        return hr;
    }
    hr = BuildGroups();
    if (FAILED(hr)) {
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s AddMap Error. (%s - %s)", u"", archive,
                           member);
    }
    return S_OK;
}

// Rows named A, empty, B give two groups: A with the skills of the first two rows and B with those
// of the third. The order of the rows therefore carries meaning and must survive the load.
HRESULT CWeaponSkillList::BuildGroups() {
    SWeaponSkillGroup* group = nullptr;
    for (DWORD i = 0; i < GetCount(); ++i) {
        const SWeaponSkillElement* row = GetRecord(i);
        // A named row of another weapon starts the next group; an unnamed row continues.
        if (group == nullptr ||
            (row->weaponName[0] != 0 && mirabu::WStrCompare(row->weaponName, group->weaponName))) {
            // The group borrows its name from the row that starts it and does not copy the text.
            group = new (std::nothrow) SWeaponSkillGroup{row->weaponName, {}, {}, {}};
            if (group == nullptr) {
                return E_OUTOFMEMORY;
            }
            if (FAILED(m_Index.Add(group->weaponName, group))) {
                // This group never reached the index, so it is freed here. Groups added earlier
                // are in the index, and Load frees them through Clear.
                delete group;
                return E_OUTOFMEMORY;
            }
        }
        const std::pair<const WCHAR*, std::vector<const WCHAR*>*> names[3] = {
            {row->attackSkill, &group->attack},
            {row->specialSkill, &group->special},
            {row->supportSkill, &group->support}};
        for (const auto& [name, list] : names) {
            // A row may fill just some of the three columns, and empty ones add nothing. The lists
            // can thus differ in length, so equal positions in them need not come from the same
            // row.
            if (name[0] != 0) {
                list->push_back(name);
            }
        }
    }
    return S_OK;
}

void CWeaponSkillList::Clear() {
    // Groups are deleted while the index can still list them, then the index is emptied, and the
    // records go last because the groups' names point into them.
    for (void* value = m_Index.GetAt(0); value != nullptr; value = m_Index.GetNext()) {
        delete static_cast<SWeaponSkillGroup*>(value);
    }
    m_Index.RemoveAll();
    Release();
}

const SWeaponSkillGroup* CWeaponSkillList::FindByName(const WCHAR* name) const {
    // The group stays owned by this table, so the pointer is good until the next Clear or Load.
    return name != nullptr ? static_cast<const SWeaponSkillGroup*>(m_Index.Find(name)) : nullptr;
}
