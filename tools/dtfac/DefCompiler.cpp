/*
 * Turns definition statements into a compiled byte string and back, keeping text and binary
 * convertible in both directions. Compile runs source text through CDefTextReader and hands the
 * collected statements to WriteCompiled, which emits a header, the statement and token records and
 * an end record, with a CRC behind each record. List goes the other way through ReadCompiled and
 * ListStatements, then compiles its own listing again to learn whether the bytes match.
 * Utf8ToSource sits in front of Compile when the text is UTF-8, and CompileFile wraps the whole
 * path from disk to disk.
 */
#include "tools/dtfac/DefCompiler.h"

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/user/DefFileFormat.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"

namespace dtfac {

namespace {

// The CRC of the bytes appended since `from`, stored high byte first.
void AppendCrc(std::string* out, size_t from) {
    // The CRC restarts at 0 for each record and covers the bytes as they stand in out, so call
    // this right after the record's last byte is appended. An empty range still adds two CRC
    // bytes.
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(out->data()) + from, out->size() - from);
    out->push_back(static_cast<char>(crc16::StoredHigh(crc)));
    out->push_back(static_cast<char>(crc16::StoredLow(crc)));
}

// Remembering the old size before the append is what limits the CRC to this record alone.
void AppendRecord(std::string* out, const BYTE* bytes, size_t size) {
    const size_t from = out->size();
    out->append(reinterpret_cast<const char*>(bytes), size);
    AppendCrc(out, from);
}

// Layout: one statement record with the kind and token count, then per token a head record (length
// and type) and a text record. All three carry their own CRC. The token count and text lengths are
// stored in 16 bits, so callers must keep both within 65535.
void AppendStatement(std::string* out, DWORD kind, const std::vector<SDefRawToken>& tokens) {
    using namespace deffile;
    // The buffer leaves out the CRC, which AppendRecord adds behind it. Zeroing it gives bytes
    // that no store below touches a fixed value, so equal statements give equal output.
    BYTE record[kStatementSize - kCrcSize] = {};
    le::Store32(record + kOffStatementKind, kind);
    le::Store16(record + kOffTokenCount, static_cast<WORD>(tokens.size()));
    AppendRecord(out, record, sizeof(record));
    for (const SDefRawToken& token : tokens) {
        BYTE head[kTokenSize - kCrcSize] = {};
        le::Store16(head + kOffTextLength, static_cast<WORD>(token.length));
        le::Store32(head + kOffTokenType, token.type);
        AppendRecord(out, head, sizeof(head));
        // Taken after the head's CRC, so the text's CRC covers the scrambled text bytes and
        // nothing of the head.
        const size_t from = out->size();
        for (DWORD i = 0; i < token.length; ++i) {
            out->push_back(static_cast<char>(token.bytes[i] ^ kTextScramble));
        }
        AppendCrc(out, from);
    }
}

// Parser messages are words for the game's log; the tool words its own.
void IgnoreMessage(const SSrcLocation*, const WCHAR*, void*) {}

// The context must point to a std::string. Assigning instead of appending means that the last
// message reported is the one kept.
void KeepMessage(const SSrcLocation*, const WCHAR* message, void* context) {
    *static_cast<std::string*>(context) = mirabu::Utf16ToUtf8(message);
}

std::string FailureText(const CDefTextReader& reader) {
    switch (reader.GetFailure()) {
        // The offending token is code page 932, so it goes through UTF-16 to reach the UTF-8 of
        // the tool's messages.
        case DefTextBadCharacters: {
            const SDefRawToken& token = reader.GetFailedToken();
            return "\"" +
                   mirabu::Utf16ToUtf8(
                       mirabu::Cp932ToUtf16(std::string_view(token.bytes, token.length))) +
                   "\" is neither a name nor a number (write it as a string)";
        }
        case DefTextDoubleByte:
            return "a double-byte character outside a string";
        case DefTextTooLong:
            return "a token longer than 260 bytes";
        case DefTextNoTerminator:
            return "the file ends inside a statement (';' missing)";
        default:
            return "the text cannot be read";
    }
}

} // namespace

std::string WriteCompiled(const std::vector<SDefRawStatement>& statements) {
    using namespace deffile;
    std::string out;
    BYTE header[kHeaderSize - kCrcSize] = {};
    std::memcpy(header, kMagic, sizeof(kMagic));
    le::Store32(header + kOffVersion, kVersion);
    AppendRecord(&out, header, sizeof(header));
    for (const SDefRawStatement& statement : statements) {
        AppendStatement(&out, statement.kind, statement.tokens);
    }
    // The end record is a statement without tokens. ReadCompiled succeeds only on reaching it, so
    // a file cut off earlier does not pass as complete.
    AppendStatement(&out, DefStatementEof, {});
    return out;
}

bool Compile(std::string_view source, std::string_view sourceName, std::string* binary,
             std::string* errors) {
    std::vector<SDefRawStatement> statements;
    // Empty source skips the reader and compiles to just the header and the end record.
    if (!source.empty()) {
        CDefSource input(source.data(), static_cast<DWORD>(source.size()));
        const CDefReporter reporter(&IgnoreMessage, nullptr);
        CDefTextReader reader(&input, &reporter);
        for (;;) {
            SDefRawStatement statement;
            if (FAILED(reader.ReadStatement(&statement))) {
                *errors += std::string(sourceName) + ":" + std::to_string(reader.GetLine()) + ": " +
                           FailureText(reader) + "\n";
                return false;
            }
            // The end marker is not collected, because WriteCompiled adds its own.
            if (statement.kind == DefStatementEof) {
                break;
            }
            statements.push_back(std::move(statement));
        }
    }
    *binary = WriteCompiled(statements);
    return true;
}

// Converts one line at a time so that a failure can name its line. For "a\nb" the first pass takes
// "a\n" and the second, finding no newline, takes "b" up to the end. On failure source keeps the
// lines converted before the bad one.
bool Utf8ToSource(std::string_view utf8, std::string_view sourceName, std::string* source,
                  std::string* errors) {
    source->clear();
    DWORD line = 1;
    for (size_t at = 0; at < utf8.size(); ++line) {
        size_t end = utf8.find('\n', at);
        end = end == std::string_view::npos ? utf8.size() : end + 1;
        const std::u16string wide = mirabu::Utf8ToUtf16(utf8.substr(at, end - at));
        std::string bytes;
        // U+FFFD is taken as the mark of malformed UTF-8, so text that really contains that
        // character is refused too.
        if (wide.find(u'\uFFFD') != std::u16string::npos ||
            !mirabu::Utf16ToCp932Exact(wide, &bytes)) {
            *errors += std::string(sourceName) + ":" + std::to_string(line) +
                       ": not UTF-8, or a character without a code page 932 form\n";
            return false;
        }
        source->append(bytes);
        at = end;
    }
    return true;
}

// Success means that the end record was reached. After a failure statements still holds what was
// read before it, so check the result before using them.
bool ReadCompiled(std::string_view binary, std::vector<SDefRawStatement>* statements,
                  std::string* error) {
    statements->clear();
    CDefSource input(binary.data(), static_cast<DWORD>(binary.size()));
    const CDefReporter reporter(&KeepMessage, error);
    CDefCompiledReader reader(&input, &reporter);
    if (FAILED(reader.ReadHeader())) {
        return false;
    }
    for (;;) {
        SDefRawStatement statement;
        if (FAILED(reader.ReadStatement(&statement))) {
            return false;
        }
        if (statement.kind == DefStatementEof) {
            return true;
        }
        statements->push_back(std::move(statement));
    }
}

std::string ListStatements(const std::vector<SDefRawStatement>& statements) {
    std::string text;
    size_t depth = 0;
    for (const SDefRawStatement& statement : statements) {
        // The depth drops before the line is indented, so a closing brace lines up with the
        // statement that opened the block. A stray close at depth 0 stays at the margin instead of
        // wrapping the unsigned depth.
        if (statement.kind == DefStatementClose && depth > 0) {
            --depth;
        }
        std::string line(depth * 4, ' ');
        for (const SDefRawToken& token : statement.tokens) {
            const std::string_view bytes(token.bytes, token.length);
            if (token.type == DefTokenString) {
                line += "\"" + std::string(bytes) + "\" ";
            } else {
                line += std::string(bytes) + " ";
            }
        }
        switch (statement.kind) {
            case DefStatementEnd:
                // Drops the space after the last token, giving "a b;". Without tokens the line
                // holds just indentation or nothing at all, so there is no such space to remove.
                if (!statement.tokens.empty()) {
                    line.pop_back();
                }
                line += ";";
                break;
            case DefStatementBlock:
                line += "{";
                ++depth;
                break;
            default:
                line += "}";
                break;
        }
        text += line + "\n";
    }
    return text;
}

// Success says that the binary could be read; *exact is a separate answer, and *text is filled in
// either way. The check takes the same road as a user's edit: the listing, back from UTF-8 if it
// was converted, is compiled and compared with the input.
bool List(std::string_view binary, bool utf8, std::string* text, bool* exact, std::string* error) {
    std::vector<SDefRawStatement> statements;
    if (!ReadCompiled(binary, &statements, error)) {
        return false;
    }
    const std::string listing = ListStatements(statements);
    *text = utf8 ? mirabu::Utf16ToUtf8(mirabu::Cp932ToUtf16(listing)) : listing;

    // Only what the text form can say comes back byte for byte.
    std::string source = listing;
    std::string again;
    std::string ignored;
    *exact = (!utf8 || Utf8ToSource(*text, "", &source, &ignored)) &&
             Compile(source, "", &again, &ignored) && again == binary;
    return true;
}

// The output is written last, from a complete binary in memory, so a read, conversion or compile
// error leaves an existing output file alone.
HRESULT CompileFile(const std::u16string& inPath, const std::u16string& outPath, bool utf8,
                    std::string* errors) {
    const std::string name = mirabu::Utf16ToUtf8(inPath);
    std::string text;
    // DescribeReadFailure looks at the last error this read leaves behind, so put no other call
    // between the two.
    if (!mirabu::ReadWholeFile(inPath, &text, toolio::kMaxInputBytes)) {
        *errors += name + ": cannot be read: " +
                   toolio::DescribeReadFailure(name, toolio::kMaxInputBytes) + "\n";
        return HR_FILE_NOT_FOUND;
    }
    std::string source = text;
    if (utf8 && !Utf8ToSource(text, name, &source, errors)) {
        return HR_INVALID_DATA;
    }
    std::string binary;
    if (!Compile(source, name, &binary, errors)) {
        return HR_RECORD_CHECK;
    }
    if (!mirabu::WriteWholeFileAtomic(outPath, binary)) {
        *errors += mirabu::Utf16ToUtf8(outPath) + ": cannot be written\n";
        return E_FAIL;
    }
    return S_OK;
}

} // namespace dtfac
