// The demo's own main2 (built into <build>/Data): its first line over the scene and its line with
// ruby, drawn as pictures into <build>/adventure/.
#include <gtest/gtest.h>

#include "common/advobject/AdvObjectManager.h"
#include "common/effectcontrol/transition/Transition.h"
#include "common/utilitys/KavUtility.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/dungeon/DungeonWork.h"
#include "game/PartServices.h"
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"

namespace {

// The scene the demo builds before its first line: scene objects with their pictures loaded by
// the worker, bust-ups and transitions.
class DemoScenarioTest : public advscripttest::AdvScriptTest {
protected:
    void SetUp() override {
        AdvScriptTest::SetUp();
        // The characters the script's party joins come from the demo's tables.
        LoadGlobalTables(kDataCharArchive);
        g_StdPartyInfo.Reset();
        // The game's own services: the script sets the game menu's switches.
        m_AdvServices = SetAdvGameMenuServices(nullptr);
        m_Dungeon = SetDungeonResults(nullptr);
        InstallPartServices();
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        g_BustupContents.Clear();
        ASSERT_EQ(BuildBustupContentsTable(), S_OK);
        ASSERT_EQ(AdvObject::g_AdvObjectManager.Init(800, 600, &controller, &g_Graphics, 10), S_OK);
        ASSERT_TRUE(SUCCEEDED(InitTransManager()));
    }
    void TearDown() override {
        controller.ReleaseAll();
        ReleaseTransManager();
        AdvObject::g_AdvObjectManager.Release();
        g_Worker.Stop();
        g_BustupContents.Clear();
        SetAdvGameMenuServices(m_AdvServices);
        SetDungeonResults(m_Dungeon);
        g_StdPartyInfo.Reset();
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        AdvScriptTest::TearDown();
    }
    void WaitForClickWait() {
        for (int i = 0; i < 200 && !m_Adventure->clickWaitActive; ++i) {
            Idle(1);
        }
        ASSERT_TRUE(m_Adventure->clickWaitActive);
    }
    IAdvGameMenuServices* m_AdvServices = nullptr;
    IDungeonResults* m_Dungeon = nullptr;
};

TEST_F(DemoScenarioTest, TheFirstLineWaitsInTheMessageWindow) {
    std::filesystem::create_directories(folder / "zui");
    std::filesystem::copy_file(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "zui" /
                                   "main2.bin",
                               folder / "zui" / "main2.bin");
    StartNewGame();
    WaitForClickWait();
    EXPECT_TRUE((Page().m_TextFlags & 1) != 0); // the speaker's name on the plate
    EXPECT_EQ(Page().m_Text.GetRecordCount(), 3u);
    EXPECT_EQ(Page().m_Face.GetCount(), 1u);
    EXPECT_FALSE(HasExitError());
    const std::vector<std::uint32_t> frame = BackBuffer();
    EXPECT_TRUE(WritePicture(OutputFolder("adventure") / "main2-first-line.png", frame));

    // Two clicks on: the unnamed line with its ruby.
    for (int line = 0; line < 2; ++line) {
        Click();
        Idle(1);
        WaitForClickWait();
    }
    EXPECT_EQ(Page().m_TextFlags & 1, 0u);
    ASSERT_EQ(Page().m_Ruby[0].GetCount(), 1u);
    EXPECT_EQ(Page().m_Ruby[0].GetItem(0).entry.column, 9);
    EXPECT_TRUE(WritePicture(OutputFolder("adventure") / "main2-ruby-line.png", BackBuffer()));
}

} // namespace
