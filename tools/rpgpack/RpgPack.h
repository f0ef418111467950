// rpgpack: the dungeon's data files from readable sources. A floor source becomes the four
// layer files of a floor; a dungeon source becomes its tables (floor data, step and choice
// tables, gathering lists, staged-scene list). Both write through tablec's record writer, and
// files are listed back through the game's own table classes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tablec/TableCompiler.h"

namespace rpgpack {

// A floor: cells outside the drawn map are walls ("1" in the model and event layers).
struct SFloorSource {
    std::string name; // the files are NAME_A.bin .. NAME_D.bin
    int offsetX = 0;
    int offsetY = 0;
    // symbol -> texts of the model, event, value and enemy-field layers
    std::vector<std::pair<char16_t, std::array<std::u16string, 4>>> legend;
    std::vector<std::u16string> map; // rows of symbols; a space is a wall
};

// Damage written on purpose, for tests.
struct SFloorFaults {
    std::optional<DWORD> rows; // only the first rows of every layer are written
    struct SCell {
        DWORD layer; // 0..3 for A..D
        DWORD x;
        DWORD y;
        std::u16string text; // written as given, also longer than a cell holds
    };
    std::vector<SCell> cells;
};

// Source (UTF-8), one statement a line, fields separated by tabs, '#' starts a comment line:
//   name NAME | offset X Y | legend, then lines "SYMBOL A B C D" | map, then the rows.
// Errors read "LINE: message".
bool ParseFloorSource(std::string_view text, SFloorSource* out, std::string* error);
// The four layers as tables of 64 rows.
bool BuildFloorTables(const SFloorSource& floor, std::array<tablec::STable, 4>* out,
                      std::string* error);
bool WriteFloor(std::u16string_view outFolder, const SFloorSource& floor,
                const SFloorFaults& faults, std::string* error);

// One table file of a dungeon source.
struct SDungeonFile {
    std::string member;
    tablec::STable table;
};

// Source (UTF-8): sections "[MEMBER KIND]" (KIND a record kind such as FloorData, Hosuu,
// OtherChoise, SaisyuItemList, EnsyutuFileList), each followed by its rows, cells separated by
// tabs as tablec reads them; '#' starts a comment line. Errors read "LINE: message".
bool ParseDungeonSource(std::string_view text, std::vector<SDungeonFile>* out, std::string* error);
// Faults by member: a header count instead of the row count.
struct SDungeonFaults {
    std::vector<std::pair<std::string, DWORD>> counts;
};
bool WriteDungeon(std::u16string_view outFolder, const std::vector<SDungeonFile>& files,
                  const SDungeonFaults& faults, std::string* error);

// A weapon tree source (UTF-8): one weapon a line, cells separated by tabs in the order weapon
// id, x, y, five prerequisite ids, five further ids, condition kind; '#' starts a comment line.
// Errors read "LINE: message".
bool ParseWeaponTreeSource(std::string_view text, tablec::STable* out, std::string* error);

// Lists a file read as KIND (also "weapontree": a weapon tree's rows as the game reads them)
// ("floor" is a layer file) through the game's table classes.
bool List(std::string_view kind, std::string_view bytes, std::string* text, HRESULT* hr);
// Whether List takes the kind, and every kind it takes, separated by spaces.
bool IsListKind(std::string_view kind);
std::string ListKinds();

} // namespace rpgpack
