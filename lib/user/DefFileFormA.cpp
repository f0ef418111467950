/*
 * Parses a statement language, as text or in a compiled binary form, and calls the handlers of a
 * statement table. A reader turns bytes from a CDefSource into raw statements, a list of tokens
 * plus the way it ended. CDefParser converts the tokens to UTF-16, looks the first one up in the
 * current table, checks the rest against the entry's format and calls its handler. A '{' switches
 * to the entry's child table and a '}' returns to the outer one. Both readers share one interface,
 * so the parser does not know which form it runs on. The first failed HRESULT ends the parse.
 */
#include "lib/user/DefFileFormA.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/MD5.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

constexpr bool IsAsciiDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}
constexpr bool IsAsciiLetter(WCHAR c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
// Blanks as the C library's isspace counts them.
constexpr bool IsBlank(WCHAR c) {
    // The range covers tab, line feed, vertical tab, form feed and carriage return.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
// Characters that continue an unquoted token.
constexpr bool IsWordByte(BYTE c) {
    return IsAsciiDigit(c) || IsAsciiLetter(c) || c == '_';
}

// Value of one digit in base (up to 16); -1 outside its set.
int DigitValue(WCHAR c, unsigned base) {
    int v = -1;
    if (IsAsciiDigit(c)) {
        v = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
        v = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
        v = c - u'A' + 10;
    }
    // One test covers the bases: '9' gives 9 in base 16 but -1 in base 8.
    return v >= 0 && unsigned(v) < base ? v : -1;
}

// _wtoi: leading blanks, a sign, decimal digits up to the first other character; values
// beyond 32 bits saturate.
INT32 DecimalValue(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - u'0');
        // Clamped at each digit, so value stays near 2^31 and cannot overflow 64 bits however long
        // the text. The negative limit is one higher, to let -2147483648 through.
        if (value > limit) {
            value = limit;
        }
    }
    return static_cast<INT32>(negative ? -value : value);
}

// A valid decimal token: an optional sign, then decimal digits (a lone sign is 0).
bool IsDecimalToken(std::u16string_view text) {
    // Empty text passes as well, and DecimalValue makes it 0.
    size_t i = (!text.empty() && (text[0] == u'+' || text[0] == u'-')) ? 1 : 0;
    for (; i < text.size(); ++i) {
        if (!IsAsciiDigit(text[i])) {
            return false;
        }
    }
    return true;
}

// "0rRRGGBBAA": up to eight hexadecimal digits read left-aligned, then the bytes reversed.
DWORD ColourValue(std::u16string_view digits) {
    DWORD value = 0;
    for (size_t i = 0; i < 8; ++i) {
        int d = 0;
        if (i < digits.size()) {
            d = DigitValue(digits[i], 16);
            if (d < 0) {
                return 0;
            }
        }
        // Missing digits count as 0 at the low end: "FF8040" reads as 0xFF804000 and comes out
        // byte-reversed as 0x004080FF. Digits past the eighth are ignored.
        value = (value << 4) | DWORD(d);
    }
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// A statement's entry in a table, or null.
const SDefStatement* FindEntry(const SDefStatement* table, const WCHAR* name) {
    // A row with a null name ends the table; a null table has no entries.
    for (const SDefStatement* e = table; e != nullptr && e->name != nullptr; ++e) {
        if (mirabu::WStrCompare(e->name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

// Matches statements against the tree of tables. m_Current is the table of the innermost open
// block and m_Stack holds the tables to return to, so an empty stack means top level.
class CDefParser {
public:
    CDefParser(const SDefStatement* root, const CDefReporter* reporter, void* context)
        : m_Current(root), m_Reporter(reporter), m_Context(context) {
        m_Stack.reserve(10);
    }

    HRESULT Run(IDefStatementReader* reader) {
        SDefRawStatement statement;
        statement.tokens.reserve(10);
        for (;;) {
            HRESULT hr = reader->ReadStatement(&statement);
            if (FAILED(hr)) {
                return hr;
            }
            m_Line = reader->GetLine();
            if (statement.kind == DefStatementEof) {
                // The input may end only outside all blocks.
                if (m_Stack.empty()) {
                    return S_OK;
                }
                m_Reporter->Report(
                    SRCLOC, u"%u 行目 : ブロック終端がありません。予期しないファイル終端です。",
                    m_Line);
                return HR_RECORD_CHECK;
            }
            m_Tokens.Clear();
            for (const SDefRawToken& raw : statement.tokens) {
                DefTokenFromRaw(raw, &m_Tokens.Append());
            }
            hr = Dispatch(statement.kind);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }

private:
    HRESULT Dispatch(DWORD kind) {
        if (kind == DefStatementClose) {
            if (m_Stack.empty()) {
                m_Reporter->Report(SRCLOC, u"対応するブロック開始がありません。");
                return HR_RECORD_CHECK;
            }
            // The '}' is looked up in the block's own table, so a table used as children needs an
            // entry named kDefEndBlockName, or the block cannot be closed. Its handler runs before
            // the outer table returns.
            const SDefStatement* entry = Lookup(kDefEndBlockName);
            if (entry == nullptr) {
                return E_FAIL;
            }
            const HRESULT hr = CheckAndCall(entry, kind);
            if (FAILED(hr)) {
                return hr;
            }
            m_Current = m_Stack.back();
            m_Stack.pop_back();
            return S_OK;
        }
        if (m_Tokens.GetCount() == 0) {
            // A ';' or '{' with nothing before it: a '{' would leave the blocks unbalanced.
            m_Reporter->Report(SRCLOC, u"%u 行目 : ステートメント名がありません。", m_Line);
            // A stray ';' is reported and skipped, a stray '{' ends the parse.
            return kind == DefStatementBlock ? HR_RECORD_CHECK : S_OK;
        }
        const SDefStatement* entry = Lookup(m_Tokens.At(0).text);
        if (entry == nullptr) {
            return E_FAIL;
        }
        if (kind == DefStatementEnd) {
            return CheckAndCall(entry, kind);
        }
        if (entry->children == nullptr) {
            m_Reporter->Report(SRCLOC, u"%u 行目 : 無効なブロック開始 '{' です。", m_Line);
            return HR_RECORD_CHECK;
        }
        // The handler hears of the block before its contents are read, and may refuse it; the
        // table changes only after it succeeds.
        const HRESULT hr = CheckAndCall(entry, kind);
        if (FAILED(hr)) {
            return hr;
        }
        m_Stack.push_back(m_Current);
        m_Current = entry->children;
        return S_OK;
    }

    const SDefStatement* Lookup(const WCHAR* name) {
        const SDefStatement* entry = FindEntry(m_Current, name);
        if (entry == nullptr) {
            m_Reporter->Report(SRCLOC, u"%u 行目 : %s は無効な識別子です。", m_Line, name);
            LOG_ERROR();
        }
        return entry;
    }

    // The arguments against the entry's format, then the handler.
    HRESULT CheckAndCall(const SDefStatement* entry, DWORD mode) {
        const WCHAR* name = entry->name;
        const WCHAR* format = entry->format != nullptr ? entry->format : u"";
        for (DWORD i = 1; i < m_Tokens.GetCount(); ++i) {
            // The format has one letter per argument: i identifier, s string, n number, ? any
            // type, * any number of further arguments. Token 0 is the name, so arguments start at
            // 1.
            const WCHAR letter = *format;
            if (letter == 0) {
                m_Reporter->Report(SRCLOC, u"%u 行目 : %s の引数が多すぎます。", m_Line, name);
                // Surplus arguments are reported but not refused; the handler still sees them.
                continue;
            }
            if (letter == u'*') {
                // The format does not move past '*', so it takes in the rest.
                continue;
            }
            ++format;
            if (letter == u'?') {
                continue;
            }
            const DWORD type = m_Tokens.At(i).type;
            if (letter == u'i') {
                if (type != DefTokenIdentifier) {
                    m_Reporter->Report(SRCLOC,
                                       u"%u 行目 : %s : 第 %u 引数は識別子でなければなりません。",
                                       m_Line, name, i);
                    return HR_RECORD_CHECK;
                }
            } else if (letter == u's') {
                if (type != DefTokenString) {
                    m_Reporter->Report(SRCLOC,
                                       u"%u 行目 : %s : 第 %u 引数は文字列でなければなりません。",
                                       m_Line, name, i);
                    return HR_RECORD_CHECK;
                }
            } else if (letter == u'n') {
                if (type != DefTokenNumber) {
                    m_Reporter->Report(SRCLOC,
                                       u"%u 行目 : %s : 第 %u 引数は数値でなければなりません。",
                                       m_Line, name, i);
                    return HR_RECORD_CHECK;
                }
            } else {
                LOG_ERROR();
                m_Reporter->Report(SRCLOC,
                                   u"%s : フォーマット定義に無効な文字 %c が含まれています。", name,
                                   int(letter));
                return HR_RECORD_CHECK;
            }
        }
        // Letters left over mean missing arguments: "ss" with one string stops at the second s and
        // fails, while "s*" with one string passes.
        if (*format != 0 && *format != u'*') {
            LOG_ERROR();
            m_Reporter->Report(SRCLOC, u"%u 行目 : %s の引数が足りません。", m_Line, name);
            return E_FAIL;
        }
        if (entry->handler == nullptr) {
            return S_OK;
        }
        const HRESULT hr = entry->handler(&m_Tokens, mode, m_Context);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        return hr;
    }

    const SDefStatement* m_Current;
    std::vector<const SDefStatement*> m_Stack;
    CDefTokenVector m_Tokens;
    const CDefReporter* m_Reporter;
    void* m_Context;
    DWORD m_Line = 1;
};

HRESULT Parse(CDefSource* source, bool compiled, const SDefStatement* root, DefErrorProc onError,
              void* context) {
    const CDefReporter reporter(onError, context);
    CDefParser parser(root, &reporter, context);
    if (compiled) {
        CDefCompiledReader reader(source, &reporter);
        // The header is checked before the first statement is read, so no handler runs for a file
        // of another kind or version.
        const HRESULT hr = reader.ReadHeader();
        if (FAILED(hr)) {
            return hr;
        }
        return parser.Run(&reader);
    }
    CDefTextReader reader(source, &reporter);
    return parser.Run(&reader);
}

// The "file" statement of file lists: name, digest.
HRESULT OnFileListEntry(const CDefTokenVector* tokens, DWORD, void* context) {
    auto* list = static_cast<CDefFileList*>(context);
    const WCHAR* name = tokens->At(1).text;
    const WCHAR* hex = tokens->At(2).text;
    // A name of MAX_PATH characters is refused too: with its terminator it would not fit a
    // MAX_PATH buffer.
    if (mirabu::WStrLen(name) >= MAX_PATH) {
        LogPrintf(SRCLOC, LogLevelError, u"ファイル名の指定が不正です。");
        return HR_RECORD_CHECK;
    }
    BYTE digest[16] = {};
    // 32 hex digits make up the 16 bytes of an MD5; the length is tested before the conversion
    // reads the text.
    if (mirabu::WStrLen(hex) != 32 || FAILED(Md5FromHexString(digest, hex))) {
        LogPrintf(SRCLOC, LogLevelError, u"MD5 の指定が不正です。");
        return HR_RECORD_CHECK;
    }
    if (list->Find(name) != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"既に同じファイルが定義されています。");
        return HR_RECORD_CHECK;
    }
    return list->Add(name, digest);
}

} // namespace

// The null row ends the table for FindEntry. The file entry has no children, so a '{' after it is
// refused.
const SDefStatement g_DefFileListStatements[] = {
    {u"file", u"ss", OnFileListEntry, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const SDefToken& CDefTokenVector::At(DWORD index) const {
    // An index past the end gives this shared empty token, so a handler can ask for an argument
    // that was not written.
    static const SDefToken kEmpty{};
    return index < m_Tokens.size() ? m_Tokens[index] : kEmpty;
}

HRESULT DefFileParse(HANDLE file, DWORD size, bool compiled, const SDefStatement* root,
                     DefErrorProc onError, void* context) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr || size == 0 || root == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CDefSource source(file, size);
    return Parse(&source, compiled, root, onError, context);
}

HRESULT DefFileParseMemory(const void* data, DWORD size, bool compiled, const SDefStatement* root,
                           DefErrorProc onError, void* context) {
    if (data == nullptr || size == 0 || root == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CDefSource source(data, size);
    return Parse(&source, compiled, root, onError, context);
}

bool DefFileScanNumber(std::u16string_view text, INT32* value) {
    bool valid = false;
    DWORD result = 0;
    // A prefix needs at least one character after it: "0x" alone is taken as decimal and refused.
    // "0b101" gives 5, "0o17" 15 and "0x1F" 31.
    if (text.size() >= 3 && text[0] == u'0') {
        unsigned base = 0;
        switch (text[1]) {
            case u'b':
            case u'B':
                base = 2;
                break;
            case u'o':
            case u'O':
                base = 8;
                break;
            case u'x':
            case u'X':
                base = 16;
                break;
            // valid stays false for a colour, so ReadStatement refuses an unquoted one, while
            // DefFileParseNumber still gets its value from a string.
            case u'r':
            case u'R':
                // Colours are written as strings.
                result = ColourValue(text.substr(2));
                break;
            default:
                break;
        }
        if (base != 0) {
            valid = true;
            for (size_t i = 2; i < text.size(); ++i) {
                const int d = DigitValue(text[i], base);
                if (d < 0) {
                    valid = false;
                    result = 0;
                    break;
                }
                // Unsigned arithmetic lets all 32 bits be written: 0xFFFFFFFF comes back as -1.
                result = result * base + DWORD(d);
            }
        }
    } else {
        // Validity and value are separate: "12ab" is refused but still yields 12.
        valid = IsDecimalToken(text);
        result = static_cast<DWORD>(DecimalValue(text));
    }
    if (value != nullptr) {
        *value = static_cast<INT32>(result);
    }
    return valid;
}

INT32 DefFileDecimalValue(std::u16string_view text) {
    return DecimalValue(text);
}

INT32 DefFileParseNumber(const WCHAR* text) {
    INT32 value = 0;
    // The verdict on validity is dropped; null text counts as empty and gives 0.
    DefFileScanNumber(text != nullptr ? std::u16string_view(text) : std::u16string_view(), &value);
    return value;
}

void DefTokenFromRaw(const SDefRawToken& raw, SDefToken* token) {
    token->type = raw.type;
    // Raw tokens hold CP932 bytes without a terminator, so the length alone bounds the read; it is
    // capped at the limit the readers keep.
    const DWORD length =
        raw.length < deffile::kMaxTokenBytes ? raw.length : deffile::kMaxTokenBytes;
    mirabu::WStrCopy(token->text, kDefTokenChars,
                     mirabu::Cp932ToUtf16(std::string_view(raw.bytes, length)));
}

HRESULT CDefSource::Read(void* buffer, DWORD size) {
    // A request beyond the remaining bytes fails before anything is read, leaving the source where
    // it was.
    if (size > m_Remaining) {
        LOG_ERROR();
        return HR_HANDLE_EOF;
    }
    if (m_Data != nullptr) {
        std::memcpy(buffer, m_Data, size);
        m_Data += size;
    } else {
        DWORD got = 0;
        if (!ReadFile(m_File, buffer, size, &got, nullptr)) {
            const HRESULT hr = HResultFromLastError();
            LogHResultError(SRCLOC, hr);
            // A last error of 0 would turn into a success code; the caller must still see a
            // failure.
            return FAILED(hr) ? hr : E_FAIL;
        }
        if (got != size) {
            LOG_ERROR();
            return HR_HANDLE_EOF;
        }
    }
    m_Remaining -= size;
    return S_OK;
}

void CDefReporter::Report(const SSrcLocation* at, const WCHAR* format, ...) const {
    va_list args;
    va_start(args, format);
    const std::u16string message = mirabu::VFormatToString(format, args);
    va_end(args);
    if (m_Proc != nullptr) {
        m_Proc(at, message.c_str(), m_Context);
    } else {
        // Passed as an argument, since a % in the finished message would otherwise be read as a
        // format.
        DebugTrace(at, u"%s", message.c_str());
    }
}

// ---- Text form

HRESULT CDefTextReader::NextByte(BYTE* byte) {
    // Refills only when the buffer is used up, and never asks beyond the source's remaining size,
    // since Read refuses more. S_FALSE means the end, which is not a failure.
    if (m_Pos == m_Filled) {
        const DWORD remaining = m_Source->GetRemaining();
        if (remaining == 0) {
            return S_FALSE;
        }
        const DWORD n = remaining < sizeof(m_Buffer) ? remaining : DWORD(sizeof(m_Buffer));
        const HRESULT hr = m_Source->Read(m_Buffer, n);
        if (FAILED(hr)) {
            m_Failure = DefTextReadFailed;
            return hr;
        }
        m_Pos = 0;
        m_Filled = n;
    }
    *byte = m_Buffer[m_Pos++];
    return S_OK;
}

HRESULT CDefTextReader::Fail(DWORD failure, HRESULT hr) {
    // m_Failure tells apart causes that share HR_RECORD_CHECK.
    m_Failure = failure;
    return hr;
}

bool CDefTextReader::Append(SDefRawToken* token, BYTE byte) {
    // The limit counts bytes, so a double-byte character uses two.
    if (token->length >= deffile::kMaxTokenBytes) {
        LOG_ERROR();
        return false;
    }
    token->bytes[token->length++] = static_cast<char>(byte);
    return true;
}

// Gives S_OK with a token, S_FALSE when the input ends before one starts, or a failure.
HRESULT CDefTextReader::ReadToken(SDefRawToken* token, bool* quoted) {
    BYTE c = 0;
    for (;;) {
        HRESULT hr = NextByte(&c);
        if (hr != S_OK) {
            return hr;
        }
        if (c == '\n') {
            ++m_Line;
        } else if (c == '#') {
            do {
                hr = NextByte(&c);
                if (hr != S_OK) {
                    return hr;
                }
            } while (c != '\r' && c != '\n');
            // The line end goes back so that the loop above sees the '\n' and counts it.
            PushBack();
        } else if (!IsBlank(c)) {
            break;
        }
    }

    token->length = 0;
    *quoted = c == '"';
    if (*quoted) {
        // Everything up to the next quote, line ends and double-byte characters included.
        token->type = DefTokenString;
        for (;;) {
            HRESULT hr = NextByte(&c);
            if (FAILED(hr)) {
                return hr;
            }
            // Input that ends inside quotes closes the string; ReadStatement then meets the end on
            // its next read and reports the missing ';'.
            if (hr == S_FALSE || c == '"') {
                return S_OK;
            }
            if (!Append(token, c)) {
                return Fail(DefTextTooLong, HR_RECORD_CHECK);
            }
            // The trail byte is taken along untested. It can itself lie in the lead-byte range,
            // and testing it would pair it with the following character or the closing quote.
            if (mirabu::IsCp932LeadByte(c)) {
                hr = NextByte(&c);
                if (FAILED(hr)) {
                    return hr;
                }
                if (hr == S_FALSE) {
                    return S_OK;
                }
                if (!Append(token, c)) {
                    return Fail(DefTextTooLong, HR_RECORD_CHECK);
                }
            }
        }
    }
    // Double-byte characters are allowed only in quotes; single-byte katakana passes and starts an
    // identifier.
    if (mirabu::IsCp932LeadByte(c)) {
        LOG_ERROR();
        return Fail(DefTextDoubleByte, HR_RECORD_CHECK);
    }
    // The first character always belongs to the token; letters, digits and '_' continue it.
    token->bytes[token->length++] = static_cast<char>(c);
    for (;;) {
        const HRESULT hr = NextByte(&c);
        if (FAILED(hr)) {
            return hr;
        }
        if (hr == S_FALSE) {
            return S_OK;
        }
        if (!IsWordByte(c)) {
            // The byte that ends a token belongs to the next one: in "a;" the ';' goes back and is
            // read as its own token.
            PushBack();
            return S_OK;
        }
        if (!Append(token, c)) {
            return Fail(DefTextTooLong, HR_RECORD_CHECK);
        }
    }
}

HRESULT CDefTextReader::ReadStatement(SDefRawStatement* out) {
    out->tokens.clear();
    for (;;) {
        // A slot is added before reading and taken off again on failure, at the end of input and
        // for the terminator, so the list ends up with the name and arguments only.
        SDefRawToken& token = out->tokens.emplace_back();
        bool quoted = false;
        const HRESULT hr = ReadToken(&token, &quoted);
        if (FAILED(hr)) {
            out->tokens.pop_back();
            return hr;
        }
        if (hr == S_FALSE) {
            out->tokens.pop_back();
            // An end with no tokens is a regular end; with tokens the last statement lacks its
            // terminator.
            if (out->tokens.empty()) {
                out->kind = DefStatementEof;
                return S_OK;
            }
            m_Reporter->Report(
                SRCLOC,
                u"%u 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。",
                m_Line);
            return Fail(DefTextNoTerminator, HR_RECORD_CHECK);
        }
        // Its type is already set, and skipping the tests below keeps a quoted ";" or "12" a
        // string.
        if (quoted) {
            continue;
        }
        const BYTE first = static_cast<BYTE>(token.bytes[0]);
        if (token.length == 1 && (first == ';' || first == '{' || first == '}')) {
            out->kind = first == ';'   ? DefStatementEnd
                        : first == '{' ? DefStatementBlock
                                       : DefStatementClose;
            out->tokens.pop_back();
            return S_OK;
        }
        if (IsAsciiLetter(first) || first == '_' || first >= 0x80) {
            token.type = DefTokenIdentifier;
            continue;
        }
        // Number tokens are ASCII throughout.
        token.type = DefTokenNumber;
        const std::u16string text(token.bytes, token.bytes + token.length);
        // What is neither quoted, a terminator nor an identifier must be a number, so a lone '='
        // fails here.
        if (!DefFileScanNumber(text, nullptr)) {
            // Copied first: token refers into the vector and pop_back destroys it.
            m_FailedToken = token;
            out->tokens.pop_back();
            SDefToken shown;
            DefTokenFromRaw(m_FailedToken, &shown);
            m_Reporter->Report(SRCLOC, u"%u 行目 : \"%s\" は使用できない文字を含んでいます。",
                               m_Line, shown.text);
            return Fail(DefTextBadCharacters, HR_RECORD_CHECK);
        }
    }
}

// ---- Compiled form

HRESULT CDefCompiledReader::Read(void* buffer, DWORD size) {
    const HRESULT hr = m_Source->Read(buffer, size);
    if (FAILED(hr)) {
        m_Reporter->Report(SRCLOC, u"ファイル読み込みに失敗しました。");
    }
    return hr;
}

HRESULT CDefCompiledReader::Damaged(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    m_Reporter->Report(at, u"ファイルが壊れています。");
    return HR_RECORD_CHECK;
}

HRESULT CDefCompiledReader::ReadHeader() {
    using namespace deffile;
    BYTE header[kHeaderSize];
    HRESULT hr = Read(header, kHeaderSize);
    if (FAILED(hr)) {
        return hr;
    }
    // Tested before the checksum, so a file of another kind gets its own message rather than the
    // one for damage.
    if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) {
        LOG_ERROR();
        m_Reporter->Report(SRCLOC, u"異なるファイル形式か、ファイルが壊れています。");
        return HR_RECORD_CHECK;
    }
    // The range includes the stored CRC; running over data and CRC together must give 0.
    if (crc16::Update(0, header, kHeaderSize) != 0) {
        return Damaged(SRCLOC);
    }
    if (le::Load32(header + kOffVersion) != kVersion) {
        LOG_ERROR();
        m_Reporter->Report(SRCLOC, u"未対応のファイルバージョンです。");
        return HR_RECORD_CHECK;
    }
    return S_OK;
}

HRESULT CDefCompiledReader::ReadStatement(SDefRawStatement* out) {
    using namespace deffile;
    out->tokens.clear();
    // A statement is a fixed record, then for each token a fixed head and its text. Each of these
    // pieces carries its own CRC and is checked before its contents are used.
    BYTE record[kStatementSize];
    HRESULT hr = Read(record, kStatementSize);
    if (FAILED(hr)) {
        return hr;
    }
    if (crc16::Update(0, record, kStatementSize) != 0) {
        return Damaged(SRCLOC);
    }
    const DWORD kind = le::Load32(record + kOffStatementKind);
    if (kind > DefStatementEof) {
        return Damaged(SRCLOC);
    }
    const WORD count = le::Load16(record + kOffTokenCount);
    for (WORD i = 0; i < count; ++i) {
        BYTE head[kTokenSize];
        hr = Read(head, kTokenSize);
        if (FAILED(hr)) {
            return hr;
        }
        if (crc16::Update(0, head, kTokenSize) != 0) {
            return Damaged(SRCLOC);
        }
        const DWORD length = le::Load16(head + kOffTextLength);
        // Must come before the read: text has room for kMaxTokenBytes and the CRC, no more.
        if (length > kMaxTokenBytes) {
            return Damaged(SRCLOC);
        }
        SDefRawToken& token = out->tokens.emplace_back();
        token.type = le::Load32(head + kOffTokenType);
        token.length = length;
        BYTE text[kMaxTokenBytes + kCrcSize];
        hr = Read(text, length + kCrcSize);
        if (FAILED(hr)) {
            return hr;
        }
        if (crc16::Update(0, text, length + kCrcSize) != 0) {
            return Damaged(SRCLOC);
        }
        for (DWORD b = 0; b < length; ++b) {
            // The CRC covers the stored bytes, so the XOR is undone only after the check; applying
            // the same value again gives back the text.
            token.bytes[b] = static_cast<char>(text[b] ^ kTextScramble);
        }
    }
    out->kind = kind;
    return S_OK;
}

// ---- File lists

HRESULT CDefFileList::Add(const WCHAR* name, const BYTE digest[16]) {
    if (name == nullptr || *name == 0 || digest == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    std::array<BYTE, 16> value;
    std::memcpy(value.data(), digest, value.size());
    // emplace leaves an existing entry alone, so the first digest for a name stays.
    if (!m_Files.emplace(name, value).second) {
        LOG_ERROR();
        return E_FAIL;
    }
    return S_OK;
}

const BYTE* CDefFileList::Find(const WCHAR* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    const auto it = m_Files.find(std::u16string_view(name));
    // The digest stays the list's property; null means the name is not listed.
    return it != m_Files.end() ? it->second.data() : nullptr;
}
