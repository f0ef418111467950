// Every record kind written by tablec reads back field for field through the game's classes;
// the command line lists a file back as its source.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/ProcessSupport.h"
#include "tools/tablec/TableCompiler.h"

namespace {

// Cells that fill every field: numbers of both signs, strings with Japanese text cut to the
// field.
tablec::STable SampleTable(const STableLayout& layout, int records) {
    tablec::STable table;
    // Only the address is kept, so the layout must outlive the table.
    table.layout = &layout;
    // The tab, the backslash and the line break, which the source text has to escape, stand near
    // the end, from index 22 on. Short fields are cut before them, and only long ones test the
    // escapes.
    const std::u16string text = u"日本語とEnglishの混ざった長めの文章。\t\\タブ\n改行";
    for (int r = 0; r < records; ++r) {
        std::vector<std::u16string> cells;
        for (DWORD f = 0; f < layout.fieldCount; ++f) {
            const STableField& field = layout.fields[f];
            if (field.type == ETableField::Number) {
                // Two-byte values stay below 65536 even for the 64 rows of a floor layer: row 63
                // gives 63000 plus the field's index. Four-byte values go negative where the index
                // is small, as -999 for field 0 of record 1.
                const long value =
                    field.bytes == 2 ? long(r * 1000 + f) : long(f * 123457) - 999 * r;
                cells.push_back(mirabu::Utf8ToUtf16(std::to_string(value)));
            } else {
                // Counts two bytes for a character and keeps one character free, so a field of 16
                // bytes gets at most 7. A string field must have at least 2 bytes, or the
                // subtraction wraps around.
                const size_t room = field.bytes / 2 - 1;
                // In three records each string field is empty exactly once, as r + f passes a
                // multiple of 3 once. Starting at f % 4 makes neighbouring fields differ, so
                // swapped fields are noticed.
                cells.push_back((r + f) % 3 == 0 ? u"" : text.substr(f % 4, room));
            }
        }
        table.records.push_back(std::move(cells));
    }
    return table;
}

// Writes the sample table of a kind (a floor layer holds its 64 rows) to t.bin in folder and
// reads its bytes back; false (with the failure reported) if either fails.
bool WriteSample(const testsupport::CTempFolder& folder, const STableLayout& layout,
                 tablec::STable* written, std::string* bytes) {
    *written = SampleTable(layout, &layout == &kKoteiMapLayout ? 64 : 3);
    std::string error;
    // Reports the failure without ending the test, as a function returning bool can't use ASSERT.
    // The callers stop by asserting the result.
    if (!tablec::WriteTableFile(folder.Wide("t.bin"), *written, {}, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    if (!mirabu::ReadWholeFile(folder.Wide("t.bin"), bytes)) {
        ADD_FAILURE() << "t.bin not read back";
        return false;
    }
    return true;
}

TEST(TablecTest, EveryKindReadsBackFieldForField) {
    testsupport::CTempFolder folder;
    // The list ends with a null pointer, so a kind added to it is tested here without further
    // changes.
    for (const STableLayout* const* layout = kAllTableLayouts; *layout != nullptr; ++layout) {
        // Adds the kind to each failure message, as the assertions are the same for every kind.
        SCOPED_TRACE((*layout)->kind);
        tablec::STable written;
        std::string bytes;
        ASSERT_TRUE(WriteSample(folder, **layout, &written, &bytes));
        tablec::STable read;
        // Starts as a failure, so a refusal that forgets to set the code doesn't print as success.
        HRESULT hr = E_FAIL;
        ASSERT_TRUE(tablec::ReadTable(bytes, **layout, &read, &hr)) << std::hex << hr;
        EXPECT_EQ(written.records, read.records);
        // The source text parses back to the same cells.
        std::string error;
        tablec::STable parsed;
        // Checks the text form apart from the binary one: tabs and line breaks within cells must
        // come back as characters and not split a cell or a record.
        ASSERT_TRUE(tablec::ParseSource(tablec::FormatSource(written), &parsed, &error)) << error;
        EXPECT_EQ(written.records, parsed.records);
    }
}

// One open file read as every kind, each read after the last one left the file elsewhere (at
// its end here), answers as the file's bytes read afresh: the same result, HRESULT and cells.
TEST(TablecTest, OneOpenFileReadsAsEveryKindFromItsStart) {
    testsupport::CTempFolder folder;
    for (const STableLayout* const* kind = kAllTableLayouts; *kind != nullptr; ++kind) {
        SCOPED_TRACE((*kind)->kind);
        tablec::STable written;
        std::string bytes;
        ASSERT_TRUE(WriteSample(folder, **kind, &written, &bytes));
        CRWFile file;
        ASSERT_TRUE(SUCCEEDED(file.Open(folder.Wide("t.bin").c_str(), true, false, false)));
        for (const STableLayout* const* layout = kAllTableLayouts; *layout != nullptr;
             ++layout) {
            SCOPED_TRACE((*layout)->kind);
            tablec::STable fresh;
            HRESULT freshHr = S_OK;
            // The read from memory has no file position to depend on, so its answer is the
            // reference for the read through the handle.
            const bool freshRead = tablec::ReadTable(bytes, **layout, &fresh, &freshHr);
            // Moves to the end on purpose. A reader that started at the current position would
            // find no bytes there.
            ASSERT_TRUE(SUCCEEDED(file.Seek64(0, FILE_END)));
            tablec::STable again;
            HRESULT againHr = S_OK;
            EXPECT_EQ(freshRead, tablec::ReadTable(file.GetHandle(), DWORD(bytes.size()),
                                                   **layout, &again, &againHr));
            EXPECT_EQ(freshHr, againHr);
            // Compared after refused reads too, so both ways must leave the same cells behind when
            // they fail.
            EXPECT_EQ(fresh.records, again.records);
            // Success is demanded only for the kind that was written. Another kind may accept or
            // refuse these bytes, as long as both reads agree.
            if (*layout == *kind) {
                EXPECT_TRUE(freshRead);
                EXPECT_EQ(written.records, again.records);
            }
        }
    }
}

TEST(TablecTest, SourceErrorsNameTheLine) {
    struct SCase {
        const char* source;
        const char* error;
    };
    const SCase cases[] = {
        {"Nothing\n", "1: unknown record kind \"Nothing\""},
        {"", "1: unknown record kind \"\""},
        {"SLEffectSetting\n1\t2\t3\n", "2: 3 cells, the record kind has 4 fields"},
        {"SLEffectSetting\n1\t2\t3\tx\n", "2: field settings[3]: not a number of 4 bytes"},
        {"SLEffectSetting\n1\t2\t3\t4294967296\n", "2: field settings[3]: not a number of 4 bytes"},
        {"ItemData\n1\ta\tb\t65536\t0\t0\t0\t0\t\n", "2: field value1: not a number of 2 bytes"},
        {"DTalk\n1\t2\t\\q\tx\n", "2: field name: bad escape"},
        {"DTalk\n1\t2\t😀\tx\n", "2: field name: a character has no code page 932 form"},
        {"DTalk\n1\t2\t123456789012345678901234\tx\n", "2: field name: longer than 23 characters"},
    };
    for (const SCase& c : cases) {
        tablec::STable table;
        std::string error;
        EXPECT_FALSE(tablec::ParseSource(c.source, &table, &error)) << c.source;
        // The whole message is compared, so a change of wording has to be made here as well.
        EXPECT_EQ(c.error, error);
    }
}

#ifdef TABLEC_EXE
// Built only when the build passes the tool's path in TABLEC_EXE.
TEST(TablecTest, CommandLineListsTheSource) {
    testsupport::CTempFolder folder;
    const std::string source =
        "CharGrowth\n"
        "1\t0\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t17\t18\t19\t20\t21\t22\t23\t24\t"
        "25\n"
        "2\t100\t-"
        "2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t17\t18\t19\t20\t21\t22\t23\t24\t25\n";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the tool opens it.
    std::ofstream(folder.Native("g.txt"), std::ios::binary) << source;
    const std::string exe = testsupport::ShellQuote(TABLEC_EXE);
    ASSERT_EQ(0, testsupport::RunShell(exe + " " + testsupport::ShellQuote(folder.Native("g.txt")) +
                                       " " + testsupport::ShellQuote(folder.Native("g.bin"))));
    ASSERT_EQ(0, testsupport::RunShell(exe + " --list CharGrowth " +
                                       testsupport::ShellQuote(folder.Native("g.bin")) + " > " +
                                       testsupport::ShellQuote(folder.Native("out.txt"))));
    std::string listed;
    ASSERT_TRUE(mirabu::ReadWholeFile(folder.Wide("out.txt"), &listed));
    // Compared byte for byte, so the source has to be written just as the tool lists it, with tabs
    // between cells and a line break after the last record.
    EXPECT_EQ(source, listed);

    // A damaged file is refused with the game's code; wrong arguments are told apart.
    ASSERT_EQ(0, testsupport::RunShell(exe + " " + testsupport::ShellQuote(folder.Native("g.txt")) +
                                       " " + testsupport::ShellQuote(folder.Native("bad.bin")) +
                                       " --flip 1 1 2"));
    EXPECT_EQ(1, testsupport::RunShell(exe + " --list CharGrowth " +
                                       testsupport::ShellQuote(folder.Native("bad.bin")) +
                                       " > /dev/null 2>&1"));
    // Code 2 marks a wrong command line, here an unknown kind and then a --flip with too few
    // numbers. Code 1 marks a file that is refused or a listing that can't be written.
    EXPECT_EQ(2, testsupport::RunShell(exe + " --list Nothing x 2> /dev/null"));
    EXPECT_EQ(2, testsupport::RunShell(exe + " a b --flip 1 2> /dev/null"));
    EXPECT_EQ(1, testsupport::RunShell(exe + " --list CharGrowth " +
                                       testsupport::ShellQuote(folder.Native("g.bin")) +
                                       " > /dev/full 2> /dev/null"));
}
#endif

} // namespace
