// tavoasm: assembles compiled scenario files ("TAVO") from a readable text syntax and lists
// compiled files back in the same syntax (see tools/README.md). Listing a file and
// assembling the listing gives the same bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "tools/tavoasm/TavoCommands.h"

class CCdReader3Factor;

namespace tavoasm {

// A label: its name in code page 932 and the byte offset of its record in the code.
struct SLabelDef {
    std::string name;
    DWORD value = 0;
};

// A compiled scenario in memory; data holds the bytes as stored (strings scrambled).
struct STavoImage {
    std::vector<SLabelDef> tables[3]; // labels, function labels, return labels
    std::vector<BYTE> code;
    std::vector<BYTE> data;
};

// The file bytes: tables sorted by name bytes, names scrambled, every part with its CRC.
std::string WriteTavoImage(const STavoImage& image);

// The data block as the text places it; the assembler and the lister share these rules so
// that a listing assembles to the same block.
//   "text"        appended at the end; the data cursor moves behind it
//   "text"@OFF    placed at OFF; the cursor moves behind it
//   "text"@next   placed at the cursor (offset word 0xFFFFFFFF); the cursor moves behind it
//   data(HEX)     bytes appended; the cursor moves to them
//   data          the end of the block; the cursor moves there
//   data@OFF      the cursor moves to OFF
//   .data HEX     bytes appended; .data @OFF HEX placed at OFF; the cursor stays
class CDataLayout {
public:
    static constexpr DWORD kMaxSize = 0x4000000; // 64 MiB

    DWORD Size() const { return static_cast<DWORD>(m_Bytes.size()); }
    DWORD Cursor() const { return m_Cursor; }
    void SetCursor(DWORD offset) { m_Cursor = offset; }
    // False when the bytes conflict with bytes placed before or pass kMaxSize.
    bool Place(DWORD offset, const BYTE* bytes, size_t count);
    const std::vector<BYTE>& Bytes() const { return m_Bytes; }
    // Ranges [first, second) never placed.
    std::vector<std::pair<DWORD, DWORD>> Unplaced() const;

private:
    std::vector<BYTE> m_Bytes;
    std::vector<bool> m_Placed;
    DWORD m_Cursor = 0;
};

// A variable name known before the source's own ".var" lines (the variable definition list).
struct SVariableName {
    std::string name;
    WORD index = 0;
};

// Assembles source (UTF-8 text) into the bytes of a compiled file. On failure errors holds
// one "sourceName:line: message" line per error.
bool Assemble(std::string_view source, std::string_view sourceName, std::string* binary,
              std::string* errors, const std::vector<SVariableName>& predefined = {},
              ECommandSet set = ECommandSet::Scenario);
// The listing of a loaded file.
std::string ListScenario(const CCdReader3Factor& file, ECommandSet set = ECommandSet::Scenario);

// The files on disk (paths with `\` or `/`).
HRESULT AssembleFile(const std::u16string& inPath, const std::u16string& outPath,
                     std::string* errors, const std::vector<SVariableName>& predefined = {},
                     ECommandSet set = ECommandSet::Scenario);
HRESULT ListFile(const std::u16string& path, std::string* text,
                 ECommandSet set = ECommandSet::Scenario);

} // namespace tavoasm
