/*
 * Command handlers that let a battle script act on, or ask about, the character whose script is
 * running. Each handler decodes its parameters through Prepare, does its work and ends with
 * StepOn, which asks for another command in the same run. Queries write into the cell that
 * parameter 0 refers to. With no running character, the character commands do nothing and still
 * step on, so a query then leaves its cell as it was. A failed decode, effect or motion step
 * returns before stepping on.
 */
#include <algorithm>
#include <string>

#include "common/backlogcontrol/BackLog.h"
#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleScriptCommands.h"

namespace {

std::u16string Text(CParamCtrl3& params, DWORD i) {
    std::u16string text;
    params.GetWideString(i, &text);
    return text;
}

// Decodes the parameters and finds the output cell; null output fails the command.
HRESULT Prepare(CBattleScript* script, CParamCtrl3* params, INT32** out) {
    // S_FALSE, the answer for a command without parameters, is no failure, so such a command
    // carries on with nothing decoded.
    HRESULT hr = SetupCommandParams(script, params);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return hr;
    }
    // A null out marks a command without a result. Otherwise S_OK guarantees a usable cell, and
    // callers write through it without another check.
    if (out != nullptr) {
        *out = params->GetRef(0);
        if (*out == nullptr) {
            LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
            return E_FAIL;
        }
    }
    return S_OK;
}

// Parameters 0 and 1 are file and motion. The names in 2 and 3 are read only with withNames;
// without it the player gets null for them, not an empty string.
HRESULT PlayEffect(CBattleScript* script, bool* keepRunning, bool withNames) {
    CParamCtrl3 params(script->GetAccess());
    HRESULT hr = Prepare(script, &params, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (BattleEffectPlayer player = GetBattleEffectPlayer(); player != nullptr) {
        const std::u16string name1 = withNames ? Text(params, 2) : u"";
        const std::u16string name2 = withNames ? Text(params, 3) : u"";
        // The strings made by Text live only until this call returns, so the pointers are valid
        // for the player during the call alone.
        hr = player(Text(params, 0).c_str(), Text(params, 1).c_str(),
                    withNames ? name1.c_str() : nullptr, withNames ? name2.c_str() : nullptr);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return hr;
        }
    }
    return StepOn(script, keepRunning);
}

// One step of six parameters from first: file, motion, loop, stop, orientation, value.
SBattleVXODesc MotionDesc(CParamCtrl3& params, DWORD first, const std::u16string& file,
                          const std::u16string& motion) {
    SBattleVXODesc desc;
    // The descriptor borrows the characters of both strings, so they must outlive it; passing
    // temporaries would leave dangling pointers.
    desc.file = file.c_str();
    desc.motion = motion.c_str();
    // The three switches turn any positive number into 1, and zero or a negative number into 0.
    desc.loop = params.GetInt(first + 2) > 0 ? 1 : 0;
    desc.stop = params.GetInt(first + 3) > 0 ? 1 : 0;
    desc.orientation = params.GetInt(first + 4) > 0 ? 1 : 0;
    desc.shadowX = params.GetInt(first + 5);
    return desc;
}

// Commands 45 and 46: groups of six (a motion) or twelve (a motion and its weapon's companion).
HRESULT PlayMotion(CBattleScript* script, bool* keepRunning, DWORD groupSize) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = Prepare(script, &params, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    CBattleChar* c = GetScriptRunningChar();
    const SCharDefineData* define = c != nullptr ? c->GetChar()->GetDefine() : nullptr;
    // Without definition data there are no texture lists to use, so the command is passed over
    // rather than failed.
    if (define == nullptr) {
        return StepOn(script, keepRunning);
    }
    const WCHAR* listA = define->textureListA;
    // Bit 0 of the character's flags picks the variant of list B; list A is the same either way.
    const WCHAR* listB =
        (c->GetChar()->GetFlags() & 1) != 0 ? define->textureListBVariant : define->textureListB;
    const SWeaponData* weapon = c->GetChar()->GetWeapon();
    const WCHAR* weaponModel = weapon != nullptr ? weapon->keyName : u"_00_";
    // Each group adds one step, in parameter order: 18 parameters in groups of six start at 0, 6
    // and 12. If one step fails, those added before it stay.
    for (DWORD g = 0; g < params.GetCount(); g += groupSize) {
        const std::u16string file = Text(params, g), motion = Text(params, g + 1);
        SBattleVXODesc main = MotionDesc(params, g, file, motion);
        main.listA = listA;
        main.listB = listB;
        // These stand outside the block below because sub points into them until AddScriptStep has
        // returned.
        std::u16string subFile, subMotion;
        SBattleVXODesc sub;
        bool withSub = false;
        if (groupSize == 12) {
            subFile = Text(params, g + 6);
            subMotion = Text(params, g + 7);
            // The companion counts only when both its file and its motion are named; otherwise the
            // main motion is added alone.
            withSub = !subFile.empty() && !subMotion.empty();
            sub = MotionDesc(params, g + 6, subFile, subMotion);
            sub.listA = u"_00_";
            sub.listB = weaponModel;
        }
        const HRESULT added = c->AddScriptStep(&main, withSub ? &sub : nullptr);
        if (FAILED(added)) {
            LogPrintfHr(added, SRCLOC, LogLevelError, u"error");
            return added;
        }
    }
    return StepOn(script, keepRunning);
}

} // namespace

MIRABU_BATTLE_COMMAND(BtlCmd_PlayMotion) {
    return PlayMotion(script, keepRunning, 6);
}

MIRABU_BATTLE_COMMAND(BtlCmd_PlayMotionPair) {
    return PlayMotion(script, keepRunning, 12);
}

MIRABU_BATTLE_COMMAND(BtlCmd_SetPreloadSteps) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = Prepare(script, &params, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (CBattleChar* c = GetScriptRunningChar(); c != nullptr) {
        // The limit is applied to the signed number before the cast: -1 becomes 2 instead of a
        // huge DWORD, and 25 becomes 10.
        c->SetScriptSlotPreloadDepth(static_cast<DWORD>(std::clamp(params.GetInt(0), 2, 10)));
    }
    return StepOn(script, keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_GetSkillNumber) {
    CParamCtrl3 params(script->GetAccess());
    INT32* out = nullptr;
    const HRESULT hr = Prepare(script, &params, &out);
    if (FAILED(hr)) {
        return hr;
    }
    if (const CBattleChar* c = GetScriptRunningChar(); c != nullptr) {
        // A script sees -1 when the character has no current skill.
        const CSkillData* skill = c->GetCurrentSkill();
        *out = skill != nullptr ? skill->GetData().skill.scriptNumber : -1;
    }
    return StepOn(script, keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_PlayEffect) {
    return PlayEffect(script, keepRunning, false);
}

MIRABU_BATTLE_COMMAND(BtlCmd_PlayEffectEx) {
    return PlayEffect(script, keepRunning, true);
}

MIRABU_BATTLE_COMMAND(BtlCmd_PlayVoice) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = Prepare(script, &params, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 voice = params.GetInt(0);
    // Zero and negative numbers play nothing, which also keeps a negative one from being cast to a
    // large DWORD.
    if (voice >= 1) {
        PlayCharacterVoice(static_cast<DWORD>(voice));
    }
    return StepOn(script, keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_GetHpPercent) {
    CParamCtrl3 params(script->GetAccess());
    INT32* out = nullptr;
    const HRESULT hr = Prepare(script, &params, &out);
    if (FAILED(hr)) {
        return hr;
    }
    if (const CBattleChar* c = GetScriptRunningChar(); c != nullptr) {
        const INT32 hp = c->GetChar()->GetHp();
        const INT32 maxHp = c->GetChar()->GetMaxHp();
        INT32 percent = 0;
        if (maxHp >= 1) {
            // The product is formed in 64 bits, as 30000000 HP times 100 would not fit an INT32.
            // The division rounds down: 999 of 1000 gives 99.
            percent = static_cast<INT32>(static_cast<INT64>(hp) * 100 / maxHp);
            // 1 HP of 999 divides to 0 and is raised to 1, so with a valid maximum a script reads
            // 0 only when no HP are left.
            if (percent == 0 && hp >= 1) {
                percent = 1;
            }
        }
        *out = percent;
    }
    return StepOn(script, keepRunning);
}

// Compares pointers: the cell becomes 1 only if the running character is the very object the
// battle control holds as its actor.
MIRABU_BATTLE_COMMAND(BtlCmd_IsActor) {
    CParamCtrl3 params(script->GetAccess());
    INT32* out = nullptr;
    const HRESULT hr = Prepare(script, &params, &out);
    if (FAILED(hr)) {
        return hr;
    }
    if (const CBattleChar* c = GetScriptRunningChar(); c != nullptr) {
        *out = c == g_BattleCtrl.GetActor() ? 1 : 0;
    }
    return StepOn(script, keepRunning);
}

MIRABU_BATTLE_COMMAND(BtlCmd_SetActionKind) {
    CParamCtrl3 params(script->GetAccess());
    const HRESULT hr = Prepare(script, &params, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (CBattleChar* c = GetScriptRunningChar(); c != nullptr) {
        c->SetActionKind(params.GetInt(0));
    }
    return StepOn(script, keepRunning);
}

// Parameter 1 is the class asked for. The tests run in order and the first hit decides, so a skill
// passing both the first and the last test is class 1, not 3. A skill that passes none is class 0
// and matches a question for 0, while having no skill at all answers 0 to every question.
MIRABU_BATTLE_COMMAND(BtlCmd_TestSkillClass) {
    CParamCtrl3 params(script->GetAccess());
    INT32* out = nullptr;
    const HRESULT hr = Prepare(script, &params, &out);
    if (FAILED(hr)) {
        return hr;
    }
    if (const CBattleChar* c = GetScriptRunningChar(); c != nullptr) {
        const CSkillData* skill = c->GetCurrentSkill();
        INT32 skillClass = 0;
        if (skill != nullptr) {
            if (skill->TestAttackFlag1()) {
                skillClass = 1;
            } else if (skill->GetKind() == SkillKindAttack &&
                       (skill->GetData().skill.flagsOrUses & 0x8) != 0) {
                skillClass = 2;
            } else if (skill->TestAttackFlag4()) {
                skillClass = 3;
            }
        }
        *out = skill != nullptr && skillClass == params.GetInt(1) ? 1 : 0;
    }
    return StepOn(script, keepRunning);
}
