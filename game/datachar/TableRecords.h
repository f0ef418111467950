// The records of the game's data tables as they stand in memory. Their file layouts are in
// TableLayouts.h; fields marked "not in the file" are filled by the tables' loaders.
#pragma once

#include "platform/base/WinTypes.h"

constexpr DWORD kCharStatCount = 29;   // the stat block
constexpr DWORD kCharStatsInFile = 26; // growth records store positions 0 to 25
constexpr DWORD kCharTableNameCount = 20;

struct SCharDefineData {
    INT32 id;
    WCHAR name[21];
    WCHAR displayName[16];
    INT32 value4;
    WCHAR pictureName[16];
    WCHAR text[32];
    INT32 aiPattern;
    WCHAR textureListA[256];
    WCHAR textureListB[256];
    WCHAR textureListBVariant[256];
    INT32 modelScale;
    INT32 modelScaleVariant;
    INT32 verticalOffset;
    INT32 waitMotionSpeed;
    WCHAR tableNames[kCharTableNameCount][24];
    INT32 value35;
    WCHAR profile[512];
    WCHAR profileAlt[512];
};

// Positions of the stat block used by name.
enum : DWORD {
    CharStatLevel = 0,
    CharStatExperience = 1,
    CharStatHp = 3,
    CharStatPoison = 26,
    CharStatTotalExperience = 27,
};

struct SCharGrowth {
    INT32 values[kCharStatCount];
};

struct STrialResult {
    INT32 id;
    WCHAR name[32];
    INT32 threshold;
    WCHAR message[64];
    WCHAR title[32];
    INT32 pagePositions[5]; // page 0 is not in the file and is always -1
};

struct SSkillDefine;

enum : INT32 {
    SkillKindAttack = 1,
    SkillKindSpecial = 2,
    SkillKindSupport = 3,
    SkillKindSLEffect = 4,
};

// One skill record of the four skill tables; the SL effect table lays its fields out in the
// place of the others.
struct SSkillData {
    INT32 kind; // not in the file
    WCHAR name[32];
    WCHAR identifier[32];
    union {
        struct {
            INT32 scriptNumber;
            INT32 power;
            INT32 value3;
            INT32 value4;
            INT32 value5;
            WCHAR defineName[25];
            const SSkillDefine* define; // not in the file
            INT32 effectTurns;
            INT32 flagsOrUses;
            INT32 uses;
        } skill;
        struct {
            INT32 value1;
            INT32 value2;
            WCHAR defineName[25];
            const SSkillDefine* define; // not in the file
            INT32 value3;
        } sl;
    };
};

struct SSkillDefine {
    WCHAR name[25];
    INT32 effectKind; // not in the file
    INT32 level;
    INT32 range;
    INT32 chance;
    INT32 recovery;
    INT32 stat4Bonus;
    INT32 stat4Percent;
    INT32 stat5Bonus;
    INT32 stat5Percent;
    INT32 stat6Bonus;
    INT32 stat6Percent;
    INT32 statBonus[8]; // stat 7 to stat 14
    INT32 poison;
    INT32 effectFlags;
    INT32 power;
    INT32 hpPercent;
    INT32 value23;
    INT32 value24;
};

struct SSLEffectSetting {
    INT32 settings[4];
};

struct SDTalkTableElement {
    INT32 talkId;
    INT32 value;
    WCHAR name[24];
    WCHAR text[132];
};

struct SWeaponData {
    WCHAR displayName[32];
    WCHAR keyName[16];
    WCHAR shortText[12];
    INT32 value4;
    INT32 bonuses[23]; // stat-block positions 3 to 25
    WCHAR text[80];
};

struct SWeaponMaterial {
    WCHAR itemName[32];
    INT32 count;
};

struct SWeaponGrowth {
    WCHAR weaponName[32];
    SWeaponMaterial materials[5];
};

// One weapon of a character's weapon tree: where its icon sits on the tree canvas, the weapons
// it follows from and when its blueprint becomes known.
struct SWeaponMakeInfo {
    WCHAR weaponName[64];
    INT32 x;
    INT32 y;
    WCHAR prerequisites[5][64]; // empty: none
    WCHAR furtherIds[5][64];
    UINT32 condition; // 0 always, 2 any prerequisite made, 3 every prerequisite made
};

struct SWeaponSkillElement {
    WCHAR weaponName[16];
    WCHAR attackSkill[16];
    WCHAR specialSkill[16];
    WCHAR supportSkill[16];
};

struct SSkillRate {
    WCHAR identifier[25];
    UINT32 rate;
};

struct SSkillCAtackElement {
    SSkillRate elements[3];
};

struct SCharAI {
    INT32 aiPattern;
    INT32 row;
    INT32 condition;
    SSkillRate attackChoices[3];
    SSkillRate selfChoices[3];
    SSkillRate ownSideChoices[3];
    INT32 targetMethod;
    INT32 slotRates[6];
};

struct SItemRate {
    WCHAR identifier[25];
    INT32 rate;
};

struct SCharDropList {
    INT32 lowestLevel;
    INT32 highestLevel;
    SItemRate normalDrop;
    SItemRate variantDrop;
    SItemRate further[2];
};

struct SEnemyEntry {
    WCHAR name[16];
    INT32 level;
};

struct SEnemyAppList {
    WCHAR name[16];
    INT32 groupNumber;
    INT32 weight;
    INT32 value3;
    INT32 value4;
    SEnemyEntry front[3];
    SEnemyEntry back[3];
};

struct SEnemyRndAppList {
    INT32 levelKey;
    INT32 levelKey2;
    INT32 groupNumber;
    INT32 weight;
    INT32 backChance;
    SEnemyEntry enemy;
};

struct SItemData {
    INT32 number;
    WCHAR name[25];
    WCHAR identifier[18];
    WORD value1;
    WORD limit;
    INT32 value2;
    INT32 value3;
    INT32 value4;
    WCHAR description[128];
};

// ---- the dungeon's tables ----

constexpr DWORD kFloorTextChars = 20;
constexpr DWORD kDungeonStepTables = 3; // next battle, gathering revival and table change each
                                        // weigh their records for tables 0 to 2
constexpr DWORD kMapLayerWidth = 64;
constexpr DWORD kMapCellUnits = 3; // two characters and the terminator

struct SFloorDataTable {
    DWORD floorId;
    DWORD chapter;
    WCHAR mapName[kFloorTextChars];
    WCHAR mazeScene[kFloorTextChars];
    WCHAR enemyTable[kFloorTextChars];
    WCHAR gatheringList[kFloorTextChars];
    WCHAR talkTable[kFloorTextChars];
    WCHAR eventScript[kFloorTextChars];
};

struct SHosuuTable {
    INT32 min;
    INT32 max;
    INT32 percent[kDungeonStepTables];
};

struct SOtherChoiseTable {
    INT32 values[11];
};

struct SSaisyuItem {
    WCHAR itemName[32];
    INT16 threshold; // cumulative, per mille
};

struct SSaisyuItemList {
    WORD number;
    WORD kind;
    SSaisyuItem items[5];
};

struct SKoteiMapData {
    WCHAR cells[kMapLayerWidth][kMapCellUnits];
};

struct SEnsyutuFileList {
    WORD number;           // read, not used
    WCHAR names[4][2][32]; // {A, B} for each of the four stages
};

// The dungeon's record sizes are those of its files.
static_assert(sizeof(SFloorDataTable) == 248 && sizeof(SHosuuTable) == 20 &&
              sizeof(SOtherChoiseTable) == 44 && sizeof(SSaisyuItemList) == 334 &&
              sizeof(SKoteiMapData) == 384 && sizeof(SEnsyutuFileList) == 514);

// The training table: the gains of one partner for fields 3 to 6 of the second stat block.
struct STrainingData {
    INT32 gains[4];
};
static_assert(sizeof(STrainingData) == 16);
