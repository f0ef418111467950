// The data layer of a slot save's game payload, read through the game's own readers: the
// characters block, the item stock, the party ("ParD") and weapon making ("WPMD"), in the
// order the payload holds them.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/base/WinTypes.h"

class CWeaponMakeDataList;

namespace savetool {

// Loads the game's global tables from dataFolder (its "DC.arc" or "DC/" members), then lists
// the blocks that begin at offset in the file, each with its offset: characters, items and
// "ParD" one after the other, then "WPMD" right behind them or, where other blocks stand
// between (the payload's dungeon blocks), at weaponOffset. False, with what failed as the last
// line, when a reader refuses its block.
bool DumpGameDataBlocks(const std::u16string& dataFolder, const std::u16string& path, UINT64 offset,
                        std::ostream& out, std::optional<UINT64> weaponOffset = {});

// One line per weapon-making record: character, weapon, known and made.
void ListWeaponMaking(const CWeaponMakeDataList& list, std::ostream& out);

// The command line: savetool gamedata DATA_FOLDER FILE [OFFSET [WPMD_OFFSET]]; -1 for another
// command.
int RunGameDataCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace savetool
