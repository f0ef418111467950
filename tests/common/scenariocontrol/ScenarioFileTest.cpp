/*
 * Assembles small scripts, loads them as scenario files from a loose folder or an archive, and
 * checks label lookup, damage detection and the cursor that walks the records. Most tests go
 * through LoadBytes, which writes the bytes as test.bin and loads them by name. Code is made of
 * 8-byte records, one for a command and one for each operand, so the expected offsets follow from
 * counting records in the script. The damage tests alter a good binary at offsets taken from its
 * own header, and recompute the header checksum when a later check is the one to be reached.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/scenariocontrol/ScenarioFile.h"
#include "common/scenariocontrol/ScenarioFormat.h"
#include "lib/app/CRC.h"
#include "lib/app/MD5.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tools/kestpack/KestPack.h"
#include "tools/tavoasm/TavoAssembler.h"
#include "tests/support/StrictRun.h"

namespace {

// Labels in all three tables, a name that is a prefix of another, names with bytes >= 0x80,
// strings in the data block.
const char kScript[] = R"(
.label ab
    nop_int_text 1, "abc"
.label abc
    nop_int_text 2, ""
.label 始まり
    yield
.label zz
.function f1
.function ab
    call "r1", "ab", ""
.return r1
    ret
)";

// A failed assembly marks the test failed and shows the assembler's messages, but the function
// still returns what it has, so the caller carries on.
std::string AssembleOrFail(const std::string& source) {
    std::string binary;
    std::string errors;
    EXPECT_TRUE(tavoasm::Assemble(source, "test", &binary, &errors)) << errors;
    return binary;
}

// Stores the value lowest byte first, as the header fields are read: 0x00020000 becomes the bytes
// 00 00 02 00. The four bytes must already exist, since the string is not grown.
void PutU32(std::string* bytes, size_t offset, DWORD value) {
    for (int i = 0; i < 4; ++i) {
        (*bytes)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

DWORD GetU32(const std::string& bytes, size_t offset) {
    DWORD v = 0;
    for (int i = 3; i >= 0; --i) {
        // The cast to BYTE keeps a byte of 0x80 or more from being sign-extended and filling the
        // upper bits.
        v = (v << 8) | static_cast<BYTE>(bytes[offset + i]);
    }
    return v;
}

// Makes a patched header pass its checksum again, so that loading goes on to the check of the
// field that was changed. The sum is stored high byte first, unlike the 32-bit fields.
void FixHeaderCrc(std::string* bytes) {
    const WORD crc = CalcCrc16(bytes->data(), scenario::kHeaderSize, nullptr);
    (*bytes)[40] = static_cast<char>(crc >> 8);
    (*bytes)[41] = static_cast<char>(crc & 0xFF);
}

// Returns the code offset a name stands for, or -1 if the table lacks it. Table 0 holds the
// labels, 1 the functions and 2 the return labels.
INT32 Lookup(const CCdReader3Factor& file, DWORD table, const WCHAR* name) {
    DWORD count = 0;
    const BYTE* const* entries = file.GetTable(table, &count);
    return CCdReader3Factor::LookupName(entries, count, name);
}

class ScenarioFileTest : public CDataFolderTest {
protected:
    HRESULT LoadBytes(const std::string& bytes, ScenarioFileEntry* entry) {
        WriteFile("zui/test.bin", bytes);
        return LoadScenarioFile(u"test", entry);
    }
};

TEST_F(ScenarioFileTest, LoadsFromTheLooseFolderAndFindsLabels) {
    const std::string binary = AssembleOrFail(kScript);
    WriteFile("zui/main.bin", binary);
    ScenarioFileEntry entry;
    ASSERT_EQ(LoadScenarioFile(u"main", &entry), S_OK);
    const CCdReader3Factor& file = entry.reader;
    ASSERT_TRUE(file.IsLoaded());
    EXPECT_EQ(std::u16string(entry.name), u"main");
    EXPECT_FALSE(entry.debugReader.IsLoaded());

    // The entry's digest must be the MD5 of the whole file, so it is computed here over the same
    // bytes.
    CMD5 md5;
    md5.Init();
    md5.Update(binary.data(), static_cast<DWORD>(binary.size()));
    BYTE digest[16];
    md5.Final(digest);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry.digest), 16),
              std::string(reinterpret_cast<char*>(digest), 16));

    // Table order is by unsigned bytes: ASCII names before the code-page-932 one.
    DWORD count = 0;
    const BYTE* const* labels = file.GetTable(0, &count);
    ASSERT_EQ(count, 4u);
    // FindName gives the position in the sorted table, not the code offset. The misses cover a
    // name between two entries (abd), a bare prefix (a) and the empty name.
    EXPECT_EQ(CCdReader3Factor::FindName(labels, count, u"ab"), 0);
    EXPECT_EQ(CCdReader3Factor::FindName(labels, count, u"abc"), 1);
    EXPECT_EQ(CCdReader3Factor::FindName(labels, count, u"zz"), 2);
    EXPECT_EQ(CCdReader3Factor::FindName(labels, count, u"始まり"), 3);
    EXPECT_EQ(CCdReader3Factor::FindName(labels, count, u"abd"), -1);
    EXPECT_EQ(CCdReader3Factor::FindName(labels, count, u"a"), -1);
    EXPECT_EQ(CCdReader3Factor::FindName(labels, count, u""), -1);

    struct Case {
        DWORD table;
        const WCHAR* name;
        INT32 value;
    };
    // Offsets count 8-byte records: nop_int_text with two operands takes 24 bytes, so abc is at 24
    // and the next label at 48; one yield later zz is at 56; call with three operands takes 32, so
    // r1 is at 88. The name ab gives 0 as a label and 56 as a function, because each table is
    // searched by itself.
    const Case cases[] = {
        {0, u"ab", 0},  {0, u"abc", 24}, {0, u"始まり", 48}, {0, u"zz", 56}, {1, u"f1", 56},
        {1, u"ab", 56}, {1, u"abc", -1}, {2, u"r1", 88},     {2, u"ab", -1}, {0, u"r1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lookup(file, c.table, c.name), c.value)
            << c.table << " " << mirabu::Utf16ToUtf8(c.name);
    }
    EXPECT_EQ(file.GetCodeSize(), 96u);
    EXPECT_EQ(file.GetDataSize(), 7u); // "abc", "", "r1", "ab", ""

    EXPECT_EQ(ScenarioLabelExists(u"main", u"始まり"), S_OK);
    // f1 is in the function table only, so the label check must not find it.
    EXPECT_EQ(ScenarioLabelExists(u"main", u"f1"), HR_NOT_FOUND);
    {
        testsupport::CExpectedErrors absent;
        EXPECT_TRUE(FAILED(ScenarioLabelExists(u"absent", u"ab")));
    }
}

TEST_F(ScenarioFileTest, BinarySearchFindsEveryLabelOfALargeTable) {
    // Defined out of name order; the assembler sorts the table.
    std::string source;
    int positions[57] = {};
    for (int record = 0; record < 57; ++record) {
        // 7 and 57 have no common factor, so each label from 0 to 56 comes up exactly once, in
        // scrambled order. Record 9, for example, defines label 63 % 57 = 6.
        const int label = record * 7 % 57;
        positions[label] = record;
        char line[64];
        std::snprintf(line, sizeof(line), ".label L%03d\n    yield\n", label);
        source += line;
    }
    ScenarioFileEntry entry;
    ASSERT_EQ(LoadBytes(AssembleOrFail(source), &entry), S_OK);
    for (int i = 0; i < 57; ++i) {
        const std::u16string name =
            mirabu::Utf8ToUtf16("L" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
        const INT32 value = Lookup(entry.reader, 0, name.c_str());
        ASSERT_GE(value, 0) << i;
        // Each label is followed by one yield of 8 bytes, so its offset is its place in the source
        // times 8: L006, defined as record 9, is at 72.
        EXPECT_EQ(value, positions[i] * 8) << i;
    }
    // Sorts after the last entry, L056, so the search has to end at the upper edge without a hit.
    EXPECT_EQ(Lookup(entry.reader, 0, u"L057"), -1);
    EXPECT_EQ(Lookup(entry.reader, 1, u"L000"), -1); // empty table
}

TEST_F(ScenarioFileTest, LoadsFromTheArchive) {
    const std::string binary = AssembleOrFail(kScript);
    kestpack::SPackEntry packed;
    packed.name = u"packed.bin";
    packed.data = binary;
    kestpack::SPackEntry other;
    other.name = u"aaa.bin";
    other.data = "padding before the script";
    // The script is not the first entry handed to the archive writer, so finding it takes a lookup
    // by name.
    ASSERT_EQ(kestpack::WriteArchive(PathOf("zui.arc"), {other, packed}), S_OK);
    ScenarioFileEntry entry;
    ASSERT_EQ(LoadScenarioFile(u"packed", &entry), S_OK);
    EXPECT_EQ(Lookup(entry.reader, 2, u"r1"), 88);
    EXPECT_EQ(ScenarioLabelExists(u"packed", u"zz"), S_OK);
}

TEST_F(ScenarioFileTest, CorruptedPartsAreRefused) {
    const std::string binary = AssembleOrFail(kScript);
    const DWORD size1 = GetU32(binary, 12);
    const DWORD size2 = GetU32(binary, 20);
    const DWORD size3 = GetU32(binary, 28);
    const DWORD codeSize = GetU32(binary, 32);
    const DWORD dataSize = GetU32(binary, 36);
    // The parts lie one after another from byte 42, the end of the header, and each is followed by
    // a 2-byte checksum. That is why every start adds the previous size plus 2.
    const size_t table1 = 42;
    const size_t table2 = table1 + size1 + 2;
    const size_t table3 = table2 + size2 + 2;
    const size_t code = table3 + size3 + 2;
    const size_t data = code + codeSize + 2;
    const std::pair<const char*, size_t> flips[] = {
        {"magic", 0},
        {"header", 33},
        {"header crc", 41},
        {"label name", table1 + 9},
        {"label value", table1},
        {"table 2", table2 + 8},
        {"table 3 crc", table3 + size3},
        {"code", code + 12},
        {"code crc", code + codeSize},
        {"data", data + 1},
        {"data crc", data + dataSize},
    };
    for (const auto& [what, offset] : flips) {
        std::string bytes = binary;
        testsupport::CExpectedErrors damaged;
        // Flips a single bit, which a CRC-16 always notices, both in the contents of the parts and
        // in stored checksums.
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x40);
        ScenarioFileEntry entry;
        EXPECT_EQ(LoadBytes(bytes, &entry), HR_RECORD_CHECK) << what;
        // A refused file must leave the reader unloaded, with no part of it usable.
        EXPECT_FALSE(entry.reader.IsLoaded()) << what;
    }
}

TEST_F(ScenarioFileTest, InconsistentSizesAndValuesAreRefused) {
    const std::string binary = AssembleOrFail(kScript);
    const DWORD size1 = GetU32(binary, 12);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Changes one header field in a fresh copy and renews the header checksum, so the cases do not
    // add up and are not refused for the checksum alone.
    auto patched = [&](size_t offset, DWORD value) {
        std::string bytes = binary;
        PutU32(&bytes, offset, value);
        FixHeaderCrc(&bytes);
        return bytes;
    };
    cases.push_back({"version", patched(4, 0x00020000)});
    cases.push_back({"table shorter than its entries", patched(12, size1 - 1)});
    // At 8 bytes an entry, size1 / 8 + 1 entries would already need more than size1 bytes.
    cases.push_back({"more entries than fit", patched(8, size1 / 8 + 1)});
    // The script's 96 bytes of code become 92, which is no multiple of 8.
    cases.push_back({"code not whole records", patched(32, GetU32(binary, 32) - 4)});
    // A multiple of 8, so the whole-record rule accepts it and the comparison with the file size
    // has to refuse it.
    cases.push_back({"code larger than the file", patched(32, 0x7FFFFFF8)});
    // So near the 32-bit limit that adding the offset of the data in 32 bits would wrap round to a
    // small number.
    cases.push_back({"data larger than the file", patched(36, 0xFFFFFFF0)});
    {
        // Two stray bytes inside table 1 (its CRC covers the entries only).
        std::string bytes = patched(12, size1 + 2);
        bytes.insert(42 + size1, "\0\0", 2);
        cases.push_back({"bytes after the entries", bytes});
    }
    cases.push_back({"truncated", binary.substr(0, binary.size() - 1)});

    tavoasm::STavoImage image;
    // 16 bytes of code are two records, so 0 and 8 are the valid offsets: 4 falls inside a record
    // and 16 is just past the end.
    image.code.assign(16, 0);
    image.tables[0].push_back({"odd", 4});
    cases.push_back({"label inside a record", tavoasm::WriteTavoImage(image)});
    image.tables[0][0].value = 16;
    cases.push_back({"label past the code", tavoasm::WriteTavoImage(image)});
    image.tables[0].clear();
    // Aligned to 8 bytes, so only a range check can refuse it.
    image.tables[2].push_back({"ret", 0xFFFFFFF8});
    cases.push_back({"return label past the code", tavoasm::WriteTavoImage(image)});

    for (const Case& c : cases) {
        ScenarioFileEntry entry;
        testsupport::CExpectedErrors damaged;
        const HRESULT hr = LoadBytes(c.bytes, &entry);
        // Either code counts as a refusal, since a wrong size may show up as a failed check or as
        // reading past the end of the file.
        EXPECT_TRUE(hr == HR_RECORD_CHECK || hr == HR_HANDLE_EOF)
            << c.what << " " << std::hex << hr;
        EXPECT_FALSE(entry.reader.IsLoaded()) << c.what;
    }
}

TEST_F(ScenarioFileTest, CursorStepsSeeksAndReadsStrings) {
    ScenarioFileEntry entry;
    ASSERT_EQ(LoadBytes(AssembleOrFail(kScript), &entry), S_OK);
    CCdReader31 cursor;
    cursor.Attach(&entry.reader);
    EXPECT_EQ(cursor.GetKind(), 54); // nop_int_text
    EXPECT_EQ(cursor.GetAux(), 2);
    EXPECT_EQ(cursor.Next(), 0);
    // GetKind follows the cursor onto the operand, while GetCurrentKind still gives the command
    // the operand belongs to.
    EXPECT_EQ(cursor.GetCurrentKind(), 54u);
    EXPECT_EQ(cursor.GetKind(), ScenarioParamInteger);
    EXPECT_EQ(cursor.GetValue(), 1u);
    EXPECT_EQ(cursor.Next(), 0);
    EXPECT_EQ(cursor.GetKind(), ScenarioParamString);

    char text[16];
    // A string operand holds the offset of its text in the data block as its value and the length
    // as its aux.
    ASSERT_TRUE(cursor.SetDataOffset(cursor.GetValue()));
    EXPECT_EQ(cursor.ReadString(text, cursor.GetAux()), S_OK);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(cursor.GetDataOffset(), 3u);
    EXPECT_EQ(cursor.ReadString(text, 0), S_OK); // empty: the cursor stays
    EXPECT_STREQ(text, "");
    EXPECT_EQ(cursor.GetDataOffset(), 3u);
    ASSERT_TRUE(cursor.SetDataOffset(6));
    {
        testsupport::CExpectedErrors refused;
        // The data block has 7 bytes, so two bytes from offset 6 would end at 8. The refused read
        // must leave the data cursor at 6.
        EXPECT_EQ(cursor.ReadString(text, 2), HR_RECORD_CHECK); // past the end of the data
    }
    EXPECT_STREQ(text, "");
    EXPECT_EQ(cursor.GetDataOffset(), 6u);
    EXPECT_FALSE(cursor.SetDataOffset(8));

    EXPECT_TRUE(cursor.SeekLabel1(u"zz"));
    EXPECT_EQ(cursor.GetCodeOffset(), 56u);
    // r1 is a return label, so the search of table 0 fails and the cursor stays at 56; SeekLabel3
    // searches the table that has it.
    EXPECT_FALSE(cursor.SeekLabel1(u"r1"));
    EXPECT_EQ(cursor.GetCodeOffset(), 56u);
    EXPECT_TRUE(cursor.SeekLabel3(u"r1"));
    EXPECT_EQ(cursor.GetCodeOffset(), 88u);
    EXPECT_TRUE(cursor.SeekLabel1(u"ab"));
    EXPECT_EQ(cursor.GetCodeOffset(), 0u);

    cursor.SeekOffset(88); // the last record
    // Stepping off the last record returns 1 and rewinds to offset 0, and the current kind is
    // reset as well.
    EXPECT_EQ(cursor.Next(), 1);
    EXPECT_EQ(cursor.GetCodeOffset(), 0u);
    EXPECT_EQ(cursor.GetCurrentKind(), 0u);
    cursor.SeekOffset(96); // past the end: the first record
    EXPECT_EQ(cursor.GetCodeOffset(), 0u);
}

TEST_F(ScenarioFileTest, SecondLoadEntryUnloads) {
    ScenarioFileEntry entry;
    ASSERT_EQ(LoadBytes(AssembleOrFail(kScript), &entry), S_OK);
    // Load on a loaded reader reports E_NOTIMPL yet drops what was loaded. Unload afterwards still
    // succeeds on the empty reader.
    EXPECT_EQ(entry.reader.Load(u"ignored"), E_NOTIMPL);
    EXPECT_FALSE(entry.reader.IsLoaded());
    EXPECT_EQ(entry.reader.Unload(), S_OK);
    EXPECT_EQ(entry.reader.GetCodeStart(), nullptr);
}

} // namespace
