/*
 * Works out what one skill use does to up to twelve characters and keeps the result in a table of
 * entries. Calc clears the table, lets SelectTargets put characters into it according to the
 * skill's kind and range, and then runs CalcOne on each entry, empty ones included. The characters
 * themselves are only read, so a caller takes the numbers from the entries, which last until the
 * next Calc or Clear.
 */
#include "game/battlepart/DamageFunc.h"

#include <algorithm>

#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleReport.h"
#include "game/datachar/charinfo/skillinfo/CSkillCtrl.h"

namespace {

constexpr const WCHAR* kTitle = u"CDamageFunc";

// Effective stat positions.
enum : DWORD {
    StatMaxHp = 3,
    StatAttack = 4,
    StatDefence = 5,
    // Four elements follow from here and four resistances from 11, in the same order, so element e
    // is countered by resistance 11 + e.
    StatElementFirst = 7,
    StatResistFirst = 11,
    StatGuard = 28,
};

INT32 Effective(const CBattleChar* c, DWORD i) {
    return c->GetChar()->GetLevelStats()[i];
}

// Zero divisors count as one.
INT32 SafeDivide(INT32 a, INT32 b) {
    return b == 0 ? a : a / b;
}

bool IsAlive(const CBattleChar* c) {
    return c != nullptr && c->GetHp() >= 1;
}

} // namespace

void CDamageFunc::Clear() {
    m_pAttacker = nullptr;
    m_Rate = 100;
    std::fill(std::begin(m_Entries), std::end(m_Entries), SEntry{});
}

HRESULT CDamageFunc::Calc(CBattleCtrl* controller, CBattleChar* target, CBattleChar* attacker,
                          CSkillData* skill) {
    if (controller == nullptr || target == nullptr || attacker == nullptr || skill == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    Clear();
    m_pAttacker = attacker;
    m_Rate = 100;
    HRESULT hr = SelectTargets(controller, target, attacker, skill);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Invalid Argument.");
        return hr;
    }
    // The first failure ends the loop, and entries already computed keep their values.
    for (SEntry& entry : m_Entries) {
        hr = CalcOne(&entry, attacker, skill);
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
    }
    return S_OK;
}

HRESULT CDamageFunc::SelectTargets(CBattleCtrl* controller, CBattleChar* target,
                                   CBattleChar* attacker, CSkillData* skill) {
    if (controller == nullptr || target == nullptr || attacker == nullptr || skill == nullptr) {
        return E_INVALIDARG;
    }
    // A negative position turns into a huge DWORD and is dropped by the same bound check as one
    // past the end.
    const auto place = [&](DWORD i, CBattleChar* c) {
        if (i < kEntryCount) {
            m_Entries[i].target = c;
        }
    };
    // Dead or absent characters leave a null target, which CalcOne accepts and gives no damage.
    const auto fillSide = [&](DWORD first, INT32 side) {
        for (DWORD slot = 0; slot < 6; ++slot) {
            CBattleChar* c = controller->GetCharQuiet(side, slot);
            place(first + slot, IsAlive(c) ? c : nullptr);
        }
    };
    const INT32 kind = skill->GetKind();
    const SSkillDefine* define = skill->GetDefine();
    // Other kinds, and skills without a definition, hit just the chosen target.
    if ((kind != SkillKindSpecial && kind != SkillKindSupport && kind != SkillKindSLEffect) ||
        define == nullptr) {
        place(static_cast<DWORD>(target->GetPosition()), target);
        return S_OK;
    }
    switch (define->range) {
        case 0:
            place(static_cast<DWORD>(target->GetPosition()), target);
            break;
        case 1:
            place(static_cast<DWORD>(attacker->GetPosition()), attacker);
            break;
        case 2:
            fillSide(0, attacker->GetSide());
            break;
        case 3:
            // One side alone fills entries 0 to 5 whichever side it is; only range 4 uses 6 to 11,
            // for side 1.
            fillSide(0, attacker->GetSide() == 0 ? 1 : 0);
            break;
        case 4:
            fillSide(0, 0);
            fillSide(6, 1);
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT CDamageFunc::CalcOne(SEntry* entry, CBattleChar* attacker, CSkillData* skill) {
    if (entry == nullptr || attacker == nullptr || skill == nullptr) {
        return E_INVALIDARG;
    }
    // Recovery isn't reset here: it keeps the zero from Clear unless a branch below writes it.
    entry->damage = entry->reserved = entry->applied = 0;
    CBattleChar* t = entry->target;
    if (t == nullptr) {
        return S_OK;
    }
    CBattleChar* a = attacker;
    const SSkillDefine* d = skill->GetDefine();
    const INT32 rateA = a->GetSide() == 0 && t->GetPosition() <= 2 ? 120 : 100;
    const INT32 rateT = t->GetSide() == 0 && t->GetPosition() >= 3 ? 120 : 100;
    const bool definitionPower = d != nullptr && d->power > 0;
    // A positive power in the definition takes precedence over the skill's own.
    const INT32 p = definitionPower ? d->power : skill->GetPower();
    const INT32 power = Effective(a, StatAttack) + p;

    INT32 strength = 0;
    DWORD element = 0;
    // The first element with a value of 1 or more decides; later ones are ignored.
    for (DWORD e = 0; e < 4; ++e) {
        const INT32 s = Effective(a, StatElementFirst + e);
        if (s >= 1) {
            strength = s;
            element = e;
            break;
        }
    }
    // Power squared over defence plus power: with both rates 100, power 100 and defence 100 give
    // 10000 / 200 = 50. A rateT of 120 raises the divisor to 240 and leaves 41. The product is
    // INT32, so at rate 120 power has to stay within 4230.
    const INT32 base = rateA * power * power / 100;
    INT32 damage = 0;
    if (strength < 1) {
        damage = SafeDivide(base, (Effective(t, StatDefence) + power) * rateT / 100);
    } else {
        // The elemental lead counts twice, first lowering defence and then adding diff / 200 of
        // the result. With power 100, defence 100 and diff 40, defence drops to 60, plain is 10000
        // / 160 = 62, and 12 more make 74. A negative diff works the other way and can push damage
        // below zero.
        const INT32 diff = strength - Effective(t, StatResistFirst + element);
        const INT32 defence = std::max(Effective(t, StatDefence) - diff, 0);
        const INT32 plain = SafeDivide(base, (defence + power) * rateT / 100);
        const float f = static_cast<float>(diff / 200.0);
        damage = plain + static_cast<INT32>(f * static_cast<float>(plain));
    }
    if (t == a) {
        damage = 0;
    }
    bool keepRecovery = true;
    if (d != nullptr) {
        INT32 r = Effective(t, StatMaxHp) * d->recovery / 100;
        // Without this, the attack stat alone would let a skill with no power do damage. It has to
        // precede the hpPercent case, which may set damage again.
        if (!definitionPower && skill->GetPower() < 1) {
            damage = 0;
        }
        if (t->GetSide() != a->GetSide()) {
            if (d->hpPercent > 0) {
                // A share of current HP replaces the computed damage: 300 HP at 20 percent gives
                // 60.
                damage = t->GetHp() * d->hpPercent / 100;
            }
            if (d->power > 0) {
                r = 0;
            }
            if (d->effectKind != 0) {
                keepRecovery = false;
            }
        } else {
            // On the attacker's own side a defined skill never does damage, but its recovery is
            // kept.
            damage = 0;
        }
        if (keepRecovery) {
            entry->recovery = r;
        }
    }
    entry->damage = damage;
    // Damage keeps the raw value, while applied is floored at zero and halved under guard, so 75
    // becomes 37.
    entry->applied = std::max(damage, 0);
    if ((t->GetChar()->GetCurrentStats()[StatGuard] & 0x2) != 0) {
        entry->applied /= 2;
    }
    return S_OK;
}
