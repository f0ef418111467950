// tablec: LsBinary2 table files from tab-separated text, and back. The first line of a source
// names the record kind (a layout of game/datachar/TableLayouts.h); every further line is one
// record, its cells in the layout's field order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/datachar/TableLayouts.h"

namespace tablec {

struct STable {
    const STableLayout* layout = nullptr;
    // One cell a field: the number's text or the string (UTF-16).
    std::vector<std::vector<std::u16string>> records;
};

// Damage written into a table on purpose, for tests.
struct SFaults {
    std::optional<DWORD> headerCount; // stored instead of the record count
    struct SFlip {
        DWORD record;
        DWORD field;
        DWORD byte; // within the field as stored (a string's length bytes first)
    };
    std::vector<SFlip> flips; // each stored byte XOR 0xFF
    struct SStringLength {
        DWORD record;
        DWORD field;
        DWORD length; // stored length; the stored bytes become length + 1, the CRC is restamped
    };
    std::optional<SStringLength> stringLength;
    std::optional<DWORD> truncate; // the file is cut to this many bytes
};

// Parses a source (UTF-8). Errors read "LINE: message".
bool ParseSource(std::string_view text, STable* out, std::string* error);
// One record of cells into a source line, and a whole table into source text.
std::string FormatSource(const STable& table);

// Writes the table through the game's record writer; every field, also a string longer than
// its field, is written as given. The file goes through a temporary file and a rename.
bool WriteTableFile(std::u16string_view path, const STable& table, const SFaults& faults,
                    std::string* error);

// Reads table file bytes through the game's table class of the kind, as text cells.
// False with the reader's HRESULT when the game refuses the file.
bool ReadTable(std::string_view bytes, const STableLayout& layout, STable* out, HRESULT* hr);
// The same from an open file of size bytes, read from its start (where the file stands after
// it is left to the caller): one file read as several kinds without opening it again.
bool ReadTable(HANDLE file, DWORD size, const STableLayout& layout, STable* out, HRESULT* hr);
// ReadTable, then FormatSource.
bool List(std::string_view bytes, const STableLayout& layout, std::string* text, HRESULT* hr);

// Compiles every "NAME.txt" of a folder into the member "NAME.bin" and packs them into one
// archive (as the build packs the demo's DC.arc and DG.arc).
bool CompileArchive(std::u16string_view sourceFolder, std::u16string_view archivePath,
                    std::string* error);

} // namespace tablec
