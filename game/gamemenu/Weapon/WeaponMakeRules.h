// The weapon-making rules of the five party characters: each has a tree of up to 21 weapons; a
// weapon's blueprint becomes known when its condition is met, it is then crafted from the
// party's items and, once made, equipped. The weapon page is the only screen that crafts and
// equips.
#pragma once

#include <string>
#include <vector>

#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "platform/base/WinError.h"

class CCharData;

inline constexpr DWORD kWeaponNodeCount = 21;
// The node index of a weapon id that names no node.
inline constexpr DWORD kWeaponNoNode = kWeaponNodeCount;
inline constexpr DWORD kWeaponTargetCount = 5;
inline constexpr const WCHAR* kWeaponMakeVoiceFile = u"WeaponMakeVoice0000.bin";

struct SWeaponTreeInfo {
    CWeaponMakeInfoList* list;
    const WCHAR* fileName; // in "gd.arc"
    INT32 width;           // the tree picture's canvas at scale 1
    INT32 height;
};

// The tree of character id 1..5; false (logged) for any other id.
bool GetWeaponTreeInfo(INT32 characterId, SWeaponTreeInfo* out);
// The character's id from its definition, 0 without one.
INT32 GetWeaponCharacterId(const CCharData* character);

// The node a weapon id names after its first five characters, or kWeaponNoNode.
DWORD GetWeaponNodeIndex(const WCHAR* weaponId);
// 1..4; node 20 shares rank 4.
DWORD GetWeaponNodeRank(DWORD node);

bool IsBlueprintConditionMet(const SWeaponMakeInfo* info, const CCharData* character);

// Makes known every blueprint of the character's tree whose condition holds now; the display
// names of those the weapon table knows go into names (emptied first) when given.
// E_INVALIDARG without a character, S_FALSE for a character without a tree.
HRESULT CheckWeaponBlueprints(CCharData* character, std::vector<std::u16string>* names);

// Whether the party owns every material the recipe asks for.
bool IsWeaponMaterialSufficient(const SWeaponGrowth* recipe);

struct SWeaponNodeState {
    const SWeaponData* weapon = nullptr;
    const SWeaponGrowth* recipe = nullptr;
    const SWeaponMakeInfo* info = nullptr;
    bool equipped = false;
    bool sufficient = false;
    bool made = false;
    bool known = false;
    bool target = false;
    DWORD rank = 0;
};

// One character's tree as the weapon page shows it, with the page's target weapons.
class CWeaponTreeState {
public:
    void SetTargets(const std::vector<std::u16string>& targets);
    const std::vector<std::u16string>& GetTargets() const { return m_Targets; }
    // Removes the targets whose weapon has been made (by any character).
    void DropMadeTargets();
    // Removes, with a log line, the targets that name no weapon of the members' trees: no
    // crafting could ever make them, and the page waits for every target.
    void DropUnreachableTargets(const std::vector<CCharData*>& members);

    // Rebuilds the 21 nodes; E_FAIL (nodes cleared) when the character has no tree.
    HRESULT Evaluate(CCharData* character);
    const SWeaponNodeState& GetNode(DWORD node) const { return m_Nodes[node]; }

    // Crafts the node's weapon for the character: the new blueprints' names go into names.
    void Craft(CCharData* character, DWORD node, std::vector<std::u16string>* names);
    // Equips the node's made weapon on the character and in its formations.
    void Equip(CCharData* character, DWORD node);

private:
    void Clear();

    SWeaponNodeState m_Nodes[kWeaponNodeCount];
    std::vector<std::u16string> m_Targets;
};
