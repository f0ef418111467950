// The game's data as the common save code knows it: its part of the slot saves, a thumbnail
// with its private data, and its part of the global save. The game implements them and
// registers its objects; the operations keep the game's slot order.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CAdvTextInfoPack;
class CLocalSceneParamList;
class CScenarioVariable;
class CSSurface;
class CTextRecord;
class IRFile;
class IRWFile;
struct SLocalSaveHeader;

// The members of a private data that the common save code reaches; the game's private data
// fills the table when it is created and clears it when it is released.
struct SLocalSavePrivateMembers {
    CLocalSceneParamList* sceneParams = nullptr;
    CAdvTextInfoPack* textInfo = nullptr; // the one scenario text-info pack
    CScenarioVariable* localVariables = nullptr;
    CTextRecord* textHistory = nullptr;
};

// The game's saved state of one moment of play, as the common save code sees it.
class ILocalSavePrivateData {
public:
    virtual ~ILocalSavePrivateData() = default;

    SLocalSavePrivateMembers memberTable;
};

// A thumbnail together with the game's private data of one save.
class ILocalSavePrivateDataSet {
public:
    virtual ~ILocalSavePrivateDataSet() = default;
    virtual void Release() = 0;
    virtual HRESULT Create() = 0;
    virtual HRESULT CopyFrom(ILocalSavePrivateDataSet* other) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Read(IRFile* file) = 0;
    virtual HRESULT Write(IRWFile* file) = 0;
    // Copies the surface into the set's 100x75 thumbnail; E_INVALIDARG for null.
    virtual HRESULT SetThumbnail(CSSurface* thumbnail) = 0;

    // Both null until Create and again after Release. The thumbnail is the one a slot save
    // stores when its caller gives none.
    CSSurface* thumbnailSurface = nullptr;
    ILocalSavePrivateData* privateData = nullptr;
};

// The game's part of the slot saves.
class ILocalSaveData {
public:
    virtual ~ILocalSaveData() = default;
    virtual HRESULT Create() = 0;
    virtual HRESULT Release() = 0;
    virtual ILocalSavePrivateDataSet* GetPrivateDataSet() = 0;
    virtual ILocalSavePrivateDataSet* GetPrivateDataSet2() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    // Takes the play time and the five status values of the slot being written; E_INVALIDARG
    // for null.
    virtual HRESULT SetSaveInfo(const SLocalSaveHeader* header) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT CopyFrom(ILocalSaveData* other) = 0;
    virtual HRESULT Read(IRFile* file) = 0;
    virtual HRESULT Write(IRWFile* file) = 0;
    virtual HRESULT OnRegistered() = 0;
    virtual HRESULT SetupNewGame() = 0;
};

// The game's part of the global save.
class IGlobalSaveData {
public:
    virtual ~IGlobalSaveData() = default;
    // Prepares the game's part; called before the global save is read.
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Release() = 0;
    virtual HRESULT Reset() = 0;
    // Its record at the file's position, after the common chunks.
    virtual HRESULT Read(IRFile* file) = 0;
    virtual HRESULT Write(IRWFile* file) = 0;
    // Called when the global save is reset.
    virtual HRESULT SetDefaults() = 0;
};

// The game's registered local save data; null until the game registers it, and the slot
// operations refuse to work without it.
extern ILocalSaveData* g_pLocalSaveData;
