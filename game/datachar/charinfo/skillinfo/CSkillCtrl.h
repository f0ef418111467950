// A character's owned, usable and equipped skills: working copies of the skill records whose
// use counters go down in battle and are refilled from the records.
#pragma once

#include "game/datachar/NameMap.h"
#include "game/datachar/charinfo/skillinfo/SkillTables.h"

class CSkillData {
public:
    CSkillData() = default;
    virtual ~CSkillData() = default;
    CSkillData(const CSkillData&) = delete;
    CSkillData& operator=(const CSkillData&) = delete;

    // Copies the record whole, so the uses start at the maximum.
    HRESULT SetRecord(const SSkillData* record);
    void Refill();
    HRESULT ConsumeUse();
    bool HasUsesLeft() const;
    INT32 GetUsesLeft() const;
    void SetUsesLeft(INT32 uses);
    INT32 GetMaxUses() const;
    bool IsUsesLow() const;
    DWORD GetUsesColourArgb() const;
    DWORD GetUsesColour() const;
    const SSkillDefine* GetDefine() const;
    INT32 GetPower() const;
    bool TestAttackFlag1() const { return TestAttackFlag(0x1); }
    bool TestAttackFlag2() const { return TestAttackFlag(0x2); }
    bool TestAttackFlag4() const { return TestAttackFlag(0x4); }
    bool TestAttackFlag8() const { return TestAttackFlag(0x8); }
    // Chances in percent of an attack skill, 0 for other kinds.
    INT32 GetReactionRate() const;
    INT32 GetConnectRate() const;
    INT32 GetEffectTurns() const;

    INT32 GetKind() const { return m_Data.kind; }
    const WCHAR* GetIdentifier() const { return m_Data.identifier; }
    const SSkillData& GetData() const { return m_Data; }
    const SSkillData* GetRecord() const { return m_pRecord; }

private:
    bool HasUses() const;
    bool TestAttackFlag(INT32 bit) const;

    SSkillData m_Data{};
    const SSkillData* m_pRecord = nullptr;
};

// The map's value for the key, or 0 for a null map.
void* NameMapFind(CNameMap* map, const WCHAR* key);
// Adds the skill under its identifier.
HRESULT AddSkillToMap(CNameMap* map, CSkillData* skill);

class CSkillCtrl {
public:
    CSkillCtrl() = default;
    virtual ~CSkillCtrl() { Clear(); }
    CSkillCtrl(const CSkillCtrl&) = delete;
    CSkillCtrl& operator=(const CSkillCtrl&) = delete;

    HRESULT Load(const CSkillDefine* defines, const WCHAR* archive, const WCHAR* attackFile,
                 const WCHAR* specialFile, const WCHAR* supportFile, const WCHAR* slEffectFile);
    // The caller clears this controller first. The copies refer to this controller's own
    // copied records, so they outlive the source.
    HRESULT Assign(const CSkillCtrl* other);
    void Clear();
    void ClearUsable();

    HRESULT MakeAttackUsable(const WCHAR* identifier, CSkillData** out);
    HRESULT MakeSpecialUsable(const WCHAR* identifier, CSkillData** out);
    HRESULT MakeSupportUsable(const WCHAR* identifier, CSkillData** out);
    HRESULT LearnAllAttack() { return LearnAll(0); }
    HRESULT LearnAllSpecial() { return LearnAll(1); }
    HRESULT LearnAllSupport() { return LearnAll(2); }
    void RefillAll();
    // The finishing skill "CH00%d_Finish" of that number, or null.
    CSkillData* GetFinishSkill(int character);
    // The usable attack, else special, else support skill of that identifier, or null.
    CSkillData* FindUsableSkill(const WCHAR* identifier) const;

    // Kind index 0 attack, 1 special, 2 support.
    CNameMap* GetOwned(DWORD kind) { return kind < 3 ? &m_Owned[kind] : nullptr; }
    CNameMap* GetUsable(DWORD kind) { return kind < 3 ? &m_Usable[kind] : nullptr; }
    CNameMap* GetFinishSkills() { return &m_Finish; }
    CSkillLoader* GetLoader() { return &m_Loader; }
    // The object of this controller that stands where other's object stands in other's maps.
    CSkillData* FindCounterpart(const CSkillCtrl* other, const CSkillData* skill) const;

private:
    HRESULT MakeUsable(DWORD kind, const WCHAR* identifier, CSkillData** out);
    HRESULT LearnAll(DWORD kind);
    // The record at the same place of this controller's tables as record in other's.
    const SSkillData* RecordLike(const CSkillCtrl* other, DWORD table,
                                 const SSkillData* record) const;

    CSkillLoader m_Loader;
    // Lookups move only the maps' cursors.
    mutable CNameMap m_Owned[3];
    mutable CNameMap m_Usable[3];
    mutable CNameMap m_Finish;
};

class CSkillUnit {
public:
    CSkillUnit() = default;
    virtual ~CSkillUnit() = default;

    CSkillData* GetAttackSkill(int index) const { return index == 0 ? m_pSlots[0] : nullptr; }
    CSkillData* GetSpecialSkill(int index) const { return index == 0 ? m_pSlots[1] : nullptr; }
    CSkillData* GetSupportSkill(int index) const { return index == 0 ? m_pSlots[2] : nullptr; }
    HRESULT SetAttackSkill(CSkillData* skill, int index) { return SetSlot(0, skill, index); }
    HRESULT SetSpecialSkill(CSkillData* skill, int index) { return SetSlot(1, skill, index); }
    HRESULT SetSupportSkill(CSkillData* skill, int index) { return SetSlot(2, skill, index); }
    void Clear();
    HRESULT Assign(const CSkillUnit* other);
    HRESULT Save(HANDLE file) const;
    // Finds the skills among the controller's usable ones.
    HRESULT Load(HANDLE file, const CSkillCtrl* skills);

    // Slot 0 attack, 1 special, 2 support.
    CSkillData* GetSlot(DWORD i) const { return i < 3 ? m_pSlots[i] : nullptr; }

private:
    HRESULT SetSlot(DWORD slot, CSkillData* skill, int index);

    CSkillData* m_pSlots[3] = {};
};
