// The game's own answers to what the adventure's commands and the dungeon ask of the other
// parts: the results, the game menu's weapon handling and the explored-share results.
#pragma once

// Called once at the game's start; calling it again changes nothing.
void InstallPartServices();
