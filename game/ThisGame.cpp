#include "game/ThisGame.h"

#include "game/AdvPart/AdvAdventure.h"
#include "game/GameUtil.h"
#include "game/PartServices.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "game/gamemenu/Weapon/WeaponTreeFile.h"
#include "game/vxo/VxoOnePlay.h"
#include "lib/app/Logger.h"
#include "lib/app/ThreadWorker.h"

CThisGame::~CThisGame() = default;

HRESULT CThisGame::OnAppInit() {
    // The screen effects play their VXO animations through the game's players.
    RegisterVxoPlayerFactory();
    // The adventure's commands and the dungeon reach the results and the game menu.
    InstallPartServices();
    return S_OK;
}

HRESULT CThisGame::CreateDeviceResources() {
    // A missing glow is no reason to stop: the failures are logged by the textures.
    g_BloomTexture1.CreateTexture();
    g_BloomTexture2.CreateTexture();
    return S_OK;
}

HRESULT CThisGame::LoadOnWorkerThread(IThreadJobHandlerInterface* job) {
    if (job->IsCancelled()) {
        LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
        return HR_CANCELLED;
    }
    GetAppServices().LogProcessMemory();
    // The tables every later screen looks things up in; a missing one only leaves it empty.
    LoadGlobalTables(kDataCharArchive);
    LoadWeaponTrees(u"gd.arc");
    if (job->IsCancelled()) {
        LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
        return HR_CANCELLED;
    }
    const HRESULT hr = GetGameServices().RegisterBustUpPictureBanks();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    GetAppServices().LogProcessMemory();
    return S_OK;
}

void CThisGame::ReleaseDeviceResources() {
    g_BloomTexture1.ReleaseTexture();
    g_BloomTexture2.ReleaseTexture();
}

HRESULT CThisGame::InitSaveData() {
    const HRESULT hr = GetGameServices().RegisterLocalSaveData();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

void CThisGame::ReleaseSaveData() {
    g_LiveSaveData.Release();
    g_ChildAdventureBackup.Release();
    g_RestorePointBuffer.Release();
}

HRESULT CThisGame::LoadLocalSave(DWORD slot) {
    const HRESULT hr = LoadPrivateDataFile(slot, GetLivePrivateData(), false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CThisGame::WriteLocalSave(DWORD slot) {
    const HRESULT hr = SavePrivateDataFile(slot, GetLivePrivateData());
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CThisGame::ResetForNewGame() {
    g_StdPartyInfo.Reset();
    HRESULT hr = g_LiveSaveData.Create();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    CCharCtrl* characters = GetCharCtrl();
    while (auto* character = static_cast<CCharData*>(characters->GetMap().GetAt(0))) {
        characters->RemoveCharacter(character);
    }
    GetItemStock()->Reset();
    // Weapon making belongs to the new game's private save data, which starts empty.
    GetWeaponMakeDataList()->Clear();
    // A new game starts with the full item set, so items can be added before the first save.
    hr = GetItemStock()->BuildItemSet();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CThisGame::PrepareClearSave(CTaskInfo* scriptTask) {
    SAdvScriptAccess access;
    const HRESULT hr = GetAdventureWork(scriptTask, &access);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    access.adventure->saveData.startKind = AdvStartNewGame;
    return S_OK;
}

HRESULT CThisGame::OnSaveDataLoaded(DWORD) {
    return S_OK;
}

HRESULT CThisGame::OnEnterAdventure() {
    return S_OK;
}

HRESULT CThisGame::ResetPartyInfo() {
    g_StdPartyInfo.Reset();
    return S_OK;
}

// No caller; kept for the slot.
HRESULT CThisGame::Reserved14() {
    return S_OK;
}
