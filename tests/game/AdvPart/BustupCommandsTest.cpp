// The adventure's bust-up commands as assembled scripts on the program's object manager: shows,
// changes and hides with and without the cross-fade, the entry checks, kept state, the clearing,
// the bust-up form of an object and the default alignment; and two pictures of the scene.
#include <gtest/gtest.h>

#include "common/advobject/AdvObjectLipSync.h"
#include "common/effectcontrol/transition/Trans_CrossFade.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "tests/game/AdvPart/SceneObjectCommandsTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace scenecmd {
namespace {

// Module key under which an object's lip-sync module is looked up, here for reading its option and
// later for overwriting it.
constexpr DWORD kLipSyncKey = 21;

// Reads the option through the module's parameter block. A missing module, a module of another
// type and a refused read all give 0xFFFFFFFF, so a comparison with 0 fails for each of them
// instead of passing by accident. The object itself is not checked for null, so callers assert it
// first.
DWORD LipSyncOption(CObject* object) {
    CModule* module = object->FindModule(kLipSyncKey);
    DWORD option = 0xFFFFFFFF;
    if (module == nullptr || module->GetType() != kModuleTypeLipSync ||
        !module->GetParameters(&option, sizeof(option))) {
        return 0xFFFFFFFF;
    }
    return option;
}

// The bracketed value counts the entries; the first argument is the fade time, and six values
// follow per entry. Here 1, 3, 5, 7, 10, 20 are flags, buffer 3, picture 5, priority 7 and
// position 10, 20. Buffer 3 becomes object 13 (10 + 3), picture 5 becomes image 20000004
// (numbering from 1), and the 7 ends up in the low part of the draw priority.
TEST_F(SceneObjectCommandsTest, AShowWithoutFadeAppliesInTheSameFrame) {
    Start("    bustup_show[value=1] 0, 1, 3, 5, 7, 10, 20\n    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    CObject* object = Object(13);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(std::u16string(u"bustup-3"), object->GetName());
    EXPECT_EQ(20000004, object->GetImageId());
    EXPECT_EQ(0x04000007u, object->GetLayerDrawPriority());
    EXPECT_TRUE(object->IsVisible());
    EXPECT_FALSE(object->IsLoadPending());
    EXPECT_EQ(10, object->GetPosition().x);
    EXPECT_EQ(20, object->GetPosition().y);
    EXPECT_EQ(48, object->GetOrigin().x); // the bank's origin of picture 5
    EXPECT_EQ(128, object->GetOrigin().y);
    EXPECT_EQ(0u, LipSyncOption(object));
}

// Each row must stop the script with E_FAIL and leave the object manager empty, so the entries
// have to be checked before an object is made. The third row has two wrong entries and expects a
// message for both: the check goes on after the first error. Rows with an empty message list only
// test the stop.
TEST_F(SceneObjectCommandsTest, WrongEntriesStopTheScenarioBeforeAnythingChanges) {
    struct SRow {
        const char* command;
        std::vector<const char16_t*> messages;
    };
    // Eleven entries that are well formed one by one (buffers 1 to 11, picture 1), so what gets
    // this command refused is the count.
    std::string eleven = "bustup_show[value=11] 0";
    for (int i = 0; i < 11; ++i) {
        eleven += ", 1, " + std::to_string(i + 1) + ", 1, 0, 0, 0";
    }
    const SRow rows[] = {
        {"bustup_show[value=1] 0, 1, 3, 5, 0, 0, 0, 1, 4, 5, 0, 0", {}},
        {eleven.c_str(), {}},
        {"bustup_show[value=2] 0, 1, 0, 1, 0, 0, 0, 1, 2, 99, 0, 0, 0",
         {u"第 1 バストアップのバッファ番号の指定が間違っています。",
          u"第 2 バストアップの画像番号 99 の画像が存在していないか、破損しています。"}},
        {"bustup_show[value=1] 0, 1, 4, 0, 0, 0, 0",
         {u"第 1 バストアップの画像番号の指定が間違っています。"}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.command);
        // The fixture is already set up when the body starts, so each row tears it down first and
        // then begins with an empty object manager and a new script.
        TearDown();
        SetUp();
        testsupport::CCapturedLog log;
        Start(std::string("    ") + row.command + "\n    set $a, 1");
        // The marker would be set by the command after the faulty one; -1 means that it was not
        // reached within the three frames.
        EXPECT_EQ(-1, MarkerFrame(3));
        EXPECT_TRUE(script->Stopped());
        EXPECT_EQ(static_cast<DWORD>(E_FAIL), script->stopCode);
        EXPECT_EQ(0u, g_AdvObjectManager.GetObjectCount());
        for (const char16_t* message : row.messages) {
            EXPECT_TRUE(log.Contains(message)) << mirabu::Utf16ToUtf8(message);
        }
    }
}

// A fade is dropped while a transition runs or the player skips: the entries apply at once.
TEST_F(SceneObjectCommandsTest, AFadeDuringATransitionOrUnderSkippingAppliesAtOnce) {
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        TearDown();
        SetUp();
        testsupport::CCapturedLog log;
        // Row 0 has a long cross-fade already running in the adventure's transition slot, row 1
        // has skip mode on. Both ask for a fade of 800 and must still reach the marker in frame 1.
        if (row == 0) {
            ASSERT_EQ(S_OK, StartTransCrossFade(&script->adventure.transitionTask,
                                                controller.GetRootTask(), 5000, 0x06002710));
        } else {
            g_SkipMode = 1;
        }
        Start("    bustup_show[value=1] 800, 1, 3, 5, 0, 0, 0\n    set $a, 1");
        EXPECT_EQ(1, MarkerFrame());
        ASSERT_NE(nullptr, Object(13));
        EXPECT_TRUE(Object(13)->IsVisible());
        // Only the running transition is reported. Under skipping the fade is dropped without that
        // message.
        EXPECT_EQ(row == 0,
                  log.Contains(u"既にトランジションが動作中の為、フェードを行いません。"));
    }
}

// Frame 1 the command, 2 the load still pending (the new object polls its job from frame 2 on),
// 3 the cross-fade's start, 4 the entries apply under it, then the wait for the cross-fade's end.
TEST_F(SceneObjectCommandsTest, ACrossFadeAppliesEntriesUnderTheTransition) {
    testsupport::CCapturedLog log;
    // The first command fills buffer 3 at once. The second fades in buffer 4 and, with flags 0 in
    // its second entry, hides buffer 3. Its fade time of 40000 is too long: it logs a warning and
    // the transition gets 30000.
    Start("    bustup_show[value=1] 0, 1, 3, 1, 0, 0, 0\n"
          "    bustup_show[value=2] 40000, 1, 4, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0\n    set $a, 1");
    Frames(1);
    EXPECT_TRUE(log.Contains(u"warning"));
    EXPECT_NE(nullptr, Object(13)); // the hide waits for the fade
    ASSERT_NE(nullptr, Object(14));
    EXPECT_FALSE(Object(14)->IsVisible());
    // Object 13 disappearing is the sign that the entries were applied. The count starts at 2
    // because frame 1 has already run, and it stays 0 if nothing happens up to frame 10.
    int applied = 0;
    for (int frame = 2; frame <= 10 && applied == 0; ++frame) {
        Frames(1);
        if (Object(13) == nullptr) {
            applied = frame;
        }
    }
    EXPECT_EQ(4, applied);
    ASSERT_NE(nullptr, Object(14));
    EXPECT_TRUE(Object(14)->IsVisible());
    EXPECT_EQ(20000001, Object(14)->GetImageId());
    CTWork_Trans_CrossFade* fade = nullptr;
    ASSERT_EQ(S_OK, GetTaskWork(script->adventure.transitionTask, &fade));
    EXPECT_EQ(30000u, fade->m_Duration);
    // A click ends the cross-fade: the next command runs in the frame after.
    Frames(1);
    EXPECT_TRUE(IsTaskActive(script->adventure.transitionTask));
    Frames(1, 0, scenarioaction::kLeftClick);
    EXPECT_TRUE(GetForcedSkip());
    EXPECT_EQ(0, script->Marker());
    // Frames are counted from the start of the script: applied in 4, an idle one in 5, the click
    // in 6, and the marker in 7.
    EXPECT_EQ(7, MarkerFrame(8));
}

// The second show reuses the object of the first. With flags 5 it keeps the alpha and colour set
// in between; with flags 1 they go back to 255 and white. The lip-sync option returns to 0 in both
// cases.
TEST_F(SceneObjectCommandsTest, KeptStateSurvivesAShowAndTheLipSyncIsAlwaysFresh) {
    struct SRow {
        DWORD flags;
        INT16 alpha;
        DWORD colour;
    };
    for (const SRow& row : {SRow{5, 100, 0x123456}, SRow{1, 255, 0xFFFFFF}}) {
        SCOPED_TRACE(row.flags);
        TearDown();
        SetUp();
        Start("    bustup_show[value=1] 0, 1, 3, 1, 0, 0, 0\n    yield\n    bustup_show[value=1] "
              "0, " +
              std::to_string(row.flags) + ", 3, 2, 0, 0, 0\n    set $a, 1");
        Frames(1);
        CObject* object = Object(13);
        ASSERT_NE(nullptr, object);
        // Values that a plain show would not produce, set between the two shows, so that kept and
        // reset state can be told apart. The same goes for the 7 put into the lip-sync module.
        object->SetAlpha(100);
        object->SetColor(0x123456);
        const DWORD seven = 7;
        ASSERT_TRUE(object->FindModule(kLipSyncKey)->SetParameters(&seven, sizeof(seven)));
        EXPECT_EQ(2, MarkerFrame());
        ASSERT_EQ(object, Object(13));
        EXPECT_EQ(20000001, object->GetImageId());
        EXPECT_EQ(row.alpha, object->GetAlpha());
        EXPECT_EQ(row.colour, object->GetState().colour);
        EXPECT_EQ(0u, LipSyncOption(object));
    }
}

TEST_F(SceneObjectCommandsTest, ClearingModeAndAlignmentCommands) {
    testsupport::CCapturedLog log;
    // Buffers 1 and 100 become objects 11 and 110, and one clear removes both. The mode command
    // then meets a picture that is not meant for bust-ups: this is reported, but the script runs
    // on to marker 3 in the same frame.
    Start("    bustup_show[value=2] 0, 1, 1, 1, 0, 0, 0, 1, 100, 2, 0, 0, 0\n"
          "    bustup_clear 0\n    set $a, 1\n    yield\n"
          "    bg_set 1, 1, 0, 2, 0, 0\n    object_bustup_mode 1, 1\n    set $a, 2\n"
          "    bustup_align 1, 2\n    set $a, 3");
    EXPECT_EQ(1, MarkerFrame());
    EXPECT_EQ(nullptr, Object(11));
    EXPECT_EQ(nullptr, Object(110));
    EXPECT_EQ(2, MarkerFrame(4, 3));
    EXPECT_TRUE(log.Contains(u"の画像はバストアップ用ではありません。"));
    EXPECT_EQ(0x9u, script->RootRecord()->GetBustupAlignment());

    // A new fixture, so that the 0 below cannot be mixed up with the 0x9 set above. The arguments
    // 3, 5 leave the alignment at 0 without stopping the script.
    TearDown();
    SetUp();
    Start("    bustup_align 3, 5\n    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    EXPECT_EQ(0u, script->RootRecord()->GetBustupAlignment());
}

// Background and two bust-ups anchored at their origins, then the cross-fade to a change of the
// first and the hide of the second, midway.
TEST_F(SceneObjectCommandsTest, BustupsStandOnTheirOriginsAndCrossFade) {
    const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / "advpart-scene";
    std::filesystem::create_directories(folder);
    // The pairs of yields leave a frame between the steps in which the back buffer can be read:
    // frame 2 shows the background alone, frame 4 the two bust-ups, and the fading command follows
    // in frame 5.
    Start("    bg_show 0, 1, 0\n    set $a, 1\n    yield\n    yield\n"
          "    bustup_show[value=2] 0, 1, 1, 1, 0, 250, 600, 1, 2, 2, 0, 560, 600\n    set $a, 2\n"
          "    yield\n    yield\n"
          "    bustup_show[value=2] 1000, 1, 1, 5, 0, 250, 600, 0, 2, 0, 0, 0, 0\n"
          "    set $a, 3");
    EXPECT_EQ(1, MarkerFrame());
    Frames(1);
    const std::vector<std::uint32_t> background = gfxtest::BackBufferRgb();
    EXPECT_EQ(3, MarkerFrame(4, 2));
    Frames(1);
    const std::vector<std::uint32_t> shown = gfxtest::BackBufferRgb();
    EXPECT_TRUE(advtest::WriteFramePng((folder / "bustups.png").string(), shown));
    // The captured pixels lie row by row, 800 to a row.
    auto at = [](const std::vector<std::uint32_t>& px, int x, int y) {
        return px[static_cast<size_t>(y) * 800 + static_cast<size_t>(x)];
    };
    // Bust-up 1 (240 x 400, origin 120, 400) covers x 130..369, y 200..599; bust-up 2 (200 x 360,
    // origin 100, 360) x 460..659, y 240..599.
    for (const auto& [x, y] :
         {std::pair{131, 201}, std::pair{368, 598}, std::pair{461, 241}, std::pair{658, 598}}) {
        // The points lie just inside opposite corners of each picture, so a shift of a few pixels
        // or a wrong origin uncovers one of them.
        EXPECT_NE(at(background, x, y), at(shown, x, y)) << x << "," << y;
    }
    // Points two pixels left of and above each picture, and one in the gap between them (x 420,
    // between 369 and 460), must still show the background.
    for (const auto& [x, y] : {std::pair{128, 300}, std::pair{250, 198}, std::pair{458, 300},
                               std::pair{560, 238}, std::pair{420, 500}}) {
        EXPECT_EQ(at(background, x, y), at(shown, x, y)) << x << "," << y;
    }
    // Midway through the second of cross-fade: the hidden bust-up is half there.
    for (int frame = 0; frame < 33; ++frame) {
        Frames(1);
    }
    const std::vector<std::uint32_t> midway = gfxtest::BackBufferRgb();
    EXPECT_TRUE(advtest::WriteFramePng((folder / "bustups-crossfade.png").string(), midway));
    // The object is gone although its picture can still be seen: what fades out is the
    // transition's image, not the object.
    EXPECT_EQ(nullptr, Object(12));
    const std::uint32_t was = at(shown, 560, 400);
    const std::uint32_t now = at(midway, 560, 400);
    const std::uint32_t under = at(background, 560, 400);
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>(was >> shift & 0xFF);
        const int b = static_cast<int>(under >> shift & 0xFF);
        const int m = static_cast<int>(now >> shift & 0xFF);
        // Each colour channel must be near the mean of bust-up and background, with a quarter of
        // their distance plus 2 as slack for the exact frame. With 200 and 100 the mean is 150,
        // and 123 to 177 passes.
        EXPECT_LE(std::abs(m - (a + b) / 2), std::abs(a - b) / 4 + 2) << shift;
    }
    EXPECT_NE(3, script->Marker()); // the cross-fade still runs
}

} // namespace
} // namespace scenecmd
