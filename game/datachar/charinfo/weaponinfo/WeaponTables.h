// A character's weapons, the materials each weapon takes, and the skills each weapon makes
// usable, grouped per weapon.
#pragma once

#include <vector>

#include "game/datachar/NameMap.h"
#include "game/datachar/TableLayouts.h"

class CWeaponData : public TLayoutTable<SWeaponData> {
public:
    CWeaponData() : TLayoutTable(kWeaponDataLayout) {}
    ~CWeaponData() override { Clear(); }

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
    HRESULT Assign(const CWeaponData* other);
    void Clear();
    const SWeaponData* FindByName(const WCHAR* name) const;

private:
    mutable CNameMap m_Index;
};

class CWeaponGrowthList : public TLayoutTable<SWeaponGrowth> {
public:
    CWeaponGrowthList() : TLayoutTable(kWeaponGrowthLayout) {}
    ~CWeaponGrowthList() override { Clear(); }

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
    HRESULT Assign(const CWeaponGrowthList* other);
    void Clear();
    const SWeaponGrowth* FindByName(const WCHAR* name) const;

private:
    mutable CNameMap m_Index;
};

// The skills of one weapon, in row order; the names point into the list's rows.
struct SWeaponSkillGroup {
    const WCHAR* weaponName;
    std::vector<const WCHAR*> attack;
    std::vector<const WCHAR*> special;
    std::vector<const WCHAR*> support;
};

class CWeaponSkillList : public TLayoutTable<SWeaponSkillElement> {
public:
    CWeaponSkillList() : TLayoutTable(kWeaponSkillLayout) {}
    ~CWeaponSkillList() override { Clear(); }

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
    // Frees the groups and releases the rows.
    void Clear();
    const SWeaponSkillGroup* FindByName(const WCHAR* name) const;
    DWORD GetGroupCount() const { return m_Index.GetCount(); }

private:
    HRESULT BuildGroups();

    mutable CNameMap m_Index;
};
