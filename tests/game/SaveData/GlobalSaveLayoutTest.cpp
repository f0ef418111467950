// The global save "MirabuOverture000.bin" pinned byte for byte with the game's part: the bytes are
// built here field by field from the layout (never from the writer), compared with what the
// writer makes, read back, and damaged one field at a time with every CRC around the field made
// right again, so that the check meant for that field is the one that refuses.
#include <gtest/gtest.h>

#include <string>

#include "common/savecontrol/GlobalSave.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/SaveData/PrivateSaveData.h"
#include "lib/app/File.h"
#include "lib/user/SkipText.h"
#include "tests/common/savecontrol/SaveLayoutSupport.h"
#include "tests/game/GameSaveSupport.h"

namespace {

using savelayout::CLayout;
using savelayout::kChunkCrc;
using savelayout::kRecordCheck;

// One simple chunk: tag, size, data, CRC over all three.
void SimpleChunk(CLayout* g, const char* mark, std::string_view tag, const CLayout& data) {
    // The mark sits on the first byte of the tag, so offset 4 is the size and offset 8 the data.
    // The size counts the data alone: a CG chunk stores 60 but takes 4 + 4 + 60 + 2 = 70 bytes.
    g->Mark(mark).BeginCrc().Tag(tag).U32(DWORD(data.Size())).Append(data).EndCrc();
}

// The data of a chunk that holds a single set of flags; its size word is 4.
CLayout Word(DWORD value) {
    CLayout data;
    data.U32(value);
    return data;
}

// A read-text record: its head, then one name with one block of 64 words.
void ReadTextSet(CLayout* g, const std::string& mark, std::u16string_view name, size_t word,
                 DWORD bits) {
    // Head, entry and words each carry a CRC of their own, so damage in one part is refused by
    // that part's check. The marks for entry, size and words are built from the set's mark, which
    // keeps the two sets in the file apart.
    g->Mark(mark).BeginCrc().Tag("SWTC").U32(1).EndCrc();
    // The size is in bytes: 64 words of 4 give 256.
    g->Mark(mark + " entry").BeginCrc().Text(name, 128).Mark(mark + " size").U32(256).EndCrc();
    g->Mark(mark + " words").BeginCrc();
    // Just one word has bits set; bit 3 of word 0 is text number 3.
    for (size_t i = 0; i < 64; ++i) {
        g->U32(i == word ? bits : 0);
    }
    g->EndCrc();
}

// Builds the whole expected file. Its values must match those in Fill one for one, and the order
// of the calls is the order in the file. The marks name offsets for the damage cases, so moving a
// mark changes which byte a case hits.
CLayout GlobalGolden() {
    CLayout g;
    // The container's start: magic and signature outside the CRC, no size word.
    g.Raw("QUON").Raw("MirabuOverture");
    g.Mark("kind").BeginCrc().Tag("gLBL").Mark("versions").U32(0x00010000).U32(0x00010000);
    g.EndCrc();
    CLayout cg;
    // Flag n is bit n % 8 of byte n / 8: 5 gives 0x20 in byte 0, 479 gives 0x80 in byte 59. Both
    // ends of the 60 bytes are thus used.
    cg.U8(0x20).Zeros(58).U8(0x80); // CG 5 and CG 479
    CLayout cgB;
    // Flag 8 is the lowest bit of byte 1, so mixing up the two CG chunks would show.
    cgB.Zeros(1).U8(0x01).Zeros(58); // CG 8
    SimpleChunk(&g, "CG", std::string("CG\0\0", 4), cg);
    SimpleChunk(&g, "CG B", std::string("CG\0\0", 4), cgB);
    SimpleChunk(&g, "scenes", "RMSN", Word(0x11));
    SimpleChunk(&g, "scenes B", "RMSN", Word(0x22));
    SimpleChunk(&g, "songs", "SONG", Word(0x33));
    SimpleChunk(&g, "songs B", "SONG", Word(0x44));
    SimpleChunk(&g, "characters", "RMSN", Word(0xFFF));
    ReadTextSet(&g, "read", u"scene01", 0, 1u << 3);
    ReadTextSet(&g, "read B", u"other", 0, 1u << 7);
    // The global variables: names in order, bytes XORed with 0x3B, the CRC over the entries.
    g.Mark("SVAR").Tag("SVAR").U32(1).BeginCrc().Mark("SVAR entries").U32(10);
    CLayout name;
    name.Text(u"gFlag", 10);
    // Only the name is XORed; the value -7 follows as it is.
    g.Xored(name, 0x3B).I32(-7).EndCrc();
    // The other values.
    g.Mark("OTHR").BeginCrc().Tag("OTHR").Text(u"Aoi", 14).Text(u"--", 14);
    // Eight different bytes in the 64-bit value make a wrong byte order visible.
    g.U32(0x55).U32(5).U64(0x0102030405060708ull).EndCrc();
    // The game's part.
    g.Mark("PSGD").BeginCrc().Tag("PSGD");
    // The first and last of the 16 words are set, so a shifted or shortened array cannot pass. The
    // same idea puts 999 in the last counter below.
    for (int i = 0; i < 16; ++i) {
        g.U32(i == 0 ? 1u << 29 : i == 15 ? 0x80000000u : 0);
    }
    for (int i = 0; i < 16; ++i) {
        g.U32(i == 3 ? 0x00FF00FFu : 0);
    }
    // Two 16-bit halves between the arrays; only the second is set, so swapping them would show.
    g.U16(0).U16(0xBEEF);
    for (int i = 0; i < 15; ++i) {
        g.U32(i == 14 ? 999 : 0);
    }
    g.EndCrc();
    return g;
}

// Holds the variables and the file folder that both tests use. The read-text switches are globals
// of the program, not members, so they need clearing around each test.
class GlobalSaveLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearReadTextSwitches();
        // The name is bound to variable 3, the one Fill sets to -7 through GetPtr(3). The file
        // stores the name, not the number, so reading depends on this entry.
        ASSERT_EQ(S_OK, m_names.Add(u"gFlag", 3));
        ASSERT_EQ(S_OK, m_globals.Create(10, &m_names));
    }
    void TearDown() override {
        // Cleared again so that the switches set here do not reach tests that run later in the
        // same process.
        ClearReadTextSwitches();
        m_globals.Release();
    }
    // Sets the values that GlobalGolden writes out by hand; change both together. The switches and
    // the variable go to shared objects, not into the record. A failed ASSERT only leaves this
    // function, so the caller wraps it in ASSERT_NO_FATAL_FAILURE.
    void Fill(GlobalSaveRecord* record, CGlobalSaveData* game) {
        record->cgFlags[0] = 0x20;
        record->cgFlags[59] = 0x80;
        record->cgFlagsB[1] = 0x01;
        record->sceneFlags = 0x11;
        record->sceneFlagsB = 0x22;
        record->songFlags = 0x33;
        record->songFlagsB = 0x44;
        record->characterFlags = 0xFFF;
        record->extraFlags = 0x55;
        record->threeFlags = 5;
        record->titleCycle = 0x0102030405060708ull;
        std::copy_n(u"Aoi", 3, record->name1);
        std::copy_n(u"--", 2, record->name2);
        ASSERT_EQ(S_OK, g_ReadTextSwitch.Set(u"scene01", 3));
        ASSERT_EQ(S_OK, g_ReadTextSwitchSecond.Set(u"other", 7));
        *m_globals.GetPtr(3) = -7;
        game->unlockedResults[0] = 1u << 29;
        game->unlockedResults[15] = 0x80000000u;
        game->shownResults[3] = 0x00FF00FFu;
        game->reservedHalf2 = 0xBEEF;
        game->resultCounters[14] = 999;
    }
    // Besides the two outputs, a read also changes m_globals and the global read-text switches.
    HRESULT Read(const std::string& bytes, GlobalSaveRecord* record, CGlobalSaveData* game) {
        return m_files.Read(bytes, [&](IRFile* file) {
            return ReadGlobalSaveFile(file->GetHandle(), record, &m_globals, game);
        });
    }

    CScenarioVariableNameList m_names;
    CScenarioVariable m_globals;
    gamesave::CRecordFiles m_files;
};

TEST_F(GlobalSaveLayoutTest, TheWriterMakesTheGoldenBytesAndTheReaderTakesThem) {
    GlobalSaveRecord record;
    CGlobalSaveData game;
    ASSERT_NO_FATAL_FAILURE(Fill(&record, &game));
    const CLayout golden = GlobalGolden();
    // 4 bytes of magic, 14 of signature, 4 of kind, 8 of versions and 2 of CRC put the first chunk
    // at 32.
    ASSERT_EQ(32u, golden.At("CG"));
    const std::string written = m_files.Write([&](IRWFile* file) {
        return WriteGlobalSaveFile(file->GetHandle(), &record, &m_globals, &game);
    });
    // Sizes first: it keeps the index below inside both strings, and the loop then names the first
    // byte that differs.
    ASSERT_EQ(golden.Size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(BYTE(golden.Bytes()[i]), BYTE(written[i])) << "byte " << i;
    }

    // Wipes what Fill left in the shared state; otherwise the switch and variable checks below
    // would pass even if the reader restored nothing.
    ClearReadTextSwitches();
    m_globals.ZeroAll();
    GlobalSaveRecord read;
    CGlobalSaveData readGame;
    ASSERT_EQ(S_OK, Read(golden.Bytes(), &read, &readGame));
    EXPECT_EQ(0x80, read.cgFlags[59]);
    EXPECT_EQ(0x01, read.cgFlagsB[1]);
    EXPECT_EQ(0x44u, read.songFlagsB);
    EXPECT_EQ(0xFFFu, read.characterFlags);
    EXPECT_EQ(std::u16string(u"Aoi"), read.name1);
    EXPECT_EQ(0x0102030405060708ull, read.titleCycle);
    EXPECT_TRUE(g_ReadTextSwitch.IsSet(u"scene01", 3));
    EXPECT_TRUE(g_ReadTextSwitchSecond.IsSet(u"other", 7));
    EXPECT_EQ(-7, *m_globals.GetPtr(3));
    EXPECT_EQ(0xBEEF, readGame.reservedHalf2);
    EXPECT_EQ(999u, readGame.resultCounters[14]);
}

// One field damaged at a time, the CRCs over it made right again: the field's own check refuses.
TEST_F(GlobalSaveLayoutTest, EachCheckRefusesItsOwnField) {
    const CLayout g = GlobalGolden();
    // Each row gives the damaged bytes, the expected result, and the source file and wording that
    // identify the check. A third argument of false leaves the CRC stale, for rows where the CRC
    // itself must refuse. An offset of -1 from a mark is the last CRC byte of the block before it.
    // Sizes are little-endian, so 0x7F in byte 1 turns 256 into 0x7F00, more than the file has
    // left. The byte 'x' ^ 0x3B decodes to x, which makes the unknown name xFlag.
    const std::vector<savelayout::SDamage> cases = {
        // The container's start.
        {"magic", g.Damaged(0, 'q'), kRecordCheck, "SaveFile.cpp", "magic"},
        {"signature", g.Damaged(13, 'o'), kRecordCheck, "SaveFile.cpp", "signature"},
        {"kind", g.Damaged(g.At("kind"), 'G'), kRecordCheck, "SaveFile.cpp", "kind"},
        {"first version", g.Damaged(g.At("versions", 1), 1), kRecordCheck, "SaveFile.cpp",
         "version"},
        {"header CRC", g.Damaged(g.At("CG", -1), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        // The simple chunks.
        {"CG tag", g.Damaged(g.At("CG", 1), 'H'), kRecordCheck, "GlobalSave.cpp", "chunk tag"},
        {"CG size", g.Damaged(g.At("CG B", 4), 61), kRecordCheck, "GlobalSave.cpp", "chunk size"},
        {"CG CRC", g.Damaged(g.At("CG B", -1), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        {"a CG flag", g.Damaged(g.At("CG", 20), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        {"scene chunk tag", g.Damaged(g.At("scenes B", 0), 'S'), kRecordCheck, "GlobalSave.cpp",
         "chunk tag"},
        {"song chunk size", g.Damaged(g.At("songs", 4), 8), kRecordCheck, "GlobalSave.cpp",
         "chunk size"},
        {"character chunk tag", g.Damaged(g.At("characters", 0), 'S'), kRecordCheck,
         "GlobalSave.cpp", "chunk tag"},
        {"character chunk CRC", g.Damaged(g.At("read", -1), 0x55, false), kRecordCheck,
         "SaveFile.cpp", "save CRC"},
        // The read-text records.
        {"read-text tag", g.Damaged(g.At("read", 3), 'x'), kRecordCheck, "SkipText.cpp",
         "read-text tag"},
        {"read-text head CRC", g.Damaged(g.At("read entry", -1), 0x55, false), kRecordCheck,
         "SkipText.cpp", "read-text head CRC"},
        {"read-text entry size", g.Damaged(g.At("read size"), 4), kRecordCheck, "SkipText.cpp",
         "read-text entry"},
        {"read-text entry CRC", g.Damaged(g.At("read words", -1), 0x55, false), kRecordCheck,
         "SkipText.cpp", "read-text entry"},
        {"read-text words past the file", g.Damaged(g.At("read B size", 1), 0x7F), kRecordCheck,
         "SkipText.cpp", "read-text room"},
        {"read-text words CRC", g.Damaged(g.At("read B", -1), 0x55, false), kRecordCheck,
         "SkipText.cpp", "read-text words CRC"},
        // The global variables.
        {"SVAR tag", g.Damaged(g.At("SVAR", 3), 'x'), kRecordCheck, "ScenarioVariable.cpp",
         "SVAR tag"},
        {"SVAR unknown name", g.Damaged(g.At("SVAR entries", 4), 'x' ^ 0x3B), kRecordCheck,
         "ScenarioVariable.cpp", "SVAR name"},
        {"SVAR CRC", g.Damaged(g.At("OTHR", -1), 0x55, false), kRecordCheck, "ScenarioVariable.cpp",
         "SVAR CRC"},
        // The other values and the game's part.
        {"OTHR tag", g.Damaged(g.At("OTHR", 3), 'x'), kRecordCheck, "GlobalSave.cpp", "OTHR tag"},
        {"OTHR CRC", g.Damaged(g.At("PSGD", -1), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        {"PSGD tag", g.Damaged(g.At("PSGD", 3), 'x'), kChunkCrc, "PrivateSaveData.cpp", "PSGD tag"},
        {"PSGD CRC", g.Damaged(g.Size() - 1, 0x55, false), kChunkCrc, "PrivateSaveData.cpp",
         "PSGD CRC"},
    };
    // The record and the game's part are new for each case, while the variables and switches carry
    // over from one case to the next. That does no harm here, since only the refusal is checked
    // and not the values read.
    savelayout::ExpectEachCheckRefusesItsOwnField(cases, [&](const std::string& bytes) {
        GlobalSaveRecord record;
        CGlobalSaveData game;
        return Read(bytes, &record, &game);
    });
}

} // namespace
