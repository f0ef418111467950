// The game's side of the process entry: the game object the framework calls.
#pragma once

#include "common/main.h"
#include "lib/app/BasicTask.h"

// The game object: game/ThisGame.h.
#include "game/ThisGame.h"

// Places the game object and runs the framework's main routine; `firstPart` starts on the root
// task once the start-up is done (the logo in the program).
int RunThisGame(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand,
                TaskProc firstPart);

// The process entry: the game from its logo.
int wWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand);
