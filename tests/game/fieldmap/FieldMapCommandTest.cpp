#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/fieldmap/FieldMapDefData.h"
#include "game/fieldmap/FieldMapSaveData.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/rpgpack/FieldMapPack.h"

namespace {

// The alias shore leads to beach, which shows whether a command keeps the alias or goes to the
// place behind it.
constexpr const char* kCommandMap = R"(
Place "訓練" { Position 100 100; }
Place "再探索" { Position 300 100; }
Place "beach" { Position 500 100; }
Alias "shore" { Place "beach"; }
)";

// A missing variable reads as -1, which no expected count equals.
INT32 Global(DWORD n) {
    const INT32* value = g_GlobalVariables.GetPtr(n);
    return value != nullptr ? *value : -1;
}

class FieldMapCommandTest : public advscripttest::AdvScriptTest {
protected:
    void SetUp() override {
        AdvScriptTest::SetUp();
        // The test's own maps, never the demo's.
        const std::filesystem::path fm = folder / "fm";
        // If fm is a link, writing below it would change the folder it leads to. Removing it
        // deletes the link alone, and a real folder is made instead.
        if (std::filesystem::is_symlink(fm)) {
            std::filesystem::remove(fm);
        }
        std::filesystem::create_directories(fm);
        std::string bytes, error;
        ASSERT_TRUE(rpgpack::BuildFieldMap(kCommandMap, "testmap", false, &bytes, &error)) << error;
        std::ofstream(fm / "testmap.dtax", std::ios::binary) << bytes;
        GetCurrentFieldMapSaveData()->Reset();
        g_FieldMapDefData.Reset();
    }
    void TearDown() override {
        // A test may leave early with this pointing at a task on its own stack, so it is cleared
        // before the base class takes the adventure down.
        if (m_Adventure != nullptr) {
            m_Adventure->fieldMapTask = nullptr;
        }
        GetCurrentFieldMapSaveData()->Reset();
        g_FieldMapDefData.Reset();
        AdvScriptTest::TearDown();
    }
    static CFieldMapSaveData& Data() { return *GetCurrentFieldMapSaveData(); }
};

TEST_F(FieldMapCommandTest, TheScenarioPreparesTheMap) {
    // Of the five fm_add_event lines, ids 7, 8 and 9 are refused for an unknown label, an unknown
    // place and a long heading, which leaves two. The second fallback event for the same place
    // replaces the first.
    Start(std::string(R"(
start:
    set $3, 0
    fm_set_map "testmap"
    fm_add_event "beach", 5, 50, "Head", "there", ""
    fm_add_event "shore", 6, 60, "Head2", "there", "main2"
    fm_add_event "beach", 7, 0, "H", "missing", ""
    fm_add_event "nowhere", 8, 0, "H", "there", ""
    fm_add_event "beach", 9, 0, "this heading is far too long", "there", ""
    fm_add_fallback_event "訓練", "First", "there", ""
    fm_add_fallback_event "訓練", "Second", "there", ""
    fm_count_events "_all"
    set $4, $rv
    fm_count_events "shore"
    set $5, $rv
    fm_count_events_by_id 0
    set $6, $rv
    fm_count_events_by_id 6
    set $7, $rv
    fm_place_shown "_all", 0
    fm_place_auto_save "shore", 0
    fm_date_mode 4
    fm_date_mode -1
    fm_date_mode 2
    fm_date_name "0123456789012345678901234567890123456789"
    fm_day_time 3, 1
    fm_values12 5
    fm_value3 -7
    fm_camera 4
    fm_bloom 2
    fm_fx_start 0, 0, 0, "", 0
    set $3, 1
    fm_fx_wait 1
    set $3, 2
    fm_remove_event_id 5
    fm_count_events "_all"
    set $8, $rv
    fm_set_map "nomap"
    set $3, 3
)") + advscripttest::kIdle +
          "there:\n    yield\n");
    testsupport::CCapturedLog log;
    Frames(1);
    // The script has stopped in fm_fx_wait, so $3 is still 1. Refused commands only log, or it
    // would not have come this far.
    EXPECT_EQ(1, advscripttest::Var());
    EXPECT_EQ(2, Global(4));
    EXPECT_EQ(1, Global(5)); // only the event registered under the alias
    // Id 0 counts both events although neither carries it, while id 6 counts one.
    EXPECT_EQ(2, Global(6));
    EXPECT_EQ(1, Global(7));
    CFieldMapSaveData& data = Data();
    EXPECT_EQ(std::u16string(u"testmap"), data.GetMapName());
    ASSERT_EQ(2u, data.GetEventCount());
    EXPECT_EQ(std::u16string(u"shore"), data.GetEvent(1)->place); // an alias stays an alias
    EXPECT_EQ(std::u16string(u"main2"), data.GetEvent(0)->scenarioFile);
    EXPECT_EQ(50u, data.GetEvent(0)->value);
    ASSERT_EQ(1u, data.GetFallbackEventCount());
    EXPECT_EQ(std::u16string(u"Second"), data.GetFallbackEvent(0)->heading);
    EXPECT_EQ(0xFFFFFFFFu, data.GetFallbackEvent(0)->id);
    // Modes 4 and -1 are reported and leave the mode alone; the valid 2 that follows is what
    // remains.
    const struct {
        const char16_t* message;
    } reports[] = {
        {u"\"main2\" \"missing\" は存在していません。"},
        {u"場所 \"nowhere\" はマップ \"名称不明\" の中に存在していません。"},
        {u"\"this heading is far too long\" は無効な見出しです。"},
        {u"日付表示モードの指定 4 は存在しないモードの指定です。"},
        {u"日付表示モードの指定 -1 は存在しないモードの指定です。"},
        {u"バッファ番号に 0 を指定することはできません。"},
    };
    for (const auto& r : reports) {
        EXPECT_TRUE(log.Contains(r.message)) << mirabu::Utf16ToUtf8(r.message);
    }
    // Every place of the definition hidden under its own name; the alias reaches its place.
    EXPECT_EQ(3u, data.GetPlaceStates().size());
    EXPECT_EQ(0, data.IsPlaceShown(u"再探索"));
    // Switched off through shore, the flag lands in the entry beach already has, so there are
    // still three entries.
    EXPECT_EQ(0, data.IsPlaceAutoSave(u"beach"));
    EXPECT_EQ(1, data.IsPlaceAutoSave(u"訓練"));
    EXPECT_EQ(2u, data.dateMode);
    // The 40 characters are cut to 31, where a heading that is too long is refused.
    EXPECT_EQ(std::u16string(u"0123456789012345678901234567890"), data.dateLineName);
    EXPECT_EQ(3, data.day);
    EXPECT_EQ(1, data.timeOfDay);
    EXPECT_EQ(5u, data.scriptValue1);
    EXPECT_EQ(5u, data.scriptValue2);
    EXPECT_EQ(-7, data.scriptValue3);
    // Without a running map the indexes wait in the save data for its start.
    EXPECT_EQ(4, data.cameraIndex);
    EXPECT_EQ(2, data.bloomIndex);

    // The effect wait lasts one frame.
    Frames(1);
    EXPECT_EQ(3, advscripttest::Var());
    // Taken after id 5 was removed and before the next fm_set_map emptied the list.
    EXPECT_EQ(1, Global(8));
    EXPECT_TRUE(log.Contains(u"移動マップ情報 \"nomap\" をロードできませんでした。"));
    // The next map starts without the previous one's events.
    EXPECT_EQ(0u, Data().GetEventCount());
    // The new name is kept even though its definition could not be loaded.
    EXPECT_EQ(std::u16string(u"nomap"), Data().GetMapName());
    EXPECT_FALSE(HasExitError());
}

TEST_F(FieldMapCommandTest, NothingChangesWhileTheMapRuns) {
    // The script waits at gate while $3 is 1. That gives the test time to install the running task
    // before it writes 2 and lets the script go on.
    Start(std::string(R"(
start:
    set $3, 0
    fm_set_map "testmap"
    fm_add_event "beach", 5, 50, "Head", "there", ""
    set $3, 1
gate:
    yield
    if_eq $3, 1, "gate", ""
    fm_set_map "other"
    fm_add_event "beach", 6, 60, "Head", "there", ""
    fm_clear_events
    set $3, 3
)") + advscripttest::kIdle +
          "there:\n    yield\n");
    Frames(1);
    ASSERT_EQ(1, advscripttest::Var());
    // The move flag is set so that this bare task passes for a running map. It lives on the stack,
    // so the adventure must drop the pointer before the test returns.
    CTaskInfo running;
    running.SetFlags(TASKFLAG_MOVE);
    m_Adventure->fieldMapTask = &running;
    testsupport::CCapturedLog log;
    *g_GlobalVariables.GetPtr(3) = 2;
    Frames(1);
    EXPECT_EQ(3, advscripttest::Var());
    EXPECT_TRUE(log.Contains(u"このコマンドは移動マップ起動中は使用できません。"));
    // The map name shows that fm_set_map was refused; the empty list below comes from
    // fm_clear_events, which leaves the name alone.
    EXPECT_EQ(std::u16string(u"testmap"), Data().GetMapName());
    // Only the clearing command works on the records while the map runs.
    EXPECT_EQ(0u, Data().GetEventCount());
    m_Adventure->fieldMapTask = nullptr;
    EXPECT_FALSE(HasExitError());
}

} // namespace
