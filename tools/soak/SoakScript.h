// Random input scripts for soak runs: the same seed gives the same script on every machine.
// The input leans toward what moves the game on (clicks on the lines, decisions, menus and
// choices) and mixes in the rest a player does (right clicks, keys, the wheel, pad presses,
// focus loss and gain, minimise and restore). It never clicks where the title's Exit or the game
// menu's Quit lies, never closes the window and gives no dialog answers, so a run only ends at
// its frame limit.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

// The title's Exit button on the 800x600 frame, with a margin.
struct SRect {
    int left, top, right, bottom;
};
constexpr SRect kTitleExit = {270, 525, 520, 600};
// The game menu's Quit button in its bottom row, with a margin: its question is answered at once
// in a scripted run, so a click there would end the run before its frames.
constexpr SRect kGameMenuQuit = {625, 530, 790, 575};
// The save screen's Quit button (bottom right), with a margin, for the same reason.
constexpr SRect kSaveScreenQuit = {585, 562, 745, 600};
// No click lands in these.
constexpr SRect kNoClickAreas[] = {kTitleExit, kGameMenuQuit, kSaveScreenQuit};
// Keys and pad buttons decide whatever has the focus, and the arrows can walk it onto a Quit.
// Every key or pad press that can decide comes with the pointer moved, in its frame, onto one of
// these points (on the title's New game, which takes the focus there, elsewhere whatever lies
// under it): a pointer that moves hands the focus to the item under it, one that stays does not.
constexpr int kDecidePoints[2][2] = {{394, 435}, {398, 438}};

// The script for a run of `frames` frames ("# frames: N" first, then one event a line).
std::string MakeSoakScript(std::uint64_t seed, std::uint32_t frames);

} // namespace soak
