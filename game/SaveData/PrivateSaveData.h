// The game's saved state of one moment of play (the private data, chunk "LSP1") with the common
// game status ("GCMD"), the private-data files 122 to 125 that carry the live state and the
// restore points, and the game's three save interfaces: its part of the slot saves ("LSD_"), a
// thumbnail with a private data ("LSPS") and its part of the global save ("PSGD").
#pragma once

#include "common/advobject/AdvObjectManager.h"
#include "common/backlogcontrol/TextHistory.h"
#include "common/directgraphics/Surface.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "game/AdvPart/AdvSaveData.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "game/dungeon/DungeonSaveData.h"
#include "game/fieldmap/FieldMapSaveData.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

// The private-data files: 122 the live state of a slot save, 123 to 125 the restore points.
constexpr DWORD PRIVATE_DATA_LIVE_FILE = 122;
constexpr DWORD PRIVATE_DATA_RESTORE_123 = 123;
constexpr DWORD PRIVATE_DATA_RESTORE_124 = 124;
constexpr DWORD PRIVATE_DATA_RESTORE_125 = 125;

constexpr DWORD LOCAL_VARIABLE_COUNT = 500;
constexpr DWORD TEXT_HISTORY_LINES = 500;
constexpr DWORD TEXT_HISTORY_LIMIT = 72;

// Revive stock and the two star counts, which battle, dungeon and the game menu change.
class CGameCommonStatusSaveData {
public:
    static constexpr DWORD kReviveMax = 9;
    static constexpr DWORD kStarMax = 5;
    // "GCMD" body: three values and their CRC.
    static constexpr DWORD kBodySize = 14;

    CGameCommonStatusSaveData() = default;
    virtual ~CGameCommonStatusSaveData() = default;
    CGameCommonStatusSaveData(const CGameCommonStatusSaveData&) = delete;
    CGameCommonStatusSaveData& operator=(const CGameCommonStatusSaveData&) = delete;

    void Clear();
    // Setters clamp into 0..max; an added step is first limited to -max..max.
    void SetReviveStock(INT32 value);
    void AddReviveStock(INT32 step);
    void SetStarCountA(INT32 value);
    void AddStarCountA(INT32 step);
    void SetStarCountB(INT32 value);
    void AddStarCountB(INT32 step);
    DWORD GetReviveStock() const { return reviveStock; }
    DWORD GetStarCountA() const { return starCountA; }
    DWORD GetStarCountB() const { return starCountB; }

    HRESULT CopyFrom(const CGameCommonStatusSaveData* other);
    HRESULT Write(IRWFile* file) const;
    HRESULT Read(IRFile* file);

    DWORD reviveStock = 0;
    DWORD starCountA = 0;
    DWORD starCountB = 0;
};

// The slot header values a save was last written with (not stored in "LSP1").
struct SPrivateHeaderCopy {
    UINT64 playTimeMs = 0;
    BYTE scenarioValue = 0;
    WORD value16 = 0;
    DWORD flagBits = 0;
    BYTE value8 = 0;
    BYTE headerFlags = 0;
};

class CLocalSavePrivateData : public ILocalSavePrivateData {
public:
    CLocalSavePrivateData() = default;
    ~CLocalSavePrivateData() override;
    CLocalSavePrivateData(const CLocalSavePrivateData&) = delete;
    CLocalSavePrivateData& operator=(const CLocalSavePrivateData&) = delete;

    // Every member ready for a new game; stops at the first failure.
    HRESULT Create();
    HRESULT Reset();
    void Release();
    // Members 3 to 12, the field map and the common status; not the dungeon, the weapon making
    // or the table.
    HRESULT CopyFrom(CLocalSavePrivateData* other);
    // The dungeon and the weapon making, which CopyFrom leaves alone.
    HRESULT CopyDungeonAndWeaponsFrom(CLocalSavePrivateData* other);
    HRESULT Write(IRWFile* file);
    // commonPartOnly stops after the common status and leaves the party, the characters, the
    // items, the dungeon and the weapon making as they are.
    HRESULT Read(IRFile* file, bool commonPartOnly);

    SPrivateHeaderCopy headerCopy;
    CLocalSceneParamList sceneParams;
    CAdvTextInfoPack textInfo[1];
    CScenarioVariable localVariables;
    ParamStack paramStack;
    CTextRecord textHistory;
    AdvObject::CManager objectSnapshot;
    AdvSound::CSndManager soundSnapshot;
    AdvSound::CSoundStack soundStack;
    CAdvSaveData advRecord;
    CFieldMapSaveData fieldMap;
    CDungeonSaveData dungeon;
    CWeaponMakeDataList weaponMaking;
    CGameCommonStatusSaveData commonStatus;

private:
    HRESULT ReadCommonPart(IRFile* file, UINT64 end);
    HRESULT ReadPartyAndDungeon(IRFile* file, UINT64 end);
};

// A thumbnail with a private data.
class CLocalSavePrivateDataSet : public ILocalSavePrivateDataSet {
public:
    CLocalSavePrivateDataSet() = default;
    ~CLocalSavePrivateDataSet() override;
    CLocalSavePrivateDataSet(const CLocalSavePrivateDataSet&) = delete;
    CLocalSavePrivateDataSet& operator=(const CLocalSavePrivateDataSet&) = delete;

    void Release() override;
    HRESULT Create() override;
    // 0x80040204 for a set of another class.
    HRESULT CopyFrom(ILocalSavePrivateDataSet* other) override;
    HRESULT Reset() override;
    HRESULT Read(IRFile* file) override;
    HRESULT Write(IRWFile* file) override;
    HRESULT SetThumbnail(CSSurface* thumbnail) override;

    CSSurface& GetThumbnail() { return m_Thumbnail; }
    CLocalSavePrivateData& GetPrivateData() { return m_PrivateData; }

private:
    CSSurface m_Thumbnail;
    CLocalSavePrivateData m_PrivateData;
};

// The game's part of the slot saves: one private data set.
class CLocalSaveData : public ILocalSaveData {
public:
    CLocalSaveData() = default;
    ~CLocalSaveData() override;
    CLocalSaveData(const CLocalSaveData&) = delete;
    CLocalSaveData& operator=(const CLocalSaveData&) = delete;

    HRESULT Create() override;
    HRESULT Release() override;
    ILocalSavePrivateDataSet* GetPrivateDataSet() override { return &m_Set; }
    ILocalSavePrivateDataSet* GetPrivateDataSet2() override { return &m_Set; }
    HRESULT Reserved5() override { return S_OK; }
    HRESULT Reserved6() override { return S_OK; }
    HRESULT SetSaveInfo(const SLocalSaveHeader* header) override;
    HRESULT Reset() override;
    // 0x80040204 for local save data of another class.
    HRESULT CopyFrom(ILocalSaveData* other) override;
    HRESULT Read(IRFile* file) override;
    HRESULT Write(IRWFile* file) override;
    HRESULT OnRegistered() override { return S_OK; }
    // The main record restarts at "main2"; the text, the parameter stack, the snapshots and the
    // sound stack are emptied. Threads, variables and history stay.
    HRESULT SetupNewGame() override;

    CLocalSavePrivateData& GetPrivateData() { return m_Set.GetPrivateData(); }

private:
    CLocalSavePrivateDataSet m_Set;
};

// The game's part of the global save: unlocked and shown results, and the result counters.
class CGlobalSaveData : public IGlobalSaveData {
public:
    static constexpr DWORD kResultWords = 16; // 512 results
    static constexpr DWORD kCounterCount = 15;
    static constexpr DWORD kRecordSize = 198;

    CGlobalSaveData() = default;
    ~CGlobalSaveData() override = default;
    CGlobalSaveData(const CGlobalSaveData&) = delete;
    CGlobalSaveData& operator=(const CGlobalSaveData&) = delete;

    HRESULT Initialize() override { return Reset(); }
    HRESULT Release() override { return S_OK; }
    HRESULT Reset() override;
    // "PSGD": 0x80040205 for another tag or a CRC that does not check.
    HRESULT Read(IRFile* file) override;
    HRESULT Write(IRWFile* file) override;
    HRESULT SetDefaults() override { return Reset(); }

    // Bit n of the unlocked or the shown set; n of 512 or more logs "error", a test answers false
    // and a set does nothing.
    bool TestResultFlag(DWORD n) const;
    void SetResultFlag(DWORD n);
    bool TestResultSeenFlag(DWORD n) const;
    void SetResultSeenFlag(DWORD n);

    DWORD unlockedResults[kResultWords] = {};
    DWORD shownResults[kResultWords] = {};
    WORD reservedHalf1 = 0;
    WORD reservedHalf2 = 0;
    DWORD resultCounters[kCounterCount] = {};
};

// The game's local save data, whose private data is the live state.
extern CLocalSaveData g_LiveSaveData;
// The parent's live state while a child adventure runs.
extern CLocalSavePrivateData g_ChildAdventureBackup;
// Where the restore commands load restore point 124.
extern CLocalSavePrivateData g_RestorePointBuffer;
extern CGlobalSaveData g_GlobalSaveData;

CLocalSavePrivateData* GetLivePrivateData();
CGameCommonStatusSaveData* GetGameCommonStatus();

HRESULT LoadPrivateDataFile(DWORD index, CLocalSavePrivateData* data, bool commonPartOnly);
// Index 0 is refused with a message box. Every running part first writes its state into the
// live state (task message 7). The file is replaced only by a complete write.
HRESULT SavePrivateDataFile(DWORD index, CLocalSavePrivateData* data);
// The live state as a restore point; a start kind of 0 (resume) is written as 2 (repair).
HRESULT SavePrivateDataSlot123();
HRESULT SavePrivateDataSlot124();
HRESULT SavePrivateDataSlot125();
