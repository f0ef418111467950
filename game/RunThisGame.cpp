// The game object placed for the framework's main routine; its own file, so that a program with
// another first part links it without the process entry of game/GameMain.cpp.
#include "common/AppSubsystems.h"
#include "game/AdvPart/AdvPart.h"
#include "game/GameMain.h"
#include "game/SaveData/PrivateSaveData.h"

int RunThisGame(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand,
                TaskProc firstPart) {
    // Lives until the process ends; never deleted.
    CThisGame game;
    g_pGame = &game;
    g_pGlobalSaveData = &g_GlobalSaveData;
    SetGamePartStarts(firstPart, CTWork_AdvPart::Start);
    const int result = GameMain(instance, previous, commandLine, showCommand);
    g_pGame = nullptr;
    g_pGlobalSaveData = nullptr;
    return result;
}
