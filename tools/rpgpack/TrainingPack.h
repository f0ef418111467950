// rpgpack's training kind: the training table ("Training.bin", four records of four gains, one
// record per partner) from a readable source.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/tablec/TableCompiler.h"

namespace rpgpack {

// Source (UTF-8): one line of four whole numbers (tabs or spaces between them) per partner,
// '#' starts a comment line. Exactly four records. Errors read "LINE: message".
bool ParseTrainingSource(std::string_view text, tablec::STable* out, std::string* error);
// Writes the table; records, when given, writes that many records instead (the first ones of
// the source, then records of zeros), for tests of tables of the wrong size.
bool WriteTraining(const tablec::STable& table, std::optional<DWORD> records,
                   std::u16string_view path, std::string* error);

} // namespace rpgpack
