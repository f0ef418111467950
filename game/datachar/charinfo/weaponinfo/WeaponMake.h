// The party's weapon-making progress (which blueprints each character knows and which weapons
// were made), stored as the chunk "WPMD"; and the five weapon-tree lists of the game menu.
#pragma once

#include <memory>
#include <vector>

#include "game/datachar/TableRecords.h"
#include "game/datachar/WeaponMakeFormat.h"
#include "platform/base/WinError.h"

class IRFile;
class IRWFile;

struct SWeaponMakeData {
    WCHAR characterKey[kWeaponMakeNameUnits];
    WCHAR weaponName[kWeaponMakeNameUnits];
    BYTE known;
    BYTE made;
};

class CWeaponMakeDataList {
public:
    CWeaponMakeDataList() = default;
    virtual ~CWeaponMakeDataList() = default;
    CWeaponMakeDataList(const CWeaponMakeDataList&) = delete;
    CWeaponMakeDataList& operator=(const CWeaponMakeDataList&) = delete;

    // The first record of the weapon (and of the character when one is given), or null.
    SWeaponMakeData* Find(const WCHAR* characterKey, const WCHAR* weaponName);
    SWeaponMakeData* FindByCharacter(const WCHAR* characterKey);
    bool IsKnown(const WCHAR* characterKey, const WCHAR* weaponName);
    bool IsMade(const WCHAR* characterKey, const WCHAR* weaponName);
    HRESULT SetKnown(const WCHAR* characterKey, const WCHAR* weaponName);
    HRESULT SetMade(const WCHAR* characterKey, const WCHAR* weaponName);
    HRESULT SetKnownAndMade(const WCHAR* characterKey, const WCHAR* weaponName);
    // Replaces the record of the same pair by a copy, or adds one at the end.
    HRESULT Put(const SWeaponMakeData* record, SWeaponMakeData** out);
    void Clear() { m_Records.clear(); }
    DWORD GetCount() const { return static_cast<DWORD>(m_Records.size()); }
    const SWeaponMakeData* GetAt(DWORD i) const {
        return i < m_Records.size() ? m_Records[i].get() : nullptr;
    }

    HRESULT Save(IRWFile* file) const;
    // The records read before a failure stay.
    HRESULT Load(IRFile* file);

private:
    HRESULT Set(const WCHAR* characterKey, const WCHAR* weaponName, bool known, bool made);

    std::vector<std::unique_ptr<SWeaponMakeData>> m_Records;
};

// The weapons of one character's weapon tree, in tree-file order. The game menu fills and reads
// them.
class CWeaponMakeInfoList {
public:
    using SEntry = SWeaponMakeInfo;

    CWeaponMakeInfoList() = default;
    virtual ~CWeaponMakeInfoList() = default;
    CWeaponMakeInfoList(const CWeaponMakeInfoList&) = delete;
    CWeaponMakeInfoList& operator=(const CWeaponMakeInfoList&) = delete;

    void Add(std::unique_ptr<SEntry> entry) { m_Entries.push_back(std::move(entry)); }
    void Clear() { m_Entries.clear(); }
    DWORD GetCount() const { return static_cast<DWORD>(m_Entries.size()); }
    SEntry* GetAt(DWORD i) { return i < m_Entries.size() ? m_Entries[i].get() : nullptr; }
    // The first entry of the weapon, or null.
    const SEntry* Find(const WCHAR* weaponName) const;

private:
    std::vector<std::unique_ptr<SEntry>> m_Entries;
};

// The weapon trees of the party characters numbered 1 to 5.
inline constexpr DWORD kWeaponTreeCount = 5;
// The tree of character number 1..5, or null.
CWeaponMakeInfoList* GetWeaponMakeInfoList(DWORD characterNumber);

// The weapon-making progress of the game in play (the slot save's private data).
CWeaponMakeDataList* GetWeaponMakeDataList();
