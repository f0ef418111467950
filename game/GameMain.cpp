/*
 * Starts the program with the logo as its first part.
 */
#include "game/GameMain.h"

#include "game/logo/LogoPart.h"

int wWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand) {
    return RunThisGame(instance, previous, commandLine, showCommand, StartLogoPart);
}
