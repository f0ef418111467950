/*
 * Converts a text list of variable names and index words into a binary definition file, and prints
 * such a file as text. For writing, the list is parsed, checked, built in memory and only then
 * written, and the first stage that fails ends the run. The checks must precede the build, which
 * does not test name length or index range itself. Names are UTF-8 in the text and code page 932
 * in the file. Error messages are appended to a string the caller owns.
 */
#include "tools/varwriter/VarWriter.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/scenariocontrol/VariableFormat.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"

namespace varwriter {

namespace {

// Carriage return counts as space because lines are cut at the newline only, so lists with Windows
// line ends parse the same.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Takes the next word off the front of *rest and returns a view into the same text, empty when
// none is left. From "  .var a 5" it returns ".var" and leaves " a 5".
std::string_view NextWord(std::string_view* rest) {
    size_t i = 0;
    while (i < rest->size() && IsSpace((*rest)[i])) {
        ++i;
    }
    size_t j = i;
    while (j < rest->size() && !IsSpace((*rest)[j])) {
        ++j;
    }
    const std::string_view word = rest->substr(i, j - i);
    rest->remove_prefix(j);
    return word;
}

// Base 0 lets the prefix choose the radix: 16, 0x10 and 020 all give 16. Anything up to 32 bits
// passes; the tighter limit is left to CheckDefinitions.
bool ParseIndex(std::string_view word, DWORD* out) {
    if (word.empty() || word.size() > 16) {
        return false;
    }
    // strtoull needs a terminated string, which a view into the list is not.
    const std::string text(word);
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Trailing characters are refused through *end. The minus sign needs its own test because
    // strtoull accepts it and wraps the result around.
    if (end == nullptr || *end != 0 || text[0] == '-' || v > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<DWORD>(v);
    return true;
}

// Converting back and comparing detects characters that were replaced on the way. *out is written
// even when the result is false.
bool ToCp932(std::string_view utf8, std::string* out) {
    const std::u16string wide = mirabu::Utf8ToUtf16(utf8);
    *out = mirabu::Utf16ToCp932(wide);
    return mirabu::Cp932ToUtf16(*out) == wide;
}

// The checksum runs over the plain little-endian bytes, before any scrambling, so a reader must
// unscramble first and then sum.
void PutU32(std::string* out, DWORD v, bool scramble, WORD* crc) {
    BYTE plain[4];
    le::Store32(plain, v);
    *crc = crc16::Update(*crc, plain, 4);
    for (BYTE b : plain) {
        out->push_back(static_cast<char>(scramble ? scenariovar::ScrambleDefByte(b) : b));
    }
}

} // namespace

// Appends to *defs and carries on after a bad line, so one run reports every malformed line. On
// false, *defs still holds the lines that were good.
bool ParseDefinitions(std::string_view text, std::string_view sourceName,
                      std::vector<SVarDef>* defs, std::string* errors) {
    size_t lineNumber = 0;
    bool ok = true;
    size_t start = 0;
    // With <= the piece after a final newline is visited as an empty line and skipped. The loop
    // ends because start becomes end + 1, one past the size, after the last piece.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (const size_t comment = line.find(';'); comment != std::string_view::npos) {
            line = line.substr(0, comment);
        }
        std::string_view name = NextWord(&line);
        // The leading .var is optional, so "a 5" and ".var a 5" define the same variable.
        if (name == ".var") {
            name = NextWord(&line);
        }
        if (name.empty()) {
            continue;
        }
        const std::string_view index = NextWord(&line);
        SVarDef def;
        def.name = std::string(name);
        // A third word on the line is an error, just like a missing or malformed index.
        if (!ParseIndex(index, &def.indexWord) || !NextWord(&line).empty()) {
            *errors += std::string(sourceName) + ":" + std::to_string(lineNumber) +
                       ": expected NAME INDEX\n";
            ok = false;
            continue;
        }
        defs->push_back(std::move(def));
    }
    return ok;
}

// Goes through all definitions and reports each problem instead of stopping at the first. Two
// names may share an index word; only repeated names are refused.
bool CheckDefinitions(const std::vector<SVarDef>& defs, std::string* errors) {
    bool ok = true;
    if (defs.size() > scenariovar::kDefMaxEntries) {
        *errors += "more than " + std::to_string(scenariovar::kDefMaxEntries) + " variables\n";
        ok = false;
    }
    std::set<std::string> names;
    for (const SVarDef& def : defs) {
        std::string bytes;
        if (!ToCp932(def.name, &bytes)) {
            *errors += "\"" + def.name + "\": a character has no code page 932 form\n";
            // The length is counted in converted bytes, so a double-byte character takes two. It
            // is tested only when the conversion succeeded.
            ok = false;
        } else if (bytes.empty() || bytes.size() > scenariovar::kDefMaxNameBytes) {
            *errors += "\"" + def.name + "\": a name holds 1 to 64 bytes\n";
            ok = false;
        }
        if (def.indexWord > scenariovar::kDefMaxIndexWord) {
            *errors += "\"" + def.name + "\": the index word lies above 65535\n";
            ok = false;
        }
        if (!names.insert(def.name).second) {
            *errors += "\"" + def.name + "\" is defined twice\n";
            ok = false;
        }
    }
    return ok;
}

// Layout: the plain header, then for each variable the index word, name length and name bytes, all
// scrambled, and last the two checksum bytes. *bytes changes only on success.
bool BuildVarFile(const std::vector<SVarDef>& defs, std::string* bytes) {
    std::string out;
    WORD crc = 0;
    BYTE header[scenariovar::kDefHeaderSize] = {};
    std::copy(scenariovar::kDefMagic, scenariovar::kDefMagic + 4, header);
    const DWORD version = scenariovar::kDefVersion;
    const DWORD count = static_cast<DWORD>(defs.size());
    le::Store32(header + scenariovar::kDefOffVersion, version);
    le::Store32(header + scenariovar::kDefOffCount, count);
    // Version and count must already be in the header here, as the checksum covers all of it.
    crc = crc16::Update(crc, header, sizeof(header));
    out.append(reinterpret_cast<const char*>(header), sizeof(header));
    for (const SVarDef& def : defs) {
        std::string name;
        if (!ToCp932(def.name, &name) || name.size() > 0xFFFFFFFFull) {
            return false;
        }
        PutU32(&out, def.indexWord, true, &crc);
        PutU32(&out, static_cast<DWORD>(name.size()), true, &crc);
        crc = crc16::Update(crc, reinterpret_cast<const BYTE*>(name.data()), name.size());
        for (char c : name) {
            out.push_back(static_cast<char>(scenariovar::ScrambleDefByte(static_cast<BYTE>(c))));
        }
    }
    // The checksum bytes are neither scrambled nor summed themselves; the high part goes first.
    out.push_back(static_cast<char>(crc16::StoredHigh(crc)));
    out.push_back(static_cast<char>(crc16::StoredLow(crc)));
    *bytes = std::move(out);
    return true;
}

HRESULT WriteVarFileFromList(const std::u16string& inPath, const std::u16string& outPath,
                             std::string* errors) {
    std::string text;
    const std::string inName = mirabu::Utf16ToUtf8(inPath);
    if (!mirabu::ReadWholeFile(inPath, &text)) {
        *errors += inName + ": cannot be read\n";
        return HR_FILE_NOT_FOUND;
    }
    std::vector<SVarDef> defs;
    std::string bytes;
    // Short-circuiting keeps the order: unparsed lists are not checked and unchecked ones not
    // built. Since the output is opened later, a bad list leaves an existing file at outPath
    // untouched.
    if (!ParseDefinitions(text, inName, &defs, errors) || !CheckDefinitions(defs, errors) ||
        !BuildVarFile(defs, &bytes)) {
        return HR_INVALID_DATA;
    }
    if (!mirabu::WriteWholeFileAtomic(outPath, bytes)) {
        *errors += mirabu::Utf16ToUtf8(outPath) + ": cannot be written\n";
        return E_FAIL;
    }
    return S_OK;
}

// Appends to *text one line per variable with the index first, as in "0x0010 name", the reverse of
// the order ParseDefinitions reads.
HRESULT ListVarFile(const std::u16string& path, std::string* text) {
    CRWFile file;
    HRESULT hr = file.Open(path.c_str(), true, false, false);
    if (FAILED(hr)) {
        return hr;
    }
    CZuiVariableDataBase database;
    hr = LoadVariableDefinitions(&file, &database);
    if (FAILED(hr)) {
        return hr;
    }
    SZuiVariableEntry entry;
    for (bool more = database.First(&entry); more; more = database.Next(&entry)) {
        char index[16];
        std::snprintf(index, sizeof(index), "0x%04X ", entry.indexWord);
        *text += index + mirabu::Utf16ToUtf8(entry.name) + "\n";
    }
    return S_OK;
}

} // namespace varwriter
