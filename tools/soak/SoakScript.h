// Random input scripts for soak runs: the same seed gives the same script on every machine.
// The input leans toward what moves the game on (clicks on the lines, decisions, menus and
// choices) and mixes in the rest a player does (right clicks, keys, the wheel, pad presses,
// focus loss and gain, minimise and restore). It never clicks where the title's Exit or the game
// menu's Quit lies, never closes the window, gives no dialog answers and never opens the settings
// dialog (no F1, no click on a Settings button), so a run only ends at its frame limit and its
// events reach the game in the frames they were written for.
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
// The game menu's Settings button (bottom row) and the text window's tray button for the
// settings, with a margin: both open the settings dialog, a modeless window of its own that takes
// the activation and is closed only by its buttons, which a soak script does not answer (while it
// is up, the script's events go to it at once, whatever frame they were written for).
// A point drawn there moves straight up by kSettingsShift instead of being drawn again, so that
// the draws, and the rest of the script, stay as they were before these areas were kept clear.
constexpr SRect kGameMenuSettings = {130, 530, 300, 575};
constexpr SRect kTraySettings = {766, 553, 800, 592};
constexpr SRect kSettingsAreas[] = {kGameMenuSettings, kTraySettings};
constexpr int kSettingsShift = 100;
// No click lands in these.
constexpr SRect kNoClickAreas[] = {kTitleExit, kGameMenuQuit, kSaveScreenQuit, kGameMenuSettings,
                                   kTraySettings};
// Keys and pad buttons decide whatever has the focus, and the arrows can walk it onto a Quit.
// Every key or pad press that can decide comes with the pointer moved, in its frame, onto one of
// these points (on the title's New game, which takes the focus there, elsewhere whatever lies
// under it): a pointer that moves hands the focus to the item under it, one that stays does not.
constexpr int kDecidePoints[2][2] = {{394, 435}, {398, 438}};

// The script for a run of `frames` frames ("# frames: N" first, then one event a line).
std::string MakeSoakScript(std::uint64_t seed, std::uint32_t frames);

} // namespace soak
