// varwriter: the variable definition file "Kanuwel.var" from a definition list, one variable a
// line:
//     ; comment
//     rv       0          ; global, index 0
//     nCount   0x8000     ; bit 15 set: local, index 0
// A line may also be written ".var NAME INDEX", the assembler's directive, so the same list
// serves both tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace varwriter {

struct SVarDef {
    std::string name; // UTF-8
    DWORD indexWord = 0;
};

// Parses a list (UTF-8). On failure errors holds one "sourceName:line: message" per error.
bool ParseDefinitions(std::string_view text, std::string_view sourceName,
                      std::vector<SVarDef>* defs, std::string* errors);
// The limits of the game's reader: at most 550 entries, names of 1 to 64 bytes in code
// page 932, distinct names, index words up to 65535.
bool CheckDefinitions(const std::vector<SVarDef>& defs, std::string* errors);
// The file's bytes, in the given order, without any check (tests write refused files too).
// False only when a name has no code page 932 form or its length does not fit.
bool BuildVarFile(const std::vector<SVarDef>& defs, std::string* bytes);

// Parses, checks and writes (atomically).
HRESULT WriteVarFileFromList(const std::u16string& inPath, const std::u16string& outPath,
                             std::string* errors);
// "INDEX NAME" lines in name order, read back through the game's reader.
HRESULT ListVarFile(const std::u16string& path, std::string* text);

} // namespace varwriter
