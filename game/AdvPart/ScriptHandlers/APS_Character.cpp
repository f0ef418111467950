/*
 * Script commands that change the party: joining and leaving, levels, healing, formations with
 * their skills, and weapons. Each handler passes its parameter count and a lambda to
 * RunCharacterCommand, which fetches the parameters, runs the lambda and ends the command. The
 * lambdas look up characters by name through the character control and then work on shared state:
 * the party info, the live private save data and the item stock. Wrong names are mostly reported
 * and answered with S_OK so the script goes on, while many failing calls into the party or a
 * character end the handler with an error. AddCharacterScriptCommands enters the handlers in the
 * command table.
 */
#include "game/AdvPart/ScriptHandlers/APS_Character.h"

#include <string>

#include "common/scenariocontrol/ScenarioSkip.h"
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "lib/app/Logger.h"

namespace {

// The order is fixed: 0 attack, 1 special, 2 support. The same number indexes GetOwned and picks
// the setter in Join and APS_SetFormationSkill, where any value above 1 falls into the support
// branch, so a fourth kind would need its own case in both.
constexpr DWORD kSkillKinds = 3;

// Every command: the skip check, its parameters, the body, the next command in this frame.
template <typename Body>
HRESULT RunCharacterCommand(CScenarioThread* thread, bool* keepRunning, DWORD count, Body body) {
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = AdvSetupParams(&params, thread, count);
    if (FAILED(hr)) {
        return hr;
    }
    // A failing body returns before AdvEndCommand, so the command isn't ended here. That is why
    // bodies return S_OK for mistakes the script should survive, such as an unknown character.
    hr = body(params);
    if (FAILED(hr)) {
        return hr;
    }
    return AdvEndCommand(thread, keepRunning);
}

// The string is returned by value, so a caller that uses its c_str() beyond one expression must
// keep it in a local, as Join does with the name.
std::u16string Text(CParamCtrl3& params, DWORD i) {
    return ScriptParamOptionalText(&params, i);
}

// The loaded character of that search name, or null after the report.
CCharData* FindReported(const std::u16string& name) {
    CCharData* character = GetCharCtrl()->FindChar(name.c_str());
    if (character == nullptr) {
        ADV_REPORT(u"検索名 \"%s\" のキャラクターが存在していません。", name.c_str());
    }
    return character;
}

// Script formation numbers outside 0..5 are reported and read as 0; null after the report
// when the party has no such formation.
CFormation* FormationReported(INT32 number) {
    // The unsigned cast lets one comparison catch both ends of the range: -1 becomes 0xFFFFFFFF
    // and is replaced by index 0, just like 6. The report calls that index number 1 because its
    // text counts from one.
    DWORD index = static_cast<DWORD>(number);
    if (index >= CStdPartyInfo::kFormationCount) {
        ADV_REPORT(u"フォーメーション番号が不正です。代替で１番を使用します。");
        index = 0;
    }
    CFormation* formation = g_StdPartyInfo.GetFormation(index);
    if (formation == nullptr) {
        ADV_REPORT(u"フォーメーション %u が存在していません。", index);
    }
    return formation;
}

// The result points into the live private save data, so changes through it go straight there.
// Callers must handle null, which means that no such data is present.
CWeaponMakeDataList* WeaponMaking() {
    CLocalSavePrivateData* live = GetLivePrivateData();
    if (live == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return &live->weaponMaking;
}

// Shared body of both join commands. Weapon and level trouble is logged and the join goes on, but
// a failed load, skill assignment or AddMember ends the command with an error.
HRESULT Join(CParamCtrl3& params, bool withLevel) {
    const std::u16string name = Text(params, 0);
    CCharData* character = nullptr;
    HRESULT hr = LoadCharacter(name.c_str(), &character);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    // Loading can succeed and still yield no character; the command then ends normally without a
    // join.
    if (character == nullptr) {
        return S_OK;
    }
    if (withLevel) {
        const INT32 level = params.GetInt(1);
        // Levels below 2 leave the character at the level it was loaded with, so a parameter of 0
        // or 1 acts like the join without a level.
        if (level >= 2) {
            hr = character->SetLevel(level, true);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
            }
        }
    }
    character->SetSide(-1);
    character->SetPosition(-1);
    // The first weapon growth record names the starting weapon. It is equipped, then entered as
    // known and made, so that a later APS_MakeWeapon for it returns early and takes no materials.
    // The blueprint check comes after that entry.
    if (const SWeaponGrowth* first = character->GetWeaponGrowth()->GetRecord(0); first != nullptr) {
        hr = character->EquipWeapon(first->weaponName);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        if (CWeaponMakeDataList* making = WeaponMaking(); making != nullptr) {
            hr = making->SetKnownAndMade(character->GetDefineName(), first->weaponName);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
            }
        }
        if (IAdvGameMenuServices* menu = GetAdvGameMenuServices(); menu != nullptr) {
            hr = menu->CheckWeaponBlueprints(character);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
            }
        }
    } else {
        LogPrintf(SRCLOC, LogLevelWarning, u"no weapon : \"%s\"", name.c_str());
    }
    // The first owned skill of each kind goes into slot 0 of that kind.
    for (DWORD kind = 0; kind < kSkillKinds; ++kind) {
        auto* skill = static_cast<CSkillData*>(character->GetSkillCtrl()->GetOwned(kind)->GetAt(0));
        hr = kind == 0   ? character->SetAttackSkill(skill, 0)
             : kind == 1 ? character->SetSpecialSkill(skill, 0)
                         : character->SetSupportSkill(skill, 0);
        if (FAILED(hr)) {
            return AdvFail(SRCLOC, hr);
        }
    }
    // Joining the party comes last, so a character whose skills could not be set is not added.
    hr = g_StdPartyInfo.AddMember(character);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return S_OK;
}

// Members 0..4 of the formation in use, recomputed.
template <typename Then> HRESULT ForEachPartyMember(bool fullHp, Then then) {
    // Empty places are skipped. The first failing recalculation stops the loop, and members
    // handled before it keep their changes.
    for (DWORD i = 0; i < CStdPartyInfo::kPartySlots; ++i) {
        CCharData* member = g_StdPartyInfo.GetMember(i);
        if (member == nullptr) {
            continue;
        }
        // Recalculating comes first so that the callback works on current stats.
        const HRESULT hr = member->RecalcStats(fullHp);
        if (FAILED(hr)) {
            return AdvFail(SRCLOC, hr);
        }
        then(member);
    }
    return S_OK;
}

// Run after a formation was edited, whichever number was edited, to bring the formation in use up
// to date.
HRESULT ApplyFormation() {
    const HRESULT hr = g_StdPartyInfo.ApplyCurrentFormation();
    return FAILED(hr) ? AdvFail(SRCLOC, hr) : S_OK;
}

} // namespace

APS_HANDLER(APS_JoinCharacter) {
    return RunCharacterCommand(thread, keepRunning, 1,
                               [](CParamCtrl3& p) { return Join(p, false); });
}

APS_HANDLER(APS_JoinCharacterAtLevel) {
    return RunCharacterCommand(thread, keepRunning, 2,
                               [](CParamCtrl3& p) { return Join(p, true); });
}

// Takes its one parameter like any other command and changes nothing, so scripts containing it run
// on.
APS_HANDLER(APS_IgnoreCharacterName) {
    return RunCharacterCommand(thread, keepRunning, 1, [](CParamCtrl3& p) {
        Text(p, 0);
        return S_OK;
    });
}

// Works on characters that are already loaded; unlike the join commands it loads nothing and sets
// no level, weapon or skills.
APS_HANDLER(APS_AddPartyMember) {
    return RunCharacterCommand(thread, keepRunning, 1, [](CParamCtrl3& p) {
        CCharData* character = FindReported(Text(p, 0));
        if (character == nullptr) {
            return S_OK;
        }
        const HRESULT hr = g_StdPartyInfo.AddMember(character);
        return FAILED(hr) ? AdvFail(SRCLOC, hr) : S_OK;
    });
}

APS_HANDLER(APS_RemovePartyMember) {
    return RunCharacterCommand(thread, keepRunning, 1, [](CParamCtrl3& p) {
        // An unknown name changes nothing and is not reported.
        if (CCharData* character = GetCharCtrl()->FindChar(Text(p, 0).c_str())) {
            g_StdPartyInfo.RemoveMember(character);
        }
        return S_OK;
    });
}

APS_HANDLER(APS_SetCharacterLevel) {
    return RunCharacterCommand(thread, keepRunning, 2, [](CParamCtrl3& p) {
        CCharData* character = FindReported(Text(p, 0));
        if (character == nullptr) {
            return S_OK;
        }
        // The level goes in as given, without the lower limit of 2 that Join applies. Failures
        // here and in the recalculation are logged, and the refill below still happens.
        HRESULT hr = character->SetLevel(p.GetInt(1), false);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        hr = character->RecalcStats(false);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        // Healing and refilling follow the recalculation so that they work with the stats of the
        // new level.
        character->HealPercent(100);
        character->RefillSkillUses();
        return S_OK;
    });
}

APS_HANDLER(APS_HealParty) {
    return RunCharacterCommand(thread, keepRunning, 1, [](CParamCtrl3& p) {
        const INT32 percent = p.GetInt(0);
        return ForEachPartyMember(true,
                                  [percent](CCharData* member) { member->HealPercent(percent); });
    });
}

APS_HANDLER(APS_RefillPartySkills) {
    return RunCharacterCommand(thread, keepRunning, 0, [](CParamCtrl3&) {
        return ForEachPartyMember(false, [](CCharData* member) { member->RefillSkillUses(); });
    });
}

APS_HANDLER(APS_ClearFormation) {
    return RunCharacterCommand(thread, keepRunning, 1, [](CParamCtrl3& p) {
        CFormation* formation = FormationReported(p.GetInt(0));
        if (formation == nullptr) {
            return S_OK;
        }
        formation->Clear();
        return ApplyFormation();
    });
}

APS_HANDLER(APS_SetFormationMember) {
    return RunCharacterCommand(thread, keepRunning, 3, [](CParamCtrl3& p) {
        // Both lookups run before either result is tested, so a command with a wrong formation and
        // a wrong name reports both at once. With just the name unknown, the formation stays as it
        // was and is still applied.
        CFormation* formation = FormationReported(p.GetInt(0));
        CCharData* character = FindReported(Text(p, 1));
        if (formation == nullptr) {
            return S_OK;
        }
        if (character != nullptr) {
            const HRESULT hr = formation->AddMember(static_cast<DWORD>(p.GetInt(2)), character);
            if (FAILED(hr)) {
                return AdvFail(SRCLOC, hr);
            }
        }
        return ApplyFormation();
    });
}

APS_HANDLER(APS_SetFormationSkill) {
    return RunCharacterCommand(thread, keepRunning, 3, [](CParamCtrl3& p) {
        const std::u16string name = Text(p, 1);
        CCharData* character = FindReported(name);
        if (character == nullptr) {
            return S_OK;
        }
        CFormation* formation = FormationReported(p.GetInt(0));
        if (formation == nullptr) {
            return S_OK;
        }
        const std::u16string skillName = Text(p, 2);
        // The skill is written to the formation's slot, not to the character, so other formations
        // keep their own choice. If the character isn't in this formation, no slot matches and the
        // command ends without a report.
        for (DWORD i = 0; i < CFormation::kSlotCount; ++i) {
            CFormation::SSlot* slot = formation->GetSlot(i);
            if (slot == nullptr || slot->member != character) {
                continue;
            }
            bool found = false;
            // The search doesn't stop at the first hit: a name owned as both an attack and a
            // support skill is set in both places. The report appears when none of the three lists
            // has it.
            for (DWORD kind = 0; kind < kSkillKinds; ++kind) {
                auto* skill = static_cast<CSkillData*>(
                    character->GetSkillCtrl()->GetOwned(kind)->Find(skillName.c_str()));
                if (skill == nullptr) {
                    continue;
                }
                found = true;
                const HRESULT hr = kind == 0   ? slot->skills.SetAttackSkill(skill, 0)
                                   : kind == 1 ? slot->skills.SetSpecialSkill(skill, 0)
                                               : slot->skills.SetSupportSkill(skill, 0);
                if (FAILED(hr)) {
                    return AdvFail(SRCLOC, hr);
                }
            }
            if (!found) {
                ADV_REPORT(u"キャラクター \"%s\" にスキル \"%s\" が存在していません。",
                           name.c_str(), skillName.c_str());
            }
        }
        return S_OK;
    });
}

APS_HANDLER(APS_MakeWeapon) {
    return RunCharacterCommand(thread, keepRunning, 3, [](CParamCtrl3& p) {
        CCharData* character = FindReported(Text(p, 0));
        CWeaponMakeDataList* making = WeaponMaking();
        if (character == nullptr || making == nullptr) {
            return S_OK;
        }
        const std::u16string weapon = Text(p, 1);
        const WCHAR* key = character->GetDefineName();
        // Keeps materials from being taken twice. This also holds for a weapon made for free:
        // after a call with third parameter 0, a call with 1 for the same weapon removes nothing.
        if (making->IsMade(key, weapon.c_str())) {
            return S_OK; // its materials went when it was made
        }
        const HRESULT hr = making->SetKnownAndMade(key, weapon.c_str());
        if (FAILED(hr)) {
            return AdvFail(SRCLOC, hr);
        }
        // A third parameter of 0 makes the weapon without using materials; any other value takes
        // them from the item stock.
        if (p.GetInt(2) == 0) {
            return S_OK;
        }
        // The growth record is needed just for the material list, so a weapon without one is still
        // entered as made and costs nothing.
        const SWeaponGrowth* growth = character->GetWeaponGrowth()->FindByName(weapon.c_str());
        if (growth == nullptr) {
            return S_OK;
        }
        for (const SWeaponMaterial& material : growth->materials) {
            // An empty name marks an unused material entry. Materials the stock doesn't know are
            // passed over as well.
            if (material.itemName[0] == 0) {
                continue;
            }
            if (CItemData* item = GetItemStock()->FindItem(material.itemName)) {
                item->RemoveCount(material.count);
            }
        }
        return S_OK;
    });
}

APS_HANDLER(APS_EquipWeapon) {
    return RunCharacterCommand(thread, keepRunning, 2, [](CParamCtrl3& p) {
        const std::u16string name = Text(p, 0);
        CCharData* character = FindReported(name);
        if (character == nullptr) {
            return S_OK;
        }
        const std::u16string weapon = Text(p, 1);
        IAdvGameMenuServices* menu = GetAdvGameMenuServices();
        // Goes through the game menu services instead of CCharData::EquipWeapon as in Join.
        // Missing services count as E_FAIL, so they lead to the same log entry and report as a
        // refused weapon, and the script continues.
        const HRESULT hr =
            menu != nullptr ? menu->ResyncFormationSkills(character, weapon.c_str()) : E_FAIL;
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            ADV_REPORT(u"キャラクター \"%s\" に武器 \"%s\" を装備できませんでした。", name.c_str(),
                       weapon.c_str());
        }
        return S_OK;
    });
}

void AddCharacterScriptCommands(ScriptCommandHandler* table, DWORD count) {
    const struct {
        DWORD id;
        ScriptCommandHandler handler;
    } entries[] = {
        {kAdvJoinCharacterId, APS_JoinCharacter},
        {kAdvIgnoreCharacterNameId, APS_IgnoreCharacterName},
        {kAdvHealPartyId, APS_HealParty},
        {kAdvRefillPartySkillsId, APS_RefillPartySkills},
        {kAdvRemovePartyMemberId, APS_RemovePartyMember},
        {kAdvAddPartyMemberId, APS_AddPartyMember},
        {kAdvJoinCharacterAtLevelId, APS_JoinCharacterAtLevel},
        {kAdvSetFormationSkillId, APS_SetFormationSkill},
        {kAdvSetCharacterLevelId, APS_SetCharacterLevel},
        {kAdvMakeWeaponId, APS_MakeWeapon},
        {kAdvEquipWeaponId, APS_EquipWeapon},
        {kAdvClearFormationId, APS_ClearFormation},
        {kAdvSetFormationMemberId, APS_SetFormationMember},
    };
    for (const auto& entry : entries) {
        // The table must hold count entries. Ids at or beyond count are left out, so with a count
        // of 100 ids 0 to 99 can be written; entries of other commands stay untouched.
        if (entry.id < count) {
            table[entry.id] = entry.handler;
        }
    }
}
