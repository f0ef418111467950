// The dungeon's block of the private save data: the state block "DUNG" with its CRC, then the
// dungeon's own adventure record and scene parameter list.
#pragma once

#include "common/savecontrol/LocalSceneParam.h"
#include "game/AdvPart/AdvSaveData.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

constexpr INT32 kDungeonMapSize = 64;
constexpr DWORD kDungeonFloorCount = 100;
constexpr DWORD kDungeonGatherSlots = 20;
constexpr DWORD kDungeonMapObjects = 36;
constexpr DWORD kDungeonStateBlockSize = 438312;
constexpr DWORD kDungeonFloorRecordSize = 4380;

struct SDungeonGatherSlot {
    DWORD kind;
    DWORD revivalCounter;
    DWORD exhausted;
};

struct SDungeonFloorRecord {
    DWORD seenCount;
    DWORD exploredShare; // seen cells per thousand walkable cells
    SDungeonGatherSlot gatherSlots[kDungeonGatherSlots];
    BYTE seenMap[kDungeonMapSize * kDungeonMapSize]; // cell (x, y) at x * 64 + y
    BYTE removedObjects[kDungeonMapObjects];
};

struct SDungeonState {
    WCHAR tag[4];
    DWORD wordA;
    DWORD wordB;
    INT32 floor;
    INT32 x;
    INT32 y;
    INT32 direction;
    DWORD starMode;
    DWORD encounterTable;
    INT32 nextEncounterCount;
    DWORD stepCounter;
    DWORD tableChangeCounter;
    BYTE byte52;
    BYTE inDungeon;
    BYTE scriptRunning;
    BYTE byte55;
    SDungeonFloorRecord floors[kDungeonFloorCount];
    BYTE reserved[256];
};

class CDungeonSaveData {
public:
    CDungeonSaveData() = default;
    virtual ~CDungeonSaveData() = default;
    CDungeonSaveData(const CDungeonSaveData&) = delete;
    CDungeonSaveData& operator=(const CDungeonSaveData&) = delete;

    // The reset values of the block (position, encounter state and the script flag stay),
    // then the adventure record and the scene list.
    HRESULT Reset();
    HRESULT ResetAdv();
    // 0x80040205 when the block's CRC does not check. The block is decoded only after its CRC
    // checks: a block refused (cut short, or its CRC) leaves the state as it was.
    HRESULT Load(IRFile* file);
    HRESULT Save(IRWFile* file);

    // The floor's record, or null outside 0..99.
    SDungeonFloorRecord* GetFloorRecord(INT32 floor);

    SDungeonState state{};
    CAdvSaveData advRecord;
    CLocalSceneParamList sceneParams;
};

// The block as stored (little-endian, field by field), and back.
void EncodeDungeonState(const SDungeonState& state, BYTE* out);
void DecodeDungeonState(const BYTE* in, SDungeonState* state);
