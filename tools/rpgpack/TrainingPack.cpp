/*
 * Turns a readable training source into a table of text cells and writes it through tablec.
 * ParseTrainingSource accepts a source only when each record has kTrainingDataLayout's field count
 * and there are kTrainingRecords of them. WriteTraining then works on a copy of that table, so
 * forcing another record count leaves the caller's table alone.
 */
#include "tools/rpgpack/TrainingPack.h"

#include <charconv>
#include <sstream>

#include "game/training/TrainingDefineLoader.h"
#include "platform/base/Text.h"

namespace rpgpack {

bool ParseTrainingSource(std::string_view text, tablec::STable* out, std::string* error) {
    *out = tablec::STable{};
    out->layout = &kTrainingDataLayout;
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // getline leaves the carriage return of a CR LF file; with it, a blank line would slip
        // past the test below and fail as a record without cells.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream cells(line);
        std::vector<std::u16string> record;
        std::string cell;
        while (cells >> cell) {
            INT32 value = 0;
            const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
            // from_chars stops at the first character it cannot use, so the end test is what
            // refuses "12x"; ec covers values beyond INT32.
            if (ec != std::errc() || end != cell.data() + cell.size()) {
                *error = std::to_string(number) + ": \"" + cell + "\" is not a whole number";
                return false;
            }
            record.push_back(mirabu::Utf8ToUtf16(cell));
        }
        if (record.size() != kTrainingDataLayout.fieldCount) {
            *error = std::to_string(number) + ": a record holds four gains";
            return false;
        }
        out->records.push_back(std::move(record));
    }
    if (out->records.size() != kTrainingRecords) {
        *error = std::to_string(out->records.size()) + " records: the table holds four";
        return false;
    }
    return true;
}

bool WriteTraining(const tablec::STable& table, std::optional<DWORD> records,
                   std::u16string_view path, std::string* error) {
    tablec::STable written = table;
    if (records.has_value()) {
        // With 6, two records of zeros follow the four parsed ones; with 2, the last two are cut.
        written.records.resize(*records, std::vector<std::u16string>(kTrainingDataLayout.fieldCount,
                                                                     std::u16string(u"0")));
    }
    return tablec::WriteTableFile(path, written, {}, error);
}

} // namespace rpgpack
