// The game object: what the framework calls at its fixed points (device resources, the
// start-up loading, save data, new game, party reset).
#pragma once

#include "common/main.h"

class CThisGame : public CGame {
public:
    CThisGame() = default;
    ~CThisGame() override;

    HRESULT OnAppInit() override;
    HRESULT CreateDeviceResources() override;
    HRESULT LoadOnWorkerThread(IThreadJobHandlerInterface* job) override;
    void ReleaseDeviceResources() override;
    HRESULT InitSaveData() override;
    void ReleaseSaveData() override;
    HRESULT LoadLocalSave(DWORD slot) override;
    // Written to a temporary file beside the slot and renamed over it, so a failed save leaves
    // the previous one as it was.
    HRESULT WriteLocalSave(DWORD slot) override;
    HRESULT ResetForNewGame() override;
    HRESULT PrepareClearSave(CTaskInfo* scriptTask) override;
    HRESULT OnSaveDataLoaded(DWORD slot) override;
    HRESULT OnEnterAdventure() override;
    HRESULT ResetPartyInfo() override;
    HRESULT Reserved14() override;
};
