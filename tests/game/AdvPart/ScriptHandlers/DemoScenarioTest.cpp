// The demo's own main2 (built into <build>/Data): its first line and its line with ruby, drawn as
// pictures into <build>/adventure/.
#include <gtest/gtest.h>

#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"

namespace {

class DemoScenarioTest : public advscripttest::AdvScriptTest {
protected:
    void WaitForClickWait() {
        for (int i = 0; i < 200 && !m_Adventure->clickWaitActive; ++i) {
            Idle(1);
        }
        ASSERT_TRUE(m_Adventure->clickWaitActive);
    }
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
