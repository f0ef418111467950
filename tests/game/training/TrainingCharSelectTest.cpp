// The training partner select driven by scripted mouse and keys.
#include "game/training/TrainingCharSelect.h"

#include "tests/game/training/SideScreenTestSupport.h"

namespace {

using namespace sidetest;

// The centre of a partner's button (1 to 4) and of the back button (5).
constexpr POINT kCentres[6] = {{0, 0}, {300, 135}, {130, 305}, {470, 305}, {300, 475}, {675, 515}};

class TrainingCharSelectTest : public SideScreenTest {
protected:
    HRESULT Start() {
        result = 0xEEEE;
        return StartTrainingCharSelect(parent, &task, 0, 1000, &GsUIF::g_UIControl, nullptr, 2200,
                                       &result, 1);
    }
    CTWork_TrainingCharSelect* Work() {
        CTWork_TrainingCharSelect* work = nullptr;
        EXPECT_EQ(S_OK, GetTaskWork(task, &work));
        return work;
    }
    // Frames until the buttons take input.
    void FadeIn() {
        ASSERT_GE(FramesUntil([&] { return Work()->m_State == 1; }, 40), 0);
    }
    void Point(DWORD button) { ASSERT_TRUE(Step(0, kCentres[button].x, kCentres[button].y)); }
    void Click(DWORD button) { ASSERT_TRUE(ClickAt(kCentres[button].x, kCentres[button].y)); }
    bool Running() { return task != nullptr && task->IsActive(); }

    CTaskInfo* task = nullptr;
    DWORD result = 0;
};

TEST_F(TrainingCharSelectTest, EveryWayBackWritesZero) {
    const struct {
        const char* name;
        DWORD key; // 0: the back button is clicked
    } ways[] = {{"back button", 0}, {"right click", kRightClick}, {"cancel", kCancel}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        task = nullptr;
        ASSERT_EQ(S_OK, Start());
        FadeIn();
        if (way.key == 0) {
            Click(kTrainingSelectBack);
        } else {
            ASSERT_TRUE(Step(way.key));
        }
        EXPECT_EQ(0u, result);
        EXPECT_EQ(3u, Work()->m_State);
        EXPECT_GE(FramesUntil([&] { return !Running(); }, 200), 0);
        EXPECT_EQ(0u, result);
        controller.Run();
    }
}

TEST_F(TrainingCharSelectTest, PointingSlidesThePortraitInFromTheLeft) {
    services.variables[u"nLove_CH004"] = 3;
    ASSERT_EQ(S_OK, Start());
    FadeIn();
    EXPECT_EQ(0, Work()->m_Affection[2]);
    EXPECT_EQ(3, Work()->m_Affection[3]);
    EXPECT_EQ(3u, Work()->GetFaceColumn(3));
    // Partner 4 first, then partner 3: each slide starts 100 pixels left of her target.
    for (const auto& [partner, target] : {std::pair{4u, 200}, std::pair{3u, 400}}) {
        Point(partner);
        EXPECT_EQ(partner, Work()->m_Pointed);
        std::vector<INT32> xs;
        for (int i = 0; i < 8; ++i) {
            xs.push_back(Work()->m_PortraitX);
            ASSERT_TRUE(Step());
        }
        const std::vector<INT32> expected = {target - 85, target - 70, target - 55, target - 40,
                                             target - 25, target - 10, target,      target};
        EXPECT_EQ(expected, xs) << partner;
        EXPECT_FALSE(Work()->m_SlidePending);
    }
    EXPECT_EQ(4u, Work()->GetFaceColumn(3));
    EXPECT_EQ(0u, Work()->GetFaceColumn(4));
    // Her lines: entries 20 to 23 at affection 3; partner 2's at 0 are 9 to 12.
    for (int random = 0; random < 8; ++random) {
        EXPECT_EQ(20u + DWORD(random % 4), Work()->GetVoiceEntry(3, random));
        EXPECT_EQ(9u + DWORD(random % 4), Work()->GetVoiceEntry(2, random));
    }
    // Her description has come up with her, although partner 4 was left in the same frame.
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_EQ(255, Work()->m_DescriptionAlpha);
    ExpectFrameGolden("training_select");
}

TEST_F(TrainingCharSelectTest, AChoiceKeepsHerFaceWhileHerLinePlays) {
    services.variables[u"nLove_CH004"] = 3;
    ASSERT_EQ(S_OK, Start());
    FadeIn();
    Point(3);
    Click(3);
    EXPECT_EQ(3u, result);
    EXPECT_EQ(3u, Work()->m_State);
    EXPECT_EQ(5u, Work()->GetFaceColumn(3));
    ASSERT_TRUE(Work()->m_Voice.IsPlaying());
    // No button reacts any more: pointing at others and clicking the back button change nothing.
    Point(1);
    Click(kTrainingSelectBack);
    EXPECT_EQ(3u, result);
    EXPECT_EQ(3u, Work()->m_Pointed);
    EXPECT_EQ(0u, Work()->GetFaceColumn(1));
    EXPECT_EQ(5u, Work()->GetFaceColumn(3));
    // The screen stays while her line plays, then fades out.
    int playing = 0;
    while (Work()->m_Voice.IsPlaying() && playing < 200) {
        EXPECT_EQ(255, Work()->m_ScreenAlpha);
        ASSERT_TRUE(Step());
        ++playing;
    }
    EXPECT_GT(playing, 3);
    WORD last = Work()->m_ScreenAlpha;
    int fading = 0;
    while (Running() && fading < 200) {
        EXPECT_EQ(5u, Work()->GetFaceColumn(3));
        EXPECT_LE(Work()->m_ScreenAlpha, last);
        last = Work()->m_ScreenAlpha;
        ASSERT_TRUE(Step());
        ++fading;
    }
    EXPECT_FALSE(Running());
    EXPECT_GT(fading, 5);
    EXPECT_EQ(3u, result);
}

TEST_F(TrainingCharSelectTest, TheBackGlowStepsByFifteen) {
    ASSERT_EQ(S_OK, Start());
    FadeIn();
    Point(kTrainingSelectBack);
    std::vector<WORD> glow;
    for (int i = 0; i < 19; ++i) {
        glow.push_back(Work()->m_Glow);
        ASSERT_TRUE(Step());
    }
    std::vector<WORD> expected;
    for (int v = 15; v <= 255; v += 15) {
        expected.push_back(WORD(v));
    }
    expected.push_back(240);
    expected.push_back(225);
    EXPECT_EQ(expected, glow);
    // Leaving the button puts the glow out.
    Point(1);
    ASSERT_TRUE(Step());
    EXPECT_EQ(0, Work()->m_Glow);
}

} // namespace
