/*
 * Checks the parts of the player that need no drawing: turning elapsed time into whole steps,
 * loading a motion file from a pack folder, and the slot table. The file test writes its own files
 * to a temporary folder and points the global data folder and the static pack names there before
 * any read. It sets other pack names and deletes the folder at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/Folders.h"
#include "game/vxo/VxoPlay.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"
#include "tools/vxobuild/VxoBuild.h"

namespace fs = std::filesystem;

TEST(VxoPlay, StepAccumulator) {
    DWORD acc = 0;
    EXPECT_EQ(VxoAccumulateSteps(&acc, 5000), 1u); // the first update: one step, whatever came
    EXPECT_EQ(acc, 1u);
    EXPECT_EQ(VxoAccumulateSteps(&acc, 32), 0u);
    EXPECT_EQ(acc, 33u);
    EXPECT_EQ(VxoAccumulateSteps(&acc, 1), 1u);
    EXPECT_EQ(acc, 1u);
    // Each from an accumulator of 1.
    struct Case {
        // A step costs 33 and runs while more than 33 is held. Elapsed 100 gives 101 - 3 x 33 = 2;
        // elapsed 65 gives 66 - 33 = 33, which is not enough for a second step.
        DWORD elapsed, steps, left;
    } cases[] = {{34, 1, 2}, {65, 1, 33}, {100, 3, 2}};
    for (const Case& c : cases) {
        acc = 1;
        EXPECT_EQ(VxoAccumulateSteps(&acc, c.elapsed), c.steps) << c.elapsed;
        EXPECT_EQ(acc, c.left) << c.elapsed;
    }
    acc = 1;
    // The largest DWORD added to 1 wraps to 0, the same state as before the first update.
    EXPECT_EQ(VxoAccumulateSteps(&acc, static_cast<DWORD>(-1)), 1u);
    EXPECT_EQ(acc, 0u); // so the next update again runs exactly one step
    EXPECT_EQ(VxoAccumulateSteps(&acc, 0), 1u);

    EXPECT_EQ(VxoMotionEndStep(2.0f), 60);
    EXPECT_EQ(VxoSecondsToFrame(0.1f), 3);
    // At 30 frames a second, 0.1 s is frame 3, but -0.1 s is -2 and not -3: rounding is not
    // symmetric around zero.
    EXPECT_EQ(VxoSecondsToFrame(-0.1f), -2);
}

TEST(VxoPlay, FileReadFromThePack) {
    const fs::path root = fs::path(testing::TempDir()) / "vxo_play_data";
    // Clears what an interrupted earlier run may have left behind.
    fs::remove_all(root);
    fs::create_directories(root / "ef");
    vxobuild::SMotion motion;
    motion.name = u"main";
    motion.commands = {vxobuild::Command(0, 0, 3, 1)};
    auto put = [&](const char* name, const vxobuild::SOptions& options) {
        const std::vector<BYTE> bytes = vxobuild::Build({motion}, options);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the player opens it.
        std::ofstream(root / "ef" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    put("good.vxo", {});
    vxobuild::SOptions bad;
    bad.badMagic = true;
    put("magic.vxo", bad);
    vxobuild::SOptions zero;
    zero.zeroHeaderWord3 = true;
    put("zero.vxo", zero);
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(root.string() + "/"));
    CTestVXOPlay::SetPackNames(u"ef.arc", u"ef");

    CTestVXOPlay player;
    ASSERT_EQ(player.FileRead(u"good.vxo", u"main", u"a", u"b"), S_OK);
    EXPECT_TRUE(player.IsLoaded());
    EXPECT_EQ(std::u16string(player.GetMotionSet().listA), u"a");
    // Without both lists the previous ones stay.
    ASSERT_EQ(player.FileRead(u"good.vxo", u"main", u"c", nullptr), S_OK);
    EXPECT_EQ(std::u16string(player.GetMotionSet().listA), u"a");
    // Reader codes -3, -2 and -10, a missing file and a name leaving the pack all fail alike.
    testsupport::CExpectedErrors refused;
    // The last name would lead back to the existing good.vxo, so its failure comes from leaving
    // the pack folder and not from a missing file.
    for (const char16_t* name : {u"magic.vxo", u"zero.vxo", u"missing.vxo", u"../ef/good.vxo"})
        EXPECT_EQ(player.FileRead(name, u"main", nullptr, nullptr), E_FAIL);
    EXPECT_EQ(player.FileRead(u"good.vxo", u"other", nullptr, nullptr), E_FAIL);
    // Pack names are static and would otherwise carry over into the next test.
    CTestVXOPlay::SetPackNames(u"dgsg.arc", u"dgcp");
    fs::remove_all(root);
}

TEST(VxoPlay, SlotTablesAnswerEmptyAndRefuseSlotsPastTheEnd) {
    CVxoSlotTable table;
    EXPECT_EQ(table.Get(0), -1);
    EXPECT_EQ(table.Get(VXO_SLOT_COUNT - 1), -1);
    EXPECT_TRUE(table.Set(300, 7));
    EXPECT_EQ(table.Get(300), 7);
    EXPECT_EQ(table.Get(301), -1); // the rest of a new block is empty
    EXPECT_TRUE(table.Set(VXO_SLOT_COUNT - 1, 9));
    EXPECT_EQ(table.Get(VXO_SLOT_COUNT - 1), 9);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(table.Set(VXO_SLOT_COUNT, 1));
        EXPECT_FALSE(table.Set(-1, 1));
    }
    // Reading past either end quietly gives the empty value, while writing there is also reported,
    // hence the expected errors above only.
    EXPECT_EQ(table.Get(VXO_SLOT_COUNT), -1);
    EXPECT_EQ(table.Get(-2), -1);
    table.Clear();
    EXPECT_EQ(table.Get(300), -1);
}
