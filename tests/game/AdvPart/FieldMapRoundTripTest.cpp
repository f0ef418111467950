#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/FrameStep.h"
#include "common/Folders.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/textcontrol/FontTable.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "game/AdvPart/AdvHandOverParts.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/fieldmap/FieldMapTask.h"
#include "tests/game/AdvPart/AdvCommandTestSupport.h"
#include "tools/rpgpack/FieldMapPack.h"
#include "tools/wndkit/WndKit.h"

namespace {

// The adventure with the game's own field map: the demo's map definition, without its scene
// and background picture (the demo build makes those), so the map shows its markers alone.
class FieldMapRoundTripTest : public advcommandtest::AdvCommandTest {
protected:
    void SetUp() override {
        AdvCommandTest::SetUp();
        // The variables the map reads, named as the game's definition names them.
        ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"nMapRoute", 1));
        ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"nChapter", 2));
        // The map's markers live under the controller's widget root, as in the game.
        ASSERT_TRUE(router.Initialize());
        // The help line and the place names.
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
        const std::filesystem::path root = m_Data.Path();
        for (const char* name : {"fm", "gd"}) {
            std::filesystem::create_directories(root / name);
        }
        std::string bytes, error;
        ASSERT_TRUE(wndkit::BuildControlGuidePng(&bytes, &error)) << error;
        Put(root / "gd" / "ControlGuide.png", bytes);
        ASSERT_EQ(S_OK, g_UserControlGuide.Load());
        for (const char* name : {"MapCommon.kav", "MapBg.kav", "MapTitle.kav"}) {
            ASSERT_TRUE(wndkit::BuildFieldMapKav(name, &bytes, &error)) << error;
            Put(root / "fm" / name, bytes);
        }
        std::ifstream in(std::filesystem::path(MIRABU_SOURCE_DIR) / "demo/fm/field.txt");
        ASSERT_TRUE(in.good());
        std::string definition, line;
        while (std::getline(in, line)) {
            if (line.rfind("Scene ", 0) != 0 && line.rfind("Bg ", 0) != 0) {
                definition += line + "\n";
            }
        }
        ASSERT_TRUE(rpgpack::BuildFieldMap(definition, "field", false, &bytes, &error)) << error;
        Put(root / "fm" / "field.dtax", bytes);
        // Choosing a place writes an auto-save, as the game does, into a save folder of its own.
        mirabu::WStrCopy(m_SavedSaveFolder, MAX_PATH, g_SaveFolder);
        mirabu::WStrCopy(g_SaveFolder, MAX_PATH, m_Saves.Wide("") + u"/");
        ASSERT_EQ(S_OK, g_AutoSaveSlots.Initialize(10, 101));
    }
    void TearDown() override {
        g_AutoSaveSlots.Clear();
        mirabu::WStrCopy(g_SaveFolder, MAX_PATH, m_SavedSaveFolder);
        GetCurrentFieldMapSaveData()->Reset();
        g_FieldMapDefData.Reset();
        g_UserControlGuide.Release();
        AdvCommandTest::TearDown();
        router.Terminate();
        g_FontTable.RemoveAll();
    }
    static void Put(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A frame of 16 ms: the map's fades run on the frame clock.
    bool Tick() {
        clock.Advance(16);
        g_FrameClock.frameEnd = timeGetTime();
        UpdateFrameClock(&g_FrameClock);
        return Frame();
    }
    testsupport::CTempFolder m_Saves;
    WCHAR m_SavedSaveFolder[MAX_PATH] = {};
    CTWrok_FieldMap* Map() {
        CTWrok_FieldMap* map = nullptr;
        return adventure->fieldMapTask != nullptr &&
                       SUCCEEDED(GetFieldMapWork(adventure->fieldMapTask, &map))
                   ? map
                   : nullptr;
    }
};

TEST_F(FieldMapRoundTripTest, AChosenPlaceTakesTheScriptToItsLabel) {
    Begin("    fm_set_map \"field\"\n"
          "    fm_add_event \"海岸\", 1, 0, \"浜辺へ行く\", \"beach\", \"\"\n"
          "    enter_field_map\n"
          "    set $gStep, 3\n"
          "    return_to_field_map \"beach\"\n"
          "    set $gStep, 9\n"
          "beach:");
    // The map starts and captures its thumbnail; then the script runs on and shows it.
    for (int i = 0; i < 80 && (Step() != 3 || Map() == nullptr || Map()->GetState() != 14); ++i) {
        ASSERT_TRUE(Tick());
    }
    EXPECT_EQ(3, Step());
    ASSERT_NE(nullptr, Map());
    ASSERT_EQ(14u, Map()->GetState());
    EXPECT_EQ(AdvPart::CTWork_Adventure::WaitFieldMap, adventure->adventureTask->GetMoveProc());
    EXPECT_EQ(1, adventure->saveData.fieldMapActive);
    const SFieldMapPlace* beach = g_FieldMapDefData.FindPlace(u"浜辺", false);
    ASSERT_NE(nullptr, beach);
    ASSERT_EQ(1u, Map()->GetPlaceEvents(beach->index).size());

    // The restore points the game has written by now: an auto-save carries them.
    for (HRESULT (*save)() :
         {SavePrivateDataSlot123, SavePrivateDataSlot124, SavePrivateDataSlot125}) {
        ASSERT_EQ(S_OK, save());
    }
    ASSERT_EQ(S_OK, Map()->ChoosePlace(beach->index));
    for (int i = 0; i < 80 && Step() != 2; ++i) {
        ASSERT_TRUE(Tick());
    }
    EXPECT_EQ(2, Step());
    EXPECT_EQ(0, adventure->saveData.fieldMapActive);
    EXPECT_EQ(AdvPart::CTWork_Adventure::Running, adventure->adventureTask->GetMoveProc());
    EXPECT_EQ(std::u16string(u"浜辺へ行く"),
              std::u16string(adventure->sceneParam->GetMainRecord()->GetSaveTitle()));
    EXPECT_EQ(0u, GetCurrentFieldMapSaveData()->GetEventCount());
    EXPECT_EQ(1u, g_AutoSaveSlots.GetUsedCount());
}

// The map is named and its event registered, then the game is saved before the map is entered.
// Loaded in a fresh run (no definition in memory), the script enters the map, which shows the
// places of the map the save names.
TEST_F(FieldMapRoundTripTest, AMapNamedBeforeASaveShowsItsPlacesAfterTheLoad) {
    constexpr DWORD kSlot = 7;
    ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"lFirst", 0)); // a save holds named variables
    Begin("    fm_set_map \"field\"\n"
          "    fm_add_event \"海岸\", 1, 0, \"浜辺へ行く\", \"beach\", \"\"\n"
          "    set $gStep, 3\n"
          "    yield\n"
          "    enter_field_map\n"
          "    return_to_field_map \"beach\"\n"
          "beach:");
    for (int i = 0; i < 8 && Step() != 3; ++i) {
        ASSERT_TRUE(Tick());
    }
    ASSERT_EQ(3, Step());
    ASSERT_NE(nullptr, g_FieldMapDefData.FindPlace(u"浜辺", false));
    ASSERT_EQ(S_OK, adventure->adventureTask->SendMessage(TASKMSG_PREPARE_SAVE, 0));
    ASSERT_EQ(S_OK, SavePrivateDataFile(kSlot, GetLivePrivateData()));

    // The fresh run: nothing of the map in memory, the save loaded, the ADV part started.
    KillTask(part);
    part = nullptr;
    ASSERT_TRUE(Tick());
    g_FieldMapDefData.Reset();
    ReleaseLocalSaveData();
    ASSERT_EQ(S_OK, RegisterLocalSaveData(&g_LiveSaveData));
    ASSERT_EQ(S_OK, LoadPrivateDataFile(kSlot, GetLivePrivateData(), false));
    part = CreateTask(SRCLOC, nullptr, u"AdvPart");
    ASSERT_TRUE(AddTask(controller.GetRootTask(), part, 0));
    ASSERT_EQ(CTaskResult::Continue, CTWork_AdvPart::Start(part));
    ASSERT_EQ(S_OK, GetTaskWork(part, &work));
    ASSERT_EQ(S_OK, GetTaskWork(work->adventureTask, &adventure));

    for (int i = 0; i < 120 && (Map() == nullptr || Map()->GetState() != 14); ++i) {
        ASSERT_TRUE(Tick());
    }
    ASSERT_NE(nullptr, Map());
    ASSERT_EQ(14u, Map()->GetState());
    const SFieldMapPlace* beach = g_FieldMapDefData.FindPlace(u"浜辺", false);
    ASSERT_NE(nullptr, beach);
    EXPECT_EQ(1u, Map()->GetPlaceEvents(beach->index).size());
}

} // namespace
