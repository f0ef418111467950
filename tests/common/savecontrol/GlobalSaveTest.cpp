// The global save: its layout, the checks of its chunks, the single values, the global
// variables and the game's part.
#include <gtest/gtest.h>

#include <cstring>

#include "common/main.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/user/SkipText.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tools/savetool/SaveTool.h"

namespace {

using namespace savetest;
using savetool::SSaveFaults;

// The game's part: a tagged record it writes and reads at the file's position.
class CFakeGlobalData : public IGlobalSaveData {
public:
    HRESULT Initialize() override { return S_OK; }
    HRESULT Release() override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    // Keeps the bytes only after a full read and hands the error on, so that a missing part
    // reaches the caller of LoadGlobalSave.
    HRESULT Read(IRFile* file) override {
        char bytes[8];
        const HRESULT hr = file->Read(bytes, sizeof(bytes));
        if (SUCCEEDED(hr)) {
            readBack.assign(bytes, sizeof(bytes));
        }
        return hr;
    }
    // Writes a fixed 8 bytes, so record must hold at least that many.
    HRESULT Write(IRWFile* file) override { return file->Write(record.data(), 8); }
    HRESULT SetDefaults() override {
        // Lets a test see that a reset of the global save reaches the game's part too.
        ++defaults;
        return S_OK;
    }

    std::string record = "PSGD1234";
    std::string readBack;
    int defaults = 0;
};

class GlobalSaveTest : public CSaveFixture {
protected:
    void SetUp() override {
        CSaveFixture::SetUp();
        // Starts from an empty record, as the record is a global shared by the tests.
        g_GlobalSaveRecord = GlobalSaveRecord();
    }
    void TearDown() override {
        // Tests point this at an object on their own stack, so it is cleared before the rest of
        // the teardown.
        g_pGlobalSaveData = nullptr;
        g_GlobalVariables.Release();
        g_GlobalVariableNames.Clear();
        g_GlobalSaveRecord = GlobalSaveRecord();
        CSaveFixture::TearDown();
    }
    std::string ReadGlobal() const { return ReadNative(m_folder.Native("MirabuOverture000.bin")); }
    void PutGlobal(const std::string& bytes) const {
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("MirabuOverture000.bin"), bytes));
    }

    testsupport::CCapturedLog m_log;
};

TEST_F(GlobalSaveTest, AResetSaveHasTheChunksInTheirPlaces) {
    ResetGlobalSave();
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    const std::string file = ReadGlobal();
    const BYTE* b = reinterpret_cast<const BYTE*>(file.data());
    // Three parts in a row: 4 + 14 + 4 = 22 characters. The header as a whole takes 32 bytes,
    // which is where the first chunk starts.
    EXPECT_EQ(file.substr(0, 22), "QUONMirabuOverturegLBL");
    // 32 + 2 x 70 + 5 x 14 = 242 bytes up to the first read-text set.
    struct SChunk {
        size_t at;
        std::string tag;
        DWORD size;
    };
    // A chunk is a tag of 4 bytes, a size of 4, the data and a CRC of 2, so the next one starts at
    // size + 10: 32 + 70 = 102, and 172 + 14 = 186. The "CG" tags need an explicit length, because
    // a literal would end at its first zero byte.
    const SChunk chunks[] = {{32, std::string("CG\0\0", 4), 60},
                             {102, std::string("CG\0\0", 4), 60},
                             {172, "RMSN", 4},
                             {186, "RMSN", 4},
                             {200, "SONG", 4},
                             {214, "SONG", 4},
                             {228, "RMSN", 4}};
    for (const SChunk& c : chunks) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(file.substr(c.at, 4), c.tag);
        EXPECT_EQ(le::Load32(b + c.at + 4), c.size);
        // Running the CRC over the data and its own stored value gives 0, so the check needs no
        // separate comparison.
        EXPECT_EQ(crc16::Update(0, b + c.at, 8 + c.size + 2), 0);
    }
    EXPECT_EQ(le::Load32(b + 228 + 8), 0xFFFu); // characters 0..11 after a reset
    // Two empty read-text sets, the empty variable block, then "OTHR" with the names "--".
    EXPECT_EQ(file.substr(242, 4), "SWTC");
    // An empty set is just its tag, a count of 0 and the CRC: 10 bytes, which puts the next at
    // 252.
    EXPECT_EQ(crc16::Update(0, b + 242, 10), 0);
    EXPECT_EQ(file.substr(252, 4), "SWTC");
    EXPECT_EQ(file.substr(262, 10), std::string("SVAR\0\0\0\0\0\0", 10));
    EXPECT_EQ(file.substr(272, 4), "OTHR");
    // The name is stored as 16-bit characters, low byte first, with a closing zero.
    EXPECT_EQ(file.substr(276, 6), std::string("-\0-\0\0\0", 6));
    // The block runs from 272 for 50 bytes, its CRC included, and so ends at 322, the size of the
    // file.
    EXPECT_EQ(crc16::Update(0, b + 272, 50), 0);
    EXPECT_EQ(file.size(), 322u); // no game part, no digest

    // The builder writes the same bytes for the same record.
    savetool::SGlobalParts parts;
    parts.record = g_GlobalSaveRecord;
    // Compares two separate writers of the format, so a change to the layout in one alone shows up
    // here.
    EXPECT_EQ(savetool::BuildGlobalImage(parts), file);
}

TEST_F(GlobalSaveTest, EveryValueRoundTripsWithTheGamesPart) {
    CFakeGlobalData game;
    g_pGlobalSaveData = &game;
    ResetGlobalSave();
    EXPECT_EQ(game.defaults, 1);
    SetCgFlag(0);
    // The last valid number: 479 is bit 7 of byte 59, the final byte of the 60.
    SetCgFlag(479);
    SetGlobalFlagSetA(31);
    SetGlobalFlagSetB(4);
    OrGlobalFlags(0x50);
    SetGlobalFlag3(2);
    SetGlobalName1(u"ABCDE");
    // Wider than 32 bits, so a value cut to its lower half would be noticed.
    const UINT64 cycle = 0x123456789ull;
    SetGlobalTimeValue(&cycle);
    g_GlobalSaveRecord.cgFlagsB[7] = 0x42;
    g_GlobalSaveRecord.songFlagsB = 9;
    const GlobalSaveRecord saved = g_GlobalSaveRecord;
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    // The game's part follows directly on the last block, which ends at 322.
    EXPECT_EQ(ReadGlobal().substr(322), "PSGD1234");

    // Emptied first, so that the values compared below can come only from the file.
    g_GlobalSaveRecord = GlobalSaveRecord();
    ASSERT_EQ(LoadGlobalSave(), S_OK);
    EXPECT_EQ(std::memcmp(&g_GlobalSaveRecord, &saved, sizeof(saved)), 0);
    EXPECT_EQ(game.readBack, "PSGD1234");
    EXPECT_EQ(g_GlobalSaveRecord.cgFlags[59], 0x80); // CG 479: the last byte's top bit
    // Five characters were given and three are kept, so longer names are cut, not refused.
    EXPECT_EQ(std::u16string(g_GlobalSaveRecord.name1), u"ABC");
    EXPECT_EQ(std::u16string(g_GlobalSaveRecord.name2), u"--");
    UINT64 read = 0;
    EXPECT_TRUE(GetGlobalTimeValue(&read));
    EXPECT_EQ(read, cycle);
    EXPECT_TRUE(IsGlobalFlag3(2));
    EXPECT_FALSE(IsGlobalFlag3(1));
    // A file without the game's part fails where the part would be read.
    g_pGlobalSaveData = nullptr;
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    g_pGlobalSaveData = &game;
    // The file now ends at 322, just where the game's 8 bytes would be read.
    EXPECT_EQ(LoadGlobalSave(), HR_HANDLE_EOF);
}

TEST_F(GlobalSaveTest, BothReadTextRecordsRoundTripAndOutliveAReset) {
    ResetGlobalSave();
    ASSERT_EQ(g_ReadTextSwitch.Set(u"scene01", 3), S_OK);
    ASSERT_EQ(g_ReadTextSwitch.Set(u"scene02", 4000), S_OK);
    ASSERT_EQ(g_ReadTextSwitchSecond.Set(u"other", 7), S_OK);
    // The reset comes after the entries are set and before the save, so finding them in the file
    // shows that it leaves them alone.
    ResetGlobalSave();
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    // The first record's two entries with their words, then the second record's.
    const std::string file = ReadGlobal();
    EXPECT_EQ(file.substr(242, 4), "SWTC");
    // Entries differ in size by the numbers they hold: 256 bytes are 2048 bits, enough for number
    // 3, while 4000 needs 512 bytes. That gives 252 + 392 + 648 = 1292.
    const size_t second = 242 + 10 + (134 + 256 + 2) + (134 + 512 + 2);
    EXPECT_EQ(file.substr(second, 4), "SWTC");
    EXPECT_EQ(file[second + 10], 'o');

    ClearReadTextSwitches();
    // An entry that is not in the file: loading has to replace the records, not add to them.
    ASSERT_EQ(g_ReadTextSwitch.Set(u"stale", 1), S_OK);
    ASSERT_EQ(LoadGlobalSave(), S_OK);
    EXPECT_TRUE(g_ReadTextSwitch.IsSet(u"scene01", 3));
    EXPECT_TRUE(g_ReadTextSwitch.IsSet(u"scene02", 4000));
    EXPECT_FALSE(g_ReadTextSwitch.IsSet(u"stale", 1));
    EXPECT_EQ(g_ReadTextSwitch.GetNameCount(), 2u);
    EXPECT_TRUE(g_ReadTextSwitchSecond.IsSet(u"other", 7));
    // The fixture's teardown does not clear these global records, so the test does.
    ClearReadTextSwitches();
}

TEST_F(GlobalSaveTest, SingleValuesCheckTheirIndex) {
    ResetGlobalSave();
    for (DWORD n = 0; n < 12; ++n) {
        EXPECT_TRUE(IsCharacterFlagSet(n)) << n;
    }
    // Calls with a bad index must leave the whole record as it was, which the byte comparison
    // below confirms.
    const GlobalSaveRecord before = g_GlobalSaveRecord;
    // Cleared so that the count below covers just the calls that follow.
    m_log.Clear();
    EXPECT_FALSE(IsCharacterFlagSet(12));
    SetCharacterFlag(12);
    SetCgFlag(480);
    SetGlobalFlagSetA(32);
    SetGlobalFlagSetB(32);
    SetGlobalFlag3(3);
    EXPECT_FALSE(IsGlobalFlag3(3));
    EXPECT_EQ(std::memcmp(&g_GlobalSaveRecord, &before, sizeof(before)), 0);
    size_t errors = 0;
    for (const auto& line : m_log.Lines()) {
        errors += line.text.find(u"error") != std::u16string::npos ? 1 : 0;
    }
    // One line for each of the seven calls with an index one past its range, the two that only ask
    // included.
    EXPECT_EQ(errors, 7u);
    // A null pointer is turned down through the return value; these calls come after the count and
    // so play no part in it.
    EXPECT_FALSE(SetGlobalName1(nullptr));
    EXPECT_FALSE(SetGlobalName2(nullptr));
    EXPECT_FALSE(SetGlobalTimeValue(nullptr));
    EXPECT_FALSE(GetGlobalTimeValue(nullptr));
}

TEST_F(GlobalSaveTest, DamagedFilesAreRefused) {
    ResetGlobalSave();
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    const std::string good = ReadGlobal();
    std::string cg64 = good;
    cg64[102 + 4] = 64; // the second CG chunk declares 64 bytes
    std::string swapped = good;
    // Exchanges the 14 bytes at 186 with those at 200. Both chunks keep a matching CRC, so only
    // the order of their tags can give the change away.
    std::swap_ranges(swapped.begin() + 186, swapped.begin() + 200, swapped.begin() + 200);
    std::string swtc = good;
    swtc[242 + 4] = 1; // an entry that runs past the end, under a matching CRC
    // The CRC covers the tag and the count, 8 bytes, and is stored high byte first. Renewing it
    // gets the changed count past the check, so the load fails later, on reading an entry that
    // isn't there.
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(swtc.data()) + 242, 8);
    swtc[250] = static_cast<char>(crc >> 8);
    swtc[251] = static_cast<char>(crc);
    struct SCase {
        const char* name;
        std::string bytes;
        HRESULT expected;
    };
    // Works on a copy of the good file, so each case has one fault alone.
    const auto faulty = [&good](const SSaveFaults& faults) {
        std::string image = good;
        EXPECT_EQ(savetool::ApplySaveFaults(&image, faults), S_OK);
        return image;
    };
    // Offsets follow the layout: 50 lies in the first chunk's data, 241 is the last byte of the
    // seventh chunk's CRC, and 150 cuts the second chunk short. A changed byte gives
    // HR_RECORD_CHECK and a file that ends too early HR_HANDLE_EOF; another second version is
    // accepted.
    const SCase cases[] = {
        {"CG of 64 bytes", cg64, HR_RECORD_CHECK},
        {"swapped chunks", swapped, HR_RECORD_CHECK},
        {"chunk data", faulty(SSaveFaults::Flip(50)), HR_RECORD_CHECK},
        {"chunk CRC", faulty(SSaveFaults::Flip(241)), HR_RECORD_CHECK},
        {"read-text set", faulty(SSaveFaults::Flip(244)), HR_RECORD_CHECK},
        {"read-text entries", swtc, HR_HANDLE_EOF},
        {"variables", faulty(SSaveFaults::Flip(263)), HR_RECORD_CHECK},
        {"OTHR tag", faulty(SSaveFaults::Flip(272)), HR_RECORD_CHECK},
        {"OTHR field", faulty(SSaveFaults::Flip(300)), HR_RECORD_CHECK},
        {"first version", faulty(SSaveFaults::FirstVersion(0x00010100)), HR_RECORD_CHECK},
        {"second version", faulty(SSaveFaults::SecondVersion(0x00020000)), S_OK},
        {"cut in a chunk", faulty(SSaveFaults::Cut(150)), HR_HANDLE_EOF},
        {"cut before OTHR", faulty(SSaveFaults::Cut(272)), HR_HANDLE_EOF},
        {"a slot", savetool::BuildSlotImage({}), HR_RECORD_CHECK},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        PutGlobal(c.bytes);
        EXPECT_EQ(LoadGlobalSave(), c.expected);
    }
    // The tool checks a file as its kind says.
    PutGlobal(cg64);
    EXPECT_EQ(savetool::VerifySaveFile(m_folder.Wide("MirabuOverture000.bin")), HR_RECORD_CHECK);
    std::filesystem::remove(m_folder.Native("MirabuOverture000.bin"));
    EXPECT_EQ(LoadGlobalSave(), HR_FILE_NOT_FOUND);
}

// With the scenario's global store the values go by name; without one an empty block is kept.
TEST_F(GlobalSaveTest, GlobalVariablesAreKeptByName) {
    ASSERT_EQ(CreateGlobalScenarioVariables(50), S_OK);
    ASSERT_EQ(RegisterGlobalScenarioVariable(u"gFirst", 3), S_OK);
    ASSERT_EQ(RegisterGlobalScenarioVariable(u"gSecond", 7), S_OK);
    *FindGlobalScenarioVariable(u"gFirst") = 11;
    *FindGlobalScenarioVariable(u"gSecond") = -5;
    // A reset also zeroes the scenario's global variables, so they are given their values again
    // before the save.
    ResetGlobalSave();
    EXPECT_EQ(*FindGlobalScenarioVariable(u"gFirst"), 0);
    *FindGlobalScenarioVariable(u"gFirst") = 11;
    *FindGlobalScenarioVariable(u"gSecond") = -5;
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    EXPECT_EQ(ReadGlobal().substr(262, 4), "SVAR");
    // The count of stored variables follows the tag.
    EXPECT_EQ(le::Load32(reinterpret_cast<const BYTE*>(ReadGlobal().data()) + 266), 2u);
    // Zeroed in memory, so the values can return only through the load.
    g_GlobalVariables.ZeroAll();
    ASSERT_EQ(LoadGlobalSave(), S_OK);
    EXPECT_EQ(*FindGlobalScenarioVariable(u"gFirst"), 11);
    EXPECT_EQ(*FindGlobalScenarioVariable(u"gSecond"), -5);

    // A store without names reads the block only to check it.
    g_GlobalVariables.Release();
    g_GlobalVariableNames.Clear();
    // The block still holds two variables; having nowhere to put them is not an error.
    EXPECT_EQ(LoadGlobalSave(), S_OK);
}

TEST_F(GlobalSaveTest, AFailedWriteKeepsThePreviousFile) {
    ResetGlobalSave();
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    const std::string previous = ReadGlobal();
    // Makes the record differ from the file on disk, so a save that got through would change it.
    SetCgFlag(10);
    // The save writes a temporary file and then moves it over the real one. The two faults hit
    // those steps in turn, and either way the old file must stay and the temporary one must go.
    mirabu::FileFaults::FailWrite(u"MirabuOverture000.bin.tmp", ERROR_DISK_FULL, 1);
    EXPECT_EQ(SaveGlobalSave(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    mirabu::FileFaults::FailMove(u"MirabuOverture000.bin", ERROR_ACCESS_DENIED);
    EXPECT_EQ(SaveGlobalSave(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadGlobal(), previous);
    EXPECT_FALSE(AnyTemporary());
}

} // namespace
