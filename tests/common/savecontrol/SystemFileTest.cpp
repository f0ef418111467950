// The settings file: its layout from the defaults, the round trip of every field through the
// save tool, the reader's refusals, the save in configuration mode and failed writes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tools/savetool/SaveTool.h"

namespace {

using namespace savetest;

// Ten bytes of block header, made of the tag, the row count and a CRC, then 21 bytes a row: tag 4,
// three words 12, three flag bytes 3, CRC 2.
constexpr size_t kKeyBlockSize = 10 + DEFAULT_KEY_ASSIGN_COUNT * 21;
// A 14-byte chunk header (tag, version, body size, CRC) before a 66-byte body: 16 thresholds of 4
// bytes and a 2-byte CRC.
constexpr size_t kAnalogChunkSize = 14 + 66;

// Tests reach the file in two ways: by explicit path with their own records, and through the
// global g_SystemInf, whose file lands in the same temporary folder. The second way leaves
// process-wide state behind, which TearDown has to undo.
class SystemFileTest : public CSaveFixture {
protected:
    void TearDown() override {
        // Configuration mode and the settings are global, so a test that stops early at an ASSERT
        // would otherwise hand them on to the next one.
        LeaveConfigMode();
        ResetSystemSettings();
        CSaveFixture::TearDown();
    }

    std::u16string PathOf(const char* name) const { return m_folder.Wide(name); }
    std::string Bytes(const char* name) const { return ReadNative(m_folder.Native(name)); }
    void PutBytes(const char* name, const std::string& bytes) const {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(PathOf(name), bytes));
    }
    // The file with the input settings' blocks, from the defaults with the given window X.
    std::string WriteWithBlocks(const char* name, INT32 windowX) {
        CSystemInf record;
        record.SetWindowPos(windowX, 0);
        CKeyAssignInfo keys;
        SetDefaultKeyAssign(&keys);
        CAnalogKeySettingPack analog;
        DWORD written = 0;
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The
        // byte count the writer reports is then held against the file's real size.
        EXPECT_EQ(WriteSystemFileToPath(PathOf(name).c_str(), &record, &keys, &analog, &written),
                  S_OK);
        EXPECT_EQ(written, Bytes(name).size());
        return Bytes(name);
    }
    // The key and analog objects are thrown away, yet their blocks are still parsed, so a fault in
    // either one shows in the returned code.
    HRESULT ReadPlain(const char* name, CSystemInf* record) {
        CKeyAssignInfo keys;
        CAnalogKeySettingPack analog;
        return ReadSystemFileFromPath(PathOf(name).c_str(), record, &keys, &analog, nullptr);
    }

    testsupport::CCapturedLog log;
};

TEST_F(SystemFileTest, TheDefaultsFileLayout) {
    const std::string file = WriteWithBlocks("MirabuOvertureSys.bin", 0);
    const BYTE* b = reinterpret_cast<const BYTE*>(file.data());
    // 292 bytes up to the key block, 10 + 55 * 21 = 1165 for the keys and 17 * 80 = 1360 for the
    // analog chunks. Another default key changes this total by 21.
    ASSERT_EQ(file.size(), 2817u);
    EXPECT_EQ(file.substr(0, 22), "QUONMirabuOvertureSYSM");
    EXPECT_EQ(le::Load32(b + 22), 0u);
    // The CRC covers the 22 bytes of text and the zero word, 26 in all, and is stored high byte
    // first, unlike the little-endian words around it.
    const WORD headerCrc = crc16::Update(0, b, 26);
    EXPECT_EQ(b[26], crc16::StoredHigh(headerCrc));
    EXPECT_EQ(b[27], crc16::StoredLow(headerCrc));
    // Run over data followed by its own CRC, high byte first, this CRC comes out as 0, so a block
    // can be checked without picking out the stored value.
    EXPECT_EQ(crc16::Update(0, b, 28), 0);
    EXPECT_EQ(crc16::Update(0, b + 28, 264), 0); // fields 28..289 and their CRC at 290
    EXPECT_EQ(le::Load32(b + 32), 1u);           // DeviceType
    EXPECT_EQ(le::Load32(b + 40), 21u);          // TextureFormat
    EXPECT_EQ(b[67], 2);                         // frame-rate choice
    EXPECT_EQ(b[86], 7);                         // option bits 196, before the sound switches
    EXPECT_EQ(le::Load32(b + 92), 102u);         // BGM volume
    EXPECT_EQ(le::Load32(b + 247), 5000u);       // cursor hide word
    EXPECT_EQ(b[289], 0);                        // option value 274
    EXPECT_EQ(file.substr(292, 4), "KyAI");
    EXPECT_EQ(le::Load32(b + 296), DEFAULT_KEY_ASSIGN_COUNT);
    for (size_t i = 0; i < 17; ++i) {
        // With 55 default keys the first chunk starts at 292 + 1165 = 1457 and the last, number
        // 16, at 1457 + 16 * 80 = 2737, which ends at 2817.
        const size_t at = 292 + kKeyBlockSize + i * kAnalogChunkSize;
        EXPECT_EQ(file.substr(at, 4), "AKSt") << i;
        EXPECT_EQ(le::Load32(b + at + 8), 66u) << i;
    }

    CSystemInf read;
    // Differs from the 0 in the file, so the 0 expected below can only come from the read
    // replacing it.
    read.SetWindowPos(9, 9);
    CKeyAssignInfo keys;
    CAnalogKeySettingPack analog;
    DWORD bytesRead = 0;
    ASSERT_EQ(ReadSystemFileFromPath(PathOf("MirabuOvertureSys.bin").c_str(), &read, &keys, &analog,
                                     &bytesRead),
              S_OK);
    EXPECT_EQ(bytesRead, 2817u);
    EXPECT_EQ(read.GetWindowX(), 0);
    EXPECT_EQ(keys.GetCount(), DEFAULT_KEY_ASSIGN_COUNT);
}

// Each field set to a value of its own through the tool comes back in the record, and the dump
// names it with that value.
TEST_F(SystemFileTest, EveryFieldRoundTripsThroughTheSaveTool) {
    CSystemInf probe;
    CSystemInf::SField fields[CSystemInf::kFileFieldCount];
    // Only the sizes are used from this list; its addresses point into probe.
    probe.GetFileFields(fields);
    std::ostringstream dump;
    ASSERT_TRUE(savetool::BuildSettingsFile(PathOf("defaults.bin"), {}, dump));
    ASSERT_TRUE(savetool::DumpSaveFile(PathOf("defaults.bin"), dump));
    std::vector<std::string> names;
    std::istringstream lines(dump.str());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string offset, name, eq;
        // Field lines have the form "offset name = value" with a numeric offset; the dump's other
        // lines are passed over.
        if (words >> offset >> name >> eq && eq == "=" && std::isdigit(BYTE(offset[0]))) {
            names.push_back(name);
        }
    }
    // Names and fields are paired by index below, so the dump must list the fields in
    // GetFileFields order; an equal count also keeps names[i] in range.
    ASSERT_EQ(names.size(), CSystemInf::kFileFieldCount) << dump.str();
    for (DWORD i = 0; i < CSystemInf::kFileFieldCount; ++i) {
        SCOPED_TRACE(names[i]);
        std::string value;
        for (DWORD e = 0; e < fields[i].size; e += fields[i].elementSize) {
            // The mask keeps each value within 0 to 127, so it fits a one-byte element, signed or
            // not. Field 1 with two 2-byte elements would get "10,12": 7 + 0 + 3 and 7 + 2 + 3.
            value += (e == 0 ? "" : ",") + std::to_string((i * 7 + e + 3) & 0x7F);
        }
        std::ostringstream err;
        ASSERT_TRUE(savetool::BuildSettingsFile(PathOf("one.bin"), {names[i] + "=" + value}, err))
            << err.str();
        CSystemInf read;
        ASSERT_EQ(ReadPlain("one.bin", &read), S_OK);
        CSystemInf::SField readFields[CSystemInf::kFileFieldCount];
        read.GetFileFields(readFields);
        CSystemInf defaults;
        CSystemInf::SField defaultFields[CSystemInf::kFileFieldCount];
        defaults.GetFileFields(defaultFields);
        for (DWORD j = 0; j < CSystemInf::kFileFieldCount; ++j) {
            const BYTE* got = static_cast<const BYTE*>(readFields[j].address);
            if (j != i) {
                // The untouched fields must still equal the defaults, which catches a value
                // written to a neighbour's place as well as its own.
                EXPECT_EQ(std::memcmp(got, defaultFields[j].address, fields[j].size), 0) << j;
                continue;
            }
            for (DWORD e = 0; e < fields[i].size; ++e) {
                // Values are below 128 and stored little-endian, so an element's first byte holds
                // the whole value and its remaining bytes are 0.
                const bool low = e % fields[i].elementSize == 0;
                EXPECT_EQ(got[e], low ? BYTE((i * 7 + e + 3) & 0x7F) : 0) << e;
            }
        }
        std::ostringstream text;
        savetool::DumpSaveFile(PathOf("one.bin"), text);
        // The leading space and the closing newline pin the whole name and value; without them a
        // longer name ending in this one, or a longer number, would match too.
        EXPECT_NE(text.str().find(" " + names[i] + " = " + value + "\n"), std::string::npos);
    }
    std::ostringstream err;
    EXPECT_FALSE(savetool::BuildSettingsFile(PathOf("bad.bin"), {"NoSuchField=1"}, err));
    EXPECT_FALSE(savetool::BuildSettingsFile(PathOf("bad.bin"), {"WindowX=abc"}, err));
}

TEST_F(SystemFileTest, DamagedFilesAreRefused) {
    std::ostringstream err;
    ASSERT_TRUE(savetool::BuildSettingsFile(PathOf("good.bin"), {"WindowX=77"}, err));
    const std::string good = Bytes("good.bin");
    ASSERT_EQ(good.size(), SYSTEM_FILE_FIELDS_END + kKeyBlockSize + 17 * kAnalogChunkSize);
    struct SCase {
        std::string name;
        savetool::EMutation how;
        DWORD offset;
        DWORD value;
        HRESULT expected;
    };
    std::vector<SCase> cases = {
        {"magic", savetool::EMutation::Flip, 1, 0, HR_RECORD_CHECK},
        {"signature", savetool::EMutation::Flip, 10, 0, HR_RECORD_CHECK},
        {"kind", savetool::EMutation::Flip, 19, 0, HR_RECORD_CHECK},
        {"header CRC", savetool::EMutation::Flip, 27, 0, HR_RECORD_CHECK},
        {"field CRC", savetool::EMutation::Flip, 291, 0, HR_RECORD_CHECK},
    };
    // Offsets 28 to 289, one case per byte; the two CRC bytes after them are left out, 291 having
    // its own case above.
    for (DWORD at = SYSTEM_FILE_HEADER_SIZE; at < SYSTEM_FILE_FIELDS_END - 2; ++at) {
        cases.push_back({"field byte " + std::to_string(at), savetool::EMutation::Flip, at, 0,
                         HR_RECORD_CHECK});
    }
    // Nothing at all, a header one byte short, a header with no fields, the last field byte
    // missing, and half a CRC. Each must be reported as end of file, not as a failed check.
    for (DWORD cut : {0u, 27u, 28u, 289u, 291u}) {
        cases.push_back(
            {"cut at " + std::to_string(cut), savetool::EMutation::Cut, cut, 0, HR_HANDLE_EOF});
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        PutBytes("case.bin", good);
        ASSERT_TRUE(savetool::MutateFile(PathOf("case.bin"), c.how, c.offset, c.value));
        CSystemInf record;
        EXPECT_EQ(ReadPlain("case.bin", &record), c.expected);
        std::ostringstream out;
        // It is enough that one of the two refuses; if the dump already fails, the verification is
        // not run.
        EXPECT_FALSE(savetool::DumpSaveFile(PathOf("case.bin"), out) &&
                     SUCCEEDED(savetool::VerifySaveFile(PathOf("case.bin"))));
    }

    // Word 22 under a CRC that matches it: refused, and the record holds the defaults.
    PutBytes("case.bin", good);
    ASSERT_TRUE(savetool::MutateFile(PathOf("case.bin"), savetool::EMutation::Set32, 22, 1));
    std::string word = Bytes("case.bin");
    // Without a new CRC the header check would refuse first with the same code, and the test would
    // pass without reaching the zero-word check.
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(word.data()), 26);
    word[26] = char(crc16::StoredHigh(crc));
    word[27] = char(crc16::StoredLow(crc));
    PutBytes("case.bin", word);
    CSystemInf record;
    record.SetWindowPos(5, 5);
    CKeyAssignInfo keys;
    const KeyCode two = KeyCode::Make(0, 2);
    // A single entry, so that the default count expected after the refusal shows the reader
    // replaced the caller's keys too.
    keys.AddEntry(1, 0, &two);
    CAnalogKeySettingPack analog;
    EXPECT_EQ(ReadSystemFileFromPath(PathOf("case.bin").c_str(), &record, &keys, &analog, nullptr),
              HR_RECORD_CHECK);
    EXPECT_EQ(record.GetWindowX(), 0);
    EXPECT_EQ(keys.GetCount(), DEFAULT_KEY_ASSIGN_COUNT);

    // A bad field CRC leaves the fields read in the record.
    PutBytes("case.bin", good);
    ASSERT_TRUE(savetool::MutateFile(PathOf("case.bin"), savetool::EMutation::Flip, 290));
    EXPECT_EQ(ReadPlain("case.bin", &record), HR_RECORD_CHECK);
    // The refusal above left 0 here, so 77 comes from this file: fields are stored before their
    // CRC is compared, and a caller must not take a failed read to mean defaults.
    EXPECT_EQ(record.GetWindowX(), 77);

    // Null arguments, before the file is opened.
    EXPECT_EQ(
        ReadSystemFileFromPath(PathOf("missing.bin").c_str(), nullptr, &keys, &analog, nullptr),
        E_INVALIDARG);
    EXPECT_EQ(
        WriteSystemFileToPath(PathOf("missing.bin").c_str(), &record, nullptr, &analog, nullptr),
        E_INVALIDARG);
    // The refused write must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Native("missing.bin")));
}

TEST_F(SystemFileTest, TheBlocksAreReadAndTheirFailuresPassedUp) {
    const std::string file = WriteWithBlocks("blocks.bin", 12);
    // The first cut falls right after the KyAI tag, before the row count. The second, 90 bytes
    // into the rows, is 4 * 21 + 6, inside the fifth row.
    std::vector<size_t> cuts = {SYSTEM_FILE_FIELDS_END + 4, SYSTEM_FILE_FIELDS_END + 100};
    for (size_t i = 0; i < 17; ++i) {
        // 20 bytes into each chunk is past its 14-byte header and 6 bytes into the body, so each
        // of the 17 chunks fails in turn with all before it whole.
        cuts.push_back(292 + kKeyBlockSize + i * kAnalogChunkSize + 20);
    }
    cuts.push_back(file.size() - 1);
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        PutBytes("case.bin", file.substr(0, cut));
        CSystemInf record;
        EXPECT_EQ(ReadPlain("case.bin", &record), HR_HANDLE_EOF);
        EXPECT_EQ(record.GetWindowX(), 12); // the fields were read
    }
    std::string spoilt = file;
    // Past the 10-byte block header and the row's 4-byte tag, this is the second byte of the
    // action word. The row's CRC no longer fits.
    spoilt[292 + 10 + 5] ^= 1; // the first key record's action
    PutBytes("case.bin", spoilt);
    CSystemInf record;
    EXPECT_EQ(ReadPlain("case.bin", &record), HR_RECORD_CHECK);
    spoilt = file;
    spoilt[292 + kKeyBlockSize + 3] ^= 1; // the first analog chunk's tag
    PutBytes("case.bin", spoilt);
    // Analog chunks report a code of their own, different from the one for the fields and key
    // rows.
    EXPECT_EQ(ReadPlain("case.bin", &record), HR_CHUNK_CRC);
}

TEST_F(SystemFileTest, SavingInConfigurationModeIsRefused) {
    ASSERT_EQ(SaveSystemSettings(), S_OK);
    const std::string before = Bytes("MirabuOvertureSys.bin");
    // Moves the setting away from what is on disk, so a save that got through would change the
    // file.
    g_SystemInf.SetWindowPos(400, 400);
    EnterConfigMode();
    EXPECT_EQ(SaveSystemSettings(), HR_SAVE_REFUSED);
    EXPECT_TRUE(log.Contains(u"現在、構成モードのためセーブできません。"));
    EXPECT_EQ(Bytes("MirabuOvertureSys.bin"), before);
    LeaveConfigMode();
    EXPECT_EQ(SaveSystemSettings(), S_OK);
    // Overwrites the position in memory, so the 400 after loading proves that the second save
    // reached the file and that the refused one had not lost the setting.
    g_SystemInf.SetWindowPos(0, 0);
    EXPECT_EQ(LoadSystemSettings(), S_OK);
    EXPECT_EQ(g_SystemInf.GetWindowX(), 400);
}

TEST_F(SystemFileTest, AFailedWriteKeepsTheOldFile) {
    g_SystemInf.SetWindowPos(1, 2);
    ASSERT_EQ(SaveSystemSettings(), S_OK);
    const std::string before = Bytes("MirabuOvertureSys.bin");
    g_SystemInf.SetWindowPos(3, 4);
    for (DWORD error : {ERROR_DISK_FULL, ERROR_ACCESS_DENIED}) {
        SCOPED_TRACE(error);
        // The fault is set on the temporary name, as new bytes go there before they replace the
        // real file; that is why the old one can survive.
        mirabu::FileFaults::FailWrite(u"MirabuOvertureSys.bin.tmp", error);
        // The system error comes back wrapped, not as a general failure: disk full, 112, becomes
        // 0x80070070 and access denied, 5, becomes 0x80070005.
        EXPECT_EQ(SaveSystemSettings(), HRESULT_FROM_WIN32(error));
        EXPECT_EQ(Bytes("MirabuOvertureSys.bin"), before);
        EXPECT_FALSE(AnyTemporary());
    }
    mirabu::FileFaults::Reset();
    ASSERT_EQ(LoadSystemSettings(), S_OK);
    // Memory held 3 before the load, so 1 shows that the first saved file is still whole and
    // readable.
    EXPECT_EQ(g_SystemInf.GetWindowX(), 1);
}

} // namespace
