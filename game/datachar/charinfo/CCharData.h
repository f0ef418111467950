// One character of the role-playing side, party member or enemy, with everything loaded for
// it: stats, level growth, weapons, skills and their effects, chain attacks, AI and drops.
#pragma once

#include "game/datachar/charinfo/CCharDefineDataList.h"
#include "game/datachar/charinfo/CharBattleTables.h"
#include "game/datachar/charinfo/skillinfo/CSkillCtrl.h"
#include "game/datachar/charinfo/skillinfo/CSkillEffectStack.h"
#include "game/datachar/charinfo/weaponinfo/WeaponTables.h"

// Separate bits of one DWORD, so both can be set at once (0x1 | 0x2 = 0x3).
enum : DWORD {
    CharFlagVariant = 0x1,
    CharFlagEnemyTables = 0x2,
};

// Keeps three parallel stat blocks, the tables loaded for the character and the skills it has
// equipped. The initialisers make a new object a blank character: no definition, side and position
// -1, and zero in each stat. Copying is deleted because a memberwise copy would share the raw
// pointers; Assign makes the duplicate instead and can report failure through its HRESULT.
class CCharData {
public:
    CCharData() = default;
    ~CCharData();
    CCharData(const CCharData&) = delete;
    CCharData& operator=(const CCharData&) = delete;

    // CFormation::Save writes this name to identify a member, and CFormation::Load passes it to
    // CCharCtrl::FindChar, so changing what it returns breaks the link to existing saves.
    const WCHAR* GetDefineName() const;
    // The defining record's id (-1 without one) and display name (empty without one).
    INT32 GetDefineId() const { return m_pDefine != nullptr ? m_pDefine->id : -1; }
    const WCHAR* GetDisplayName() const {
        return m_pDefine != nullptr ? m_pDefine->displayName : u"";
    }
    INT32 GetExpToNextLevel() const;
    INT32 GetExpPercent() const;
    DWORD GetHpColour() const;
    INT32 GetPoisonDamage() const;

    void SetHp(INT32 value);
    void AddHp(INT32 n);
    void HealPercent(INT32 percent);

    HRESULT SetLevel(INT32 level, bool takeExperience);
    HRESULT AddExp(INT32 amount, BOOL* levelled);

    // The three getters read m_Equipped, the skills in use, while the LearnAll methods below act
    // on m_Skills.
    CSkillData* GetAttackSkill(int index) const { return m_Equipped.GetAttackSkill(index); }
    CSkillData* GetSpecialSkill(int index) const { return m_Equipped.GetSpecialSkill(index); }
    CSkillData* GetSupportSkill(int index) const { return m_Equipped.GetSupportSkill(index); }
    HRESULT SetAttackSkill(CSkillData* skill, int index);
    HRESULT SetSpecialSkill(CSkillData* skill, int index);
    HRESULT SetSupportSkill(CSkillData* skill, int index);
    bool HasUsableSkill() const;
    HRESULT MakeSkillUsable(const WCHAR* identifier, CSkillData** out);
    void RefillSkillUses();
    HRESULT LearnAllAttackSkills() { return m_Skills.LearnAllAttack(); }
    HRESULT LearnAllSpecialSkills() { return m_Skills.LearnAllSpecial(); }
    HRESULT LearnAllSupportSkills() { return m_Skills.LearnAllSupport(); }
    HRESULT AddSkillEffect(int turns, CCharData* caster, CSkillData* skill);
    HRESULT UpdateSkillEffects(int turns);

    HRESULT EquipWeapon(const WCHAR* name);

    HRESULT RecalcStats(bool fullHp);
    void Clear();
    // A copy that owns its own copies of the tables, so it outlives other.
    HRESULT Assign(const CCharData* other);

    HRESULT LoadTables(bool enemy, const CSkillDefine* defines, const SCharDefineData* define,
                       const WCHAR* archive);
    HRESULT Save(HANDLE file) const;
    HRESULT Load(HANDLE file, const CSkillDefine* defines, const CCharDefineDataList* definitions);

    DWORD GetFlags() const { return m_Flags; }
    // Replaces the whole word. To add one flag, pass GetFlags() | flag, or the other bit is lost.
    void SetFlags(DWORD flags) { m_Flags = flags; }
    const WCHAR* GetName() const { return m_Name; }
    const SCharDefineData* GetDefine() const { return m_pDefine; }
    INT32 GetSide() const { return m_Side; }
    void SetSide(INT32 side) { m_Side = side; }
    INT32 GetPosition() const { return m_Position; }
    // Stores the value unchecked. CStdPartyInfo sets it from the formation in use, where positions
    // run from 0 to 5; -1 is the initial value.
    void SetPosition(INT32 position) { m_Position = position; }
    INT32 GetLevel() const { return m_Current[CharStatLevel]; }
    // Current and maximum HP share the index CharStatHp but come from different blocks: with 40 in
    // m_Current and 100 in m_Level the character stands at 40 of 100.
    INT32 GetHp() const { return m_Current[CharStatHp]; }
    INT32 GetMaxHp() const { return m_Level[CharStatHp]; }
    INT32 GetExperience() const { return m_Current[CharStatExperience]; }
    const INT32* GetCurrentStats() const { return m_Current; }
    const INT32* GetLevelStats() const { return m_Level; }
    // The only stat block handed out for writing. A write through this pointer changes m_Bonus
    // alone; m_Current and m_Level do not follow by themselves.
    INT32* GetBonuses() { return m_Bonus; }
    const SCharGrowth* GetCurrentGrowth() const { return m_pCurGrowth; }
    const SCharGrowth* GetNextGrowth() const { return m_pNextGrowth; }
    const SWeaponData* GetWeapon() const { return m_pWeapon; }
    CCharGrowthList* GetGrowthList() { return &m_Growth; }
    CWeaponData* GetWeaponData() { return &m_WeaponData; }
    CWeaponGrowthList* GetWeaponGrowth() { return &m_WeaponGrowth; }
    CWeaponSkillList* GetWeaponSkills() { return &m_WeaponSkills; }
    // CFormation::SetMember fills a slot's skills from this unit, so what is equipped when a
    // character joins is what the formation remembers.
    CSkillUnit* GetEquippedSkills() { return &m_Equipped; }
    // CFormation::Load passes this to CSkillUnit::Load when it restores the skills saved for a
    // slot.
    CSkillCtrl* GetSkillCtrl() { return &m_Skills; }
    const CSkillCtrl* GetSkillCtrl() const { return &m_Skills; }
    CSkillEffectStack* GetSkillEffects() { return &m_Effects; }
    CCAtackElementLoader* GetChainAttacks() { return &m_Chains; }
    CCharData* GetEffectSource() const { return m_pEffectSource; }
    INT32 GetCoverTurns() const { return m_CoverTurns; }
    CCharData* GetCovered() const { return m_pCovered; }
    CCharAILoader* GetAI() { return &m_AI; }
    CCharDorpListLoader* GetDrops() { return &m_Drops; }

private:
    // Takes the growth record's values, keeping the experience.
    void TakeGrowth(const SCharGrowth* growth);
    void LimitHp();

    DWORD m_Flags = 0;
    // Room for 31 units and the terminator. The zero fill makes GetName return an empty string
    // until a name is stored.
    WCHAR m_Name[32] = {};
    // May be null; GetDefineId and GetDisplayName test for that, and code using GetDefine has to
    // do the same.
    const SCharDefineData* m_pDefine = nullptr;
    INT32 m_Side = -1;
    INT32 m_Position = -1;
    // The three blocks use the same CharStat indexes, so a position means the same stat in each.
    // Level and experience are read from m_Current, maximum HP from m_Level.
    INT32 m_Current[kCharStatCount] = {};
    INT32 m_Bonus[kCharStatCount] = {};
    INT32 m_Level[kCharStatCount] = {};
    // Both growth pointers start null, and CCharGrowthList::FindLevel also gives null for a level
    // without a record, so test them before use.
    const SCharGrowth* m_pCurGrowth = nullptr;
    const SCharGrowth* m_pNextGrowth = nullptr;
    CCharGrowthList m_Growth;
    const SWeaponData* m_pWeapon = nullptr;
    CWeaponData m_WeaponData;
    CWeaponGrowthList m_WeaponGrowth;
    CWeaponSkillList m_WeaponSkills;
    CSkillUnit m_Equipped;
    CSkillCtrl m_Skills;
    CSkillEffectStack m_Effects;
    CCAtackElementLoader m_Chains;
    CCharData* m_pEffectSource = nullptr;
    INT32 m_CoverTurns = 0;
    CCharData* m_pCovered = nullptr;
    CCharAILoader m_AI;
    CCharDorpListLoader m_Drops;
};

// Clamps a stat block to the ranges its positions allow.
void ClampCharStats(INT32* stats);
