// The dtfac command line: compiling, listing, and what it prints when the text is wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/CodePage.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

// Runs the built dtfac program through the shell, in a temporary folder that each test gets
// afresh, and checks exit codes, output bytes and exact messages. A test puts its inputs there
// with Write, starts the program with Run and looks at the results with Read, captured output
// included. Run overwrites out.txt and err.txt, so a test has to read or copy them before the next
// call.
class DtfacCliTest : public ::testing::Test {
protected:
    // Exit code; standard output and error go to files of the folder.
    int Run(const std::string& arguments) {
        // Changing into the folder lets tests pass bare names, and so the expected messages begin
        // with "in.dtax:" and no path. The arguments are not quoted: the shell splits them at
        // spaces.
        const std::string command = "cd '" + m_Folder.Path().string() + "' && " DTFAC_EXE " " +
                                    arguments + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        // The low seven bits hold a terminating signal, the next eight the exit code: 0x0200 gives
        // 2, 0x0009 gives -1. A failed system() returns -1, whose low bits are all set, so it
        // gives -1 too.
        return (status & 0x7F) != 0 ? -1 : (status >> 8) & 0xFF;
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_Folder.Native(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(m_Folder.Native(name), std::ios::binary);
        // A file that cannot be opened reads as an empty string, not as an error.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::CTempFolder m_Folder;
};

const char kSource[] = "# 外字\n"
                       "ExternalDoubleByteFont 0 \"0123456789abcdef0123456789abcdef\" {\n"
                       "    char \"〓\" 0xF040 0;\n"
                       "}\n";

TEST_F(DtfacCliTest, CompilesListsAndCompilesTheListingToTheSameBytes) {
    Write("in.dtax", kSource);
    ASSERT_EQ(Run("--utf8 in.dtax out.bin"), 0) << Read("err.txt");
    const std::string binary = Read("out.bin");
    std::string expected;
    std::string errors;
    ASSERT_TRUE(dtfac::Compile(mirabu::Utf16ToCp932(mirabu::Utf8ToUtf16(kSource)), "in", &expected,
                               &errors));
    // Compared with == inside EXPECT_TRUE so that a failure does not print the binary bytes.
    EXPECT_TRUE(binary == expected);

    // The listing is code page 932 text, as the text form is.
    ASSERT_EQ(Run("--list out.bin"), 0) << Read("err.txt");
    // Copied to another name because the next Run empties out.txt before dtfac starts. The
    // expected listing lacks the "#" line: comments are not kept in the compiled form.
    Write("listing.dtax", Read("out.txt"));
    EXPECT_EQ(mirabu::Utf16ToUtf8(mirabu::Cp932ToUtf16(Read("listing.dtax"))),
              "ExternalDoubleByteFont 0 \"0123456789abcdef0123456789abcdef\" {\n"
              "    char \"〓\" 0xF040 0;\n"
              "}\n");
    ASSERT_EQ(Run("listing.dtax again.bin"), 0) << Read("err.txt");
    EXPECT_TRUE(Read("again.bin") == binary);
    // And in UTF-8.
    ASSERT_EQ(Run("--utf8 --list out.bin"), 0);
    Write("listing8.dtax", Read("out.txt"));
    ASSERT_EQ(Run("--utf8 listing8.dtax again8.bin"), 0) << Read("err.txt");
    EXPECT_TRUE(Read("again8.bin") == binary);
}

TEST_F(DtfacCliTest, TokenizerErrorsNameTheFileAndTheLine) {
    struct SCase {
        std::string source; // UTF-8
        bool utf8;
        std::string message;
    };
    const SCase cases[] = {
        {"a 1;\n\nb 012;\n", false,
         "in.dtax:3: \"012\" is neither a name nor a number (write it as a string)\n"},
        {"a \"x\n\n\" $;", false,
         "in.dtax:1: \"$\" is neither a name nor a number (write it as a string)\n"},
        {"a\n1", false, "in.dtax:2: the file ends inside a statement (';' missing)\n"},
        {"a 漢;", false, "in.dtax:1: a double-byte character outside a string\n"},
        {"a\n" + std::string(261, 'x') + ";", false, "in.dtax:2: a token longer than 260 bytes\n"},
        {"a;\nb \"\xF0\x9F\x8E\xB5\";", true,
         "in.dtax:2: not UTF-8, or a character without a code page 932 form\n"},
        {"a \"\xFF\";", true,
         "in.dtax:1: not UTF-8, or a character without a code page 932 form\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.source);
        // UTF-8 cases are written byte for byte, since a conversion would not preserve the
        // malformed input under test.
        Write("in.dtax", c.utf8 ? c.source : mirabu::Utf16ToCp932(mirabu::Utf8ToUtf16(c.source)));
        // Removed first, so that the check below cannot see output left by an earlier run.
        std::remove(m_Folder.Native("out.bin").c_str());
        EXPECT_EQ(Run(std::string(c.utf8 ? "--utf8 " : "") + "in.dtax out.bin"), 1);
        EXPECT_EQ(Read("err.txt"), c.message);
        EXPECT_EQ(Read("out.bin"), "");
    }
    // No grammar is checked: unbalanced blocks and unnamed statements compile.
    Write("in.dtax", "} ; a {");
    EXPECT_EQ(Run("in.dtax out.bin"), 0);
    ASSERT_EQ(Run("--list out.bin"), 0);
    EXPECT_EQ(Read("out.txt"), "}\n;\na {\n");
}

TEST_F(DtfacCliTest, ListingRefusesWhatItCannotRead) {
    EXPECT_EQ(Run(""), 2);
    EXPECT_EQ(Run("--list"), 2);
    EXPECT_EQ(Run("only-one.dtax"), 2);
    EXPECT_EQ(Run("missing.dtax out.bin"), 1);
    EXPECT_EQ(Run("--list missing.bin"), 1);
    Write("text.bin", "a 1;");
    EXPECT_EQ(Run("--list text.bin"), 1);
    EXPECT_NE(Read("err.txt").find("text.bin: not a readable compiled definition file"),
              std::string::npos);

    // A string holding a quote cannot be written as text: listed, but refused as inexact.
    SDefRawStatement statement;
    // Built by hand as raw tokens, because no source text yields this string.
    statement.kind = DefStatementEnd;
    SDefRawToken& token = statement.tokens.emplace_back();
    token.type = DefTokenString;
    token.length = 3;
    token.bytes[0] = 'a';
    token.bytes[1] = '"';
    token.bytes[2] = 'b';
    Write("quote.bin", dtfac::WriteCompiled({statement}));
    EXPECT_EQ(Run("--list quote.bin"), 1);
    // The listing is printed in full before it is refused, so only the exit code and err.txt tell.
    // Read back, the string would already end at the second quote, after a.
    EXPECT_EQ(Read("out.txt"), "\"a\"b\";\n");
    EXPECT_EQ(Read("err.txt"), "quote.bin: the listing does not compile to the same bytes\n");
}

} // namespace
