#include "game/GameMain.h"

int wWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand) {
    // Lives until the process ends; never deleted.
    CThisGame game;
    g_pGame = &game;
    // The game's global save-data object comes with the save system.
    g_pGlobalSaveData = nullptr;
    const int result = GameMain(instance, previous, commandLine, showCommand);
    g_pGame = nullptr;
    return result;
}
