#include "game/GameMain.h"

#include "common/AppSubsystems.h"
#include "game/AdvPart/AdvPart.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/logo/LogoPart.h"

int wWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand) {
    // Lives until the process ends; never deleted.
    CThisGame game;
    g_pGame = &game;
    g_pGlobalSaveData = &g_GlobalSaveData;
    SetGamePartStarts(StartLogoPart, CTWork_AdvPart::Start);
    const int result = GameMain(instance, previous, commandLine, showCommand);
    g_pGame = nullptr;
    g_pGlobalSaveData = nullptr;
    return result;
}
