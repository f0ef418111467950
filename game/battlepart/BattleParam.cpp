/*
 * Holds what a battle needs and what it returns, and fills or empties the enemy side. The setters
 * store the set-up; SetupBattleEnemies loads an enemy group into side 1 through SetChar, and
 * RollDrops later walks the same slots to add items to the stock. RollDrops therefore has to run
 * before ReleaseBattleEnemies, which unloads the enemies and nulls their slots. Reset and the
 * destructor merely forget the pointers, so the release has to come before them too.
 */
#include "game/battlepart/BattleParam.h"

#include <algorithm>
#include <vector>

#include "game/battlepart/BattleReport.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharData.h"
#include "platform/base/Random.h"

namespace {

constexpr const WCHAR* kTitle = u"BattleParam";
constexpr const WCHAR* kDefaultScript = u"BtlCom";

// Copies at most capacity - 1 units and terminates.
void CopyName(WCHAR* out, DWORD capacity, const WCHAR* name) {
    DWORD i = 0;
    for (; name != nullptr && i + 1 < capacity && name[i] != 0; ++i) {
        out[i] = name[i];
    }
    // Zeroing the whole tail leaves nothing of a longer earlier name; a null name gives an empty
    // one.
    std::fill(out + i, out + capacity, WCHAR{0});
}

HRESULT InvalidArgument(const SSrcLocation* at) {
    LogPrintfHr(E_INVALIDARG, at, LogLevelError, u"error");
    return E_INVALIDARG;
}

bool IsUsed(const SEnemyEntry& member) {
    return member.name[0] != 0 && member.level > 0;
}

} // namespace

BattleParam::BattleParam() {
    Reset();
}

BattleParam::~BattleParam() {
    Reset();
}

void BattleParam::Reset() {
    type = callerId = subType = -1;
    keepMusic = 0;
    music = 3;
    resultsOption = 0;
    CopyName(scriptName, kScriptNameChars, kDefaultScript);
    background.flags = 0;
    background.index = -1;
    CopyName(background.name1, kSceneNameChars, nullptr);
    CopyName(background.name2, kSceneNameChars, nullptr);
    for (auto& side : sides) {
        for (SEntry& entry : side) {
            entry = {};
        }
    }
}

HRESULT BattleParam::SetBattleType(INT32 newType, INT32 value) {
    if (newType >= 3) {
        return InvalidArgument(SRCLOC);
    }
    type = newType;
    // The value lasts until BeginBattle sets it to 0.
    typeValue = value;
    return S_OK;
}

HRESULT BattleParam::SetSubType(INT32 n) {
    if (n >= 2) {
        return InvalidArgument(SRCLOC);
    }
    subType = n;
    return S_OK;
}

// The slot picks the table entry while position is stored in the character, so the two may differ.
// Null empties the entry; the character it held is not unloaded.
HRESULT BattleParam::SetChar(DWORD side, INT32 position, DWORD slot, CCharData* character) {
    if (side >= kSideCount || slot >= kSlotCount) {
        return InvalidArgument(SRCLOC);
    }
    sides[side][slot].character = character;
    if (character != nullptr) {
        character->SetSide(static_cast<INT32>(side));
        character->SetPosition(position);
    }
    return S_OK;
}

HRESULT BattleParam::SetBackground(INT32 index, const WCHAR* name1, const WCHAR* name2) {
    // Cleared before the index check, so a rejected call leaves both names empty as well.
    CopyName(background.name1, kSceneNameChars, nullptr);
    CopyName(background.name2, kSceneNameChars, nullptr);
    if (index >= kBackgroundCount || index < -1) {
        return InvalidArgument(SRCLOC);
    }
    if (index != -1) {
        background.index = index;
    }
    if (name1 != nullptr) {
        CopyName(background.name1, kSceneNameChars, name1);
    }
    if (name2 != nullptr) {
        CopyName(background.name2, kSceneNameChars, name2);
    }
    return S_OK;
}

HRESULT BattleParam::SetScriptName(const WCHAR* name) {
    CopyName(scriptName, kScriptNameChars, name);
    return S_OK;
}

HRESULT BattleParam::SetGainedExp(DWORD side, DWORD slot, DWORD exp) {
    if (side >= kSideCount || slot >= kSlotCount) {
        return InvalidArgument(SRCLOC);
    }
    // Replaces the stored amount instead of adding to it; 120000000 is kept as 99999999.
    sides[side][slot].experience = std::min(exp, kExpCap);
    return S_OK;
}

DWORD BattleParam::GetGainedExp(DWORD side, DWORD slot) const {
    return side < kSideCount && slot < kSlotCount ? sides[side][slot].experience : 0;
}

void BattleParam::BeginBattle() {
    result = BattleResultEscaped;
    typeValue = 0;
}

HRESULT BattleParam::RollDrops() {
    dropCount = 0;
    bool overflowLogged = false;
    for (const SEntry& entry : sides[1]) {
        CCharData* enemy = entry.character;
        if (enemy == nullptr) {
            continue;
        }
        const SCharGrowth* growth = enemy->GetCurrentGrowth();
        // Without growth data the drops are rolled for level 0.
        const INT32 level = growth != nullptr ? growth->values[CharStatLevel] : 0;
        const bool variant = (enemy->GetFlags() & CharFlagVariant) != 0;
        CCharDorpListLoader* table = enemy->GetDrops();
        // One place per table entry; the same size is passed as the roll's limit.
        std::vector<const SCharDropList*> dropped(table->GetCount());
        const int n =
            table->RollDrops(level, variant, dropped.data(), static_cast<DWORD>(dropped.size()));
        for (int i = 0; i < n; ++i) {
            const WCHAR* identifier =
                variant ? dropped[i]->variantDrop.identifier : dropped[i]->normalDrop.identifier;
            CItemData* item = nullptr;
            // A failure ends the roll at once, while items added before it stay in the stock.
            if (FAILED(AddItemByName(identifier, 1, &item)) || item == nullptr) {
                return InvalidArgument(SRCLOC);
            }
            // Past the list's end the item is kept in the stock but not listed.
            if (dropCount < kDropCapacity) {
                drops[dropCount++] = item;
            } else if (!overflowLogged) {
                LogPrintf(SRCLOC, LogLevelInfo, u"drop list full");
                overflowLogged = true;
            }
        }
    }
    return S_OK;
}

HRESULT SetupBattleEnemies(BattleParam* param, const SEnemyAppList* group) {
    if (param == nullptr || group == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // Front members become positions 0 to 2 and back members 3 to 5; the same number is later both
    // slot and position.
    SEnemyEntry members[6];
    std::copy(group->front, group->front + 3, members);
    std::copy(group->back, group->back + 3, members + 3);
    if (param->type == 1) {
        // A group without a used member would draw for ever.
        if (std::none_of(members, members + 6, IsUsed)) {
            LogPrintf(SRCLOC, LogLevelError, u"Error.");
            return S_FALSE;
        }
        int k = 0;
        do {
            k = mirabu::CrtRand() % 6;
        } while (!IsUsed(members[k]));
        const SEnemyEntry kept = members[k];
        // The drawn member moves to index 2 and the rest are blanked, so the loop below loads one
        // enemy.
        std::fill(members, members + 6, SEnemyEntry{});
        members[2] = kept;
    }
    for (INT32 k = 0; k < 6; ++k) {
        if (!IsUsed(members[k])) {
            continue;
        }
        const bool alternate = k < 3 && param->type == 2;
        CCharData* enemy = nullptr;
        HRESULT hr = LoadCharacterByName(alternate, members[k].name, &enemy);
        // Success without a character is turned into a failure, so that the steps below can use
        // the pointer unchecked.
        if (SUCCEEDED(hr) && enemy == nullptr) {
            hr = E_FAIL;
        }
        if (SUCCEEDED(hr)) {
            // The two low bits follow the battle type, so old ones go first: 0x7 becomes 0x5 for
            // type 1, 0x6 for type 2 and 0x4 otherwise.
            DWORD flags = enemy->GetFlags() & ~DWORD{0x3};
            if (param->type == 1) {
                flags |= 0x1;
            } else if (param->type == 2) {
                flags |= 0x2;
            }
            enemy->SetFlags(flags);
            hr = enemy->SetLevel(members[k].level, false);
        }
        if (SUCCEEDED(hr)) {
            enemy->SetSide(1);
            enemy->SetPosition(k);
            hr = LearnAllTableSkills(enemy);
        }
        if (SUCCEEDED(hr)) {
            CSkillCtrl* skills = enemy->GetSkillCtrl();
            auto first = [&](DWORD kind) {
                return static_cast<CSkillData*>(skills->GetOwned(kind)->GetAt(0));
            };
            // The first owned skill of kinds 0, 1 and 2 becomes the attack, special and support
            // skill at index 0.
            enemy->SetAttackSkill(first(0), 0);
            enemy->SetSpecialSkill(first(1), 0);
            enemy->SetSupportSkill(first(2), 0);
            hr = param->SetChar(1, k, static_cast<DWORD>(k), enemy);
        }
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
    }
    return S_OK;
}

// Touches side 1 alone. Nulling the slot makes a second call do nothing and keeps GetChar from
// returning an unloaded character; the experience stays.
void ReleaseBattleEnemies(BattleParam* param) {
    if (param == nullptr) {
        return;
    }
    for (BattleParam::SEntry& entry : param->sides[1]) {
        if (entry.character != nullptr) {
            UnloadCharacter(entry.character);
            entry.character = nullptr;
        }
    }
}
