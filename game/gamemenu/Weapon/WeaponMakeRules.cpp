/*
 * Decides which weapons a character may learn, craft and equip, and carries those actions out.
 * Evaluate joins the character's recipes, weapon table and tree entries with the make records into
 * 21 node states, which the page then reads. Craft and Equip act on a node that Evaluate has
 * filled, so it must have run for the same character first; both run it again at the end. The make
 * records and the item stock are shared by all characters, so a craft for one member can change
 * what another can afford.
 */
#include "game/gamemenu/Weapon/WeaponMakeRules.h"

#include <algorithm>

#include "common/gameres/SystemVoice.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/gamemenu/GameMenu.h"
#include "game/gameresults/GameResults.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"

namespace {

// The picture file and the unscaled canvas size of one character's tree.
struct STreeRow {
    const WCHAR* fileName;
    INT32 width;
    INT32 height;
};

// The rows are in character id order starting at id 1, so id 3 reads row 2.
constexpr STreeRow kTreeRows[kWeaponTreeCount] = {
    {u"WeaponTree001.bin", 364, 715}, {u"WeaponTree002.bin", 364, 660},
    {u"WeaponTree003.bin", 364, 660}, {u"WeaponTree004.bin", 364, 605},
    {u"WeaponTree005.bin", 364, 550},
};

// The position in this list is the node index, five to a level with a single node on the fifth:
// "_l3_002" is 11 and "_l5_001" is 20. Rank and icon column are both worked out as index / 5, so
// the order must stay.
constexpr const WCHAR* kNodeIds[kWeaponNodeCount] = {
    u"_l1_001", u"_l1_002", u"_l1_003", u"_l1_004", u"_l1_005", u"_l2_001", u"_l2_002",
    u"_l2_003", u"_l2_004", u"_l2_005", u"_l3_001", u"_l3_002", u"_l3_003", u"_l3_004",
    u"_l3_005", u"_l4_001", u"_l4_002", u"_l4_003", u"_l4_004", u"_l4_005", u"_l5_001",
};

// The part of a weapon id before its node id.
constexpr size_t kWeaponIdStemUnits = 5;
constexpr DWORD kCraftSound = 44;
constexpr DWORD kEquipSound = 42;
constexpr DWORD kVoicesPerCharacter = 3;
// Crafting by character ids 2..5 unlocks these results; id 1 unlocks none.
constexpr DWORD kCraftResults[kWeaponTreeCount] = {0, 9, 10, 11, 12};

// Unused prerequisite slots may be null or empty strings; the null test has to come first.
bool IsEmpty(const WCHAR* text) {
    return text == nullptr || text[0] == 0;
}

// Without a record list, nothing counts as made.
bool IsMade(const WCHAR* characterKey, const WCHAR* weaponId) {
    CWeaponMakeDataList* records = GetWeaponMakeDataList();
    return records != nullptr && records->IsMade(characterKey, weaponId);
}

} // namespace

// The range is tested before the id is used as a row index, and out is left untouched on failure.
// Success does not promise a list: the pointer is stored just as GetWeaponMakeInfoList returned
// it.
bool GetWeaponTreeInfo(INT32 characterId, SWeaponTreeInfo* out) {
    if (characterId < 1 || characterId > INT32(kWeaponTreeCount) || out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const STreeRow& row = kTreeRows[characterId - 1];
    *out = {GetWeaponMakeInfoList(DWORD(characterId)), row.fileName, row.width, row.height};
    return true;
}

// The 0 lies outside the range GetWeaponTreeInfo accepts, so a character without a definition ends
// up as one without a tree.
INT32 GetWeaponCharacterId(const CCharData* character) {
    return character != nullptr && character->GetDefine() != nullptr ? character->GetDefine()->id
                                                                     : 0;
}

DWORD GetWeaponNodeIndex(const WCHAR* weaponId) {
    // The length test keeps the offset below from stepping past the terminator of a short id. An
    // id of exactly five units has nothing left to compare and is turned away too.
    if (weaponId == nullptr || mirabu::WStrLen(weaponId) <= kWeaponIdStemUnits) {
        return kWeaponNoNode;
    }
    for (DWORD node = 0; node < kWeaponNodeCount; ++node) {
        // The whole remainder must match, so five leading units followed by "_l2_003" give index
        // 7, and any extra suffix gives no node.
        if (mirabu::WStrCompare(weaponId + kWeaponIdStemUnits, kNodeIds[node]) == 0) {
            return node;
        }
    }
    return kWeaponNoNode;
}

DWORD GetWeaponNodeRank(DWORD node) {
    // Node 7 gives 7 / 5 + 1 = 2. Node 20 would give 5 and is capped at 4, while an index outside
    // the tree gets 0.
    return node >= kWeaponNodeCount ? 0 : std::min<DWORD>(node / 5 + 1, 4);
}

bool IsBlueprintConditionMet(const SWeaponMakeInfo* info, const CCharData* character) {
    if (info == nullptr || character == nullptr) {
        return false;
    }
    const WCHAR* key = character->GetDefineName();
    switch (info->condition) {
        case 0:
            return true;
        // One made prerequisite is enough. If every slot is empty the loop finds nothing and the
        // condition fails.
        case 2:
            for (const auto& id : info->prerequisites) {
                if (!IsEmpty(id) && IsMade(key, id)) {
                    return true;
                }
            }
            return false;
        // Every filled slot must be made. Unlike condition 2, a list with only empty slots passes,
        // because nothing in it can fail.
        case 3:
            for (const auto& id : info->prerequisites) {
                if (!IsEmpty(id) && !IsMade(key, id)) {
                    return false;
                }
            }
            return true;
        default:
            return false;
    }
}

HRESULT CheckWeaponBlueprints(CCharData* character, std::vector<std::u16string>* names) {
    if (character == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Emptied before the tree is looked up, so a caller that gets S_FALSE sees no names from an
    // earlier check.
    if (names != nullptr) {
        names->clear();
    }
    SWeaponTreeInfo tree{};
    CWeaponMakeDataList* records = GetWeaponMakeDataList();
    if (!GetWeaponTreeInfo(GetWeaponCharacterId(character), &tree) || tree.list == nullptr ||
        records == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return S_FALSE;
    }
    const WCHAR* key = character->GetDefineName();
    for (DWORD i = 0; i < tree.list->GetCount(); ++i) {
        const SWeaponMakeInfo* info = tree.list->GetAt(i);
        // A blueprint already known is skipped, so its name is reported only when it is new. The
        // conditions ask which weapons are made, not which are known.
        if (records->IsKnown(key, info->weaponName) || !IsBlueprintConditionMet(info, character)) {
            continue;
        }
        const HRESULT hr = records->SetKnown(key, info->weaponName);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (names == nullptr) {
            continue;
        }
        if (const SWeaponData* weapon = character->GetWeaponData()->FindByName(info->weaponName)) {
            names->emplace_back(weapon->displayName);
        }
    }
    return S_OK;
}

// Compares each material row with the party's stock and stops at the first shortage: 3 needed and
// 2 owned gives false. A recipe with no material rows in use gives true.
bool IsWeaponMaterialSufficient(const SWeaponGrowth* recipe) {
    if (recipe == nullptr) {
        return false;
    }
    CItemStock* stock = GetItemStock();
    for (const SWeaponMaterial& material : recipe->materials) {
        // A count below 1 marks a row that asks for nothing.
        if (material.count < 1) {
            continue;
        }
        const CItemData* item = stock->FindItem(material.itemName);
        // An item the stock has no entry for counts as 0 owned.
        const INT32 owned = item != nullptr ? item->GetCount() : 0;
        if (owned < material.count) {
            return false;
        }
    }
    return true;
}

// Replaces the earlier targets. Empty ids take no place, and ids beyond the limit are dropped
// without a log line: of seven filled ids the first five stay.
void CWeaponTreeState::SetTargets(const std::vector<std::u16string>& targets) {
    m_Targets.clear();
    for (const std::u16string& id : targets) {
        if (!id.empty() && m_Targets.size() < kWeaponTargetCount) {
            m_Targets.push_back(id);
        }
    }
}

void CWeaponTreeState::DropMadeTargets() {
    // The null key stands for no particular character, so a target is met whoever made the weapon.
    std::erase_if(m_Targets, [](const std::u16string& id) { return IsMade(nullptr, id.c_str()); });
}

void CWeaponTreeState::DropUnreachableTargets(const std::vector<CCharData*>& members) {
    std::erase_if(m_Targets, [&](const std::u16string& id) {
        for (CCharData* member : members) {
            SWeaponTreeInfo tree{};
            const INT32 characterId = GetWeaponCharacterId(member);
            // The id range is tested here first because GetWeaponTreeInfo logs an error for an id
            // outside it, and a member without a tree is no error in this search.
            if (characterId >= 1 && characterId <= INT32(kWeaponTreeCount) &&
                GetWeaponTreeInfo(characterId, &tree) && tree.list->Find(id.c_str()) != nullptr) {
                return false;
            }
        }
        LogPrintf(SRCLOC, LogLevelWarning,
                  u"scenario data : the target weapon \"%s\" is in no member's tree; dropped",
                  id.c_str());
        return true;
    });
}

// Resets the pointers as well as the flags, so nothing of the previous character remains in a node
// that the new one doesn't fill.
void CWeaponTreeState::Clear() {
    for (SWeaponNodeState& node : m_Nodes) {
        node = SWeaponNodeState{};
    }
}

HRESULT CWeaponTreeState::Evaluate(CCharData* character) {
    // Done before the checks, so that after a failure every weapon pointer is null and Craft and
    // Equip return without acting.
    Clear();
    SWeaponTreeInfo tree{};
    if (character == nullptr || !GetWeaponTreeInfo(GetWeaponCharacterId(character), &tree) ||
        tree.list == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    CWeaponGrowthList* recipes = character->GetWeaponGrowth();
    std::vector<const SWeaponGrowth*> ordered;
    for (DWORD i = 0; i < recipes->GetCount(); ++i) {
        ordered.push_back(recipes->GetRecord(i));
    }
    // Sorts pointers and leaves the character's table as it is. If two recipes name the same node,
    // the later one in this order replaces the recipe of the earlier one; the stable sort keeps
    // table order between equal names.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return mirabu::WStrCompare(a->weaponName, b->weaponName) < 0;
    });
    const WCHAR* key = character->GetDefineName();
    CWeaponMakeDataList* records = GetWeaponMakeDataList();
    for (const SWeaponGrowth* recipe : ordered) {
        const WCHAR* id = recipe->weaponName;
        const DWORD index = GetWeaponNodeIndex(id);
        // A recipe that fits no node is logged and skipped; the rest of the tree is still built.
        if (index == kWeaponNoNode) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            LogPrintf(SRCLOC, LogLevelError, u"\"%s\" のレベルＩＤを取得できませんでした。", id);
            continue;
        }
        SWeaponNodeState& node = m_Nodes[index];
        node.recipe = recipe;
        node.weapon = character->GetWeaponData()->FindByName(id);
        node.info = tree.list->Find(id);
        node.rank = GetWeaponNodeRank(index);
        node.target =
            std::find(m_Targets.begin(), m_Targets.end(), std::u16string(id)) != m_Targets.end();
        // When the weapon or the tree entry is missing, the loop moves on before the flags below
        // are set, so a node filled for the first time stays unknown and unmade.
        if (node.weapon == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            LogPrintf(SRCLOC, LogLevelError, u"\"%s\" の武器情報がありません。", id);
            continue;
        }
        if (node.info == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            LogPrintf(SRCLOC, LogLevelError, u"\"%s\" の武器ツリー設定がありません。", id);
            continue;
        }
        node.equipped = character->GetWeapon() != nullptr &&
                        mirabu::WStrCompare(character->GetWeapon()->keyName, id) == 0;
        // Having a record at all makes the blueprint known here, and the record's own flag is
        // raised to agree. Evaluate therefore writes to the shared records and is not a pure
        // query.
        if (SWeaponMakeData* record = records != nullptr ? records->Find(key, id) : nullptr) {
            node.known = true;
            node.made = record->made != 0;
            record->known = 1;
        }
        // Tells about materials alone and is set for unknown and made weapons too, so it has to be
        // read together with known and made.
        node.sufficient = IsWeaponMaterialSufficient(recipe);
    }
    return S_OK;
}

// Checks only that the node has a weapon and a recipe. Whether the materials suffice must be
// settled by the caller beforehand, for example through ChooseWeaponDetailAction.
void CWeaponTreeState::Craft(CCharData* character, DWORD index,
                             std::vector<std::u16string>* names) {
    if (character == nullptr || index >= kWeaponNodeCount || m_Nodes[index].weapon == nullptr ||
        m_Nodes[index].recipe == nullptr) {
        return;
    }
    // A reference into m_Nodes, which the Evaluate at the end clears and refills, so everything
    // needed from the node must be read before that call.
    const SWeaponNodeState& node = m_Nodes[index];
    PlayStaticSe(kCraftSound);
    CWeaponMakeDataList* records = GetWeaponMakeDataList();
    // A missing record list becomes E_FAIL so that it goes through the same log line as a failed
    // SetMade.
    const HRESULT hr = records != nullptr
                           ? records->SetMade(character->GetDefineName(), node.weapon->keyName)
                           : E_FAIL;
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    for (const SWeaponMaterial& material : node.recipe->materials) {
        if (material.count < 1) {
            continue;
        }
        if (CItemData* item = GetItemStock()->FindItem(material.itemName)) {
            item->RemoveCount(material.count);
        }
    }
    const INT32 id = GetWeaponCharacterId(character);
    if (id >= 1 && id <= INT32(kWeaponTreeCount)) {
        if (kCraftResults[id - 1] != 0) {
            UnlockResult(kCraftResults[id - 1]);
        }
        // Each character has three consecutive streams, and one is picked at random: id 3 with
        // remainder 1 gives 2 * 3 + 1 = 7. Ids 1..5 cover streams 0..14.
        const DWORD stream =
            DWORD(id - 1) * kVoicesPerCharacter + DWORD(mirabu::CrtRand()) % kVoicesPerCharacter;
        g_SystemVoice.Load(u"gd.arc", kWeaponMakeVoiceFile, stream);
        g_SystemVoice.Play();
    }
    // The order matters. SetMade has run by now, so blueprints that depend on this weapon can
    // open; met targets go next; Evaluate comes last so the nodes show the new blueprints, the
    // reduced stock and the remaining targets.
    CheckWeaponBlueprints(character, names);
    DropMadeTargets();
    Evaluate(character);
}

void CWeaponTreeState::Equip(CCharData* character, DWORD index) {
    if (character == nullptr || index >= kWeaponNodeCount || m_Nodes[index].weapon == nullptr) {
        return;
    }
    PlayStaticSe(kEquipSound);
    const HRESULT hr = ResyncFormationSkills(character, m_Nodes[index].weapon->keyName);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The equipped flags are derived from the character's current weapon, so a rebuild is what
    // moves the mark from the old node to the new one.
    Evaluate(character);
}
