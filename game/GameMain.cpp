#include "game/GameMain.h"

#include "game/SaveData/PrivateSaveData.h"

int wWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand) {
    // Lives until the process ends; never deleted.
    CThisGame game;
    g_pGame = &game;
    g_pGlobalSaveData = &g_GlobalSaveData;
    const int result = GameMain(instance, previous, commandLine, showCommand);
    g_pGame = nullptr;
    g_pGlobalSaveData = nullptr;
    return result;
}
