/*
 * Tests the parser of definition files in its text form and its compiled form. A table of
 * SDefStatement entries names the statements, their argument formats, a handler and the table for
 * a nested block; the parser calls the handler with the tokens and reports mistakes through a
 * message procedure. Here both write into one SParseLog, so a test compares the result code, the
 * messages and the calls. The dtfac tool supplies compiled files, which must lead to the same
 * calls as their source, and some are damaged on purpose.
 */
#include "lib/user/DefFileFormA.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/user/DefFileFormat.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

using testsupport::CTempFolder;

// What one parse did: handler calls ("mode type:text ...") and messages, in order.
struct SParseLog {
    std::vector<std::string> calls;
    std::vector<std::u16string> messages;
    // What Record returns from each call; a failure code here makes the parse stop at the first
    // statement.
    HRESULT handlerResult = S_OK;
};

// Turns one handler call into a line of text. The statement `a 1 "x";` becomes "0 i:a n:1 s:x":
// mode 0, then each token with its type, the name first. Mode 1 stands for the start of a block
// and 2 for its end.
HRESULT Record(const CDefTokenVector* tokens, DWORD mode, void* context) {
    auto* log = static_cast<SParseLog*>(context);
    std::string call = std::to_string(mode);
    for (DWORD i = 0; i < tokens->GetCount(); ++i) {
        call += " ";
        // Types 0, 1 and 2 pick 'i' for identifiers, 's' for strings and 'n' for numbers. Anything
        // else shows as '?' instead of reading past the literal.
        call += "isn?"[tokens->At(i).type < 3 ? tokens->At(i).type : 3];
        call += ":" + mirabu::Utf16ToUtf8(tokens->At(i).text);
    }
    log->calls.push_back(call);
    return log->handlerResult;
}

// Receives the same context pointer as the handlers, so messages and calls land in one log. The
// position is ignored because the message text already holds the line number.
void Collect(const SSrcLocation*, const WCHAR* message, void* context) {
    static_cast<SParseLog*>(context)->messages.push_back(message);
}

// Source text as the files hold it: code page 932.
std::string Cp932(const std::string& utf8) {
    return mirabu::Utf16ToCp932(mirabu::Utf8ToUtf16(utf8));
}

class DefFileTest : public ::testing::Test {
protected:
    // Parses bytes through a file handle, as the game does.
    HRESULT ParseFile(const std::string& bytes, bool compiled, const SDefStatement* root,
                      SParseLog* log) {
        const std::u16string path = m_Folder.Wide("def.bin");
        // The file is rewritten on each call. The unnamed stream closes it at the end of this
        // statement, before the handle below is opened.
        std::ofstream(m_Folder.Native("def.bin"), std::ios::binary | std::ios::trunc) << bytes;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const HRESULT hr =
            DefFileParse(file, static_cast<DWORD>(bytes.size()), compiled, root, &Collect, log);
        CloseHandle(file);
        return hr;
    }

    // Takes code page 932 source, as the text parser does. A compile error fails the test with the
    // tool's messages but still returns whatever was produced.
    std::string Compile(const std::string& cp932) {
        std::string binary;
        std::string errors;
        EXPECT_TRUE(dtfac::Compile(cp932, "t.dtax", &binary, &errors)) << errors;
        return binary;
    }

    CTempFolder m_Folder;
    // Catches what the parser writes to the log, which some tests check besides the messages.
    testsupport::CCapturedLog m_Log;
};

// The entry "c" names this same table for its own block, so blocks nest to any depth. The entry
// with a null name ends the table.
const SDefStatement kBlock[] = {
    {u"c", u"*", Record, kBlock},
    {kDefEndBlockName, u"", Record, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

TEST_F(DefFileTest, TextStatementsAreTokenizedCheckedAndReported) {
    struct SCase {
        const char* source;  // UTF-8, stored as code page 932
        // One letter for each argument: 'n' a number, 's' a string, 'i' an identifier, '?' one
        // argument of any type. '*' takes any further arguments, including none, and an empty
        // format allows no argument.
        const WCHAR* format; // of the statement "a"
        // E_FAIL marks an unknown statement name or too few arguments. HR_RECORD_CHECK marks text,
        // types or blocks that do not fit. Surplus arguments and an empty statement are only
        // reported, and the result stays S_OK.
        HRESULT hr;
        std::vector<std::u16string> messages;
        // Statements are handled as they are read, so calls made before a mistake remain: "a 1 { }
        // }" runs the start and the end of its block before the second brace is refused.
        std::vector<std::string> calls;
    };
    const std::u16string bad012 = u"1 行目 : \"012\" は使用できない文字を含んでいます。";
    const SCase cases[] = {
        {"a 1 \"x\";", u"ns", S_OK, {}, {"0 i:a n:1 s:x"}},
        // Surplus arguments are reported one by one; the statement still runs.
        {"a 1 \"x\" 2;", u"ns", S_OK, {u"1 行目 : a の引数が多すぎます。"}, {"0 i:a n:1 s:x n:2"}},
        {"a 1 \"x\" 2 y;",
         u"ns",
         S_OK,
         {u"1 行目 : a の引数が多すぎます。", u"1 行目 : a の引数が多すぎます。"},
         {"0 i:a n:1 s:x n:2 i:y"}},
        {"a \"0rFF\" -12 + - 0x1F 0 07;",
         u"snnnnnn",
         S_OK,
         {},
         {"0 i:a s:0rFF n:-12 n:+ n:- n:0x1F n:0 n:07"}},
        {"a 012;", u"n", HR_RECORD_CHECK, {bad012}, {}},
        {"a 0rFF;",
         u"n",
         HR_RECORD_CHECK,
         {u"1 行目 : \"0rFF\" は使用できない文字を含んでいます。"},
         {}},
        {"a 1, 2;",
         u"nn",
         HR_RECORD_CHECK,
         {u"1 行目 : \",\" は使用できない文字を含んでいます。"},
         {}},
        // Names may start with a letter, '_' or a single-byte non-ASCII character.
        {"a _x ｱb9 y_2;", u"iii", S_OK, {}, {"0 i:a i:_x i:ｱb9 i:y_2"}},
        {"a \"\" \"日本語 ;{}#\";", u"ss", S_OK, {}, {"0 i:a s: s:日本語 ;{}#"}},
        {"a 1;\n# the end, no line end", u"n", S_OK, {}, {"0 i:a n:1"}},
        {"a 1; # a comment\r\n#another\n a 2;", u"n", S_OK, {}, {"0 i:a n:1", "0 i:a n:2"}},
        // Line ends inside strings are not counted.
        {"a \"1\n2\";\n\nb x;",
         u"s",
         S_OK,
         {u"3 行目 : b の引数が多すぎます。"},
         {"0 i:a s:1\n2", "0 i:b i:x"}},
        {"}", u"", HR_RECORD_CHECK, {u"対応するブロック開始がありません。"}, {}},
        {"a 1 { } }",
         u"n",
         HR_RECORD_CHECK,
         {u"対応するブロック開始がありません。"},
         {"1 i:a n:1", "2"}},
        {"a 1 {\n c;\n",
         u"n",
         HR_RECORD_CHECK,
         {u"3 行目 : ブロック終端がありません。予期しないファイル終端です。"},
         {"1 i:a n:1", "0 i:c"}},
        // Tokens before '}' go to "$EndBlock": the first in the name's place.
        {"a 1 { c { } x y }",
         u"n",
         S_OK,
         {u"1 行目 : $EndBlock の引数が多すぎます。"},
         {"1 i:a n:1", "1 i:c", "2", "2 i:x i:y"}},
        {";\na 1;", u"n", S_OK, {u"1 行目 : ステートメント名がありません。"}, {"0 i:a n:1"}},
        {"\n{", u"", HR_RECORD_CHECK, {u"2 行目 : ステートメント名がありません。"}, {}},
        {"x;", u"", E_FAIL, {u"1 行目 : x は無効な識別子です。"}, {}},
        {"a 1 { b; }", u"n", E_FAIL, {u"1 行目 : b は無効な識別子です。"}, {"1 i:a n:1"}},
        {"b {", u"", HR_RECORD_CHECK, {u"1 行目 : 無効なブロック開始 '{' です。"}, {}},
        {"a x;",
         u"n",
         HR_RECORD_CHECK,
         {u"1 行目 : a : 第 1 引数は数値でなければなりません。"},
         {}},
        {"a 1 2;",
         u"ni",
         HR_RECORD_CHECK,
         {u"1 行目 : a : 第 2 引数は識別子でなければなりません。"},
         {}},
        {"\na x;",
         u"s",
         HR_RECORD_CHECK,
         {u"2 行目 : a : 第 1 引数は文字列でなければなりません。"},
         {}},
        {"a;", u"n", E_FAIL, {u"1 行目 : a の引数が足りません。"}, {}},
        {"a 1;",
         u"z",
         HR_RECORD_CHECK,
         {u"a : フォーマット定義に無効な文字 z が含まれています。"},
         {}},
        {"a;", u"*", S_OK, {}, {"0 i:a"}},
        {"a 1 \"s\" x y;", u"?*", S_OK, {}, {"0 i:a n:1 s:s i:x i:y"}},
        {"a 1",
         u"n",
         HR_RECORD_CHECK,
         {u"1 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。"},
         {}},
        {"a \"open",
         u"s",
         HR_RECORD_CHECK,
         {u"1 行目 : ステートメント終端 ';' がありません。予期しないファイル終端です。"},
         {}},
        // Double-byte characters belong in strings only; refused without a message.
        {"a 漢;", u"i", HR_RECORD_CHECK, {}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.source);
        // Built for each case because the format of "a" changes. "a" may open a block with the
        // statements of kBlock; "b" has no table, so "b {" is refused.
        const SDefStatement root[] = {
            {u"a", c.format, Record, kBlock},
            {u"b", u"", Record, nullptr},
            {nullptr, nullptr, nullptr, nullptr},
        };
        SParseLog log;
        EXPECT_EQ(ParseFile(Cp932(c.source), false, root, &log), c.hr);
        EXPECT_EQ(log.messages, c.messages);
        EXPECT_EQ(log.calls, c.calls);
    }
}

TEST_F(DefFileTest, NumbersHaveTheirFormsValues) {
    struct SCase {
        const WCHAR* text;
        // Says whether the text may stand as a bare number. The 0r forms may not, yet they still
        // have a value, so a file has to write them as strings.
        bool valid;
        // The first pair of digits after 0r becomes the lowest byte, so 0r11223344 gives
        // 0x44332211. Decimal numbers stop at the limits of INT32, whereas hexadecimal and binary
        // ones keep their low 32 bits.
        INT32 value;
    };
    const SCase cases[] = {
        {u"0rFF", false, 0x000000FF},
        {u"0r11223344", false, 0x44332211},
        {u"0R1122334455", false, 0x44332211}, // digits past the eighth are ignored
        {u"0r12G4", false, 0},
        {u"0x1F", true, 31},
        {u"0XfF", true, 255},
        {u"0b101", true, 5},
        {u"0o17", true, 15},
        {u"012", false, 0},
        {u"0b12", false, 0},
        {u"0x1G", false, 0},
        {u"-12", true, -12},
        {u"+7", true, 7},
        {u"+", true, 0},
        {u"-", true, 0},
        {u"0", true, 0},
        {u"07", true, 7},
        {u"0x", false, 0}, // two characters: decimal
        {u"12a", false, 12},
        {u"99999999999", true, INT_MAX},
        {u"-99999999999", true, INT_MIN},
        {u"0x123456789", true, 0x23456789}, // the low 32 bits
        {u"0b111111111111111111111111111111111", true, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(c.text));
        // A start value that no case expects, so the comparison below also proves that a refused
        // text still stores a value, such as 12 for "12a".
        INT32 value = 12345;
        EXPECT_EQ(DefFileScanNumber(c.text, &value), c.valid);
        EXPECT_EQ(value, c.value);
        // The plain variant gives the same value but does not tell whether the text was valid.
        EXPECT_EQ(DefFileParseNumber(c.text), c.value);
    }
    EXPECT_EQ(DefFileParseNumber(nullptr), 0);
}

TEST_F(DefFileTest, TokensKeepAtMost259CharactersAndRefuseMoreThan260Bytes) {
    const SDefStatement root[] = {
        {u"a", u"*", Record, nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const bool quoted : {false, true}) {
        SCOPED_TRACE(quoted);
        const std::string q = quoted ? "\"" : "";
        SParseLog log;
        // 260 bytes are accepted, but the handler sees only 259 characters. The quotes do not
        // count: the quoted token takes 262 bytes in the source and still passes.
        EXPECT_EQ(ParseFile("a " + q + std::string(260, 'x') + q + ";", false, root, &log), S_OK);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0],
                  std::string("0 i:a ") + (quoted ? "s:" : "i:") + std::string(259, 'x'));
        SParseLog refused;
        // One byte more ends the parse before any handler runs, and no message is given.
        EXPECT_EQ(ParseFile("a " + q + std::string(261, 'x') + q + ";", false, root, &refused),
                  HR_RECORD_CHECK);
        EXPECT_TRUE(refused.calls.empty());
        EXPECT_TRUE(refused.messages.empty());
    }
}

TEST_F(DefFileTest, OnlyTheGivenBytesAreRead) {
    const SDefStatement root[] = {
        {u"a", u"n", Record, nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    const std::u16string path = m_Folder.Wide("window.bin");
    std::ofstream(m_Folder.Native("window.bin"), std::ios::binary) << "xxa 1;a 2;";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
    SParseLog log;
    // Four bytes from offset 2 are exactly "a 1;", so neither the leading "xx" nor the second
    // statement is seen.
    EXPECT_EQ(DefFileParse(file, 4, false, root, &Collect, &log), S_OK);
    EXPECT_EQ(log.calls, std::vector<std::string>{"0 i:a n:1"});

    // Arguments that cannot be parsed at all.
    EXPECT_EQ(DefFileParse(file, 0, false, root, &Collect, &log), E_INVALIDARG);
    // A missing table and an invalid handle are refused just like a size of 0, whatever the file
    // holds.
    EXPECT_EQ(DefFileParse(file, 4, false, nullptr, &Collect, &log), E_INVALIDARG);
    EXPECT_EQ(DefFileParse(INVALID_HANDLE_VALUE, 4, false, root, &Collect, &log), E_INVALIDARG);
    // A size beyond the file's end: the read comes up short.
    ASSERT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    // The file has only 10 bytes.
    EXPECT_EQ(DefFileParse(file, 100, false, root, &Collect, &log), HR_HANDLE_EOF);
    CloseHandle(file);
}

TEST_F(DefFileTest, AHandlerFailureEndsTheParse) {
    const SDefStatement root[] = {
        {u"a", u"n", Record, nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    SParseLog log;
    log.handlerResult = E_ABORT;
    // The handler's own code comes back unchanged, and the second statement is never reached. The
    // log shows the same code, 0x80004004, in hexadecimal.
    EXPECT_EQ(ParseFile("a 1; a 2;", false, root, &log), E_ABORT);
    EXPECT_EQ(log.calls, std::vector<std::string>{"0 i:a n:1"});
    EXPECT_TRUE(m_Log.Contains(u"error : hr=0x80004004"));
}

// A grammar that records every call: nested blocks, "$EndBlock" with arguments, "?" and "*".
const SDefStatement kInner[] = {
    {u"leaf", u"*", Record, nullptr},
    {u"deep", u"i", Record, kInner},
    {kDefEndBlockName, u"*", Record, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// A "group" takes a string and a number and opens a block of kInner, where "deep" can nest
// further. A "set" takes a name, one argument of any type and a number.
const SDefStatement kRecordingRoot[] = {
    {u"group", u"sn", Record, kInner},
    {u"set", u"i?n", Record, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Kept as UTF-8 here and converted to code page 932 before use. In "end 1 }" the two tokens have
// no ';' of their own, so they become the arguments of the end of that block.
const char kRecordingSource[] = "# a recording grammar\n"
                                "set name \"any\" 0x10;\n"
                                "group \"g\" -3 {\n"
                                "    leaf;\n"
                                "    leaf 1 \"two\" three 0b11;\n"
                                "    deep x {\n"
                                "        leaf \"日本語の文字列\" \"0rFF8000\";\n"
                                "        end 1 }\n"
                                "    deep y { }\n"
                                "}\n"
                                "set other 4 0o7;\n";

TEST_F(DefFileTest, TextAndCompiledFormsCallTheSameHandlers) {
    const std::string source = Cp932(kRecordingSource);
    SParseLog text;
    ASSERT_EQ(ParseFile(source, false, kRecordingRoot, &text), S_OK);
    EXPECT_TRUE(text.messages.empty());
    // Numbers reach the handlers as they were written, 0x10 and not 16. The compiled form must
    // therefore keep the spelling too, or the comparison further down would fail. The lone "2"
    // lines are block ends without arguments.
    const std::vector<std::string> expected = {
        "0 i:set i:name s:any n:0x10",
        "1 i:group s:g n:-3",
        "0 i:leaf",
        "0 i:leaf n:1 s:two i:three n:0b11",
        "1 i:deep i:x",
        "0 i:leaf s:日本語の文字列 s:0rFF8000",
        "2 i:end n:1",
        "1 i:deep i:y",
        "2",
        "2",
        "0 i:set i:other n:4 n:0o7",
    };
    EXPECT_EQ(text.calls, expected);

    const std::string binary = Compile(source);
    // A fresh log for each parse, since calls are appended and the lists are compared as a whole.
    SParseLog compiled;
    EXPECT_EQ(ParseFile(binary, true, kRecordingRoot, &compiled), S_OK);
    EXPECT_EQ(compiled.calls, text.calls);
    EXPECT_TRUE(compiled.messages.empty());
    // The same from memory.
    SParseLog memory;
    // This path needs no file handle and has to behave the same.
    EXPECT_EQ(DefFileParseMemory(binary.data(), DWORD(binary.size()), true, kRecordingRoot,
                                 &Collect, &memory),
              S_OK);
    EXPECT_EQ(memory.calls, text.calls);

    // Compile, list, compile: the same bytes.
    for (const bool utf8 : {false, true}) {
        std::string listing;
        std::string error;
        bool exact = false;
        ASSERT_TRUE(dtfac::List(binary, utf8, &listing, &exact, &error)) << error;
        EXPECT_TRUE(exact);
        std::string again = listing;
        std::string errors;
        // A listing in UTF-8 has to be turned back into source form before it can be compiled; the
        // other kind goes to the compiler as it is.
        if (utf8) {
            ASSERT_TRUE(dtfac::Utf8ToSource(listing, "l", &again, &errors)) << errors;
        }
        // Compared inside EXPECT_TRUE, so that a failure prints the listing and not the binary
        // bytes.
        EXPECT_TRUE(Compile(again) == binary) << listing;
    }
}

// The CRC of bytes [from, from + size) stored behind them again.
void Restamp(std::string* bytes, size_t from, size_t size) {
    // The sum starts from 0 and is stored right behind its range, so the string must hold at least
    // two bytes past from + size. Tests use this to change a field and still pass the CRC check in
    // front of the one they aim at.
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(bytes->data()) + from, size);
    (*bytes)[from + size] = char(crc16::StoredHigh(crc));
    (*bytes)[from + size + 1] = char(crc16::StoredLow(crc));
}

// The recording source compiled, then damaged.
class DamagedCompiledFileTest : public DefFileTest {
protected:
    // Also called by the test itself to get an undamaged copy again.
    void SetUp() override { m_Binary = Compile(Cp932(kRecordingSource)); }

    std::string m_Binary;
};

TEST_F(DamagedCompiledFileTest, DamageIsRefusedWithItsMessage) {
    using namespace deffile;
    struct SCase {
        const char* name;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*damage)(std::string* bytes);
        HRESULT hr;
        std::u16string message;
    };
    const std::u16string broken = u"ファイルが壊れています。";
    const SCase cases[] = {
        {"magic", [](std::string* b) { (*b)[0] = 'X'; }, HR_RECORD_CHECK,
         u"異なるファイル形式か、ファイルが壊れています。"},
        {"header CRC", [](std::string* b) { (*b)[8] ^= 1; }, HR_RECORD_CHECK, broken},
        {"version",
         [](std::string* b) {
             le::Store32(reinterpret_cast<BYTE*>(b->data()) + kOffVersion, 0x00010000);
             // Without a new CRC the changed version would be reported as a broken file, and the
             // version check would not be reached.
             Restamp(b, 0, kHeaderSize - kCrcSize);
         },
         HR_RECORD_CHECK, u"未対応のファイルバージョンです。"},
        {"statement CRC", [](std::string* b) { (*b)[kHeaderSize + kOffTokenCount] ^= 1; },
         HR_RECORD_CHECK, broken},
        {"token CRC",
         [](std::string* b) { (*b)[kHeaderSize + kStatementSize + kOffTokenType] ^= 1; },
         HR_RECORD_CHECK, broken},
        {"text CRC", [](std::string* b) { (*b)[kHeaderSize + kStatementSize + kTokenSize] ^= 1; },
         HR_RECORD_CHECK, broken},
        {"cut short", [](std::string* b) { b->resize(b->size() - 3); }, HR_HANDLE_EOF,
         u"ファイル読み込みに失敗しました。"},
        {"header cut short", [](std::string* b) { b->resize(6); }, HR_HANDLE_EOF,
         u"ファイル読み込みに失敗しました。"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh binary; otherwise the damage would add up and an earlier
        // check would hide the later ones.
        SetUp();
        c.damage(&m_Binary);
        SParseLog log;
        EXPECT_EQ(ParseFile(m_Binary, true, kRecordingRoot, &log), c.hr);
        // Exactly one message is expected, also for the files that end too early.
        EXPECT_EQ(log.messages, std::vector<std::u16string>{c.message});
    }

    // A text of 261 bytes, and a statement kind the format does not know.
    SDefRawStatement statement;
    statement.kind = DefStatementEnd;
    SDefRawToken& token = statement.tokens.emplace_back();
    // 260 is the largest length that passes, so the file is first written with it and only the
    // stored field is then raised to 261.
    token.length = 260;
    std::string longText = dtfac::WriteCompiled({statement});
    le::Store16(reinterpret_cast<BYTE*>(longText.data()) + kHeaderSize + kStatementSize +
                    kOffTextLength,
                261);
    // The token's CRC is made right again, so that only the length is left to refuse.
    Restamp(&longText, kHeaderSize + kStatementSize, kTokenSize - kCrcSize);
    SParseLog log;
    EXPECT_EQ(ParseFile(longText, true, kRecordingRoot, &log), HR_RECORD_CHECK);
    EXPECT_EQ(log.messages, std::vector<std::u16string>{broken});

    // Only the written copy had its length raised; the token here still has 260, so the kind is
    // the one thing wrong.
    statement.kind = 4;
    SParseLog kind;
    EXPECT_EQ(ParseFile(dtfac::WriteCompiled({statement}), true, kRecordingRoot, &kind),
              HR_RECORD_CHECK);
    EXPECT_EQ(kind.messages, std::vector<std::u16string>{broken});
}

TEST_F(DefFileTest, CompiledStatementsWithoutANameAreReportedOnLineOne) {
    SDefRawStatement unnamed;
    unnamed.kind = DefStatementEnd;
    SParseLog log;
    EXPECT_EQ(ParseFile(dtfac::WriteCompiled({unnamed, unnamed}), true, kRecordingRoot, &log),
              S_OK);
    EXPECT_EQ(log.messages,
              std::vector<std::u16string>(2, u"1 行目 : ステートメント名がありません。"));
    unnamed.kind = DefStatementBlock;
    SParseLog block;
    // A block without a name ends the parse with an error, as "{" does in the text form.
    EXPECT_EQ(ParseFile(dtfac::WriteCompiled({unnamed}), true, kRecordingRoot, &block),
              HR_RECORD_CHECK);
    EXPECT_EQ(block.messages,
              std::vector<std::u16string>{u"1 行目 : ステートメント名がありません。"});
}

TEST_F(DefFileTest, WithoutAnErrorProcedureMessagesGoToTheDebuggerOutput) {
    std::vector<std::u16string> traced;
    // The hook is a lambda without captures, so it reaches the local vector through this static
    // pointer.
    static std::vector<std::u16string>* s_Traced = nullptr;
    s_Traced = &traced;
    SetTraceHook([](DWORD, const WCHAR* text, DWORD) -> std::int32_t {
        s_Traced->push_back(text);
        return 0;
    });
    const std::string source = "}";
    // The handlers get a null context here, which Record could not use. That works because a lone
    // "}" is refused before any handler is called.
    EXPECT_EQ(DefFileParseMemory(source.data(), 1, false, kRecordingRoot, nullptr, nullptr),
              HR_RECORD_CHECK);
    // The hook is removed before the vector it writes to goes out of scope.
    SetTraceHook(nullptr);
    ASSERT_EQ(traced.size(), 1u);
    // Only part of the line is compared, so other text around the message does no harm.
    EXPECT_NE(traced[0].find(u"対応するブロック開始がありません。"), std::u16string::npos);
}

TEST_F(DefFileTest, FileListsMapNamesWithoutRegardToCaseToTheirDigests) {
    const std::string digest = "00112233445566778899AABBCCDDEEFF";
    struct SCase {
        std::string source;
        HRESULT hr;
        // Text that must appear in the log, or null where the case checks none.
        const WCHAR* logged;
        // Entries left after the parse. When a name comes twice, the first entry stays, so the
        // count is 1 even though the parse fails.
        DWORD count;
    };
    // A digest must have exactly 32 hexadecimal digits in either case: 31, 33 or a 'g' among them
    // are refused. "a.bin" and "A.BIN" count as the same file.
    const SCase cases[] = {
        {"file \"a.bin\" \"" + digest + "\"; file \"b.bin\" \"ffeeddccbbaa99887766554433221100\";",
         S_OK, nullptr, 2},
        {"file \"a.bin\" \"" + digest + "\"; file \"A.BIN\" \"" + digest + "\";", HR_RECORD_CHECK,
         u"既に同じファイルが定義されています。", 1},
        {"file \"a.bin\" \"" + digest.substr(1) + "\";", HR_RECORD_CHECK, u"MD5 の指定が不正です。",
         0},
        {"file \"a.bin\" \"" + digest + "0\";", HR_RECORD_CHECK, u"MD5 の指定が不正です。", 0},
        {"file \"a.bin\" \"" + digest.substr(1) + "g\";", HR_RECORD_CHECK,
         u"MD5 の指定が不正です。", 0},
        {"file \"\" \"" + digest + "\";", E_INVALIDARG, nullptr, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.source);
        // The log is shared by the cases, so an earlier message could otherwise satisfy a later
        // check.
        m_Log.Clear();
        CDefFileList list;
        // The list itself is the context here, and the statement handlers fill it.
        EXPECT_EQ(DefFileParseMemory(c.source.data(), DWORD(c.source.size()), false,
                                     g_DefFileListStatements, nullptr, &list),
                  c.hr);
        EXPECT_EQ(list.GetCount(), c.count);
        if (c.logged != nullptr) {
            EXPECT_TRUE(m_Log.Contains(c.logged));
        }
    }
    CDefFileList list;
    const std::string source = "file \"Sub\\Name.TXT\" \"" + digest + "\";";
    ASSERT_EQ(DefFileParseMemory(source.data(), DWORD(source.size()), false,
                                 g_DefFileListStatements, nullptr, &list),
              S_OK);
    // The name was stored in mixed case and is found in lower case.
    const BYTE* found = list.Find(u"sub\\name.txt");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[0], 0x00);
    // The digits become 16 bytes in the order they are written: the first pair "00" is byte 0 and
    // the last pair "FF" is byte 15.
    EXPECT_EQ(found[15], 0xFF);
    EXPECT_EQ(list.Find(u"other.txt"), nullptr);
}

} // namespace
