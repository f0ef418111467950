// Definition files: statements with typed arguments in nested blocks, read from the text form
// (".dtax", code page 932) or the compiled form (".bin", "DTFA"). The caller describes its
// grammar as a tree of statement tables; the parser checks each statement against its entry
// and hands the tokens to the entry's handler. The parser knows nothing of what a statement
// means. Errors go to the caller's error procedure as Japanese, line-numbered messages.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/Logger.h"
#include "lib/user/DefFileFormat.h"
#include "platform/base/NameCompare.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Characters of a token's text, terminator included.
constexpr DWORD kDefTokenChars = 260;

struct SDefToken {
    WCHAR text[kDefTokenChars]; // at most 259 characters, terminated
    DWORD type;                 // DefTokenIdentifier, DefTokenString, DefTokenNumber
};

// The tokens of one statement: element 0 is the statement's name, then the arguments.
class CDefTokenVector {
public:
    CDefTokenVector() { m_Tokens.reserve(10); }

    DWORD GetCount() const { return static_cast<DWORD>(m_Tokens.size()); }
    // Past the end: an empty identifier.
    const SDefToken& At(DWORD index) const;

    void Clear() { m_Tokens.clear(); }
    SDefToken& Append() { return m_Tokens.emplace_back(); }

private:
    std::vector<SDefToken> m_Tokens;
};

// mode is the statement's kind: DefStatementEnd (';'), DefStatementBlock ('{') or
// DefStatementClose (the "$EndBlock" entry at '}'). A negative result stops the parse.
using DefStatementProc = HRESULT (*)(const CDefTokenVector* tokens, DWORD mode, void* context);
// at is the parser's own source location.
using DefErrorProc = void (*)(const SSrcLocation* at, const WCHAR* message, void* context);

// One entry of a statement table; a table ends with an entry whose name is null.
struct SDefStatement {
    const WCHAR* name;        // compared exactly
    const WCHAR* format;      // one letter an argument: s string, n number, i identifier, ? any,
                              // * any number of any (last); null or "" for none
    DefStatementProc handler; // null: accepted without action
    const SDefStatement* children; // the table of the block it opens with '{', or null
};

// Every table that a statement opens holds this entry; its handler gets the tokens before
// the closing '}'.
constexpr WCHAR kDefEndBlockName[] = u"$EndBlock";

// The size bytes at the handle's position. S_OK once the data ended with every block closed.
HRESULT DefFileParse(HANDLE file, DWORD size, bool compiled, const SDefStatement* root,
                     DefErrorProc onError, void* context);
// The same on bytes in memory.
HRESULT DefFileParseMemory(const void* data, DWORD size, bool compiled, const SDefStatement* root,
                           DefErrorProc onError, void* context);

// The value of a number token (or of a string holding a "0rRRGGBBAA" colour): decimal as
// _wtoi (saturating), 0b / 0o / 0x prefixes (the low 32 bits), 0r colours byte-reversed.
INT32 DefFileParseNumber(const WCHAR* text);
// Whether text is a valid unquoted number token; *value (when given) gets its value.
bool DefFileScanNumber(std::u16string_view text, INT32* value);
// The text read as _wtoi reads it: leading blanks, a sign, decimal digits up to the first
// other character, saturating at the 32-bit limits.
INT32 DefFileDecimalValue(std::u16string_view text);

// ---- The readers (shared with the compiler tool).

// A token as stored: its code page 932 bytes (unscrambled).
struct SDefRawToken {
    DWORD type = DefTokenIdentifier;
    DWORD length = 0;
    char bytes[deffile::kMaxTokenBytes] = {};
};

struct SDefRawStatement {
    DWORD kind = DefStatementEof;
    std::vector<SDefRawToken> tokens;
};

// The token's text as the handlers see it: converted to UTF-16, at most 259 characters.
void DefTokenFromRaw(const SDefRawToken& raw, SDefToken* token);

// The bytes of one parse: a handle's next size bytes, or a block in memory.
class CDefSource {
public:
    CDefSource(HANDLE file, DWORD size) : m_File(file), m_Remaining(size) {}
    CDefSource(const void* data, DWORD size)
        : m_Data(static_cast<const BYTE*>(data)), m_Remaining(size) {}

    DWORD GetRemaining() const { return m_Remaining; }
    // Exactly size bytes, counted against what remains: more than remains, or a short read,
    // fails with 0x80070026; a failing read gives its error.
    HRESULT Read(void* buffer, DWORD size);

private:
    HANDLE m_File = INVALID_HANDLE_VALUE;
    const BYTE* m_Data = nullptr;
    DWORD m_Remaining = 0;
};

// Messages to the error procedure, or to the debugger output without one.
class CDefReporter {
public:
    CDefReporter(DefErrorProc proc, void* context) : m_Proc(proc), m_Context(context) {}
    void Report(const SSrcLocation* at, const WCHAR* format, ...) const;

private:
    DefErrorProc m_Proc;
    void* m_Context;
};

class IDefStatementReader {
public:
    virtual ~IDefStatementReader() = default;
    // The next statement with its kind; a failure ends the parse.
    virtual HRESULT ReadStatement(SDefRawStatement* out) = 0;
    virtual DWORD GetLine() const = 0;
};

// What ended a text read early (the compiler tool words its own messages from it).
enum : DWORD {
    DefTextNoFailure = 0,
    DefTextBadCharacters = 1, // an unquoted token that is neither a name nor a number
    DefTextDoubleByte = 2,    // a double-byte character outside a string
    DefTextTooLong = 3,       // a token of more than 260 bytes
    DefTextNoTerminator = 4,  // the data ended inside a statement
    DefTextReadFailed = 5,
};

// The text form: tokens separated by blanks and '#' comments, statements ended by ';', '{'
// or '}'.
class CDefTextReader final : public IDefStatementReader {
public:
    CDefTextReader(CDefSource* source, const CDefReporter* reporter)
        : m_Source(source), m_Reporter(reporter) {}

    HRESULT ReadStatement(SDefRawStatement* out) override;
    DWORD GetLine() const override { return m_Line; }

    DWORD GetFailure() const { return m_Failure; }
    // The token that DefTextBadCharacters refused.
    const SDefRawToken& GetFailedToken() const { return m_FailedToken; }

private:
    // S_OK with a byte, S_FALSE at the end of the data, or the read's failure.
    HRESULT NextByte(BYTE* byte);
    // Gives back the byte just read.
    void PushBack() { --m_Pos; }
    HRESULT ReadToken(SDefRawToken* token, bool* quoted);
    bool Append(SDefRawToken* token, BYTE byte);
    HRESULT Fail(DWORD failure, HRESULT hr);

    CDefSource* m_Source;
    const CDefReporter* m_Reporter;
    DWORD m_Line = 1;
    BYTE m_Buffer[4096] = {};
    DWORD m_Pos = 0;
    DWORD m_Filled = 0;
    DWORD m_Failure = DefTextNoFailure;
    SDefRawToken m_FailedToken;
};

// The compiled form: ReadHeader first, then statements until one of kind DefStatementEof.
class CDefCompiledReader final : public IDefStatementReader {
public:
    CDefCompiledReader(CDefSource* source, const CDefReporter* reporter)
        : m_Source(source), m_Reporter(reporter) {}

    HRESULT ReadHeader();
    HRESULT ReadStatement(SDefRawStatement* out) override;
    // Compiled files carry no lines.
    DWORD GetLine() const override { return 1; }

private:
    HRESULT Read(void* buffer, DWORD size);
    HRESULT Damaged(const SSrcLocation* at);

    CDefSource* m_Source;
    const CDefReporter* m_Reporter;
};

// ---- File lists.

// File names (compared without regard to case) with their MD5 digests.
class CDefFileList {
public:
    // An empty name: "error", E_INVALIDARG.
    HRESULT Add(const WCHAR* name, const BYTE digest[16]);
    // The digest, or null.
    const BYTE* Find(const WCHAR* name) const;
    DWORD GetCount() const { return static_cast<DWORD>(m_Files.size()); }

private:
    std::map<std::u16string, std::array<BYTE, 16>, mirabu::SNameLessNoCase> m_Files;
};

// The ready grammar of a file list: file "name" "md5 as 32 hexadecimal digits";
// the context is a CDefFileList.
extern const SDefStatement g_DefFileListStatements[];
