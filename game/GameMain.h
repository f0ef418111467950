// The game's side of the process entry: the game object the framework calls.
#pragma once

#include "common/main.h"

// The game object: game/ThisGame.h.
#include "game/ThisGame.h"

// The process entry: places the game object, then runs the framework's main routine.
int wWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand);
