// The battle set-up and result record that the adventure part and the dungeon own: who fights
// where, with which script and music, and what comes back (result, experience, drops).
#pragma once

#include "game/battlepart/BattleBG.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CCharData;
class CItemData;
class CStdPartyInfo;
struct SEnemyAppList;

enum : INT32 {
    BattleResultVictory = 0,
    BattleResultDefeat = 1,
    BattleResultEscaped = 2,
};

// Background flag: no escape button in this battle.
constexpr DWORD kBattleNoEscape = 0x1;

class BattleParam {
public:
    static constexpr DWORD kSideCount = 2;
    static constexpr DWORD kSlotCount = 6;
    static constexpr DWORD kSceneNameChars = 64;
    static constexpr DWORD kScriptNameChars = 128;
    static constexpr DWORD kDropCapacity = 50;
    static constexpr INT32 kBackgroundCount = 13;
    static constexpr DWORD kExpCap = 99999999;

    struct SEntry {
        CCharData* character;
        DWORD experience;
    };
    struct SBackground {
        DWORD flags;
        INT32 index;
        WCHAR name1[kSceneNameChars];
        WCHAR name2[kSceneNameChars];
    };

    BattleParam();
    ~BattleParam();
    BattleParam(const BattleParam&) = delete;
    BattleParam& operator=(const BattleParam&) = delete;

    // Leaves the result and the drop list alone.
    void Reset();
    HRESULT SetBattleType(INT32 type, INT32 value);
    HRESULT SetSubType(INT32 n);
    HRESULT SetChar(DWORD side, INT32 position, DWORD slot, CCharData* character);
    // The names are cleared first; index -1 keeps the index.
    HRESULT SetBackground(INT32 index, const WCHAR* name1, const WCHAR* name2);
    HRESULT SetScriptName(const WCHAR* name);
    HRESULT SetGainedExp(DWORD side, DWORD slot, DWORD exp);
    DWORD GetGainedExp(DWORD side, DWORD slot) const;
    // The battle begins: result escaped until it ends otherwise.
    void BeginBattle();
    HRESULT RollDrops();
    void ClearDrops() { dropCount = 0; }
    CCharData* GetChar(DWORD side, DWORD slot) const {
        return side < kSideCount && slot < kSlotCount ? sides[side][slot].character : nullptr;
    }

    INT32 type = -1;
    INT32 callerId = -1;
    INT32 subType = -1;
    SBackground background{};
    SEntry sides[kSideCount][kSlotCount]{};
    CStdPartyInfo* party = nullptr;
    DWORD keepMusic = 0;
    INT32 music = 3;
    DWORD resultsOption = 0;
    WCHAR scriptName[kScriptNameChars] = {};
    INT32 typeValue = 0;
    INT32 result = BattleResultVictory;
    DWORD dropCount = 0;
    CItemData* drops[kDropCapacity] = {};
    CBattleBG bg;
};

// Fills side 1 from an enemy group. Type 1 keeps one used member, drawn at random, at front
// position 2; S_FALSE when the group has no used member.
HRESULT SetupBattleEnemies(BattleParam* param, const SEnemyAppList* group);
void ReleaseBattleEnemies(BattleParam* param);
