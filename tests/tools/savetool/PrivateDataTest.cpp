// savetool: the game's own records (private-data files, ADVC, GCMD, AdWO, PSGD) dumped and
// checked, and adventure records written in both versions.
#include <gtest/gtest.h>

#include <sstream>

#include "game/SaveData/PrivateSaveData.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/savetool/PrivateData.h"
#include "tools/savetool/SaveTool.h"

namespace {

// The tests write records with the game's classes, then read them back through savetool's dump and
// its verification.
class SaveToolRecordTest : public ::testing::Test {
protected:
    // The variable names are global. They are cleared first, in case something was left there, and
    // then hold the single name lFirst at index 0.
    void SetUp() override {
        g_LocalVariableNames.Clear();
        ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"lFirst", 0));
    }
    void TearDown() override { g_LocalVariableNames.Clear(); }

    // The callback writes into the open file, so any record class can be used. The file is closed
    // before the path is returned, because the callers open it again at once.
    std::u16string Write(const std::string& name, const std::function<HRESULT(IRWFile*)>& write) {
        const std::u16string path = m_folder.Wide(name);
        CRWFile file;
        EXPECT_EQ(S_OK, file.Open(path.c_str(), true, true, true));
        EXPECT_EQ(S_OK, write(&file));
        file.Close();
        return path;
    }
    // The text is returned even when the dump reports damage, so callers can check how far it
    // came; the verdict goes to good.
    std::string Dump(const std::u16string& path, bool* good) {
        std::ostringstream out;
        *good = savetool::DumpSaveFile(path, out);
        return out.str();
    }

    testsupport::CTempFolder m_folder;
    testsupport::CCapturedLog m_log;
};

TEST_F(SaveToolRecordTest, PrivateDataFilesListTheirBlocks) {
    CLocalSavePrivateData data;
    ASSERT_EQ(S_OK, data.Create());
    data.commonStatus.SetReviveStock(5);
    data.advRecord.wedObjectActive = 1;
    data.advRecord.wedObjectState.bgColor = 0xFF336699;
    ASSERT_EQ(S_OK, data.weaponMaking.SetKnownAndMade(u"Hero", u"Spear"));
    ASSERT_EQ(S_OK, data.fieldMap.SetMapName(u"island"));
    // The record starts zeroed, so texts not set below are empty. That is why the dump shows \"\"
    // -> \"\" before \"shore\".
    FieldMapEventRecord event{};
    CopyFieldMapText(event.place, u"beach");
    CopyFieldMapText(event.scenarioLabel, u"shore");
    ASSERT_EQ(S_OK, data.fieldMap.AddEvent(&event));
    ASSERT_EQ(S_OK, data.fieldMap.SetPlaceShown(u"beach", 0));
    const std::u16string path =
        Write("MirabuOverture122.bin", [&](IRWFile* file) { return data.Write(file); });
    bool good = false;
    const std::string dump = Dump(path, &good);
    EXPECT_TRUE(good) << dump;
    // Each line is searched from where the one before was found, so the order of the list is the
    // order in the file. ADVC stands in it twice, and the second has to come after the dungeon
    // block.
    size_t at = 0;
    for (const char* line : {"LSP1 file",
                             "chunk LSP1 v0 at 0:",
                             "chunk LSLh v0 at 14:",
                             "record ATxI",
                             "record SVAR",
                             "record TREC",
                             "record AdvM",
                             "record AdvM",
                             "record ASSk",
                             "chunk ADVC v1",
                             "3D object 1",
                             "record AdWO",
                             "background 0xFF336699",
                             "chunk FMPC v0",
                             "map \"island\", camera -1",
                             "event 0/0 at \"beach\": \"\" -> \"\" \"shore\"",
                             "place \"beach\": shown 0, auto-save 1",
                             "chunk GCMD v0",
                             "revive stock 5",
                             "chunk ParD v0",
                             "block DUNG at",
                             "floor 1, cell (0, 0) facing 0, in dungeon 0",
                             "chunk ADVC v1",
                             "chunk WPMD v0",
                             "count 1",
                             "\"Hero\" \"Spear\" known made",
                             "LSP1 read ok"}) {
        const size_t found = dump.find(line, at);
        // This must stop the test: going on with npos as the start would make every later search
        // fail as well and hide the line that was missing.
        ASSERT_NE(std::string::npos, found) << line << "\n" << dump;
        at = found;
    }
    // Dump and verification are separate entry points, and both have to accept the same file.
    EXPECT_EQ(S_OK, savetool::VerifySaveFile(path));

    std::string image;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &image));
    // Flipping one bit is sure to change the byte and keeps the file's length, so the error comes
    // from the content and not from a short file.
    image[image.find("GCMD") + 14] ^= 0x01;
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(path, image));
    EXPECT_EQ(MakeHr(0x80040205u), savetool::VerifySaveFile(path));
    // The dump names the same error code as the verification and also clears good.
    EXPECT_NE(std::string::npos, Dump(path, &good).find("damaged: hr=0x80040205"));
    EXPECT_FALSE(good);
}

TEST_F(SaveToolRecordTest, AdventureRecordsInBothVersions) {
    const std::u16string path = m_folder.Wide("advc.bin");
    std::ostringstream err;
    // Settings are given as words, some with a value and some bare, such as shake. The depth is
    // passed although version 0 cannot store it, to show that it is dropped.
    ASSERT_TRUE(savetool::BuildAdvcFile(
        path, {"version=0", "start=3", "shake", "object", "scenario=cave", "depth=4"}, err))
        << err.str();
    bool good = false;
    std::string dump = Dump(path, &good);
    EXPECT_TRUE(good) << dump;
    EXPECT_NE(std::string::npos, dump.find("chunk ADVC v0 at 0: 3272 bytes")) << dump;
    EXPECT_NE(std::string::npos, dump.find("start kind 3")) << dump;
    // Version 0 has no call depth.
    EXPECT_NE(std::string::npos, dump.find("\"cave\" \"\" at depth 0")) << dump;

    // With no version given the record is written as version 1, which does keep the depth. The
    // file from before is replaced.
    ASSERT_TRUE(savetool::BuildAdvcFile(path, {"depth=4"}, err));
    dump = Dump(path, &good);
    EXPECT_NE(std::string::npos, dump.find("chunk ADVC v1 at 0: 3178 bytes")) << dump;
    EXPECT_NE(std::string::npos, dump.find("at depth 4")) << dump;

    // An unknown version and an unknown setting are both refused instead of being ignored.
    EXPECT_FALSE(savetool::BuildAdvcFile(path, {"version=2"}, err));
    EXPECT_FALSE(savetool::BuildAdvcFile(path, {"colour=1"}, err));
}

TEST_F(SaveToolRecordTest, StatusObjectAndGlobalRecords) {
    CGameCommonStatusSaveData status;
    // Only the first star count is set, so the dump must show 2 and 0; swapped counts would be
    // noticed.
    status.SetStarCountA(2);
    const std::u16string gcmd = Write("gcmd.bin", [&](IRWFile* f) { return status.Write(f); });
    CGlobalSaveData global;
    // 0x7 has three bits set, and the dump gives the number of unlocked results, 3, not the mask.
    global.unlockedResults[0] = 0x7;
    global.resultCounters[0] = 12;
    const std::u16string psgd = Write("psgd.bin", [&](IRWFile* f) { return global.Write(f); });
    SAdvWedObjectSettings settings;
    // 0.5 has an exact binary form, so it prints without rounding digits.
    settings.camFov = 0.5f;
    const std::u16string adwo =
        Write("adwo.bin", [&](IRWFile* f) { return WriteAdvWedObjectState(f, &settings); });
    const std::pair<std::u16string, const char*> cases[] = {
        {gcmd, "stars 2 and 0"},
        {psgd, "results unlocked 3, shown 0, counters 12"},
        {adwo, "fov 0.5"}};
    // These files begin directly with their record and have no LSP1 around them. DumpSaveFile gets
    // no hint of the kind and has to recognise it from the content.
    for (const auto& [path, line] : cases) {
        bool good = false;
        const std::string dump = Dump(path, &good);
        EXPECT_TRUE(good) << dump;
        EXPECT_NE(std::string::npos, dump.find(line)) << dump;
        EXPECT_EQ(S_OK, savetool::VerifySaveFile(path));
    }
}

} // namespace

// A restore point written by a game that knows its variables is read by savetool, which is no
// game: the names come from the file (outside an installation), and the block's CRC still counts.
TEST_F(SaveToolRecordTest, RestorePointsVerifyWithoutTheGamesVariableNames) {
    CLocalSavePrivateData data;
    ASSERT_EQ(S_OK, data.Create());
    *data.localVariables.GetPtr(0) = 1234;
    // The file must be written while lFirst is still registered, so that the name goes into it
    // along with the value.
    const std::u16string path =
        Write("MirabuOverture123.bin", [&](IRWFile* file) { return data.Write(file); });
    // From here on the process knows no variable names, like savetool run on its own. Clearing
    // them before the write would leave nothing to test.
    g_LocalVariableNames.Clear();
    EXPECT_EQ(S_OK, savetool::VerifySaveFile(path));
    bool good = false;
    const std::string dump = Dump(path, &good);
    // The dump has to manage without the names too, not only the verification.
    EXPECT_TRUE(good) << dump;

    std::string image;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &image));
    const size_t svar = image.find("SVAR");
    // Without this check a missing tag would make the index below run outside the image.
    ASSERT_NE(std::string::npos, svar);
    // With no registered names to compare against, a changed name looks as good as any other, so
    // only the checksum can reveal it.
    image[svar + 12] ^= 0x01; // a byte of the first name
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(path, image));
    // Any failing code will do here; the test does not fix which one.
    EXPECT_FALSE(SUCCEEDED(savetool::VerifySaveFile(path)));
}
