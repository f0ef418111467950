// savetool's listing of the game payload's data blocks, on blocks the game's writers made.
#include <gtest/gtest.h>

#include <sstream>

#include "fuzz/support/PartyItemsData.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/ProcessSupport.h"
#include "tools/savetool/GameDataList.h"

namespace {

// Each test gets a fresh file of blocks made by the game's own writers, listed by a direct call or
// through the savetool program.
class GameDataListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables have to be loaded before the save is written. The party is reset afterwards,
        // so values left over from writing cannot pass for values read from the file.
        fuzzsupport::LoadPartyItemsTables();
        m_Save = fuzzsupport::WritePartyItemsSave();
        fuzzsupport::ResetPartyItems();
        // Behind a few bytes of something else, as inside a payload.
        ASSERT_TRUE(
            mirabu::WriteWholeFileAtomic(m_folder.Wide("blocks.bin"), "HEAD" + m_Save.bytes));
        // The scratch folder is handed to savetool as its game data folder.
        m_Data = fuzzsupport::CScratchFolder::Get().Path().string();
    }
    // The tables and the party are global state and would otherwise leak into the next test.
    void TearDown() override {
        fuzzsupport::ResetPartyItems();
        ReleaseGlobalTables();
    }
    // Every run overwrites out.txt, so Output gives the last run's text only. Error output is
    // dropped, so what the tests find was printed to standard output.
    int Run(const std::string& args) {
        return testsupport::RunShell(
            "MIRABU_LOG_STDERR=0 " + std::string(SAVETOOL_EXE) + " " + args + " > " +
            testsupport::ShellQuote(m_folder.Native("out.txt")) + " 2>/dev/null");
    }
    // The read's result is ignored: an unreadable file gives an empty text. Checks that something
    // is absent would pass on that, so they need a check for present text beside them.
    std::string Output() {
        std::string text;
        mirabu::ReadWholeFile(m_folder.Wide("out.txt"), &text);
        return text;
    }

    testsupport::CTempFolder m_folder;
    testsupport::CCapturedLog m_log;
    fuzzsupport::SPartyItemsSave m_Save;
    std::string m_Data;
};

TEST_F(GameDataListTest, ListsTheFourBlocks) {
    std::ostringstream out;
    // The offset 4 skips "HEAD", so that the listing starts at the characters block.
    ASSERT_TRUE(savetool::DumpGameDataBlocks(mirabu::Utf8ToUtf16(m_Data),
                                             m_folder.Wide("blocks.bin"), 4, out));
    const std::string text = out.str();
    const char* const expected[] = {
        "characters at 4\n  count 1\n",
        "\"Hero\" name \"\" level 1 hp 150/150",
        "saved value -1",
        "category 0: 3 items, total 12\n    \"herb\" count 12 category 0\n",
        "category 1: 3 items, total 3\n    \"potion\" count 3 category 1\n",
        "acquired kinds 2",
        "formation in use 0\n  0 \"フォーメーション１\": \"Hero\"@0\n",
        "count 2\n  \"Hero\" \"Sword\" known\n  \"Hero\" \"Spear\" known made\n",
    };
    // Each text is searched from the beginning, so the order of the blocks is not checked here.
    for (const char* line : expected) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // The starts count from the beginning of the saved bytes, while the listing gives file
    // positions, hence the 4 for "HEAD".
    EXPECT_NE(text.find("ParD at " + std::to_string(4 + m_Save.starts[2])), std::string::npos);
    EXPECT_NE(text.find("end at " + std::to_string(4 + m_Save.bytes.size())), std::string::npos);
}

TEST_F(GameDataListTest, CommandLineAndDamage) {
    const std::string data = testsupport::ShellQuote(m_Data);
    const std::string file = testsupport::ShellQuote(m_folder.Native("blocks.bin"));
    EXPECT_EQ(0, Run("gamedata " + data + " " + file + " 4"));
    EXPECT_NE(Output().find("WPMD at"), std::string::npos);
    // Without the offset the characters block starts at "HEAD".
    EXPECT_EQ(1, Run("gamedata " + data + " " + file));
    // A missing file and an offset that is no number give 2, while data that was read but found
    // damaged gives 1.
    EXPECT_EQ(2, Run("gamedata " + data + " " + testsupport::ShellQuote(m_folder.Native("no"))));
    EXPECT_EQ(2, Run("gamedata " + data + " " + file + " x"));
    // "WPMD" where it stands, here right behind "ParD" as well.
    EXPECT_EQ(0,
              Run("gamedata " + data + " " + file + " 4 " + std::to_string(4 + m_Save.starts[3])));
    // The second number tells where "WPMD" stands. starts[2] is the place of "ParD", so the wrong
    // block is found there.
    EXPECT_EQ(1,
              Run("gamedata " + data + " " + file + " 4 " + std::to_string(4 + m_Save.starts[2])));
    EXPECT_NE(Output().find("damaged: hr=0x8007049C"), std::string::npos) << Output();

    // A weapon record's byte changed with the tool's own mutator.
    const size_t weaponRecord = 4 + m_Save.starts[3] + 14 + 6 + 3;
    // The byte is changed in the file itself, so the damage stays for the later runs until it is
    // undone.
    EXPECT_EQ(0, Run("flip " + file + " " + std::to_string(weaponRecord)));
    EXPECT_EQ(1, Run("gamedata " + data + " " + file + " 4"));
    EXPECT_NE(Output().find("damaged: hr=0x80040205"), std::string::npos) << Output();
    // An item record's count byte: the record's CRC refuses it.
    EXPECT_EQ(0, Run("flip " + file + " " + std::to_string(weaponRecord)));
    // Three bytes before "ParD" is still inside the block ahead of it, at its end.
    EXPECT_EQ(0, Run("flip " + file + " " + std::to_string(4 + m_Save.starts[2] - 3)));
    EXPECT_EQ(1, Run("gamedata " + data + " " + file + " 4"));
    // The listing is printed as the blocks are read: the characters before the damage appear, and
    // "ParD" behind it is never reached.
    EXPECT_NE(Output().find("characters at 4"), std::string::npos);
    EXPECT_EQ(Output().find("ParD at"), std::string::npos) << Output();
}

} // namespace
