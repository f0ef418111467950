// The logo part on the root task: its timing at two frame rates, the skip inputs, the silent
// start and the brand voices' rotation.
#include <gtest/gtest.h>

#include "common/AppFolders.h"
#include "game/logo/LogoPart.h"
#include "game/title/TitlePart.h"
#include "tests/game/FlowScreenTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

class LogoPartTest : public flowtest::FlowScreenTest {
protected:
    void Start() {
        root = controller.GetRootTask();
        root->SetMoveProc(StartLogoPart, nullptr);
        ASSERT_TRUE(Frame()); // the part starts, its screen runs from the next frame
        ASSERT_EQ(GetTaskWork(root, &part), S_OK);
        ASSERT_EQ(GetTaskWork(part->child, &logo), S_OK);
        logoTask = part->child;
    }
    bool Shown() const { return logo->skippable; }
    // Runs the logo to its end: the root then waits to become the title.
    int Finish(DWORD ms = flowtest::kFrameMs) {
        return FramesUntil([&] { return root->GetMoveProc() == StartTitlePart; }, 400, ms);
    }

    CTaskInfo* root = nullptr;
    CTWork_LogoPart* part = nullptr;
    CTWrok_Logo* logo = nullptr;
    CTaskInfo* logoTask = nullptr;
};

TEST_F(LogoPartTest, FadeInHoldAndFadeOutTakeTheirTimeAtEitherFrameRate) {
    for (const DWORD ms : {16u, 33u}) {
        SCOPED_TRACE(ms);
        Start();
        ASSERT_EQ(FramesUntil([&] { return Shown(); }, 5, ms), 2);
        EXPECT_TRUE(logoTask->HasFlag(TASKFLAG_DRAW));
        // Each phase ends in the frame its time is reached; the next one starts the frame after.
        const auto phase = [&](DWORD state, DWORD length) {
            const int frames = FramesUntil([&] { return logo->state > state; }, 400, ms);
            EXPECT_GE(DWORD(frames) * ms, length);
            EXPECT_LT(DWORD(frames - 1) * ms, length);
        };
        phase(3, LOGO_FADE_IN_MS);
        EXPECT_EQ(logo->alpha, 255u);
        if (ms == 16) {
            ExpectFrameGolden("logo");
        }
        ASSERT_TRUE(Frame(ms)); // state 4
        phase(5, LOGO_HOLD_MS);
        EXPECT_EQ(logo->alpha, 255u);
        ASSERT_TRUE(Frame(ms)); // state 6
        // The fade out stops the task, which goes with its work at the end of that frame.
        const int frames = FramesUntil([&] { return part->child == nullptr; }, 100, ms);
        EXPECT_GE(DWORD(frames) * ms, LOGO_FADE_OUT_MS);
        EXPECT_LT(DWORD(frames - 1) * ms, LOGO_FADE_OUT_MS);
        // Wait, End, then the title part: one frame per hand-over.
        EXPECT_EQ(Finish(ms), 2);
        EXPECT_EQ(root->GetWork(), nullptr);
    }
}

TEST_F(LogoPartTest, SkipInputsEndTheLogoFromItsFirstShownFrame) {
    const struct {
        UINT64 held;
        UINT64 pressed;
    } inputs[] = {{0, 0x1}, {0, 0x2}, {0, 0x80}, {0, 0x100}, {0x1000, 0}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.pressed | input.held);
        Start();
        // The first frame hides the wait screen: the logo is not shown yet.
        ASSERT_TRUE(Frame(flowtest::kFrameMs, input.held, input.pressed));
        EXPECT_FALSE(Shown());
        EXPECT_TRUE(logoTask->IsActive());
        // The frame it shows itself, the same input ends it.
        ASSERT_TRUE(Frame(flowtest::kFrameMs, input.held, input.pressed));
        EXPECT_EQ(part->child, nullptr);
        EXPECT_EQ(Finish(), 2);
    }
}

TEST_F(LogoPartTest, TheVoiceStartsAtFullAlphaAndASilentStartKeepsTheTiming) {
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound);
        g_SoundEnabled = sound;
        Start();
        CapturedPeak(); // what the previous logo left
        // Silent up to the frame before full alpha.
        const int before =
            FramesUntil([&] { return logo->elapsed + flowtest::kFrameMs >= LOGO_FADE_IN_MS; }, 100);
        EXPECT_EQ(CapturedPeak(), 0);
        ASSERT_TRUE(Frame());
        EXPECT_EQ(logo->alpha, 255u);
        EXPECT_EQ(before + 1,
                  2 + int((LOGO_FADE_IN_MS + flowtest::kFrameMs - 1) / flowtest::kFrameMs));
        ASSERT_TRUE(Frame());
        EXPECT_EQ(CapturedPeak() > 0, sound);
        EXPECT_GT(Finish(), 0);
        g_SoundEnabled = true;
    }
}

TEST_F(LogoPartTest, BrandVoicesTakeTurnsCountedInTheGlobalSave) {
    const UINT64 high = 0x1234567800000000ull;
    UINT64 value = high;
    ASSERT_TRUE(SetGlobalTimeValue(&value));
    std::vector<DWORD> streams;
    for (int start = 0; start < 6; ++start) {
        streams.push_back(PickBrandVoice());
    }
    EXPECT_EQ(streams, (std::vector<DWORD>{1, 2, 3, 4, 0, 1}));
    ASSERT_TRUE(GetGlobalTimeValue(&value));
    EXPECT_EQ(value, high | 1u);
    // A stream the bank does not have is refused.
    CPavaneAudioPlayer player;
    EXPECT_EQ(OpenBrandVoice(&player, 4), S_OK);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(OpenBrandVoice(&player, 5), HRESULT(0x80070490));
    }
}

} // namespace
