// dtfac: compiles definition files from their text form (".dtax") into the compiled form
// ("DTFA") with the game's own tokenizer, and lists compiled files back as text (see
// tools/README.md). No grammar is checked: every statement is stored as it was written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/user/DefFileFormA.h"
#include "platform/base/WinError.h"

namespace dtfac {

// The bytes of a compiled file: the header, the statements as given (texts up to 65535 bytes,
// so that tests can write damaged files), then the end record.
std::string WriteCompiled(const std::vector<SDefRawStatement>& statements);

// Compiles code page 932 text. On failure errors gets "sourceName:line: message\n".
bool Compile(std::string_view source, std::string_view sourceName, std::string* binary,
             std::string* errors);
// UTF-8 text to code page 932; a character without a code-page form fails with its line.
bool Utf8ToSource(std::string_view utf8, std::string_view sourceName, std::string* source,
                  std::string* errors);

// The statements of a compiled file as the game's reader reads them (the end record left
// out). On failure error gets the reader's message.
bool ReadCompiled(std::string_view binary, std::vector<SDefRawStatement>* statements,
                  std::string* error);
// The text of statements in code page 932, one statement a line, blocks indented.
std::string ListStatements(const std::vector<SDefRawStatement>& statements);
// The listing of a compiled file (UTF-8 when utf8); *exact tells whether compiling the listing
// gives the same bytes again.
bool List(std::string_view binary, bool utf8, std::string* text, bool* exact, std::string* error);

// The files on disk.
HRESULT CompileFile(const std::u16string& inPath, const std::u16string& outPath, bool utf8,
                    std::string* errors);

} // namespace dtfac
