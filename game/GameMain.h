// The game's side of the process entry: the game object the framework calls.
#pragma once

#include "common/main.h"

// The game object. Its operations do nothing yet beyond answering success; the game parts
// that they reach take them over as they come.
class CThisGame : public CGame {
public:
    HRESULT OnAppInit() override { return S_OK; }
    HRESULT CreateDeviceResources() override { return S_OK; }
    HRESULT LoadOnWorkerThread(IThreadJobHandlerInterface*) override { return S_OK; }
    void ReleaseDeviceResources() override {}
    HRESULT InitSaveData() override { return S_OK; }
    void ReleaseSaveData() override {}
    HRESULT LoadLocalSave(DWORD) override { return S_OK; }
    HRESULT WriteLocalSave(DWORD) override { return S_OK; }
    HRESULT ResetForNewGame() override { return S_OK; }
    HRESULT PrepareClearSave(CTaskInfo*) override { return S_OK; }
    HRESULT OnSaveDataLoaded(DWORD) override { return S_OK; }
    HRESULT OnEnterAdventure() override { return S_OK; }
    HRESULT ResetPartyInfo() override { return S_OK; }
    HRESULT Reserved14() override { return S_OK; }
};

// The process entry: places the game object, then runs the framework's main routine.
int wWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand);
