// A game suspended in the dungeon through the game menu comes back where it stood. The suspend
// run (tests/integration/suspend/suspend.input, over the demo data with the test's own new game)
// steps once, suspends into slot 121 and exits on the title it comes back to; the restart run
// (RestartFromSlot, the program with the title's hand-over of slot 121, since the load screen lists
// no suspend save) steps east once more and suspends again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/dungeon/DungeonSaveData.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tests/integration/ScriptedRun.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tools/savetool/SaveTool.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSuspendTolerance = 8;
constexpr double kSuspendOffShare = 0.002;
constexpr DWORD kSuspendSlot = 121;
// The small map's corner: its background picture drifts with every step walked, and a restart
// starts it afresh.
constexpr size_t kSmallMapRight = 232;
constexpr size_t kSmallMapBottom = 232;

fs::path SuspendFolder() {
    return fs::path(MIRABU_SOURCE_DIR) / "tests" / "integration" / "suspend";
}

std::u16string SlotPath(const testsupport::CTempFolder& folder, DWORD slot) {
    char name[64];
    std::snprintf(name, sizeof(name), "SaveData/MirabuOverture%03u.bin", slot);
    return folder.Wide(name);
}

// The dungeon's state block of a slot save, as the game reads it.
void ReadDungeonState(const testsupport::CTempFolder& folder, DWORD slot, SDungeonState* state) {
    std::string image;
    ASSERT_TRUE(mirabu::ReadWholeFile(SlotPath(folder, slot), &image)) << slot;
    const size_t at = image.find(std::string("D\0U\0N\0G\0", 8));
    ASSERT_NE(std::string::npos, at) << slot;
    ASSERT_LE(at + kDungeonStateBlockSize, image.size()) << slot;
    DecodeDungeonState(reinterpret_cast<const BYTE*>(image.data() + at), state);
}

std::vector<std::uint32_t> ReadFrame(const fs::path& frames, const char* name) {
    std::vector<std::uint32_t> frame;
    DWORD w = 0;
    DWORD h = 0;
    EXPECT_TRUE(goldentest::ReadPngArgb(frames / (std::string(name) + ".png"), &frame, &w, &h))
        << name;
    return frame;
}

TEST(DungeonSuspend, TheSuspendSaveLoadsOnTheSameCellFacingTheSameWay) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    ASSERT_TRUE(testsupport::CopyBuiltDemoData(folder.Path()));
    std::string errors;
    ASSERT_EQ(S_OK,
              tavoasm::AssembleFile(mirabu::Utf8ToUtf16((SuspendFolder() / "suspend.txt").string()),
                                    folder.Wide("Data/zui/main2.bin"), &errors))
        << errors;
    const fs::path frames = fs::path(MIRABU_BUILD_DIR) / "dungeon-suspend";
    const std::string environment = "MIRABU_HEADLESS=1 MIRABU_SEED=7";
    const fs::path suspend = SuspendFolder() / "suspend.input";
    ASSERT_EQ(0, scriptedrun::PlayScript(folder, scriptedrun::ReadPlayScript(suspend), suspend,
                                         frames, environment));
    scriptedrun::ExpectNoErrorLine(folder);
    // Back on the title, as the demo shows it.
    const std::vector<std::uint32_t> title = ReadFrame(frames, "suspend-title");
    const std::vector<std::uint32_t> golden =
        ReadFrame(fs::path(MIRABU_SOURCE_DIR) / "tests" / "integration" / "golden",
                  "golden_demo_title-again");
    ASSERT_EQ(title.size(), 800u * 600u);
    ASSERT_EQ(golden.size(), title.size());
    EXPECT_LE(goldentest::CountOffPixels(title, golden, kSuspendTolerance),
              size_t(kSuspendOffShare * double(title.size())));
    ASSERT_EQ(S_OK, savetool::VerifySaveFile(SlotPath(folder, kSuspendSlot)));
    SDungeonState suspended{};
    ASSERT_NO_FATAL_FAILURE(ReadDungeonState(folder, kSuspendSlot, &suspended));
    // One step east of the first floor's start, facing east.
    EXPECT_EQ(suspended.inDungeon, 1);
    EXPECT_EQ(suspended.floor, 0);
    EXPECT_EQ(suspended.x, 3);
    EXPECT_EQ(suspended.y, 2);
    EXPECT_EQ(suspended.direction, 2);

    std::error_code ec;
    fs::copy_file(fs::path(MIRABU_BUILD_DIR) / "RestartFromSlot", folder.Path() / "MirabuOverture",
                  fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    const fs::path restart = SuspendFolder() / "restart.input";
    ASSERT_EQ(0, scriptedrun::PlayScript(folder, scriptedrun::ReadPlayScript(restart), restart,
                                         frames / "restart", environment));
    scriptedrun::ExpectNoErrorLine(folder);
    // The restart stood where the suspend left the party: one step east from there, the same
    // floor and the same way.
    SDungeonState again{};
    ASSERT_NO_FATAL_FAILURE(ReadDungeonState(folder, kSuspendSlot, &again));
    EXPECT_EQ(again.inDungeon, 1);
    EXPECT_EQ(again.floor, suspended.floor);
    EXPECT_EQ(again.x, suspended.x + 1);
    EXPECT_EQ(again.y, suspended.y);
    EXPECT_EQ(again.direction, suspended.direction);
    // The same view of the maze as before the menu opened, outside the small map.
    std::vector<std::uint32_t> before = ReadFrame(frames, "suspend-cell");
    std::vector<std::uint32_t> after = ReadFrame(frames / "restart", "restart-cell");
    ASSERT_EQ(before.size(), 800u * 600u);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        if (i % 800 < kSmallMapRight && i / 800 < kSmallMapBottom) {
            before[i] = after[i] = 0;
        }
    }
    EXPECT_LE(goldentest::CountOffPixels(after, before, kSuspendTolerance),
              size_t(kSuspendOffShare * double(before.size())));
}

} // namespace
