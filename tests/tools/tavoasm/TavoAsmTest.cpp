/*
 * Checks the assembler that turns scenario, battle and theater scripts into binary files, and the
 * listing that turns them back. Most tests assemble a source and then either compare the records,
 * read through the game's own reader, or list the binary and assemble the listing again, which
 * must give the same bytes. Others pin the error messages with their line numbers, the length
 * limits of names, and the exit codes of the command line tools. The fixture gives each test a
 * temporary directory, in which its helpers reuse fixed file names.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/scenariocontrol/ScenarioFile.h"
#include "common/scenariocontrol/ScenarioFormat.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/support/ProcessSupport.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace {

// Gives an empty string for a file that can't be opened, so a caller that needs the content has to
// check for that.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TavoAsmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // modifiable string.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mirabu-tavoasm-XXXXXX").string();
        // A fatal failure here keeps the test body from running, so no test writes its files
        // without a directory of its own.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code doesn't throw, so leftover files can't turn a passed
        // test into a failed one.
        std::filesystem::remove_all(m_Dir, ignored);
    }

    std::u16string Write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the path is handed out.
        std::ofstream(m_Dir / name, std::ios::binary) << bytes;
        return mirabu::Utf8ToUtf16((m_Dir / name).string());
    }

    // For sources that must assemble. A failure is reported with the assembler's messages, but the
    // caller goes on with whatever is in binary.
    std::string Assemble(const std::string& source) {
        std::string binary;
        std::string errors;
        EXPECT_TRUE(tavoasm::Assemble(source, "t", &binary, &errors)) << errors;
        return binary;
    }

    // Lists with the default command set, the scenario's. ListFile takes a path, so the bytes go
    // through list.bin, which each call overwrites.
    std::string List(const std::string& binary) {
        std::string text;
        EXPECT_EQ(tavoasm::ListFile(Write("list.bin", binary), &text), S_OK);
        return text;
    }

    // Listing the file and assembling the listing gives the same bytes.
    void ExpectRoundTrip(const std::string& binary) {
        const std::string listing = List(binary);
        std::string again;
        std::string errors;
        ASSERT_TRUE(tavoasm::Assemble(listing, "listing", &again, &errors)) << errors << "\n"
                                                                            << listing;
        // Compared inside EXPECT_TRUE so that a failure prints the readable listing instead of two
        // binary strings.
        EXPECT_TRUE(again == binary) << listing;
        // A second listing must match the first as well, so the text form is stable and not merely
        // equivalent.
        EXPECT_EQ(List(again), listing);
    }

    // The code records of an assembled file, read back through the game's reader.
    std::vector<std::array<DWORD, 3>> Records(const std::string& binary) {
        std::vector<std::array<DWORD, 3>> records;
        const std::u16string path = Write("records.bin", binary);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        CCdReader3Factor reader;
        if (reader.Load(file, static_cast<DWORD>(binary.size())) != S_OK) {
            CloseHandle(file);
            ADD_FAILURE() << "not loadable";
            return records;
        }
        CCdReader31 cursor;
        cursor.Attach(&reader);
        // The first record is read before Next is called, so this is meant for files with at least
        // one record. Next gives 0 as long as there is another one.
        do {
            records.push_back({cursor.GetKind(), cursor.GetAux(), cursor.GetValue()});
        } while (cursor.Next() == 0);
        return records;
    }

    std::filesystem::path m_Dir;
};

TEST_F(TavoAsmTest, ExampleListsBackToTheSameBytes) {
    const std::string source = ReadText(std::filesystem::path(TAVOASM_EXAMPLES) / "sample.txt");
    ASSERT_FALSE(source.empty());
    ExpectRoundTrip(Assemble(source));
}

TEST_F(TavoAsmTest, OperandsBecomeTheirRecords) {
    const std::string binary = Assemble(R"(
.var nCount 0x8001
    #700[value=0xFFFFFFFF] 5, -1, "ab", "c"@next, $nCount, $3, %2, argcopy(1), cell(-7)
    #503[aux=1] 1, inline(2, 3), data(AA BB), data, data@1, "a"@0, raw(40, 5, 6)
)");
    using R = std::array<DWORD, 3>;
    // Each command is followed by its parameters. The aux of 700 is their number, 9, while the
    // explicit aux=1 of 503 replaces the count. Strings and data share one area: "ab" takes 0 and
    // 1, "c" takes 2, AA BB take 3 and 4. A bare data therefore points at 5, the current end, and
    // "a"@0 reuses the first byte of "ab".
    const std::vector<R> expected = {
        {700, 9, 0xFFFFFFFF},
        {ScenarioParamInteger, 0, 5},
        {ScenarioParamInteger, 0, 0xFFFFFFFF},
        {ScenarioParamString, 2, 0},
        {ScenarioParamString, 1, scenario::kStringAtCursor},
        {ScenarioParamVariable, 0x8001, 0},
        {ScenarioParamVariable, 3, 0},
        {ScenarioParamArgument, 0, 2},
        {ScenarioParamArgCopy, 0, 1},
        {ScenarioParamCell, 0, DWORD(-7)},
        {503, 1, 0},
        {ScenarioParamInteger, 0, 1},
        {ScenarioParamInline, 2, 3},
        {ScenarioParamData, 0, 3},
        {ScenarioParamData, 0, 5},
        {ScenarioParamData, 0, 1},
        {ScenarioParamString, 1, 0},
        {40, 5, 6},
    };
    EXPECT_EQ(Records(binary), expected);
    ExpectRoundTrip(binary);
}

TEST_F(TavoAsmTest, UnusualFilesListBackToTheSameBytes) {
    // What another compiler could write: shared and out-of-order strings, unreferenced data,
    // a label inside a command's parameters, a parameter first, a string outside the data.
    tavoasm::STavoImage image;
    // Appends one 8-byte record, little-endian: kind and aux with two bytes each, then four bytes
    // of value.
    auto record = [&image](WORD kind, WORD aux, DWORD value) {
        const BYTE r[8] = {BYTE(kind),  BYTE(kind >> 8),  BYTE(aux),         BYTE(aux >> 8),
                           BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        image.code.insert(image.code.end(), r, r + 8);
    };
    record(ScenarioParamInteger, 7, 1);         // a parameter before any command
    record(13, 5, 0);                           // aux larger than its parameters
    record(ScenarioParamString, 3, 6);          // bytes 6..9
    record(ScenarioParamString, 2, 0xFFFFFFFF); // continues at 9
    record(ScenarioParamString, 3, 6);          // the same text again
    // The data below has 14 bytes, so the listing has to keep this offset without having a text to
    // show for it.
    record(ScenarioParamString, 4, 100);        // outside the data
    record(ScenarioParamData, 0, 2);
    record(0x8000, 0, 0);
    record(ScenarioParamVariable, 4, 9);
    // Positions are byte offsets into the code, 8 for each record. 4 * 8 is the fifth record, a
    // string parameter of command 13, and 7 * 8 is the 0x8000 record, named here by an empty
    // label.
    image.tables[0].push_back({"inside", 4 * 8});
    image.tables[1].push_back({std::string("\x82\xa0\x81", 3), 0}); // a lone lead byte
    image.tables[2].push_back({"", 7 * 8});
    // The first string covers bytes 6 to 8 and the next goes on at 9 with a quote and a line
    // break, which the listing has to escape. The first six bytes and the last three belong to no
    // string and must survive all the same.
    const char text[] = "\x01\x02\x03\x04\x05\x06\x92\x8b\x81\"\n\xff\x00\x81";
    // The length comes from sizeof because the text contains a zero byte. The 1 taken off is the
    // literal's own terminator.
    for (size_t i = 0; i < sizeof(text) - 1; ++i) {
        // The data area is stored scrambled, each byte combined by XOR with the key, so the image
        // must be given it in that form.
        image.data.push_back(BYTE(text[i]) ^ scenario::kScrambleKey);
    }
    ExpectRoundTrip(tavoasm::WriteTavoImage(image));
}

TEST_F(TavoAsmTest, ErrorsNameTheLine) {
    // Where the expected text is just "t:1: " or "t:2: ", the line is pinned but not the wording.
    // 70000 exceeds the 16 bits of a record's kind and aux, and 4294967296 is the first number
    // that needs more than 32 bits.
    const std::pair<const char*, const char*> cases[] = {
        {"yield\nbogus 1\n", "t:2: unknown command"},
        {"jump 1, 2", "t:1: the operands do not fit"},
        {".label a\n.label a\nyield", "t:2: "},
        {"yield\n.label end\n", "t:2: the label has no record"},
        {"skip $nope", "t:1: unknown variable"},
        {"\nskip \"open", "t:2: unterminated string"},
        {"skip \"\\q\"", "t:1: unknown escape"},
        {"#70000", "t:1: "},
        {"skip data@100", "t:1: the data offset"},
        {".data @0 41\n.data @0 42\n", "t:2: the bytes conflict"},
        {"skip \"\xF0\x9F\x98\x80\"", "t:1: a character of the string"},
        {"wait 1 2", "t:1: expected ','"},
        {"wait[aux=70000] 1, 2", "t:1: "},
        {"skip 4294967296", "t:1: "},
    };
    for (const auto& [source, message] : cases) {
        std::string binary;
        std::string errors;
        EXPECT_FALSE(tavoasm::Assemble(source, "t", &binary, &errors)) << source;
        // Searches within the text, so further messages around the expected one do no harm.
        EXPECT_NE(errors.find(message), std::string::npos) << source << "\n" << errors;
    }
}

// Saves keep 64 characters of the script a thread runs and of its labels.
TEST_F(TavoAsmTest, NamesLongerThanASaveKeepsAreRefused) {
    const std::string label64(64, 'l');
    const std::string label65(65, 'l');
    std::string errors;
    // A label of exactly 64 characters passes, both where it is defined and where .return names
    // it. The null output asks for the checks alone.
    EXPECT_TRUE(tavoasm::Assemble(label64 + ":\nyield\n.return \"" + label64 + "\"\nyield\n", "t",
                                  nullptr, &errors))
        << errors;
    // The limit is tried on each way of naming a place: a plain label, .function and .label. The
    // last name has 65 characters in 130 bytes, and the message must still speak of characters.
    for (const std::string& source :
         {label65 + ":\nyield\n", ".function \"" + label65 + "\"\nyield\n", ".label \"" + [] {
              std::string wide;
              for (int i = 0; i < 65; ++i) {
                  wide += "\u3042"; // two bytes each in code page 932
              }
              return wide;
          }() + "\"\nyield\n"}) {
        // The string is shared by all rounds. Without clearing it, the message of an earlier round
        // could satisfy the search below.
        errors.clear();
        EXPECT_FALSE(tavoasm::Assemble(source, "t", nullptr, &errors)) << source;
        EXPECT_NE(errors.find("is longer than 64 characters"), std::string::npos) << errors;
    }
    const std::u16string in = Write("in.txt", "yield\n");
    const std::string name64(64, 's');
    // The script's name is the output file's name without its extension: 64 characters and ".bin"
    // pass, and one more is refused before the dot.
    EXPECT_EQ(tavoasm::AssembleFile(in, Write(name64 + ".bin", ""), &errors), S_OK) << errors;
    EXPECT_EQ(tavoasm::AssembleFile(in, Write(name64 + "s.bin", ""), &errors), E_INVALIDARG);
    EXPECT_NE(errors.find("the script name is longer than 64 characters"), std::string::npos);
}

// Runs a command line and gives its exit code and output (stdout and stderr).
int RunCommand(const std::string& command, std::string* output) {
    // The redirection is added at the end of the text and so applies to the last command. Callers
    // that redirect standard output themselves put the command in parentheses, or the messages
    // would follow the output to its target.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) != 0) {
        // Appends and never clears, so a caller that reuses a string has to empty it first or it
        // will search old output too.
        output->append(buffer, n);
    }
    const int status = pclose(pipe);
    // A command that was ended by a signal gives -1, like one that could not be started, so it
    // can't be taken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TavoAsmTest, CommandLineAssemblesAndLists) {
    const std::string exe = TAVOASM_EXE;
    const std::string in = (std::filesystem::path(TAVOASM_EXAMPLES) / "sample.txt").string();
    const std::string out = (m_Dir / "sample.bin").string();
    std::string output;
    ASSERT_EQ(RunCommand("'" + exe + "' '" + in + "' '" + out + "'", &output), 0) << output;
    const std::string binary = ReadText(out);
    // The tool and the library call must give the same bytes for the same source.
    EXPECT_EQ(binary, Assemble(ReadText(in)));

    std::string listing;
    ASSERT_EQ(RunCommand("'" + exe + "' --list '" + out + "'", &listing), 0) << listing;
    std::string again;
    std::string errors;
    ASSERT_TRUE(tavoasm::Assemble(listing, "listing", &again, &errors)) << errors;
    EXPECT_TRUE(again == binary);

    const std::u16string bad = Write("bad.txt", "yield\n  jump\n");
    output.clear();
    EXPECT_EQ(RunCommand("'" + exe + "' '" + mirabu::Utf16ToUtf8(bad) + "' '" + out + "'", &output),
              1);
    EXPECT_NE(output.find("bad.txt:2: "), std::string::npos) << output;
    output.clear();
    // The source text is no scenario file, so listing it fails with 1. A call without arguments is
    // a wrong command line and gives 2.
    EXPECT_EQ(RunCommand("'" + exe + "' --list '" + in + "'", &output), 1);
    output.clear();
    EXPECT_EQ(RunCommand("'" + exe + "'", &output), 2);
}

// A listing that cannot be written is a failure, not a success with nothing printed.
TEST_F(TavoAsmTest, ListingsThatCannotBeWrittenFail) {
    const std::u16string scenario = Write("s.bin", Assemble("yield\n"));
    std::string output;
    // The group keeps standard error apart from the lost output.
    EXPECT_EQ(RunCommand("( " + std::string(TAVOASM_EXE) + " --list '" +
                             mirabu::Utf16ToUtf8(scenario) + "' > /dev/full )",
                         &output),
              1);
    EXPECT_NE(output.find("cannot be written"), std::string::npos) << output;

    const std::u16string list = Write("vars.txt", "rv 0\nnCount 0x8000\n");
    const std::string var = (m_Dir / "k.var").string();
    ASSERT_EQ(RunCommand(std::string(VARWRITER_EXE) + " '" + mirabu::Utf16ToUtf8(list) + "' '" +
                             var + "'",
                         &output),
              0)
        << output;
    // Shows first that this list can be printed, so the failure after it can only come from the
    // output.
    ASSERT_EQ(RunCommand(std::string(VARWRITER_EXE) + " --list '" + var + "' > /dev/null", &output),
              0);
    output.clear();
    EXPECT_EQ(RunCommand("( " + std::string(VARWRITER_EXE) + " --list '" + var + "' > /dev/full )",
                         &output),
              1);
    EXPECT_NE(output.find("cannot be written"), std::string::npos) << output;
}

// A file that only looks large is refused by its header, without reading the rest.
TEST_F(TavoAsmTest, AHugeFileIsRefusedByItsHeader) {
    const std::u16string huge = Write("huge.bin", "");
    // Grows the empty file to 2 GiB of zeros, for which common file systems set aside no disk
    // space.
    std::filesystem::resize_file(m_Dir / "huge.bin", 2ull << 30);
    // Created right before the call, so that memory used by the preparation isn't counted.
    const testsupport::CPeakMemoryGrowth memory;
    std::string text;
    EXPECT_EQ(tavoasm::ListFile(huge, &text), HR_RECORD_CHECK);
    // The bound of 64 MiB leaves room for noise but is far below the 2048 MiB that reading the
    // whole file would take.
    EXPECT_LT(memory.GrowthMiB(), 64);
}

} // namespace

// Names of the variable definition list are known before the script's own ".var" lines; a
// script may repeat one with the same index, not with another.
TEST(TavoAsmVariables, DefinitionListNamesAreKnownToTheScript) {
    const std::vector<tavoasm::SVariableName> list = {{"rv", 0}, {"nCount", 0x8000}};
    std::string withList, withLines, errors;
    ASSERT_TRUE(
        tavoasm::Assemble("skip $nCount, $rv\n.var nCount 0x8000\n", "t", &withList, &errors, list))
        << errors;
    ASSERT_TRUE(tavoasm::Assemble(".var rv 0\n.var nCount 0x8000\nskip $nCount, $rv\n", "t",
                                  &withLines, &errors))
        << errors;
    // Where a name was defined leaves no trace in the file: from the list or from .var lines, the
    // bytes are the same.
    EXPECT_TRUE(withList == withLines);

    errors.clear();
    // The script gives 5 where the list has 0x8000. The message blames the script's line, as the
    // list has no line in it.
    EXPECT_FALSE(tavoasm::Assemble(".var nCount 5\nskip $nCount\n", "t", nullptr, &errors, list));
    EXPECT_NE(errors.find("t:1: variable \"nCount\" is defined twice"), std::string::npos)
        << errors;
}

TEST_F(TavoAsmTest, TheTextCommandCountsItsStringsAndRubyInItsValue) {
    const std::string binary = Assemble(R"(
    text 7, 100002, name("Aki"), "one", "two", ruby(1, 2, 3, 1, "rb"), ruby(2, 1, 1, 9, "r")
    text_b 8, 0, "solo"
)");
    using R = std::array<DWORD, 3>;
    // Data: text number and voice id, "Aki", "one", "two", then each ruby record.
    const std::vector<R> expected = {
        {1, 6, 3 | 2 << 16},          {ScenarioParamData, 1, 0},
        {ScenarioParamString, 3, 8},  {ScenarioParamString, 3, 11},
        {ScenarioParamString, 3, 14}, {ScenarioParamData, 0, 17},
        {ScenarioParamData, 0, 31},   {60, 2, 1},
        {ScenarioParamData, 0, 44},   {ScenarioParamString, 4, 52},
    };
    EXPECT_EQ(Records(binary), expected);
    ExpectRoundTrip(binary);
}

TEST_F(TavoAsmTest, TextCommandErrorsNameTheLine) {
    // The operands have a fixed order: number and voice id, an optional name, the lines, then the
    // ruby. Each source breaks one rule, as with a name after a line or a ruby text with no bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"text 1", "expected the text number and the voice id"},
        {"text 1, 0, \"a\", name(\"n\")", "expected a line"},
        {"text 1, 0, ruby(1, 1, 1, 0, \"r\"), \"late\"", "the lines come before the ruby"},
        {"text 1, 0, \"a\", ruby(0, 1, 1, 0, \"r\")", "expected a line"},
        {"text 1, 0, \"a\", ruby(1, 1, 1, 0, \"\")", "a ruby text holds 1 to 1024 bytes"},
    };
    for (const auto& [source, message] : cases) {
        std::string binary;
        std::string errors;
        EXPECT_FALSE(tavoasm::Assemble(source, "t", &binary, &errors)) << source;
        EXPECT_NE(errors.find(std::string("t:1: ") + message), std::string::npos) << source << "\n"
                                                                                  << errors;
    }
}

TEST_F(TavoAsmTest, TheBattleSetHasItsOwnCommands) {
    const std::string source = ".var r 2\n"
                               "start:\n"
                               "    .return \"back\"\n"
                               "    call_if_gt $r, 1, \"sub\", \"\", \"back\"\n"
                               "    jump[value=0x10000] \"sub\", \"other\"\n"
                               "    set_background -1, \"bg\", 0, \"a\", \"b\"\n"
                               "    get_hp_percent $r\n"
                               "    stop\n"
                               "sub:\n"
                               "    ret\n";
    std::string binary, errors;
    ASSERT_TRUE(tavoasm::Assemble(source, "b", &binary, &errors, {}, tavoasm::ECommandSet::Battle))
        << errors;
    const auto records = Records(binary);
    // Labels and directives add no records: 5 operands with call_if_gt, 2 with jump, 5 with
    // set_background and 1 with get_hp_percent make 13, and the 6 commands themselves bring it to
    // 19.
    ASSERT_EQ(records.size(), 19u);
    EXPECT_EQ(records[0], (std::array<DWORD, 3>{16, 5, 2}));       // call mode
    EXPECT_EQ(records[6], (std::array<DWORD, 3>{11, 2, 0x10000})); // flag word 1
    // The commands stand where the parameters before them end: 9 follows jump and its two
    // operands, 15 comes after set_background's five, 17 after the single one of get_hp_percent.
    EXPECT_EQ(records[9][0], 43u);
    EXPECT_EQ(records[15][0], 52u);
    EXPECT_EQ(records[17][0], 42u);
    EXPECT_EQ(records[18][0], 10u);
    // The scenario's mnemonics are not the battle's.
    EXPECT_FALSE(
        tavoasm::Assemble("    yield\n", "b", &binary, &errors, {}, tavoasm::ECommandSet::Battle));

    // The command line lists with the same set.
    const std::string exe = TAVOASM_EXE;
    const std::u16string in = Write("battle.txt", source);
    const std::string out = (m_Dir / "battle.bin").string();
    std::string output;
    ASSERT_EQ(
        RunCommand("'" + exe + "' --set battle '" + mirabu::Utf16ToUtf8(in) + "' '" + out + "'",
                   &output),
        0)
        << output;
    std::string listing;
    ASSERT_EQ(RunCommand("'" + exe + "' --set battle --list '" + out + "'", &listing), 0);
    EXPECT_NE(listing.find("get_hp_percent"), std::string::npos) << listing;
    std::string again;
    ASSERT_TRUE(
        tavoasm::Assemble(listing, "listing", &again, &errors, {}, tavoasm::ECommandSet::Battle))
        << errors;
    // Compares with the file the tool wrote, so the set has to be honoured both when assembling
    // and when listing.
    EXPECT_TRUE(again == ReadText(out));
    // An unknown set is a wrong command line and must not fall back to the default one.
    EXPECT_EQ(RunCommand("'" + exe + "' --set nothing '" + out + "'", &output), 2);
}

namespace {

// The file doesn't tell which set it was written with, so the caller has to name the same set for
// assembling and for listing.
TEST_F(TavoAsmTest, TheaterScriptsHaveTheirOwnSet) {
    const std::string source = "vxo_create 1, \"a.vxo\", \"main\", \"\", 0, 0, 0\n"
                               "vxo_move 1, 10, -20, 30, 500\nanchor 5\nwait 16\nbg_wait\n";
    std::string binary, errors;
    ASSERT_TRUE(tavoasm::Assemble(source, "t", &binary, &errors, {}, tavoasm::ECommandSet::Theater))
        << errors;
    std::string text;
    ASSERT_EQ(tavoasm::ListFile(Write("theater.bin", binary), &text, tavoasm::ECommandSet::Theater),
              S_OK);
    EXPECT_NE(text.find("    vxo_move 1, 10, -20, 30, 500\n"), std::string::npos);
    std::string again;
    ASSERT_TRUE(
        tavoasm::Assemble(text, "listing", &again, &errors, {}, tavoasm::ECommandSet::Theater))
        << errors;
    EXPECT_TRUE(again == binary);
    // The sets share ids: the same opcode is another command in the scenario's.
    EXPECT_EQ(List(binary).find("vxo_move"), std::string::npos);
    // In the other direction the mistake is caught at once, because the scenario's set has no
    // command of this name.
    EXPECT_FALSE(tavoasm::Assemble("vxo_move 1, 10, -20, 30, 500\n", "t", &again, &errors));
}

} // namespace
