/*
 * Runs the save-title, restore-point and placeholder script commands in a test adventure and
 * checks the root thread's record, the files written and the log. BeginLive puts a yield before a
 * case's lines, which gives the test time to point the global variables at the live ones before
 * those lines run. FramesToNext or Frame then runs them in the following frame. The restore-point
 * buffer and the exit error are global, so the tests that use them reset them between cases.
 */
#include "game/AdvPart/ScriptHandlers/APS_SaveData.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/savecontrol/LocalSceneParam.h"
#include "tests/game/AdvPart/AdvCommandTestSupport.h"
#include "tests/game/GameTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using advcommandtest::AdvCommandTest;

class SaveDataCommandsTest : public AdvCommandTest {
protected:
    void SetUp() override {
        AdvCommandTest::SetUp();
        // Restore points are written to the folder the services name, which has to be the one
        // RestorePointFile looks in.
        m_Services.folder = m_Data.Wide("");
        // copy_restore_variable looks variables up by name, so index 0 needs its name registered.
        // Scripts reach the same variable as 32768, the start of the local range.
        ASSERT_EQ(g_LocalVariableNames.Add(u"lFirst", 0), S_OK);
    }
    void TearDown() override {
        // BeginLive points this global into the adventure's private data, so it is cleared before
        // the base class takes the adventure down.
        g_ScenarioVariables = nullptr;
        g_RestorePointBuffer.Release();
        AdvCommandTest::TearDown();
    }
    // The lines run in the frame after the start, over the live local variables.
    void BeginLive(const std::string& lines) {
        // Files left by an earlier case would make the check for existence pass without the
        // command having written anything.
        for (DWORD index : {123u, 124u, 125u}) {
            std::filesystem::remove(RestorePointFile(index));
        }
        Begin(".var lFirst 32768\n yield\n " + lines);
        g_ScenarioVariables = &GetLivePrivateData()->localVariables;
    }
    std::filesystem::path RestorePointFile(DWORD index) {
        return m_Data.Path() / ("MirabuOverture" + std::to_string(index) + ".bin");
    }
    CLocalSceneParam* Record() { return RootThread()->GetRecord(); }
    // Reads index 0 of the live variables, which is lFirst.
    INT32 LocalFirst() { return *GetLivePrivateData()->localVariables.GetPtr(0); }

    gametest::CFakeGameServices m_Services;
};

TEST_F(SaveDataCommandsTest, TitlesAndTheirStack) {
    struct Case {
        std::string lines;
        const char16_t* title;
        DWORD depth;
        bool emptyPop = false; // a pop of the emptied stack is refused
    };
    const std::string forty(40, 'T');
    // A 40-character title is cut short, not refused, and an empty one clears the title. Two
    // pushes and one pop bring back "A" and leave a depth of 1. Clearing the stack keeps the
    // current title, so the refused pop after it still finds "A".
    const Case cases[] = {
        {"save_title \"" + forty + "\"", u"TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", 0},
        {"save_title \"A\"\n save_title \"\"", u"", 0},
        {"save_title \"A\"\n push_save_title\n push_save_title\n save_title \"B\"\n pop_save_title",
         u"A", 1},
        {"save_title \"A\"\n push_save_title\n clear_save_titles\n pop_save_title", u"A", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Errors are expected in the one case that pops an empty stack. The guard is created
        // before the script starts and lasts until the end of the round.
        std::optional<testsupport::CExpectedErrors> refused;
        if (c.emptyPop)
            refused.emplace();
        ASSERT_NO_FATAL_FAILURE(BeginLive(c.lines));
        EXPECT_EQ(FramesToNext(), 1);
        EXPECT_EQ(std::u16string(Record()->GetSaveTitle()), c.title);
        EXPECT_EQ(Record()->GetTitleStackDepth(), c.depth);
    }
}

TEST_F(SaveDataCommandsTest, RestorePointsKeepTheirLabelOrWriteNothing) {
    // 70 full-width characters count as 140 in half-width units, so this label is too long by
    // width although it has fewer than 128 characters.
    std::string fullWidth;
    for (int i = 0; i < 70; ++i) {
        fullWidth += "あ";
    }
    struct Case {
        std::string lines;
        bool dungeon;
        DWORD file;
        bool written;
        const char16_t* log;
    };
    const Case cases[] = {
        {"restore_point_125 \"here\"", false, 125, true, nullptr},
        {"restore_point_124 \"here\"", false, 124, true, nullptr},
        {"restore_point_124 \"here\"", true, 124, false,
         u"adv 以外では復旧ポイントを設定できません。"},
        // Both reported as too long, and both over the 64 characters the record keeps: refused
        // with no restore point.
        {"restore_point_123 \"" + std::string(130, 'a') + "\"", false, 123, false,
         u"128 文字（半角換算）以内にしてください。"},
        {"restore_point_123 \"" + fullWidth + "\"", false, 123, false, u"hr=0x8007007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.substr(0, 24));
        testsupport::CCapturedLog log;
        ASSERT_NO_FATAL_FAILURE(BeginLive(c.lines));
        // Set after the start but before the lines run, so the adventure itself begins as usual
        // and only the command sees the dungeon state.
        adventure->saveData.dungeonActive = c.dungeon ? 1 : 0;
        EXPECT_EQ(FramesToNext(), 1);
        EXPECT_EQ(std::filesystem::exists(RestorePointFile(c.file)), c.written);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
        if (c.written) {
            // The expected label is cut out of the script line between its quotes. For
            // restore_point_125 "here" the first quote is at 18 and the length is 24, so 24 - 18 -
            // 2 = 4 characters are taken from 19.
            EXPECT_EQ(std::u16string(Record()->GetRestoreLabel()),
                      mirabu::Utf8ToUtf16(c.lines.substr(c.lines.find('"') + 1,
                                                         c.lines.size() - c.lines.find('"') - 2)));
        }
    }
}

TEST_F(SaveDataCommandsTest, AVariableComesBackFromRestorePoint124) {
    struct Case {
        const char* name;
        std::string lines;
        INT32 value;
        const char16_t* log;
    };
    // The restore point is made while lFirst is 5, and the variable is then set to 9. A result of
    // 5 can only have come from the file, while a 9 shows that a refused copy left the live value
    // alone.
    const Case cases[] = {
        {"loaded",
         "restore_point_124 \"r\"\n set $lFirst, 9\n load_restore_point_124\n "
         "copy_restore_variable \"lFirst\"",
         5, nullptr},
        {"unknown name",
         "restore_point_124 \"r\"\n set $lFirst, 9\n load_restore_point_124\n "
         "copy_restore_variable \"lNone\"",
         9, u"ローカルシナリオ変数 \"lNone\" は存在していません。"},
        {"never loaded", "set $lFirst, 9\n copy_restore_variable \"lFirst\"", 9,
         u"復旧ポイントが読み込まれていません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is global and would still hold the data loaded by an earlier case, which
        // would let the "never loaded" case succeed.
        g_RestorePointBuffer.Release();
        testsupport::CCapturedLog log;
        ASSERT_NO_FATAL_FAILURE(BeginLive("set $lFirst, 5\n " + c.lines));
        EXPECT_EQ(FramesToNext(), 1);
        EXPECT_EQ(LocalFirst(), c.value);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
    }
}

TEST_F(SaveDataCommandsTest, PlaceholdersFailOrPass) {
    struct Case {
        const char* line;
        bool fails;
    };
    for (const Case c :
         {Case{"not_implemented_418", true}, Case{"not_implemented_419 \"a\", \"b\"", true},
          Case{"nop_text_420 \"a\"", false}}) {
        SCOPED_TRACE(c.line);
        testsupport::CCapturedLog log;
        ASSERT_NO_FATAL_FAILURE(BeginLive(c.line));
        // A placeholder that fails stops the script in this frame and logs E_NOTIMPL, 0x80004001.
        // The nop must do neither.
        EXPECT_EQ(Frame(), !c.fails);
        EXPECT_EQ(log.Contains(u"0x80004001"), c.fails);
        // The exit error is global. Left in place, it would carry over into the next case.
        tasktest::ClearExitError();
    }
}

} // namespace
