/*
 * Turns tab-separated texts for floors, dungeon tables and the weapon tree into game table files,
 * and lists such files as text again. A floor goes through ParseFloorSource, then WriteFloor,
 * which calls BuildFloorTables to spread one drawn map over four layer tables. Dungeon and weapon
 * tree sources are instead rewritten into the form tablec::ParseSource takes, and its line numbers
 * are mapped back to the user's text. Faults are applied after parsing, just before or during the
 * write, so they do not pass the source checks. List and IsListKind must agree on the kinds they
 * accept.
 */
#include "tools/rpgpack/RpgPack.h"

#include <cstdlib>

#include "game/datachar/TableLayouts.h"
#include "platform/base/CodePage.h"
#include "platform/base/Text.h"
#include "tools/rpgpack/FieldMapPack.h"

namespace rpgpack {

namespace {

// Cells along each side of a floor; ToInt uses it as its upper bound too.
constexpr int kSide = 64;
// Indexed by layer, in the order of the four texts of a legend line.
constexpr const char* kLayerSuffix[4] = {"_A.bin", "_B.bin", "_C.bin", "_D.bin"};

// The lines of a text with their numbers; "\r\n" ends a line too.
template <class Each> bool ForEachLine(std::string_view text, Each each) {
    // A newline ends a line and does not open another: "a\n" gives one line, "a\n\nb" gives three
    // with the second empty, and an empty text gives none. Numbers start at 1. The walk stops as
    // soon as the callback returns false.
    size_t start = 0;
    size_t number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        start = end + 1;
        if (!each(++number, line)) {
            return false;
        }
    }
    return true;
}

// Empty cells are kept, so "a\t\tb" gives three cells and an empty line gives one empty cell.
// Callers may therefore read cells[0] without a size check.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return cells;
        }
        start = tab + 1;
    }
}

// Accepts 0 to 63 only. The copy supplies the ending zero that strtol needs, and the test of *end
// refuses trailing text such as "12x". A number too large for long comes back as a limit value and
// fails the range test.
bool ToInt(std::string_view text, int* out) {
    const std::string s(text);
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != 0 || v < 0 || v >= kSide) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

std::string At(size_t line, const std::string& message) {
    return std::to_string(line) + ": " + message;
}

} // namespace

// Reads the text in one pass, with a part that only moves forward: settings, then legend, then
// map. Once "legend" is seen, name and offset lines are no longer settings and would be read as
// legend entries. *out is reset first, and is left partly filled on failure.
bool ParseFloorSource(std::string_view text, SFloorSource* out, std::string* error) {
    *out = SFloorSource{};
    enum { Head, Legend, Map } part = Head;
    const bool ok = ForEachLine(text, [&](size_t n, std::string_view line) {
        // Inside the map an empty line is a row, which moves the following rows down by one, and
        // '#' is an ordinary symbol. Before the map both are skipped, so a legend line cannot
        // define '#'.
        if (part != Map && (line.empty() || line[0] == '#')) {
            return true;
        }
        const auto cells = Split(line);
        if (part != Map && cells[0] == "map") {
            part = Map;
            return true;
        }
        if (part == Map) {
            const std::u16string row = mirabu::Utf8ToUtf16(line);
            // Each char16_t of a row stands for one column; a surrogate pair would take two and
            // shift the rest of the row.
            for (char16_t c : row) {
                if (c >= 0xD800 && c <= 0xDFFF) {
                    *error = At(n, "a map symbol outside the basic plane");
                    return false;
                }
            }
            out->map.push_back(row);
            return true;
        }
        if (cells[0] == "legend") {
            part = Legend;
            return true;
        }
        if (part == Legend) {
            const std::u16string symbol = mirabu::Utf8ToUtf16(cells[0]);
            // A space is refused as a symbol because in the map it means "leave this cell alone".
            // The five cells must all be there, though the layer texts may be empty.
            if (symbol.size() != 1 || symbol == u" " || cells.size() != 5) {
                *error = At(n, "a legend line is a one-character symbol and four layer texts");
                return false;
            }
            std::array<std::u16string, 4> texts;
            for (int layer = 0; layer < 4; ++layer) {
                texts[layer] = mirabu::Utf8ToUtf16(cells[layer + 1]);
                std::string cp932;
                // The size counts UTF-16 units, and the conversion must be exact, so a character
                // without a code page 932 form is refused here with its line number, not later at
                // the write.
                if (texts[layer].size() > 2 || !mirabu::Utf16ToCp932Exact(texts[layer], &cp932)) {
                    *error = At(n, "a cell holds at most two code page 932 characters");
                    return false;
                }
            }
            for (const auto& entry : out->legend) {
                if (entry.first == symbol[0]) {
                    *error = At(n, "symbol given twice");
                    return false;
                }
            }
            out->legend.emplace_back(symbol[0], std::move(texts));
            return true;
        }
        // The name becomes part of the four output file names, so folder separators are refused.
        if (cells[0] == "name" && cells.size() == 2 && !cells[1].empty() &&
            cells[1].find_first_of("/\\") == std::string_view::npos) {
            out->name = std::string(cells[1]);
            return true;
        }
        if (cells[0] == "offset" && cells.size() == 3 && ToInt(cells[1], &out->offsetX) &&
            ToInt(cells[2], &out->offsetY)) {
            return true;
        }
        *error = At(n, "expected name, offset, legend or map");
        return false;
    });
    if (!ok) {
        return false;
    }
    if (out->name.empty()) {
        *error = "the floor has no name";
        return false;
    }
    return true;
}

// Fills four 64 x 64 tables and then draws the map over them. Cells the map does not reach keep
// the fill: "1" in layers 0 and 1, empty text in layers 2 and 3.
bool BuildFloorTables(const SFloorSource& floor, std::array<tablec::STable, 4>* out,
                      std::string* error) {
    for (int layer = 0; layer < 4; ++layer) {
        tablec::STable& table = (*out)[layer];
        table.layout = &kKoteiMapLayout;
        const std::u16string wall = layer < 2 ? u"1" : u"";
        table.records.assign(kSide, std::vector<std::u16string>(kSide, wall));
    }
    for (size_t row = 0; row < floor.map.size(); ++row) {
        const std::u16string& line = floor.map[row];
        for (size_t column = 0; column < line.size(); ++column) {
            // Tested before the bounds, so spaces that run past the edge of the floor do no harm.
            if (line[column] == u' ') {
                continue;
            }
            // The offset shifts the whole map: with offsetX 60, column 3 lands on x 63, the last
            // cell, and column 4 on 64, which is refused.
            const size_t x = floor.offsetX + column;
            const size_t y = floor.offsetY + row;
            if (x >= size_t(kSide) || y >= size_t(kSide)) {
                *error = "map row " + std::to_string(row + 1) + " leaves the 64 x 64 floor";
                return false;
            }
            const std::array<std::u16string, 4>* texts = nullptr;
            for (const auto& entry : floor.legend) {
                texts = entry.first == line[column] ? &entry.second : texts;
            }
            if (texts == nullptr) {
                *error = "map row " + std::to_string(row + 1) + ": symbol \"" +
                         mirabu::Utf16ToUtf8(line.substr(column, 1)) + "\" is not in the legend";
                return false;
            }
            // Records are indexed row first, so y comes before x.
            for (int layer = 0; layer < 4; ++layer) {
                (*out)[layer].records[y][x] = (*texts)[layer];
            }
        }
    }
    return true;
}

bool WriteFloor(std::u16string_view outFolder, const SFloorSource& floor,
                const SFloorFaults& faults, std::string* error) {
    std::array<tablec::STable, 4> layers;
    if (!BuildFloorTables(floor, &layers, error)) {
        return false;
    }
    // Cell faults go into the built tables, so their text need not be in the legend or keep to its
    // two-character limit. The bounds test protects the indexing that follows.
    for (const auto& cell : faults.cells) {
        if (cell.layer >= 4 || cell.x >= DWORD(kSide) || cell.y >= DWORD(kSide)) {
            *error = "a cell fault names no such cell";
            return false;
        }
        layers[cell.layer].records[cell.y][cell.x] = cell.text;
    }
    for (int layer = 0; layer < 4; ++layer) {
        // A row fault can only shorten a layer; a count of 64 or more changes nothing. It comes
        // after the cell faults, which may name any row of the full table.
        if (faults.rows && *faults.rows < layers[layer].records.size()) {
            layers[layer].records.resize(*faults.rows);
        }
        const std::u16string path = std::u16string(outFolder) + u"/" +
                                    mirabu::Utf8ToUtf16(floor.name + kLayerSuffix[layer]);
        // Each layer is its own file, so a failure here leaves the layers before it already
        // written.
        if (!tablec::WriteTableFile(path, layers[layer], {}, error)) {
            return false;
        }
    }
    return true;
}

// Works in two passes: the first cuts the text into sections, each rewritten as a tablec source
// with its kind on the first line, and the second parses them. A malformed header anywhere is thus
// reported before any table is parsed.
bool ParseDungeonSource(std::string_view text, std::vector<SDungeonFile>* out, std::string* error) {
    out->clear();
    struct SSection {
        std::string member;
        size_t firstLine = 0; // the header's line
        std::string source;   // in tablec's form
    };
    std::vector<SSection> sections;
    const bool ok = ForEachLine(text, [&](size_t n, std::string_view line) {
        if (!line.empty() && line[0] == '[') {
            // The first space parts member from kind, so a member name cannot contain one. In
            // "[Enemy Kind]" the space is at 6: the member is the 5 characters from 1, the kind
            // the 12 - 6 - 2 = 4 characters from 7. A space at 1 would mean an empty member.
            const size_t space = line.find(' ');
            if (line.back() != ']' || space == std::string_view::npos || space < 2) {
                *error = At(n, "a section reads [MEMBER KIND]");
                return false;
            }
            SSection section;
            section.member = std::string(line.substr(1, space - 1));
            if (section.member.find_first_of("/\\") != std::string::npos) {
                *error = At(n, "a member name holds no folder");
                return false;
            }
            section.firstLine = n;
            section.source = std::string(line.substr(space + 1, line.size() - space - 2)) + "\n";
            sections.push_back(std::move(section));
            return true;
        }
        if (line.empty() || line[0] == '#') {
            if (!sections.empty()) {
                sections.back().source += "\n"; // keeps tablec's line numbers in step
            }
            return true;
        }
        if (sections.empty()) {
            *error = At(n, "rows before the first section");
            return false;
        }
        sections.back().source += std::string(line) + "\n";
        return true;
    });
    if (!ok) {
        return false;
    }
    for (const SSection& section : sections) {
        SDungeonFile file;
        file.member = section.member;
        std::string inner;
        if (!tablec::ParseSource(section.source, &file.table, &inner)) {
            // tablec counts from the section's header line.
            const size_t colon = inner.find(':');
            const size_t line = std::strtoul(inner.c_str(), nullptr, 10);
            *error = At(section.firstLine + (line > 0 ? line - 1 : 0),
                        colon == std::string::npos ? inner : inner.substr(colon + 2));
            return false;
        }
        out->push_back(std::move(file));
    }
    if (out->empty()) {
        *error = "no sections";
        return false;
    }
    return true;
}

bool WriteDungeon(std::u16string_view outFolder, const std::vector<SDungeonFile>& files,
                  const SDungeonFaults& faults, std::string* error) {
    for (const SDungeonFile& file : files) {
        tablec::SFaults tableFaults;
        // A count fault is matched by member name and is handed to the table writer, leaving the
        // rows as parsed. If a name is listed twice, the last count holds.
        for (const auto& count : faults.counts) {
            if (count.first == file.member) {
                tableFaults.headerCount = count.second;
            }
        }
        const std::u16string path =
            std::u16string(outFolder) + u"/" + mirabu::Utf8ToUtf16(file.member);
        if (!tablec::WriteTableFile(path, file.table, tableFaults, error)) {
            return false;
        }
    }
    return true;
}

bool ParseWeaponTreeSource(std::string_view text, tablec::STable* out, std::string* error) {
    std::string source = std::string(kWeaponTreeLayout.kind) + "\n";
    ForEachLine(text, [&](size_t, std::string_view line) {
        // A comment stays as an empty line, so tablec's line numbers stay in step.
        source += (!line.empty() && line[0] == '#' ? std::string() : std::string(line)) + "\n";
        return true;
    });
    std::string inner;
    if (!tablec::ParseSource(source, out, &inner)) {
        // tablec counts the kind line as line 1.
        const size_t colon = inner.find(':');
        const size_t line = std::strtoul(inner.c_str(), nullptr, 10);
        *error = At(line > 0 ? line - 1 : 0,
                    colon == std::string::npos ? inner : inner.substr(colon + 2));
        return false;
    }
    return true;
}

bool List(std::string_view kind, std::string_view bytes, std::string* text, HRESULT* hr) {
    if (kind == "fieldmap") {
        return ListFieldMap(bytes, text, hr);
    }
    if (kind == "weapontree") {
        // The rows alone: the form `weapontree` reads.
        if (!tablec::List(bytes, kWeaponTreeLayout, text, hr)) {
            return false;
        }
        // Drops the first line, so the listing can be fed back to ParseWeaponTreeSource, which
        // adds the kind line itself. Without a newline, npos + 1 wraps to 0 and nothing is erased.
        text->erase(0, text->find('\n') + 1);
        return true;
    }
    // "floor" and "training" are short names for table kinds; another name is looked up as it
    // stands, so "KoteiMap" works as well as "floor". The std::string provides the zero-terminated
    // text for the lookup.
    const std::string name(kind == "floor" ? "KoteiMap" : kind == "training" ? "Training" : kind);
    const STableLayout* layout = FindTableLayout(name.c_str());
    if (layout == nullptr) {
        *hr = E_INVALIDARG;
        return false;
    }
    return tablec::List(bytes, *layout, text, hr);
}

// Must accept the same names as List: a special name added there needs adding here and in
// ListKinds.
bool IsListKind(std::string_view kind) {
    if (kind == "fieldmap" || kind == "weapontree" || kind == "floor" || kind == "training") {
        return true;
    }
    return FindTableLayout(std::string(kind).c_str()) != nullptr;
}

std::string ListKinds() {
    std::string kinds = "floor fieldmap training weapontree";
    // The layout table ends with a null pointer, which stops the loop.
    for (const STableLayout* const* layout = kAllTableLayouts; *layout != nullptr; ++layout) {
        kinds += ' ';
        kinds += (*layout)->kind;
    }
    return kinds;
}

} // namespace rpgpack
