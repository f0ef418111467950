/*
 * Describes how each kind of table record is stored, so that one routine can read them all. A
 * field list names, in stored order, the type, size and offset of each member; a layout ties the
 * list to a kind name and a record size. FindTableLayout turns a kind name into its layout,
 * GetMinStoredRecordSize adds up the least space a record can take, and ReadTableFields walks the
 * list to fill a record in memory. The order inside a list is therefore the file format, whatever
 * the order of the members in the struct.
 */
#include "game/datachar/TableLayouts.h"

#include <array>
#include <cstring>
#include <utility>
#include <iterator>

#include "lib/app/ByteOrder.h"

// offsetof over a member path such as materials[2].count, and the member's size.
#define NUM(S, m)                                                                                  \
    { ETableField::Number, sizeof(S{}.m), offsetof(S, m), #m }
// For a string the size is that of the whole buffer in bytes, not in characters: a member of 16
// WCHARs gives 32. The member has to be an array, since a pointer would yield only its own size.
#define STR(S, m)                                                                                  \
    { ETableField::String, sizeof(S{}.m), offsetof(S, m), #m }

namespace {

// There are 37 fields, 8 numbers and 29 strings. The twenty tableNames stand between
// waitMotionSpeed and value35, so changing their number moves the three fields after them in the
// stored record.
const STableField kCharDefineFields[] = {
    NUM(SCharDefineData, id),
    STR(SCharDefineData, name),
    STR(SCharDefineData, displayName),
    NUM(SCharDefineData, value4),
    STR(SCharDefineData, pictureName),
    STR(SCharDefineData, text),
    NUM(SCharDefineData, aiPattern),
    STR(SCharDefineData, textureListA),
    STR(SCharDefineData, textureListB),
    STR(SCharDefineData, textureListBVariant),
    NUM(SCharDefineData, modelScale),
    NUM(SCharDefineData, modelScaleVariant),
    NUM(SCharDefineData, verticalOffset),
    NUM(SCharDefineData, waitMotionSpeed),
    STR(SCharDefineData, tableNames[0]),
    STR(SCharDefineData, tableNames[1]),
    STR(SCharDefineData, tableNames[2]),
    STR(SCharDefineData, tableNames[3]),
    STR(SCharDefineData, tableNames[4]),
    STR(SCharDefineData, tableNames[5]),
    STR(SCharDefineData, tableNames[6]),
    STR(SCharDefineData, tableNames[7]),
    STR(SCharDefineData, tableNames[8]),
    STR(SCharDefineData, tableNames[9]),
    STR(SCharDefineData, tableNames[10]),
    STR(SCharDefineData, tableNames[11]),
    STR(SCharDefineData, tableNames[12]),
    STR(SCharDefineData, tableNames[13]),
    STR(SCharDefineData, tableNames[14]),
    STR(SCharDefineData, tableNames[15]),
    STR(SCharDefineData, tableNames[16]),
    STR(SCharDefineData, tableNames[17]),
    STR(SCharDefineData, tableNames[18]),
    STR(SCharDefineData, tableNames[19]),
    NUM(SCharDefineData, value35),
    STR(SCharDefineData, profile),
    STR(SCharDefineData, profileAlt),
};

// With 26 numbers and no strings, the minimum size computed for this layout is also the full size
// of a record.
const STableField kCharGrowthFields[] = {
    NUM(SCharGrowth, values[0]),  NUM(SCharGrowth, values[1]),  NUM(SCharGrowth, values[2]),
    NUM(SCharGrowth, values[3]),  NUM(SCharGrowth, values[4]),  NUM(SCharGrowth, values[5]),
    NUM(SCharGrowth, values[6]),  NUM(SCharGrowth, values[7]),  NUM(SCharGrowth, values[8]),
    NUM(SCharGrowth, values[9]),  NUM(SCharGrowth, values[10]), NUM(SCharGrowth, values[11]),
    NUM(SCharGrowth, values[12]), NUM(SCharGrowth, values[13]), NUM(SCharGrowth, values[14]),
    NUM(SCharGrowth, values[15]), NUM(SCharGrowth, values[16]), NUM(SCharGrowth, values[17]),
    NUM(SCharGrowth, values[18]), NUM(SCharGrowth, values[19]), NUM(SCharGrowth, values[20]),
    NUM(SCharGrowth, values[21]), NUM(SCharGrowth, values[22]), NUM(SCharGrowth, values[23]),
    NUM(SCharGrowth, values[24]), NUM(SCharGrowth, values[25]),
};

// pagePositions[0] is not stored: reading a record fills elements 1 to 4 and leaves element 0 as
// it was before the call.
const STableField kTrialResultFields[] = {
    NUM(STrialResult, id),
    STR(STrialResult, name),
    NUM(STrialResult, threshold),
    STR(STrialResult, message),
    STR(STrialResult, title),
    NUM(STrialResult, pagePositions[1]),
    NUM(STrialResult, pagePositions[2]),
    NUM(STrialResult, pagePositions[3]),
    NUM(STrialResult, pagePositions[4]),
};

// This is the only one of the skill lists that stores uses, as an eleventh field after
// flagsOrUses.
const STableField kSkillAtackFields[] = {
    STR(SSkillData, name),
    STR(SSkillData, identifier),
    NUM(SSkillData, skill.scriptNumber),
    NUM(SSkillData, skill.power),
    NUM(SSkillData, skill.value3),
    NUM(SSkillData, skill.value4),
    NUM(SSkillData, skill.value5),
    STR(SSkillData, skill.defineName),
    NUM(SSkillData, skill.effectTurns),
    NUM(SSkillData, skill.flagsOrUses),
    NUM(SSkillData, skill.uses),
};

const STableField kSkillSpecialFields[] = {
    STR(SSkillData, name),
    STR(SSkillData, identifier),
    NUM(SSkillData, skill.scriptNumber),
    NUM(SSkillData, skill.power),
    NUM(SSkillData, skill.value3),
    NUM(SSkillData, skill.value4),
    NUM(SSkillData, skill.value5),
    STR(SSkillData, skill.defineName),
    NUM(SSkillData, skill.effectTurns),
    NUM(SSkillData, skill.flagsOrUses),
};

// Field for field the same as the special list; they are separate arrays, so one can change
// without altering how the other kind is read.
const STableField kSkillSuportFields[] = {
    STR(SSkillData, name),
    STR(SSkillData, identifier),
    NUM(SSkillData, skill.scriptNumber),
    NUM(SSkillData, skill.power),
    NUM(SSkillData, skill.value3),
    NUM(SSkillData, skill.value4),
    NUM(SSkillData, skill.value5),
    STR(SSkillData, skill.defineName),
    NUM(SSkillData, skill.effectTurns),
    NUM(SSkillData, skill.flagsOrUses),
};

// The record type is shared with the three lists above, but the data goes into sl instead of
// skill. The string defineName sits between value2 and value3, so the numbers are not one
// contiguous run.
const STableField kSkillSLEffectFields[] = {
    STR(SSkillData, name),      STR(SSkillData, identifier),    NUM(SSkillData, sl.value1),
    NUM(SSkillData, sl.value2), STR(SSkillData, sl.defineName), NUM(SSkillData, sl.value3),
};

// One string is followed by 24 numbers. Stats 4 to 6 store a bonus and a percent side by side,
// whereas the eight statBonus entries have no percent.
const STableField kSkillDefineFields[] = {
    STR(SSkillDefine, name),         NUM(SSkillDefine, level),
    NUM(SSkillDefine, range),        NUM(SSkillDefine, chance),
    NUM(SSkillDefine, recovery),     NUM(SSkillDefine, stat4Bonus),
    NUM(SSkillDefine, stat4Percent), NUM(SSkillDefine, stat5Bonus),
    NUM(SSkillDefine, stat5Percent), NUM(SSkillDefine, stat6Bonus),
    NUM(SSkillDefine, stat6Percent), NUM(SSkillDefine, statBonus[0]),
    NUM(SSkillDefine, statBonus[1]), NUM(SSkillDefine, statBonus[2]),
    NUM(SSkillDefine, statBonus[3]), NUM(SSkillDefine, statBonus[4]),
    NUM(SSkillDefine, statBonus[5]), NUM(SSkillDefine, statBonus[6]),
    NUM(SSkillDefine, statBonus[7]), NUM(SSkillDefine, poison),
    NUM(SSkillDefine, effectFlags),  NUM(SSkillDefine, power),
    NUM(SSkillDefine, hpPercent),    NUM(SSkillDefine, value23),
    NUM(SSkillDefine, value24),
};

const STableField kSLEffectSettingFields[] = {
    NUM(SSLEffectSetting, settings[0]),
    NUM(SSLEffectSetting, settings[1]),
    NUM(SSLEffectSetting, settings[2]),
    NUM(SSLEffectSetting, settings[3]),
};

// Both numbers come before both strings, so talkId and value sit at fixed distances from the start
// of the fields; text moves with the stored length of name.
const STableField kDTalkFields[] = {
    NUM(SDTalkTableElement, talkId),
    NUM(SDTalkTableElement, value),
    STR(SDTalkTableElement, name),
    STR(SDTalkTableElement, text),
};

// Three strings come first and text comes last, with value4 and the 23 bonuses between them.
// Another bonus needs both a line here and room in the struct's array, and it pushes text further
// back in the file.
const STableField kWeaponDataFields[] = {
    STR(SWeaponData, displayName), STR(SWeaponData, keyName),     STR(SWeaponData, shortText),
    NUM(SWeaponData, value4),      NUM(SWeaponData, bonuses[0]),  NUM(SWeaponData, bonuses[1]),
    NUM(SWeaponData, bonuses[2]),  NUM(SWeaponData, bonuses[3]),  NUM(SWeaponData, bonuses[4]),
    NUM(SWeaponData, bonuses[5]),  NUM(SWeaponData, bonuses[6]),  NUM(SWeaponData, bonuses[7]),
    NUM(SWeaponData, bonuses[8]),  NUM(SWeaponData, bonuses[9]),  NUM(SWeaponData, bonuses[10]),
    NUM(SWeaponData, bonuses[11]), NUM(SWeaponData, bonuses[12]), NUM(SWeaponData, bonuses[13]),
    NUM(SWeaponData, bonuses[14]), NUM(SWeaponData, bonuses[15]), NUM(SWeaponData, bonuses[16]),
    NUM(SWeaponData, bonuses[17]), NUM(SWeaponData, bonuses[18]), NUM(SWeaponData, bonuses[19]),
    NUM(SWeaponData, bonuses[20]), NUM(SWeaponData, bonuses[21]), NUM(SWeaponData, bonuses[22]),
    STR(SWeaponData, text),
};

// After the weapon's name come five pairs, each an item name and then its count. All five are read
// for every record, so an unused pair still takes up its string length and its number in the file.
const STableField kWeaponGrowthFields[] = {
    STR(SWeaponGrowth, weaponName),         STR(SWeaponGrowth, materials[0].itemName),
    NUM(SWeaponGrowth, materials[0].count), STR(SWeaponGrowth, materials[1].itemName),
    NUM(SWeaponGrowth, materials[1].count), STR(SWeaponGrowth, materials[2].itemName),
    NUM(SWeaponGrowth, materials[2].count), STR(SWeaponGrowth, materials[3].itemName),
    NUM(SWeaponGrowth, materials[3].count), STR(SWeaponGrowth, materials[4].itemName),
    NUM(SWeaponGrowth, materials[4].count),
};

// All four fields are strings, so the minimum size is the CRC plus four string lengths, reached
// when every string is empty.
const STableField kWeaponSkillFields[] = {
    STR(SWeaponSkillElement, weaponName),
    STR(SWeaponSkillElement, attackSkill),
    STR(SWeaponSkillElement, specialSkill),
    STR(SWeaponSkillElement, supportSkill),
};

// Five prerequisites and five furtherIds are stored in full for each record. condition follows all
// ten, so its position depends on their text lengths, unlike x and y, which only follow
// weaponName.
const STableField kWeaponTreeFields[] = {
    STR(SWeaponMakeInfo, weaponName),
    NUM(SWeaponMakeInfo, x),
    NUM(SWeaponMakeInfo, y),
    STR(SWeaponMakeInfo, prerequisites[0]),
    STR(SWeaponMakeInfo, prerequisites[1]),
    STR(SWeaponMakeInfo, prerequisites[2]),
    STR(SWeaponMakeInfo, prerequisites[3]),
    STR(SWeaponMakeInfo, prerequisites[4]),
    STR(SWeaponMakeInfo, furtherIds[0]),
    STR(SWeaponMakeInfo, furtherIds[1]),
    STR(SWeaponMakeInfo, furtherIds[2]),
    STR(SWeaponMakeInfo, furtherIds[3]),
    STR(SWeaponMakeInfo, furtherIds[4]),
    NUM(SWeaponMakeInfo, condition),
};

// Three identifier and rate pairs, interleaved: a rate can be reached only after the identifier
// before it has been read.
const STableField kCAtackElementFields[] = {
    STR(SSkillCAtackElement, elements[0].identifier), NUM(SSkillCAtackElement, elements[0].rate),
    STR(SSkillCAtackElement, elements[1].identifier), NUM(SSkillCAtackElement, elements[1].rate),
    STR(SSkillCAtackElement, elements[2].identifier), NUM(SSkillCAtackElement, elements[2].rate),
};

// The 28 fields are three leading numbers, nine identifier and rate pairs, targetMethod and six
// slotRates. The pairs run in groups of three for attackChoices, selfChoices and ownSideChoices;
// swapping two groups would still read without an error, but would put choices under the wrong
// heading.
const STableField kCharAIFields[] = {
    NUM(SCharAI, aiPattern),
    NUM(SCharAI, row),
    NUM(SCharAI, condition),
    STR(SCharAI, attackChoices[0].identifier),
    NUM(SCharAI, attackChoices[0].rate),
    STR(SCharAI, attackChoices[1].identifier),
    NUM(SCharAI, attackChoices[1].rate),
    STR(SCharAI, attackChoices[2].identifier),
    NUM(SCharAI, attackChoices[2].rate),
    STR(SCharAI, selfChoices[0].identifier),
    NUM(SCharAI, selfChoices[0].rate),
    STR(SCharAI, selfChoices[1].identifier),
    NUM(SCharAI, selfChoices[1].rate),
    STR(SCharAI, selfChoices[2].identifier),
    NUM(SCharAI, selfChoices[2].rate),
    STR(SCharAI, ownSideChoices[0].identifier),
    NUM(SCharAI, ownSideChoices[0].rate),
    STR(SCharAI, ownSideChoices[1].identifier),
    NUM(SCharAI, ownSideChoices[1].rate),
    STR(SCharAI, ownSideChoices[2].identifier),
    NUM(SCharAI, ownSideChoices[2].rate),
    NUM(SCharAI, targetMethod),
    NUM(SCharAI, slotRates[0]),
    NUM(SCharAI, slotRates[1]),
    NUM(SCharAI, slotRates[2]),
    NUM(SCharAI, slotRates[3]),
    NUM(SCharAI, slotRates[4]),
    NUM(SCharAI, slotRates[5]),
};

// The level bounds are followed by four pairs of the same shape: normalDrop, variantDrop and the
// two entries of further.
const STableField kCharDropListFields[] = {
    NUM(SCharDropList, lowestLevel),
    NUM(SCharDropList, highestLevel),
    STR(SCharDropList, normalDrop.identifier),
    NUM(SCharDropList, normalDrop.rate),
    STR(SCharDropList, variantDrop.identifier),
    NUM(SCharDropList, variantDrop.rate),
    STR(SCharDropList, further[0].identifier),
    NUM(SCharDropList, further[0].rate),
    STR(SCharDropList, further[1].identifier),
    NUM(SCharDropList, further[1].rate),
};

// Five leading fields are followed by six name and level pairs, the three of front before the
// three of back. All six places are stored for every group, however few of them are filled.
const STableField kEnemyAppListFields[] = {
    STR(SEnemyAppList, name),           NUM(SEnemyAppList, groupNumber),
    NUM(SEnemyAppList, weight),         NUM(SEnemyAppList, value3),
    NUM(SEnemyAppList, value4),         STR(SEnemyAppList, front[0].name),
    NUM(SEnemyAppList, front[0].level), STR(SEnemyAppList, front[1].name),
    NUM(SEnemyAppList, front[1].level), STR(SEnemyAppList, front[2].name),
    NUM(SEnemyAppList, front[2].level), STR(SEnemyAppList, back[0].name),
    NUM(SEnemyAppList, back[0].level),  STR(SEnemyAppList, back[1].name),
    NUM(SEnemyAppList, back[1].level),  STR(SEnemyAppList, back[2].name),
    NUM(SEnemyAppList, back[2].level),
};

// A record here describes one enemy, where a record of the group list has six places; its only
// string is enemy.name.
const STableField kEnemyRndAppListFields[] = {
    NUM(SEnemyRndAppList, levelKey),    NUM(SEnemyRndAppList, levelKey2),
    NUM(SEnemyRndAppList, groupNumber), NUM(SEnemyRndAppList, weight),
    NUM(SEnemyRndAppList, backChance),  STR(SEnemyRndAppList, enemy.name),
    NUM(SEnemyRndAppList, enemy.level),
};

// limit is stored between value1 and value2, so the numbered members are not adjacent in the file.
const STableField kItemDataFields[] = {
    NUM(SItemData, number), STR(SItemData, name),   STR(SItemData, identifier),
    NUM(SItemData, value1), NUM(SItemData, limit),  NUM(SItemData, value2),
    NUM(SItemData, value3), NUM(SItemData, value4), STR(SItemData, description),
};

// The two numbers lead and six strings follow, so the minimum counts six string lengths while a
// real record grows with its names.
const STableField kFloorDataFields[] = {
    NUM(SFloorDataTable, floorId),    NUM(SFloorDataTable, chapter),
    STR(SFloorDataTable, mapName),    STR(SFloorDataTable, mazeScene),
    STR(SFloorDataTable, enemyTable), STR(SFloorDataTable, gatheringList),
    STR(SFloorDataTable, talkTable),  STR(SFloorDataTable, eventScript),
};

// min and max come before the three percentages; all five are numbers, so the record has no
// variable part.
const STableField kHosuuFields[] = {
    NUM(SHosuuTable, min),        NUM(SHosuuTable, max),        NUM(SHosuuTable, percent[0]),
    NUM(SHosuuTable, percent[1]), NUM(SHosuuTable, percent[2]),
};

const STableField kOtherChoiseFields[] = {
    NUM(SOtherChoiseTable, values[0]),  NUM(SOtherChoiseTable, values[1]),
    NUM(SOtherChoiseTable, values[2]),  NUM(SOtherChoiseTable, values[3]),
    NUM(SOtherChoiseTable, values[4]),  NUM(SOtherChoiseTable, values[5]),
    NUM(SOtherChoiseTable, values[6]),  NUM(SOtherChoiseTable, values[7]),
    NUM(SOtherChoiseTable, values[8]),  NUM(SOtherChoiseTable, values[9]),
    NUM(SOtherChoiseTable, values[10]),
};

// number and kind are followed by five pairs in which the item name precedes its threshold, twelve
// fields in all.
const STableField kSaisyuItemListFields[] = {
    NUM(SSaisyuItemList, number),
    NUM(SSaisyuItemList, kind),
    STR(SSaisyuItemList, items[0].itemName),
    NUM(SSaisyuItemList, items[0].threshold),
    STR(SSaisyuItemList, items[1].itemName),
    NUM(SSaisyuItemList, items[1].threshold),
    STR(SSaisyuItemList, items[2].itemName),
    NUM(SSaisyuItemList, items[2].threshold),
    STR(SSaisyuItemList, items[3].itemName),
    NUM(SSaisyuItemList, items[3].threshold),
    STR(SSaisyuItemList, items[4].itemName),
    NUM(SSaisyuItemList, items[4].threshold),
};

// One row of a floor layer: 64 cells of at most two characters.
template <size_t... X> constexpr auto MakeKoteiMapFields(std::index_sequence<X...>) {
    // The index pack expands to one descriptor per cell. offsetof gives the start of the array and
    // X times the size of a cell gives the rest, so cell 5 lies five cell sizes after cell 0. All
    // descriptors carry the label "cell", which therefore does not tell the columns apart.
    return std::array<STableField, sizeof...(X)>{
        {{ETableField::String, sizeof(SKoteiMapData{}.cells[X]),
          offsetof(SKoteiMapData, cells) + X * sizeof(SKoteiMapData{}.cells[0]), "cell"}...}};
}
// kMapLayerWidth sets how many strings are read for each row; changing it changes the stored
// format along with the struct.
constexpr auto kKoteiMapFields = MakeKoteiMapFields(std::make_index_sequence<kMapLayerWidth>());

// names is stored one first index at a time: [0][0], [0][1], [1][0] and so on, making eight
// strings after number.
const STableField kEnsyutuFileListFields[] = {
    NUM(SEnsyutuFileList, number),      STR(SEnsyutuFileList, names[0][0]),
    STR(SEnsyutuFileList, names[0][1]), STR(SEnsyutuFileList, names[1][0]),
    STR(SEnsyutuFileList, names[1][1]), STR(SEnsyutuFileList, names[2][0]),
    STR(SEnsyutuFileList, names[2][1]), STR(SEnsyutuFileList, names[3][0]),
    STR(SEnsyutuFileList, names[3][1]),
};

// The shape equals that of kSLEffectSettingFields, four numbers, so reading one kind with the
// other's layout would not fail by itself.
const STableField kTrainingDataFields[] = {
    NUM(STrainingData, gains[0]),
    NUM(STrainingData, gains[1]),
    NUM(STrainingData, gains[2]),
    NUM(STrainingData, gains[3]),
};

} // namespace

#undef NUM
#undef STR

// Here and below the field count is taken from the array, so a line added to a list is counted at
// once. The kind text is what FindTableLayout compares, and it has to match exactly, including
// case and spelling.
const STableLayout kCharDefineLayout = {
    "CharDefine", kCharDefineFields, DWORD(std::size(kCharDefineFields)), sizeof(SCharDefineData)};
const STableLayout kCharGrowthLayout = {"CharGrowth", kCharGrowthFields,
                                        DWORD(std::size(kCharGrowthFields)), sizeof(SCharGrowth)};
const STableLayout kTrialResultLayout = {
    "TrialResult", kTrialResultFields, DWORD(std::size(kTrialResultFields)), sizeof(STrialResult)};
// This layout and the next three share the record size of SSkillData but not their field lists, so
// an equal size does not mean that one can stand in for another.
const STableLayout kSkillAtackLayout = {"SkillAtack", kSkillAtackFields,
                                        DWORD(std::size(kSkillAtackFields)), sizeof(SSkillData)};
const STableLayout kSkillSpecialLayout = {
    "SkillSpecial", kSkillSpecialFields, DWORD(std::size(kSkillSpecialFields)), sizeof(SSkillData)};
const STableLayout kSkillSuportLayout = {"SkillSuport", kSkillSuportFields,
                                         DWORD(std::size(kSkillSuportFields)), sizeof(SSkillData)};
const STableLayout kSkillSLEffectLayout = {"SkillSLEffect", kSkillSLEffectFields,
                                           DWORD(std::size(kSkillSLEffectFields)),
                                           sizeof(SSkillData)};
const STableLayout kSkillDefineLayout = {
    "SkillDefine", kSkillDefineFields, DWORD(std::size(kSkillDefineFields)), sizeof(SSkillDefine)};
const STableLayout kSLEffectSettingLayout = {"SLEffectSetting", kSLEffectSettingFields,
                                             DWORD(std::size(kSLEffectSettingFields)),
                                             sizeof(SSLEffectSetting)};
const STableLayout kDTalkLayout = {"DTalk", kDTalkFields, DWORD(std::size(kDTalkFields)),
                                   sizeof(SDTalkTableElement)};
const STableLayout kWeaponDataLayout = {"WeaponData", kWeaponDataFields,
                                        DWORD(std::size(kWeaponDataFields)), sizeof(SWeaponData)};
const STableLayout kWeaponGrowthLayout = {"WeaponGrowth", kWeaponGrowthFields,
                                          DWORD(std::size(kWeaponGrowthFields)),
                                          sizeof(SWeaponGrowth)};
const STableLayout kWeaponTreeLayout = {
    "WeaponTree", kWeaponTreeFields, DWORD(std::size(kWeaponTreeFields)), sizeof(SWeaponMakeInfo)};
const STableLayout kWeaponSkillLayout = {"WeaponSkill", kWeaponSkillFields,
                                         DWORD(std::size(kWeaponSkillFields)),
                                         sizeof(SWeaponSkillElement)};
const STableLayout kCAtackElementLayout = {"CAtackElement", kCAtackElementFields,
                                           DWORD(std::size(kCAtackElementFields)),
                                           sizeof(SSkillCAtackElement)};
const STableLayout kCharAILayout = {"CharAI", kCharAIFields, DWORD(std::size(kCharAIFields)),
                                    sizeof(SCharAI)};
const STableLayout kCharDropListLayout = {"CharDropList", kCharDropListFields,
                                          DWORD(std::size(kCharDropListFields)),
                                          sizeof(SCharDropList)};
const STableLayout kEnemyAppListLayout = {"EnemyAppList", kEnemyAppListFields,
                                          DWORD(std::size(kEnemyAppListFields)),
                                          sizeof(SEnemyAppList)};
const STableLayout kEnemyRndAppListLayout = {"EnemyRndAppList", kEnemyRndAppListFields,
                                             DWORD(std::size(kEnemyRndAppListFields)),
                                             sizeof(SEnemyRndAppList)};
const STableLayout kItemDataLayout = {"ItemData", kItemDataFields,
                                      DWORD(std::size(kItemDataFields)), sizeof(SItemData)};

const STableLayout kFloorDataLayout = {"FloorData", kFloorDataFields,
                                       DWORD(std::size(kFloorDataFields)), sizeof(SFloorDataTable)};
const STableLayout kHosuuLayout = {"Hosuu", kHosuuFields, DWORD(std::size(kHosuuFields)),
                                   sizeof(SHosuuTable)};
const STableLayout kOtherChoiseLayout = {"OtherChoise", kOtherChoiseFields,
                                         DWORD(std::size(kOtherChoiseFields)),
                                         sizeof(SOtherChoiseTable)};
const STableLayout kSaisyuItemListLayout = {"SaisyuItemList", kSaisyuItemListFields,
                                            DWORD(std::size(kSaisyuItemListFields)),
                                            sizeof(SSaisyuItemList)};
// The layout points into kKoteiMapFields, which has static storage and so stays valid as long as
// the layout does.
const STableLayout kKoteiMapLayout = {"KoteiMap", kKoteiMapFields.data(),
                                      DWORD(kKoteiMapFields.size()), sizeof(SKoteiMapData)};
const STableLayout kEnsyutuFileListLayout = {"EnsyutuFileList", kEnsyutuFileListFields,
                                             DWORD(std::size(kEnsyutuFileListFields)),
                                             sizeof(SEnsyutuFileList)};

// The kind is "Training", shorter than the constant's name; a lookup for "TrainingData" finds no
// layout.
const STableLayout kTrainingDataLayout = {
    "Training", kTrainingDataFields, DWORD(std::size(kTrainingDataFields)), sizeof(STrainingData)};

// The closing null ends the search, so a new layout must be entered before it. A layout left out
// still works when used directly, but cannot be found by kind.
const STableLayout* const kAllTableLayouts[] = {
    &kCharDefineLayout,      &kCharGrowthLayout,     &kTrialResultLayout,
    &kSkillAtackLayout,      &kSkillSpecialLayout,   &kSkillSuportLayout,
    &kSkillSLEffectLayout,   &kSkillDefineLayout,    &kSLEffectSettingLayout,
    &kDTalkLayout,           &kWeaponDataLayout,     &kWeaponGrowthLayout,
    &kWeaponSkillLayout,     &kCAtackElementLayout,  &kCharAILayout,
    &kCharDropListLayout,    &kEnemyAppListLayout,   &kEnemyRndAppListLayout,
    &kItemDataLayout,        &kFloorDataLayout,      &kHosuuLayout,
    &kOtherChoiseLayout,     &kSaisyuItemListLayout, &kKoteiMapLayout,
    &kEnsyutuFileListLayout, &kTrainingDataLayout,   &kWeaponTreeLayout,
    nullptr,
};
// Compares the kinds one after another and answers the first match, so two layouts with the same
// kind would hide the later one. A null or unknown kind gives null. The result points to a static
// layout and must not be freed.
const STableLayout* FindTableLayout(const char* kind) {
    if (kind == nullptr) {
        return nullptr;
    }
    for (const STableLayout* const* layout = kAllTableLayouts; *layout != nullptr; ++layout) {
        if (std::strcmp((*layout)->kind, kind) == 0) {
            return *layout;
        }
    }
    return nullptr;
}

// Gives a lower bound, not the real size: numbers count in full, but strings count only for their
// length prefix, as if they were empty. For kDTalkLayout that is the CRC, the sizes of talkId and
// value, and two string lengths.
DWORD GetMinStoredRecordSize(const STableLayout& layout) {
    DWORD bytes = lsbinary2::kCrcBytes;
    for (DWORD i = 0; i < layout.fieldCount; ++i) {
        const STableField& field = layout.fields[i];
        bytes += field.type == ETableField::Number ? field.bytes : lsbinary2::kStringLengthBytes;
    }
    return bytes;
}

// The caller passes the two member functions that fetch bytes and strings, so the same walk serves
// different ways of reading. The CRC that the minimum size includes is not read here. Fields
// filled before a failure stay in the record, so after an error its contents are only partly new.
HRESULT ReadTableFields(CLsBinary2* table, HANDLE file, CLsBinary2::ByteReader readBytes,
                        CLsBinary2::StringReader readString, const STableLayout& layout,
                        void* record) {
    // Only these two pointers are checked; both reader functions must be valid for the fields the
    // layout lists.
    if (table == nullptr || record == nullptr) {
        return E_INVALIDARG;
    }
    // Offsets are in bytes, so the record is addressed through a byte pointer.
    BYTE* base = static_cast<BYTE*>(record);
    for (DWORD i = 0; i < layout.fieldCount; ++i) {
        const STableField& field = layout.fields[i];
        HRESULT hr;
        if (field.type == ETableField::String) {
            // The size handed over is the capacity of the destination in bytes, as recorded by
            // STR.
            hr = (table->*readString)(file, reinterpret_cast<WCHAR*>(base + field.offset),
                                      field.bytes);
        } else {
            // Four bytes is the widest number handled. A Number field must be exactly 2 or 4 bytes
            // wide, because every width other than 2 is written as 4.
            BYTE raw[4] = {};
            hr = (table->*readBytes)(file, raw, static_cast<int>(field.bytes));
            if (SUCCEEDED(hr)) {
                // Numbers are stored little-endian whatever the host's order.
                if (field.bytes == 2) {
                    const WORD value = le::Load16(raw);
                    // Copying the bits keeps the sign for a signed member: stored bytes FE FF load
                    // as 0xFFFE, which an INT16 member holds as -2.
                    std::memcpy(base + field.offset, &value, sizeof(value));
                } else {
                    // The lowest byte comes first: 10 27 00 00 gives 0x2710, or 10000.
                    const DWORD value = le::Load32(raw);
                    std::memcpy(base + field.offset, &value, sizeof(value));
                }
            }
        }
        // Strings vary in length, so a field's place in the file is known only once those before
        // it have been read; after a failure the rest cannot be located.
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}
