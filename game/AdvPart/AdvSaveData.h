// The adventure part's record in a save: how the saved game resumes, which screen effects and
// which 3D object were running, where to continue after the dungeon and the field map, and a
// few display settings of the scenario. Stored as the "ADVC" chunk: the "ADVs" record, then
// the block of each running effect and of the 3D object.
#pragma once

#include <vector>

#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "game/AdvPart/AdvPartWedObject.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

// How a save resumes.
enum AdvStartKind : BYTE {
    AdvStartResume = 0,
    AdvStartNewGame = 1,
    AdvStartRepair = 2,  // at the restore label after a roll-back
    AdvStartRestart = 3, // at the restore label
    AdvStartChild = 4,   // a child adventure
};

// The bits of the tray buttons: save, quick save; bits 2..4 are kept but nothing reads them.
constexpr DWORD ADV_TRAY_BUTTON_COUNT = 5;
constexpr DWORD ADV_TRAY_SAVE = 0;
constexpr DWORD ADV_TRAY_QUICK_SAVE = 1;

constexpr DWORD ADV_NAME_CHARS = 261;
constexpr DWORD ADV_PATH_CHARS = 260;

// "ADVs" record sizes of the two versions, tag and CRC included.
constexpr DWORD ADV_RECORD_SIZE_V0 = 3170;
constexpr DWORD ADV_RECORD_SIZE_V1 = 3178;
constexpr DWORD ADV_CHUNK_VERSION = 1;

class CAdvSaveData {
public:
    CAdvSaveData() { Reset(); }
    virtual ~CAdvSaveData() = default;
    CAdvSaveData(const CAdvSaveData&) = delete;
    CAdvSaveData& operator=(const CAdvSaveData&) = delete;

    HRESULT Reset();
    HRESULT CopyFrom(const CAdvSaveData* source);
    // Button 5 or more: "error" and false.
    bool IsTrayButtonEnabled(DWORD button) const;
    // A button above 4: "error" and nothing changes.
    void SetTrayButtonEnabled(DWORD button, bool on);

    // The "ADVC" chunk, version 1; versions 0 and 1 are read. A failed read leaves the record
    // partly filled.
    // The game writes version 1; the tools build older saves with version 0.
    HRESULT Write(IRWFile* file, DWORD version = ADV_CHUNK_VERSION) const;
    HRESULT Read(IRFile* file);

    // Strings are UTF-16, zero-terminated within their arrays.
    BYTE startKind;
    BYTE reservedByte1;
    BYTE reservedByte2;
    BYTE reservedByte3;
    BYTE dungeonActive;
    BYTE fieldMapActive;
    BYTE dungeonSaveAllowed;
    BYTE vibrateActive;
    DWORD vibrateValue;
    VibrateParams vibrateState;
    BYTE shakeActive;
    DWORD shakeValue;
    ShakeParams shakeState;
    BYTE focusLineActive;
    DWORD focusLineValue;
    FocusLineParam focusLineState;
    BYTE smoothActive;
    DWORD smoothValue;
    SmoothParams smoothState;
    BYTE wedObjectActive;
    DWORD wedObjectValue;
    WCHAR wedObjectName[ADV_NAME_CHARS];
    BYTE wedObjectVisible;
    WCHAR wedSubAnimName[ADV_NAME_CHARS];
    BYTE wedSubAnimValue;
    SAdvWedObjectSettings wedObjectState;
    WCHAR dungeonScenario[ADV_PATH_CHARS];
    WCHAR dungeonLabel[ADV_PATH_CHARS];
    DWORD dungeonCallDepth;
    WCHAR fieldMapScenario[ADV_PATH_CHARS];
    WCHAR fieldMapLabel[ADV_PATH_CHARS];
    DWORD reservedValue;
    BYTE textDisplayMode;
    DWORD trayButtonMask;
    BYTE reopenGameMenu;

private:
    // The "ADVs" record of the version with its CRC.
    std::vector<BYTE> EncodeRecord(DWORD version) const;
    HRESULT WriteRecord(IRWFile* file, DWORD version) const;
    HRESULT ReadRecordV0(IRFile* file);
    HRESULT ReadRecordV1(IRFile* file);
    HRESULT ReadRecord(IRFile* file, DWORD version);
};
