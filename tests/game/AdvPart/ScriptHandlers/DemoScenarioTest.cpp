// The demo's own main2 (built into <build>/Data) up to its first line, drawn as a picture into
// <build>/adventure/main2-first-line.png.
#include <gtest/gtest.h>

#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"

namespace {

using DemoScenarioTest = advscripttest::AdvScriptTest;

TEST_F(DemoScenarioTest, TheFirstLineWaitsInTheMessageWindow) {
    std::filesystem::create_directories(folder / "zui");
    std::filesystem::copy_file(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "zui" /
                                   "main2.bin",
                               folder / "zui" / "main2.bin");
    StartNewGame();
    for (int i = 0; i < 200 && !m_Adventure->clickWaitActive; ++i) {
        Idle(1);
    }
    ASSERT_TRUE(m_Adventure->clickWaitActive);
    EXPECT_TRUE((Page().m_TextFlags & 1) != 0); // the speaker's name on the plate
    EXPECT_EQ(Page().m_Text.GetRecordCount(), 3u);
    EXPECT_EQ(Page().m_Face.GetCount(), 1u);
    EXPECT_FALSE(HasExitError());
    const std::vector<std::uint32_t> frame = BackBuffer();
    EXPECT_TRUE(WritePicture(OutputFolder("adventure") / "main2-first-line.png", frame));
}

} // namespace
