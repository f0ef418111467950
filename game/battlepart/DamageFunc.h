// Turns one action (attacker, chosen target, skill) into the outcome for every battle character
// it reaches: damage, recovery and the damage finally applied. It only computes.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CBattleChar;
class CBattleCtrl;
class CSkillData;

class CDamageFunc {
public:
    static constexpr DWORD kEntryCount = 12;

    struct SEntry {
        CBattleChar* target;
        INT32 damage;
        INT32 recovery;
        INT32 reserved;
        INT32 applied;
    };

    HRESULT Calc(CBattleCtrl* controller, CBattleChar* target, CBattleChar* attacker,
                 CSkillData* skill);
    HRESULT SelectTargets(CBattleCtrl* controller, CBattleChar* target, CBattleChar* attacker,
                          CSkillData* skill);
    HRESULT CalcOne(SEntry* entry, CBattleChar* attacker, CSkillData* skill);
    void Clear();

    CBattleChar* GetAttacker() const { return m_pAttacker; }
    INT32 GetRate() const { return m_Rate; }
    const SEntry& GetEntry(DWORD i) const { return m_Entries[i < kEntryCount ? i : 0]; }

private:
    CBattleChar* m_pAttacker = nullptr;
    INT32 m_Rate = 100;
    SEntry m_Entries[kEntryCount] = {};
};
