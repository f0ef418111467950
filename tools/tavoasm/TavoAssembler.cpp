/*
 * Turns scenario source text into a binary image: label tables, a code block of fixed-size records
 * and a data block, each with a checksum. AssembleFile reads the source, calls Assemble and writes
 * the result. Assemble runs one CAssembler, which cuts lines into tokens with CLine, appends
 * records to the code and places strings and data through CDataLayout. Labels are offsets into the
 * code, so source order decides what they point at. A bad line is reported and parsing goes on;
 * Finish then makes the checks that need the final sizes, and Assemble serializes the image only
 * when no error was counted.
 */
#include "tools/tavoasm/TavoAssembler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioFormat.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/tavoasm/TavoCommands.h"

namespace tavoasm {

namespace {

// Appends v as four bytes, lowest first, whatever the byte order of the host; 0x0102 becomes 02 01
// 00 00.
void PutU32(std::string* out, DWORD v) {
    BYTE b[4];
    le::Store32(b, v);
    out->append(reinterpret_cast<const char*>(b), sizeof(b));
}

// The part's CRC, high byte first.
void PutCrc(std::string* out, WORD crc) {
    out->push_back(static_cast<char>(crc >> 8));
    out->push_back(static_cast<char>(crc & 0xFF));
}

// Orders names by their raw bytes. memcmp compares them as unsigned, so code page 932 lead bytes
// (0x81 and up) sort after ASCII even where char is signed. When one name is the start of the
// other, the shorter comes first: "ab" before "abc".
bool NameLess(const SLabelDef& a, const SLabelDef& b) {
    const size_t common = std::min(a.name.size(), b.name.size());
    const int c = common != 0 ? std::memcmp(a.name.data(), b.name.data(), common) : 0;
    return c != 0 ? c < 0 : a.name.size() < b.name.size();
}

} // namespace

// The header holds the magic, the version, an entry count and byte size for each table, the code
// and data sizes, and a CRC. The tables, the code and the data follow in that order, each with its
// own CRC behind it. The table bodies are built first because the header needs their sizes.
std::string WriteTavoImage(const STavoImage& image) {
    std::string tables[scenario::kTableCount];
    WORD tableCrc[scenario::kTableCount] = {};
    for (DWORD t = 0; t < scenario::kTableCount; ++t) {
        std::vector<SLabelDef> sorted = image.tables[t];
        // A copy is sorted, so the caller's image keeps its source order. The stable sort leaves
        // labels of equal name in the order they were given.
        std::stable_sort(sorted.begin(), sorted.end(), NameLess);
        for (const SLabelDef& label : sorted) {
            // The table's CRC is taken over the plain length and name, while the file receives
            // both scrambled. A reader must therefore unscramble an entry before it can check the
            // CRC. The value is the same in both forms.
            std::string plain;
            PutU32(&plain, label.value);
            PutU32(&plain, static_cast<DWORD>(label.name.size()));
            plain += label.name;
            // tableCrc[t] carries the checksum from one label to the next. For a table without
            // labels it stays 0, and that 0 is still written after the empty body.
            CalcCrc16(plain.data(), static_cast<DWORD>(plain.size()), &tableCrc[t]);
            PutU32(&tables[t], label.value);
            PutU32(&tables[t], static_cast<DWORD>(label.name.size()) ^ scenario::kScrambleWord);
            for (const char c : label.name) {
                tables[t].push_back(
                    static_cast<char>(static_cast<BYTE>(c) ^ scenario::kScrambleKey));
            }
        }
    }
    std::string out(reinterpret_cast<const char*>(scenario::kMagic), 4);
    PutU32(&out, scenario::kVersion);
    for (DWORD t = 0; t < scenario::kTableCount; ++t) {
        PutU32(&out, static_cast<DWORD>(image.tables[t].size()));
        PutU32(&out, static_cast<DWORD>(tables[t].size()));
    }
    PutU32(&out, static_cast<DWORD>(image.code.size()));
    PutU32(&out, static_cast<DWORD>(image.data.size()));
    // This CRC covers everything appended so far, the magic included. A new header field has to be
    // added above this line, or it would escape the check.
    PutCrc(&out, CalcCrc16(out.data(), static_cast<DWORD>(out.size()), nullptr));
    for (DWORD t = 0; t < scenario::kTableCount; ++t) {
        out += tables[t];
        PutCrc(&out, tableCrc[t]);
    }
    // Both blocks go out exactly as they stand in the image; the assembler has already scrambled
    // the strings when it put them into the data block.
    for (const std::vector<BYTE>* block : {&image.code, &image.data}) {
        out.append(reinterpret_cast<const char*>(block->data()), block->size());
        PutCrc(&out, CalcCrc16(block->data(), static_cast<DWORD>(block->size()), nullptr));
    }
    return out;
}

// Puts count bytes at offset, growing the block when needed. Placing over earlier bytes is allowed
// if they are identical, so two operands may share a string. On failure nothing has changed,
// because the checks come before the first write.
bool CDataLayout::Place(DWORD offset, const BYTE* bytes, size_t count) {
    // Testing offset first keeps the subtraction from wrapping, and comparing count with the room
    // left avoids an addition that could overflow.
    if (offset > kMaxSize || count > kMaxSize - offset) {
        return false;
    }
    const size_t end = size_t(offset) + count;
    // Only bytes that were really placed can conflict. Zeros that merely fill a gap may be
    // overwritten: after placing at 0 to 3 and 8 to 11, a later call may still fill 4 to 7.
    for (size_t i = 0; i < count && offset + i < m_Bytes.size(); ++i) {
        if (m_Placed[offset + i] && m_Bytes[offset + i] != bytes[i]) {
            return false;
        }
    }
    // The gap between the old end and offset becomes zero bytes marked as not placed, which
    // Unplaced reports. Both vectors must keep the same length, since they are indexed together.
    // With count 0 and an offset past the end, the block still grows up to offset.
    if (end > m_Bytes.size()) {
        m_Bytes.resize(end, 0);
        m_Placed.resize(end, false);
    }
    for (size_t i = 0; i < count; ++i) {
        m_Bytes[offset + i] = bytes[i];
        m_Placed[offset + i] = true;
    }
    return true;
}

// Returns the gaps in ascending order as half-open ranges. If bytes 0 to 3 and 8 to 11 are placed,
// the result is the single pair (4, 8).
std::vector<std::pair<DWORD, DWORD>> CDataLayout::Unplaced() const {
    std::vector<std::pair<DWORD, DWORD>> ranges;
    for (size_t i = 0; i < m_Placed.size();) {
        if (m_Placed[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < m_Placed.size() && !m_Placed[end]) {
            ++end;
        }
        ranges.emplace_back(static_cast<DWORD>(i), static_cast<DWORD>(end));
        i = end;
    }
    return ranges;
}

namespace {

constexpr size_t kMaxNameBytes = 1024;

// How an operand touches the data block.
enum class DataAction {
    None,
    AppendString,
    StringAt,
    // The record keeps the marker kStringAtCursor instead of an offset; the cursor alone decides
    // where the bytes go.
    StringAtCursor,
    AppendData,
    MarkEnd,
    CursorAt,
};

// Operand fills this while parsing, and ApplyData later places the bytes and sets value for the
// appending actions. The split lets a whole operand list be parsed and matched against its command
// before the data block changes.
struct SOperand {
    WORD kind = 0;
    WORD aux = 0;
    DWORD value = 0;
    OperandClass cls = OperandClass::Other;
    DataAction action = DataAction::None;
    std::vector<BYTE> bytes; // stored form of the string or data
};

// Entry i belongs to entry i of the image's label table of the same number. It keeps the source
// line, so that Finish can report a label long after its line was read.
struct SPendingLabel {
    DWORD table;
    size_t line;
};

// Bytes from 0x80 up count as letters, so names may hold UTF-8 text beyond ASCII. The cast is
// needed because such bytes are negative where char is signed.
bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<BYTE>(c) >= 0x80;
}

bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// Returns -1 for a character that is no hexadecimal digit, the '\0' that Peek gives at the end
// included; the callers use the sign as their test.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// UTF-8 text to code page 932; false when a character has no code-page form.
bool ToCp932(std::string_view utf8, std::vector<BYTE>* out) {
    // An empty text succeeds here, because the size query below returns 0 for it, which would read
    // as a failure.
    if (utf8.empty()) {
        return true;
    }
    const std::u16string wide = mirabu::Utf8ToUtf16(utf8);
    // U+FFFD is the replacement character that stands for undecodable input, so text containing it
    // is refused, also when the source spells it out.
    if (wide.find(u'\uFFFD') != std::u16string::npos) {
        return false;
    }
    // The first call only asks for the size in bytes; the second one fills a buffer of exactly
    // that size.
    const int need = WideCharToMultiByte(CP_932, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (need <= 0) {
        return false;
    }
    std::string bytes(static_cast<size_t>(need), '\0');
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_932, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), need,
                        nullptr, &usedDefault);
    // The conversion puts a default character where it finds no match and reports that through
    // usedDefault. Refusing here keeps a question mark from silently replacing the author's
    // character. out is extended only after this test.
    if (usedDefault) {
        return false;
    }
    out->insert(out->end(), bytes.begin(), bytes.end());
    return true;
}

// One line of source being parsed.
class CLine {
public:
    // Holds a view of the source, not a copy. The views handed out by Identifier and Bare point
    // into the same text and stay valid after the line object is gone, as long as the source
    // lives.
    explicit CLine(std::string_view text) : m_Text(text) {}

    // Skips blanks; a ';' outside a string ends the line.
    void SkipSpace() {
        while (m_Pos < m_Text.size() &&
               (m_Text[m_Pos] == ' ' || m_Text[m_Pos] == '\t' || m_Text[m_Pos] == '\r')) {
            ++m_Pos;
        }
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == ';') {
            m_Pos = m_Text.size();
        }
    }
    bool AtEnd() {
        SkipSpace();
        return m_Pos >= m_Text.size();
    }
    // Looks at the very next character without skipping blanks, so a caller that allows blanks
    // calls SkipSpace first. '\0' stands for the end of the line.
    char Peek() const { return m_Pos < m_Text.size() ? m_Text[m_Pos] : '\0'; }
    bool Accept(char c) {
        SkipSpace();
        if (Peek() == c) {
            ++m_Pos;
            return true;
        }
        return false;
    }
    // Matches a whole word: "data" is taken from "data @4" or "data(00)" but not from "database",
    // where an identifier character follows. On a mismatch only blanks have been consumed, so
    // another word can be tried.
    bool AcceptWord(std::string_view word) {
        SkipSpace();
        if (m_Text.substr(m_Pos, word.size()) == word &&
            (m_Pos + word.size() >= m_Text.size() || !IsIdentChar(m_Text[m_Pos + word.size()]))) {
            m_Pos += word.size();
            return true;
        }
        return false;
    }
    // Returns an empty view when the next character cannot start an identifier, for example a
    // digit; nothing but blanks is consumed then.
    std::string_view Identifier() {
        SkipSpace();
        const size_t start = m_Pos;
        if (m_Pos < m_Text.size() && IsIdentStart(m_Text[m_Pos])) {
            while (m_Pos < m_Text.size() && IsIdentChar(m_Text[m_Pos])) {
                ++m_Pos;
            }
        }
        return m_Text.substr(start, m_Pos - start);
    }
    // Up to the next blank or ';'.
    std::string_view Bare() {
        // Lets through punctuation that Identifier would stop at, so a directive can name a label
        // such as a-b or 10:20 without quotes.
        SkipSpace();
        const size_t start = m_Pos;
        while (m_Pos < m_Text.size() && m_Text[m_Pos] != ' ' && m_Text[m_Pos] != '\t' &&
               m_Text[m_Pos] != ';' && m_Text[m_Pos] != '\r') {
            ++m_Pos;
        }
        return m_Text.substr(start, m_Pos - start);
    }
    // A decimal (optionally negative) or 0x hexadecimal integer within [min, max].
    bool Integer(INT64 min, INT64 max, INT64* out) {
        SkipSpace();
        // Works on a copy of the position, which is stored back only on success. A failed try
        // leaves the token in place, and Operand relies on that to try a number first and an
        // identifier next.
        size_t p = m_Pos;
        bool negative = false;
        if (p < m_Text.size() && m_Text[p] == '-') {
            negative = true;
            ++p;
        }
        INT64 value = 0;
        size_t digits = 0;
        if (m_Text.substr(p, 2) == "0x" || m_Text.substr(p, 2) == "0X") {
            p += 2;
            while (p < m_Text.size() && HexValue(m_Text[p]) >= 0) {
                value = value * 16 + HexValue(m_Text[p++]);
                // Checked after each digit, so value stays far below the limit of INT64 however
                // many digits follow. 0xFFFFFFFF passes; a ninth significant digit fails.
                if (value > 0xFFFFFFFFll) {
                    return false;
                }
                ++digits;
            }
        } else {
            while (p < m_Text.size() && m_Text[p] >= '0' && m_Text[p] <= '9') {
                value = value * 10 + (m_Text[p++] - '0');
                if (value > 0xFFFFFFFFll) {
                    return false;
                }
                ++digits;
            }
        }
        // Rejects a bare "-" or "0x", and a number that runs into a name: "12ab" is an error, not
        // 12 followed by ab.
        if (digits == 0 || (p < m_Text.size() && IsIdentChar(m_Text[p]))) {
            return false;
        }
        // The range is tested after the sign is applied, so each caller decides about negative
        // values: -1 fits the range from -2147483648, but not one that starts at 0.
        value = negative ? -value : value;
        if (value < min || value > max) {
            return false;
        }
        m_Pos = p;
        *out = value;
        return true;
    }
    // A quoted string in code page 932; error names what was wrong.
    bool String(std::vector<BYTE>* out, std::string* error) {
        SkipSpace();
        if (Peek() != '"') {
            *error = "expected a string";
            return false;
        }
        ++m_Pos;
        // Collects UTF-8 text until it can be converted in one piece, so a character of several
        // bytes is not cut apart.
        std::string run;
        auto flush = [&]() {
            if (!ToCp932(run, out)) {
                *error = "a character of the string has no code page 932 form";
                return false;
            }
            run.clear();
            return true;
        };
        while (true) {
            if (m_Pos >= m_Text.size()) {
                *error = "unterminated string";
                return false;
            }
            // Characters are taken one by one without SkipSpace, so blanks and ';' inside the
            // quotes belong to the string.
            const char c = m_Text[m_Pos++];
            if (c == '"') {
                return flush();
            }
            if (c != '\\') {
                run.push_back(c);
                continue;
            }
            if (m_Pos >= m_Text.size()) {
                *error = "unterminated string";
                return false;
            }
            const char e = m_Text[m_Pos++];
            switch (e) {
                case '"':
                case '\\':
                    run.push_back(e);
                    break;
                case 'n':
                    run.push_back('\n');
                    break;
                case 't':
                    run.push_back('\t');
                    break;
                case 'r':
                    run.push_back('\r');
                    break;
                case 'x': {
                    // The second digit is looked at only when the first is valid and a character
                    // follows it. "\x4" before the closing quote therefore fails, since the quote
                    // is no digit.
                    const int hi = HexValue(Peek());
                    const int lo =
                        hi >= 0 && m_Pos + 1 < m_Text.size() ? HexValue(m_Text[m_Pos + 1]) : -1;
                    if (lo < 0) {
                        *error = "\\x needs two hexadecimal digits";
                        return false;
                    }
                    m_Pos += 2;
                    // The text before the escape is converted first, which keeps the bytes in
                    // order. The escaped byte then bypasses the conversion: "A\x81\x40" gives 41
                    // 81 40.
                    if (!flush()) {
                        return false;
                    }
                    out->push_back(static_cast<BYTE>(hi * 16 + lo));
                    break;
                }
                default:
                    *error = std::string("unknown escape \\") + e;
                    return false;
            }
        }
    }
    // Pairs of hexadecimal digits, blanks allowed between pairs, up to `stop` or the end.
    bool HexBytes(std::vector<BYTE>* out, char stop) {
        // The stop character is left for the caller to accept. The .data directive passes '\0',
        // which in practice means reading to the end of the line or to a comment.
        while (true) {
            SkipSpace();
            if (m_Pos >= m_Text.size() || m_Text[m_Pos] == stop) {
                return true;
            }
            const int hi = HexValue(m_Text[m_Pos]);
            // The two digits of a pair must touch: "0A 0B" and "0A0B" both give two bytes, while
            // "0 A" fails. Pairs read before a failure stay in out.
            const int lo = m_Pos + 1 < m_Text.size() ? HexValue(m_Text[m_Pos + 1]) : -1;
            if (hi < 0 || lo < 0) {
                return false;
            }
            out->push_back(static_cast<BYTE>(hi * 16 + lo));
            m_Pos += 2;
        }
    }

private:
    std::string_view m_Text;
    size_t m_Pos = 0;
};

// Assembles one source: Predefine first, then Run once, then Failed, and Binary if nothing failed.
// Records gather in m_Image.code and bytes in m_Data while the lines are read; the label tables
// refer to the code by byte offset.
class CAssembler {
public:
    CAssembler(std::string_view sourceName, std::string* errors, ECommandSet set)
        : m_SourceName(sourceName), m_Errors(errors), m_Set(set) {}

    // Names known before the first line (a definition list shared with the variable file).
    void Predefine(const std::vector<SVariableName>& variables) {
        // emplace keeps the first index when a name occurs twice in the list.
        for (const SVariableName& v : variables) {
            m_Variables.emplace(v.name, v.index);
        }
    }

    void Run(std::string_view source) {
        size_t start = 0;
        // With <=, a source that ends in a newline yields one last empty line, which Line ignores.
        // Without the newline the last piece sets start to size + 1, and the loop ends.
        while (start <= source.size()) {
            size_t end = source.find('\n', start);
            if (end == std::string_view::npos) {
                end = source.size();
            }
            // Counted before the line is handled, so messages number lines from 1.
            ++m_Line;
            Line(source.substr(start, end - start));
            start = end + 1;
        }
        Finish();
    }

    bool Failed() const { return m_ErrorCount != 0; }
    // Meaningful only after Run, because Finish is what copies the data block into m_Image.
    std::string Binary() const { return WriteTavoImage(m_Image); }

private:
    void Error(const std::string& message) { ErrorAt(m_Line, message); }
    // Counts the error and appends its message; the caller then abandons its line while Run goes
    // on, so one run can report several mistakes. A single error is enough to make Assemble fail.
    void ErrorAt(size_t line, const std::string& message) {
        ++m_ErrorCount;
        *m_Errors += std::string(m_SourceName) + ":" + std::to_string(line) + ": " + message + "\n";
    }

    // The first character decides: '.' starts a directive, '#' a command given by number, and
    // otherwise an identifier is a label if ':' follows and a command if not.
    void Line(std::string_view text) {
        CLine line(text);
        if (line.AtEnd()) {
            return;
        }
        if (line.Accept('.')) {
            Directive(line);
            return;
        }
        if (line.Accept('#')) {
            INT64 id = 0;
            if (!line.Integer(0, 0xFFFF, &id)) {
                Error("expected a command id from 0 to 65535 after '#'");
                return;
            }
            // Without a definition the operands are not matched against a shape, so a command that
            // FindCommand does not know can still be written by its id.
            Command(line, static_cast<WORD>(id), 0, nullptr);
            return;
        }
        const std::string_view word = line.Identifier();
        if (word.empty()) {
            Error("expected a command, a directive or a label");
            return;
        }
        // Tested before the command lookup, so a label may be spelled like a command. "NAME:"
        // fills table 0, the same as ".label NAME".
        if (line.Accept(':')) {
            if (!line.AtEnd()) {
                Error("unexpected text after the label");
                return;
            }
            std::vector<BYTE> name;
            if (!ToCp932(word, &name)) {
                Error("a character of the name has no code page 932 form");
                return;
            }
            DefineLabel(0, std::string(name.begin(), name.end()));
            return;
        }
        const SCommandDef* def = FindCommand(word, m_Set);
        if (def == nullptr) {
            Error("unknown command \"" + std::string(word) + "\"");
            return;
        }
        // A text command builds its value and its leading data record from the operands, which the
        // general path in Command cannot do.
        if (std::string_view(def->operands) == kTextShape) {
            TextCommand(line, def->id);
            return;
        }
        Command(line, def->id, def->value, def);
    }

    // text NUMBER, VOICE, [name("NAME"),] "line"... [, ruby(LINE, COLUMN, COUNT, KIND, "ruby")]...
    // The command's value holds the string count and, above it, the ruby count; a data record
    // with the text number and the voice id (aux 1 when a name comes first) leads the strings.
    void TextCommand(CLine& line, WORD id) {
        // The whole line is parsed into strings and rubies before anything is emitted, because the
        // first record already holds both counts. After that come the lead record, the strings and
        // the rubies, in that order.
        INT64 number = 0;
        INT64 voice = 0;
        if (!line.Integer(0, 0xFFFFFFFFll, &number) || !line.Accept(',') ||
            !line.Integer(0, 0xFFFFFFFFll, &voice)) {
            Error("expected the text number and the voice id");
            return;
        }
        bool hasName = false;
        std::vector<std::vector<BYTE>> strings;
        std::vector<std::vector<BYTE>> rubies;
        while (line.Accept(',')) {
            line.SkipSpace();
            std::string error;
            std::vector<BYTE> text;
            if (line.Peek() == '"') {
                // The records are written with the strings ahead of the rubies, so a line after a
                // ruby would not keep its place in the source order.
                if (!rubies.empty()) {
                    Error("the lines come before the ruby");
                    return;
                }
                if (!line.String(&text, &error)) {
                    Error(error);
                    return;
                }
                strings.push_back(std::move(text));
                continue;
            }
            const std::string_view word = line.Identifier();
            // A name is accepted only while no string has been read, because the flag in the lead
            // record can only mean the first string.
            if (word == "name" && strings.empty() && !hasName) {
                if (!line.Accept('(') || !line.String(&text, &error) || !line.Accept(')')) {
                    Error(error.empty() ? "expected name(\"...\")" : error);
                    return;
                }
                hasName = true;
                strings.push_back(std::move(text));
                continue;
            }
            std::vector<INT64> args;
            // Arguments runs in its open form here: it reads the four integers and the comma after
            // them, and leaves the ruby text and ')' to the two calls that follow.
            if (word == "ruby" &&
                Arguments(line, {{1, 0xFFFF}, {1, 0xFFFF}, {1, 0xFFFF}, {0, 0xFFFF}}, &args,
                          true) &&
                line.String(&text, &error) && line.Accept(')')) {
                if (text.empty() || text.size() > 1024) {
                    Error("a ruby text holds 1 to 1024 bytes");
                    return;
                }
                // Twelve bytes lead the ruby text: the four integers as 16-bit values at 0, 2, 4
                // and 6, and the scrambled byte length at 8. A text of 4 bytes thus makes a record
                // of 16.
                std::vector<BYTE> record(12);
                for (int i = 0; i < 4; ++i) {
                    le::Store16(record.data() + 2 * i, static_cast<WORD>(args[i]));
                }
                le::Store32(record.data() + 8,
                            static_cast<DWORD>(text.size()) ^ scenario::kScrambleWord);
                for (BYTE b : text) {
                    record.push_back(b ^ scenario::kScrambleKey);
                }
                rubies.push_back(std::move(record));
                continue;
            }
            Error("expected a line, name(\"...\") or ruby(line, column, count, kind, \"...\")");
            return;
        }
        if (!line.AtEnd()) {
            Error("expected ',' between operands");
            return;
        }
        // Each count has to fit its half of the 32-bit value, and the total with the lead record
        // must fit the 16-bit aux.
        if (strings.size() > 0xFFFF || rubies.size() > 0xFFFF ||
            1 + strings.size() + rubies.size() > 0xFFFF) {
            Error("too many operands");
            return;
        }
        // Appends bytes at the end of the data block and leaves the cursor on their first byte.
        // Appending cannot conflict with earlier data, so a failure here means the size limit.
        const auto place = [&](const std::vector<BYTE>& bytes) -> std::optional<DWORD> {
            const DWORD at = m_Data.Size();
            if (!m_Data.Place(at, bytes.data(), bytes.size())) {
                Error("the data block is too large");
                return std::nullopt;
            }
            m_Data.SetCursor(at);
            return at;
        };
        std::vector<BYTE> head(8);
        le::Store32(head.data(), static_cast<DWORD>(number));
        le::Store32(head.data() + 4, static_cast<DWORD>(voice));
        const std::optional<DWORD> headAt = place(head);
        if (!headAt) {
            return;
        }
        // A name, two lines and one ruby give 3 strings and 1 ruby: aux is 1 + 3 + 1 = 5 and the
        // value is 3 | 1 << 16 = 0x00010003. The name counts as a string.
        Emit(id, static_cast<WORD>(1 + strings.size() + rubies.size()),
             static_cast<DWORD>(strings.size() | rubies.size() << 16));
        Emit(ScenarioParamData, hasName ? 1 : 0, *headAt);
        for (std::vector<BYTE>& text : strings) {
            for (BYTE& b : text) {
                b ^= scenario::kScrambleKey;
            }
            // The length goes into the 16-bit aux of the record, so a longer string could not be
            // described. Records emitted before this point do no harm, since the error keeps the
            // image from being returned.
            if (text.size() > 0xFFFF) {
                Error("a string holds at most 65535 bytes");
                return;
            }
            const std::optional<DWORD> at = place(text);
            if (!at) {
                return;
            }
            // For a string the cursor moves past the last byte, as ApplyData does too, so that a
            // later "@next" string follows it directly.
            m_Data.SetCursor(*at + static_cast<DWORD>(text.size()));
            Emit(ScenarioParamString, static_cast<WORD>(text.size()), *at);
        }
        for (const std::vector<BYTE>& record : rubies) {
            const std::optional<DWORD> at = place(record);
            if (!at) {
                return;
            }
            Emit(ScenarioParamData, 0, *at);
        }
    }

    void Directive(CLine& line) {
        // The position of a word is the number of its table, so the order here is part of the file
        // format.
        static constexpr const char* kTableWords[] = {"label", "function", "return"};
        for (DWORD t = 0; t < scenario::kTableCount; ++t) {
            if (line.AcceptWord(kTableWords[t])) {
                std::string name;
                if (!Name(line, &name)) {
                    return;
                }
                if (!line.AtEnd()) {
                    Error("unexpected text after the name");
                    return;
                }
                DefineLabel(t, name);
                return;
            }
        }
        if (line.AcceptWord("var")) {
            const std::string_view name = line.Identifier();
            INT64 index = 0;
            if (name.empty() || !line.Integer(0, 0xFFFF, &index) || !line.AtEnd()) {
                Error("expected .var NAME INDEX (0 to 65535)");
                return;
            }
            const auto [it, added] =
                m_Variables.emplace(std::string(name), static_cast<WORD>(index));
            // Repeating a name of the definition list with its own index is harmless.
            if (!added && it->second != static_cast<WORD>(index)) {
                Error("variable \"" + std::string(name) + "\" is defined twice");
            }
            return;
        }
        if (line.AcceptWord("data")) {
            // Without '@' the bytes are appended. With it they go to a fixed offset, where they
            // may fill a gap or repeat bytes already there, but not change them.
            std::optional<DWORD> at;
            if (line.Accept('@')) {
                INT64 offset = 0;
                if (!line.Integer(0, CDataLayout::kMaxSize, &offset)) {
                    Error("expected a data offset after '@'");
                    return;
                }
                at = static_cast<DWORD>(offset);
            }
            std::vector<BYTE> bytes;
            if (!line.HexBytes(&bytes, '\0')) {
                Error("expected pairs of hexadecimal digits");
                return;
            }
            if (!m_Data.Place(at ? *at : m_Data.Size(), bytes.data(), bytes.size())) {
                Error("the bytes conflict with data placed before, or the data block is too large");
            }
            return;
        }
        if (line.AcceptWord("params")) {
            std::vector<SOperand> operands;
            if (Operands(line, &operands)) {
                // Emits operand records without a command record in front. The operands are all
                // parsed before the first is applied, so a syntax error leaves code and data
                // untouched.
                for (SOperand& operand : operands) {
                    if (!ApplyData(&operand)) {
                        return;
                    }
                    Emit(operand.kind, operand.aux, operand.value);
                }
            }
            return;
        }
        Error("unknown directive");
    }

    // Reads a name, quoted or bare, into code page 932, the form the label tables store. Quotes
    // are needed for names with blanks or ';', and allow escapes.
    bool Name(CLine& line, std::string* name) {
        std::vector<BYTE> bytes;
        line.SkipSpace();
        if (line.Peek() == '"') {
            std::string error;
            if (!line.String(&bytes, &error)) {
                Error(error);
                return false;
            }
        } else {
            const std::string_view bare = line.Bare();
            if (bare.empty()) {
                Error("expected a name");
                return false;
            }
            if (!ToCp932(bare, &bytes)) {
                Error("a character of the name has no code page 932 form");
                return false;
            }
        }
        if (bytes.size() > kMaxNameBytes) {
            Error("the name is longer than 1024 bytes");
            return false;
        }
        name->assign(bytes.begin(), bytes.end());
        return true;
    }

    // Binds the name to the current end of the code, that is, to the next record emitted. The
    // length is counted in UTF-16 units after conversion, so a double-byte character counts as one
    // and not as two.
    void DefineLabel(DWORD table, const std::string& name) {
        // Saves keep 64 characters of a label a thread returns to or resumes at.
        if (mirabu::Cp932ToUtf16(name).size() > kSceneNameStoredChars) {
            Error("\"" + name + "\" is longer than 64 characters");
            return;
        }
        // Names are unique within a table only; the same name may stand in another table as well.
        if (!m_LabelNames[table].insert(name).second) {
            Error("\"" + name + "\" is defined twice in its table");
            return;
        }
        // Both lists grow together here, and Finish depends on their equal indexes. An error above
        // returns before either is touched.
        m_Image.tables[table].push_back({name, static_cast<DWORD>(m_Image.code.size())});
        m_LabelLines[table].push_back({table, m_Line});
    }

    // Handles a command by name or by number, in the form COMMAND [aux=N, value=N] operands.
    // Bracketed settings replace the operand count and the default value; if one is repeated, the
    // last wins.
    void Command(CLine& line, WORD id, DWORD value, const SCommandDef* def) {
        std::optional<DWORD> aux;
        if (line.Accept('[')) {
            do {
                INT64 number = 0;
                if (line.AcceptWord("aux") && line.Accept('=') &&
                    line.Integer(0, 0xFFFF, &number)) {
                    aux = static_cast<DWORD>(number);
                } else if (line.AcceptWord("value") && line.Accept('=') &&
                           line.Integer(-2147483648ll, 0xFFFFFFFFll, &number)) {
                    // Negative numbers are stored in two's complement, so value=-1 and
                    // value=0xFFFFFFFF give the same record.
                    value = static_cast<DWORD>(number);
                } else {
                    Error("expected aux=N or value=N inside [...]");
                    return;
                }
            } while (line.Accept(','));
            if (!line.Accept(']')) {
                Error("expected ']'");
                return;
            }
        }
        std::vector<SOperand> operands;
        if (!Operands(line, &operands)) {
            return;
        }
        // The shape is checked on the operand classes alone, before any record is emitted. inline,
        // raw and data operands carry the class Other.
        if (def != nullptr) {
            std::vector<OperandClass> classes;
            for (const SOperand& operand : operands) {
                classes.push_back(operand.cls);
            }
            if (!OperandsFit(*def, classes)) {
                Error(std::string("the operands do not fit \"") + def->mnemonic + "\" (" +
                      def->operands + ")");
                return;
            }
        }
        if (!aux && operands.size() > 0xFFFF) {
            Error("too many operands");
            return;
        }
        // An explicit aux is written as given, even if it differs from the number of operand
        // records that follow.
        Emit(id, static_cast<WORD>(aux ? *aux : operands.size()), value);
        // Data is placed in operand order, because each operand may move the cursor that a later
        // "@next" string uses.
        for (SOperand& operand : operands) {
            if (!ApplyData(&operand)) {
                return;
            }
            Emit(operand.kind, operand.aux, operand.value);
        }
    }

    // An empty list is valid and returns true. After a comma another operand is required, so a
    // trailing comma is an error.
    bool Operands(CLine& line, std::vector<SOperand>* operands) {
        if (line.AtEnd()) {
            return true;
        }
        do {
            SOperand operand;
            if (!Operand(line, &operand)) {
                return false;
            }
            operands->push_back(std::move(operand));
        } while (line.Accept(','));
        if (!line.AtEnd()) {
            Error("expected ',' between operands");
            return false;
        }
        return true;
    }

    // Integer arguments of the function-like operands.
    // open: more operands follow the integers (the caller reads them and the ')').
    bool Arguments(CLine& line, std::initializer_list<std::pair<INT64, INT64>> ranges,
                   std::vector<INT64>* values, bool open = false) {
        // Reports no error itself: on false the caller falls through to its own message. values
        // then holds the numbers read so far, and the line stays where reading stopped.
        if (!line.Accept('(')) {
            return false;
        }
        bool first = true;
        for (const auto& range : ranges) {
            INT64 v = 0;
            if ((!first && !line.Accept(',')) || !line.Integer(range.first, range.second, &v)) {
                return false;
            }
            values->push_back(v);
            first = false;
        }
        // The open form ends at a comma instead of ')', so at least one more operand has to
        // follow.
        return open ? line.Accept(',') : line.Accept(')');
    }

    // Recognizes an operand by its first character, then as a number, then by its word. It fills
    // op without touching the data block; an offset for appended bytes is not known until
    // ApplyData runs.
    bool Operand(CLine& line, SOperand* op) {
        constexpr std::pair<INT64, INT64> kWord{-2147483648ll, 0xFFFFFFFFll};
        constexpr std::pair<INT64, INT64> kHalf{0, 0xFFFF};
        line.SkipSpace();
        const char c = line.Peek();
        if (c == '"') {
            std::string error;
            if (!line.String(&op->bytes, &error)) {
                Error(error);
                return false;
            }
            if (op->bytes.size() > 0xFFFF) {
                Error("a string holds at most 65535 bytes");
                return false;
            }
            // Scrambled here already, so that Place compares stored bytes with stored bytes when a
            // string is laid over earlier data.
            for (BYTE& b : op->bytes) {
                b ^= scenario::kScrambleKey;
            }
            op->kind = ScenarioParamString;
            op->aux = static_cast<WORD>(op->bytes.size());
            op->cls = OperandClass::String;
            op->action = DataAction::AppendString;
            line.SkipSpace();
            if (line.Peek() == '@') {
                line.Accept('@');
                INT64 offset = 0;
                if (line.AcceptWord("next")) {
                    op->action = DataAction::StringAtCursor;
                    // The marker is what ends up in the record. ApplyData takes the actual
                    // position from the cursor and leaves this value alone.
                    op->value = scenario::kStringAtCursor;
                } else if (line.Integer(0, CDataLayout::kMaxSize, &offset)) {
                    op->action = DataAction::StringAt;
                    op->value = static_cast<DWORD>(offset);
                } else {
                    Error("expected an offset or \"next\" after '@'");
                    return false;
                }
            }
            return true;
        }
        if (c == '$') {
            line.Accept('$');
            INT64 index = 0;
            // An index is tried first. A name cannot be mistaken for one, since identifiers do not
            // start with a digit.
            if (!line.Integer(0, 0xFFFF, &index)) {
                const std::string name(line.Identifier());
                const auto it = m_Variables.find(name);
                if (it == m_Variables.end()) {
                    Error(name.empty() ? "expected a variable name or index after '$'"
                                       : "unknown variable \"" + name + "\"");
                    return false;
                }
                // Only the index is stored, so "$5" and a variable defined with index 5 give the
                // same record.
                index = it->second;
            }
            op->kind = ScenarioParamVariable;
            op->aux = static_cast<WORD>(index);
            op->cls = OperandClass::Variable;
            return true;
        }
        if (c == '%') {
            line.Accept('%');
            INT64 index = 0;
            if (!line.Integer(0, 0xFFFFFFFFll, &index)) {
                Error("expected an argument number after '%'");
                return false;
            }
            op->kind = ScenarioParamArgument;
            op->value = static_cast<DWORD>(index);
            op->cls = OperandClass::Argument;
            return true;
        }
        INT64 number = 0;
        if (line.Integer(kWord.first, kWord.second, &number)) {
            op->kind = ScenarioParamInteger;
            op->value = static_cast<DWORD>(number);
            op->cls = OperandClass::Integer;
            return true;
        }
        const std::string_view word = line.Identifier();
        std::vector<INT64> args;
        // Shares the class Integer with plain numbers, so a command shape that takes an integer
        // also takes a cell.
        if (word == "cell" && Arguments(line, {kWord}, &args)) {
            op->kind = ScenarioParamCell;
            op->value = static_cast<DWORD>(args[0]);
            op->cls = OperandClass::Integer;
            return true;
        }
        if (word == "argcopy" && Arguments(line, {{0, 0xFFFFFFFFll}}, &args)) {
            op->kind = ScenarioParamArgCopy;
            op->value = static_cast<DWORD>(args[0]);
            op->cls = OperandClass::Argument;
            return true;
        }
        if (word == "inline" && Arguments(line, {kHalf, kWord}, &args)) {
            op->kind = ScenarioParamInline;
            op->aux = static_cast<WORD>(args[0]);
            op->value = static_cast<DWORD>(args[1]);
            return true;
        }
        // Sets all three fields of the record directly, with nothing placed in the data block. It
        // can express a kind that has no syntax of its own.
        if (word == "raw" && Arguments(line, {kHalf, kHalf, kWord}, &args)) {
            op->kind = static_cast<WORD>(args[0]);
            op->aux = static_cast<WORD>(args[1]);
            op->value = static_cast<DWORD>(args[2]);
            return true;
        }
        if (word == "data") {
            op->kind = ScenarioParamData;
            line.SkipSpace();
            if (line.Peek() == '@') {
                line.Accept('@');
                INT64 offset = 0;
                if (!line.Integer(0, 0xFFFFFFFFll, &offset)) {
                    Error("expected an offset after '@'");
                    return false;
                }
                op->value = static_cast<DWORD>(offset);
                op->action = DataAction::CursorAt;
                // The offset may refer to data that a later line places, so it is only noted here
                // with its line and compared with the final size in Finish.
                m_DataRefs.emplace_back(op->value, m_Line);
                return true;
            }
            if (line.Accept('(')) {
                if (!line.HexBytes(&op->bytes, ')') || !line.Accept(')')) {
                    Error("expected pairs of hexadecimal digits and ')'");
                    return false;
                }
                op->action = DataAction::AppendData;
                return true;
            }
            // A bare "data" places no bytes; its record gets the size of the data block at that
            // moment, which is where the next appended bytes will start.
            op->action = DataAction::MarkEnd;
            return true;
        }
        Error(word.empty() ? "expected an operand" : "bad operand \"" + std::string(word) + "\"");
        return false;
    }

    // Carries out the operand's action on the data block and must run before the operand's record
    // is emitted, because the appending actions and MarkEnd set value here. The cursor it leaves
    // is where a following "@next" string goes.
    bool ApplyData(SOperand* op) {
        bool placed = true;
        const DWORD n = static_cast<DWORD>(op->bytes.size());
        switch (op->action) {
            case DataAction::None:
                break;
            case DataAction::AppendString:
                // The size before placing is the offset of the string. With 20 bytes in the block,
                // a string of 6 gets value 20 and the cursor moves to 26.
                op->value = m_Data.Size();
                placed = m_Data.Place(op->value, op->bytes.data(), n);
                m_Data.SetCursor(op->value + n);
                break;
            case DataAction::StringAt:
                placed = m_Data.Place(op->value, op->bytes.data(), n);
                m_Data.SetCursor(op->value + n);
                break;
            case DataAction::StringAtCursor: {
                // value is left at its marker, so the record does not tell where the bytes are.
                // Strings in a row work because each one moves the cursor past itself.
                const DWORD at = m_Data.Cursor();
                placed = m_Data.Place(at, op->bytes.data(), n);
                m_Data.SetCursor(at + n);
                break;
            }
            case DataAction::AppendData:
                op->value = m_Data.Size();
                placed = m_Data.Place(op->value, op->bytes.data(), n);
                // Unlike a string, appended data leaves the cursor on its first byte, not behind
                // its last.
                m_Data.SetCursor(op->value);
                break;
            case DataAction::MarkEnd:
                op->value = m_Data.Size();
                m_Data.SetCursor(op->value);
                break;
            case DataAction::CursorAt:
                // Nothing is placed: the operand refers to bytes given elsewhere, and a following
                // "@next" string starts at this offset.
                m_Data.SetCursor(op->value);
                break;
        }
        if (!placed) {
            Error("the bytes conflict with data placed before, or the data block is too large");
        }
        return placed;
    }

    // Appends one record to the code: kind at byte 0, aux at 2 and value at 4, all little-endian.
    // Commands and operands share this form, so the code size is always a multiple of kRecordSize.
    void Emit(WORD kind, WORD aux, DWORD value) {
        BYTE record[scenario::kRecordSize];
        le::Store16(record, kind);
        le::Store16(record + 2, aux);
        le::Store32(record + 4, value);
        m_Image.code.insert(m_Image.code.end(), record, record + sizeof(record));
    }

    // Makes the checks that need the whole source, then hands the data block to the image. It has
    // to run after the last line.
    void Finish() {
        const DWORD codeSize = static_cast<DWORD>(m_Image.code.size());
        for (DWORD t = 0; t < scenario::kTableCount; ++t) {
            for (size_t i = 0; i < m_Image.tables[t].size(); ++i) {
                // A label holds the code size at its definition. If that still equals the final
                // size, no record came after it and it would point behind the code.
                if (m_Image.tables[t][i].value >= codeSize) {
                    ErrorAt(m_LabelLines[t][i].line, "the label has no record after it");
                }
            }
        }
        for (const auto& [offset, line] : m_DataRefs) {
            // An offset equal to the size is accepted; it is the same position that a bare "data"
            // at the end would give.
            if (offset > m_Data.Size()) {
                ErrorAt(line, "the data offset lies past the end of the data block");
            }
        }
        m_Image.data = m_Data.Bytes();
    }

    // A view of the caller's string, which has to outlive the assembler.
    std::string_view m_SourceName;
    // Not null: Assemble passes a local string when its own caller wants no messages.
    std::string* m_Errors;
    size_t m_Line = 0;
    size_t m_ErrorCount = 0;
    STavoImage m_Image;
    CDataLayout m_Data;
    std::map<std::string, WORD> m_Variables;
    // Used only to detect duplicates; the tables in m_Image keep the labels themselves in source
    // order.
    std::set<std::string> m_LabelNames[scenario::kTableCount];
    std::vector<SPendingLabel> m_LabelLines[scenario::kTableCount];
    // Each pair is the offset of a "data @N" operand and its source line.
    std::vector<std::pair<DWORD, size_t>> m_DataRefs;
    ECommandSet m_Set;
};

} // namespace

// Messages are appended to errors, so text already there is kept. On failure *binary is not
// touched. Both pointers may be null; a call without binary only checks the source.
bool Assemble(std::string_view source, std::string_view sourceName, std::string* binary,
              std::string* errors, const std::vector<SVariableName>& predefined, ECommandSet set) {
    std::string ignored;
    std::string* sink = errors != nullptr ? errors : &ignored;
    CAssembler assembler(sourceName, sink, set);
    assembler.Predefine(predefined);
    assembler.Run(source);
    if (assembler.Failed()) {
        return false;
    }
    if (binary != nullptr) {
        *binary = assembler.Binary();
    }
    return true;
}

// Messages are appended to errors if it is given. The output is written only after the source has
// assembled without error, so a failed run leaves an existing file at outPath as it was.
HRESULT AssembleFile(const std::u16string& inPath, const std::u16string& outPath,
                     std::string* errors, const std::vector<SVariableName>& predefined,
                     ECommandSet set) {
    std::string source;
    if (!mirabu::ReadWholeFile(inPath, &source)) {
        if (errors != nullptr) {
            *errors += mirabu::Utf16ToUtf8(inPath) + ": cannot be read\n";
        }
        return HR_FILE_NOT_FOUND;
    }
    // Saves keep 64 characters of the script a thread runs: the name without ".bin".
    const size_t nameStart = outPath.find_last_of(u"/\\") + 1;
    // For "out/ab.bin" the name starts at 4 and the dot is at 6, so the length is 2. A dot before
    // the name, as in "a.b/c", belongs to a folder and is ignored. Without a separator
    // find_last_of gives npos, and adding 1 wraps to 0, the start of the path.
    const size_t nameEnd = outPath.rfind(u'.');
    const size_t nameLength =
        (nameEnd == std::u16string::npos || nameEnd < nameStart ? outPath.size() : nameEnd) -
        nameStart;
    if (nameLength > kSceneNameStoredChars) {
        if (errors != nullptr) {
            *errors +=
                mirabu::Utf16ToUtf8(outPath) + ": the script name is longer than 64 characters\n";
        }
        return E_INVALIDARG;
    }
    std::string binary;
    // The converted path is a temporary that lives until the call returns, which is long enough
    // for the view the assembler keeps of it.
    if (!Assemble(source, mirabu::Utf16ToUtf8(inPath), &binary, errors, predefined, set)) {
        return HR_INVALID_DATA;
    }
    if (!mirabu::WriteWholeFileAtomic(outPath, binary)) {
        if (errors != nullptr) {
            *errors += mirabu::Utf16ToUtf8(outPath) + ": cannot be written\n";
        }
        return E_FAIL;
    }
    return S_OK;
}

} // namespace tavoasm
