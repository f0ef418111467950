// The entry to the game's data: the global tables that live for the whole run, the trial
// results, and their start-up load from the data archive.
#pragma once

#include "game/datachar/TableLayouts.h"

class CCharCtrl;
class CCharData;
class CSkillUnit;
class CItemData;
class CItemDefineList;
class CItemStock;
class IRFile;
class IRWFile;
class CSkillDefine;
class CSLEffectSetting;

class CTrialResultList : public TLayoutTable<STrialResult> {
public:
    CTrialResultList() : TLayoutTable(kTrialResultLayout) {}
    HRESULT ReadRecordFields(HANDLE file, ByteReader readBytes, StringReader readString,
                             STrialResult* record) override;
    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
};

// The data archive of the tables and the members of the global tables.
inline constexpr const WCHAR* kDataCharArchive = u"DC.arc";
inline constexpr const WCHAR* kCharDefineMember = u"CharDefine.bin";
inline constexpr const WCHAR* kSkillDefineMember = u"SkillDefine.bin";
inline constexpr const WCHAR* kSLEffectMember = u"SLEffect.bin";
inline constexpr const WCHAR* kTrialResultMember = u"TrialResult.bin";

CCharCtrl* GetCharCtrl();
CItemStock* GetItemStock();
CItemDefineList* GetItemDefineList();
CSkillDefine* GetSkillDefine();
CSLEffectSetting* GetSLEffectSetting();
CTrialResultList* GetTrialResultList();

// Loads a character by definition name into the global character table (the enemy tables of
// its definition when enemy is set); S_OK with a null character when the name has none.
HRESULT LoadCharacterByName(bool enemy, const WCHAR* name, CCharData** out);
// A party member.
HRESULT LoadCharacter(const WCHAR* name, CCharData** out);
HRESULT UnloadCharacter(CCharData* character);
// The character learns every record of its attack, special and support tables.
HRESULT LearnAllTableSkills(CCharData* character);
// Equips the unit's three skills on the character.
HRESULT EquipSkillUnit(CCharData* character, const CSkillUnit* unit);

// Adds count of the named item to category 1 of the global stock.
HRESULT AddItemByName(const WCHAR* name, int count, CItemData** out);
// The characters block, then the item-stock block, on the open slot-save file.
HRESULT SaveCharactersAndItems(IRWFile* file);
// Reads both blocks back, the characters with the global skill definitions.
HRESULT RestoreCharactersAndItems(IRFile* file);

// The first trial result of that id in file order, or null.
const STrialResult* FindTrialResult(INT32 id);

// Loads the global tables out of the archive, definitions first, and builds the item stock's
// item set from the item definitions. A missing or damaged table
// logs its line and stays empty; the rest still load. Each loaded table logs its record count.
void LoadGlobalTables(const WCHAR* archive);
// Empties every global table (a new run in tests).
void ReleaseGlobalTables();
