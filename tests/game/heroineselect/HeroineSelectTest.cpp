// Heroine select driven by scripted mouse and keys, with a stand-in game menu.
#include "game/heroineselect/HeroineSelect.h"

#include "tests/game/training/SideScreenTestSupport.h"

namespace {

using namespace sidetest;

// The centre of heroine n's button.
POINT Centre(DWORD heroine) {
    // The buttons stand 200 pixels apart: heroine 0 is at x 100 and heroine 3 at x 700.
    return POINT{static_cast<INT32>(200 * heroine + 100), 325};
}

// Answers with a set result at once; the screen reads it on its next frame.
class CFakeMenu : public IGameMenu {
public:
    // The answer is written before the call returns and no menu task is created, so the caller's
    // slot stays as it was.
    HRESULT Open(CTaskInfo**, CTaskInfo*, GameMenuOpenParam* param) override {
        ++opened;
        param->result->code = code;
        param->result->value = value;
        return S_OK;
    }
    int opened = 0;
    DWORD code = GAMEMENU_CLOSED;
    UINT_PTR value = 0;
};

// Tests open the screen with Start, run FadeIn to reach state 1, where it takes input, and then
// step it frame by frame. The chosen heroine arrives in the result member, whose address the
// screen is given.
class HeroineSelectTest : public SideScreenTest {
protected:
    void SetUp() override {
        SideScreenTest::SetUp();
        previousMenu = SetGameMenu(&menu);
    }
    void TearDown() override {
        // The fake menu is a member of this fixture, so the global pointer to it must be put back
        // before the fixture is destroyed.
        SetGameMenu(previousMenu);
        SideScreenTest::TearDown();
    }
    HRESULT Start() {
        // Cleared on every start, so a nonzero value later can only come from this run's choice.
        result = 0;
        return StartHeroineSelect(parent, &task, &GsUIF::g_UIControl, nullptr, 2200, &result);
    }
    // Fetched anew on each call, because some tests stop the screen and start another, which has
    // its own work. The check is an EXPECT since gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    CWork_HeroineSelect* Work() {
        CWork_HeroineSelect* work = nullptr;
        EXPECT_EQ(S_OK, GetTaskWork(task, &work));
        return work;
    }
    void FadeIn() {
        ASSERT_GE(FramesUntil([&] { return Work()->m_State == 1; }, 40), 0);
    }
    void Point(DWORD heroine) { ASSERT_TRUE(Step(0, Centre(heroine).x, Centre(heroine).y)); }
    bool Running() { return task != nullptr && task->IsActive(); }
    // One pixel of the "test" background that the loader fills.
    std::uint32_t LoadedBackgroundPixel() {
        // Locks a single pixel, at (400, 10), and drops its top byte so that only the colour is
        // compared. The result is 0 if the lock gives no bits.
        void* bits = nullptr;
        INT32 pitch = 0;
        const RECT rect{400, 10, 401, 11};
        EXPECT_EQ(S_OK, Work()->m_Test.LockRect(0, &rect, 0, &bits, &pitch));
        const std::uint32_t pixel = bits != nullptr ? *static_cast<std::uint32_t*>(bits) : 0;
        Work()->m_Test.UnlockRect(0);
        return pixel & 0x00FFFFFF;
    }

    CFakeMenu menu;
    IGameMenu* previousMenu = nullptr;
    CTaskInfo* task = nullptr;
    DWORD result = 0;
};

TEST_F(HeroineSelectTest, AffectionMovesHerAndPicksHerPicturesAndLines) {
    // Love values 2 and 3 lie on either side of the threshold; 0 and 7 show that nothing else
    // changes further out.
    const struct {
        DWORD love;
        INT32 x;
        DWORD firstPicture;
    } cases[] = {{0, 150, 6}, {2, 150, 6}, {3, 200, 9}, {7, 200, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.love);
        // The variable must be set before Start, so that the new screen finds it when it works out
        // places and pictures.
        services.variables[u"nLove_CH003"] = c.love;
        task = nullptr;
        ASSERT_EQ(S_OK, Start());
        EXPECT_EQ(c.x, Work()->GetPlace(1).x);
        // Pictures and voice entries share their numbers, with the voices three indices further
        // on. With love 3, pose 2 gives picture 11, and voice index 5 gives 11 too.
        for (DWORD pose = 0; pose < 3; ++pose) {
            EXPECT_EQ(c.firstPicture + pose, Work()->GetPicture(1, pose));
            EXPECT_EQ(c.firstPicture + pose, Work()->GetVoiceEntry(1, int(pose) + 3));
        }
        // The others keep their places.
        EXPECT_EQ(0, Work()->GetPlace(0).x);
        EXPECT_EQ(550, Work()->GetPlace(3).x);
        // Stopping only marks the end; the controller's run then lets the task go before the next
        // case starts a screen in the same slot.
        task->Stop();
        controller.Run();
    }
}

TEST_F(HeroineSelectTest, QuickPointingLeavesTheLastBackground) {
    ASSERT_EQ(S_OK, Start());
    FadeIn();
    // The first background must have finished loading, or the pixel kept for comparison would not
    // be its own.
    ASSERT_TRUE(
        FramesUntil([&] { return Work()->m_Loader.GetState() == UnLinkLoad::StateIdle; }, 40) >= 0);
    const std::uint32_t first = LoadedBackgroundPixel();
    // With the worker paused no load can finish, so the three requests below overlap for certain,
    // whatever the machine's speed.
    ASSERT_EQ(0u, g_Worker.Pause());
    for (DWORD heroine : {1u, 3u, 2u}) {
        Point(heroine);
        EXPECT_TRUE(Work()->m_Loader.IsJobPending());
    }
    // The pointed heroine and the question follow the mouse at once, while the picture on show
    // stays the old one until its load is done.
    EXPECT_EQ(2u, Work()->m_Pointed);
    EXPECT_EQ(std::u16string(u"Pelisaと休日を過ごしますか？"), Work()->m_Question.GetText());
    EXPECT_EQ(first, LoadedBackgroundPixel());
    ASSERT_EQ(0u, g_Worker.Resume());
    ASSERT_GE(FramesUntil([&] { return Work()->m_Loader.GetState() == UnLinkLoad::StateIdle; }, 40),
              0);
    EXPECT_TRUE(Work()->m_Loader.IsVisible());
    EXPECT_EQ(255, Work()->m_Loader.GetAlpha());
    // Heroine 2's picture, in stripes of its own colour.
    EXPECT_NE(first, LoadedBackgroundPixel());
    // Heroine 0 brings back the very pixel seen at the start, so going back to an earlier
    // background is covered as well.
    Point(0);
    ASSERT_GE(FramesUntil([&] { return Work()->m_Loader.GetState() == UnLinkLoad::StateIdle; }, 40),
              0);
    EXPECT_EQ(first, LoadedBackgroundPixel());
    Point(2);
    ASSERT_GE(FramesUntil([&] { return Work()->m_Loader.GetState() == UnLinkLoad::StateIdle; }, 40),
              0);
    ExpectFrameGolden("heroine_select");
}

TEST_F(HeroineSelectTest, AChoiceTakesNoMoreInput) {
    ASSERT_EQ(S_OK, Start());
    FadeIn();
    Point(1);
    ASSERT_TRUE(ClickAt(Centre(1).x, Centre(1).y));
    // The result is the heroine's index plus one: heroine 1 gives 2, and 0 is left to mean that no
    // choice was made.
    EXPECT_EQ(2u, result);
    EXPECT_EQ(4u, Work()->m_State);
    const DWORD pointed = Work()->m_Pointed;
    // Pointing elsewhere, a right click and the menu key all come after the choice; none may
    // change the pointed heroine, open the menu or alter the result.
    Point(3);
    ASSERT_TRUE(Step(kRightClick | kMenu));
    EXPECT_EQ(pointed, Work()->m_Pointed);
    EXPECT_EQ(0, menu.opened);
    EXPECT_GE(FramesUntil([&] { return !Running(); }, 300), 0);
    EXPECT_EQ(2u, result);
}

TEST_F(HeroineSelectTest, TheMenuKeyCountsOnlyOnceTheScreenIsUp) {
    ASSERT_EQ(S_OK, Start());
    // Both keys fall in state 3, before the screen is up. The count of exactly 1 further down
    // shows that they are dropped and not kept for later.
    ASSERT_TRUE(Step(kMenu));
    ASSERT_TRUE(Step(kRightClick));
    EXPECT_EQ(3u, Work()->m_State);
    EXPECT_EQ(0, menu.opened);
    FadeIn();
    ASSERT_TRUE(Step(kMenu));
    EXPECT_EQ(1, menu.opened);
    EXPECT_EQ(2u, Work()->m_State);
}

TEST_F(HeroineSelectTest, GameMenuResultsReachTheParent) {
    const struct {
        DWORD code;
        UINT_PTR value;
        DWORD state;      // after the menu
        WORD fade;        // the fade alpha after the menu
        size_t results;   // child results sent
        DWORD resultCode; // of the child result
        DWORD resultValue;
    } cases[] = {{GAMEMENU_CLOSED, 0, 1, 255, 0, 0, 0},
                 {GAMEMENU_LOAD_SLOT, 7, 0, 0, 1, 1, 7},
                 {GAMEMENU_TITLE, 0, 0, 0, 1, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        menu.code = c.code;
        menu.value = c.value;
        childResults.clear();
        task = nullptr;
        ASSERT_EQ(S_OK, Start());
        FadeIn();
        ASSERT_TRUE(Step(kRightClick));
        // The fake has already answered, but the screen still waits in state 2 during this frame.
        // The next step reads the answer.
        ASSERT_EQ(2u, Work()->m_State);
        ASSERT_TRUE(Step());
        EXPECT_EQ(c.state, Work()->m_State);
        EXPECT_EQ(c.fade, Work()->m_FadeAlpha);
        // Closing the menu returns to the screen and sends nothing. Loading slot 7 sends code 1
        // with value 7, and going to the title sends code 2.
        ASSERT_EQ(c.results, childResults.size());
        if (c.results != 0) {
            EXPECT_EQ(task, childResults[0].child);
            EXPECT_EQ(c.resultCode, childResults[0].code);
            EXPECT_EQ(c.resultValue, childResults[0].value);
        }
        // The textures are back: the screen draws.
        for (CSZTexture* texture : {&Work()->m_Bg, &Work()->m_SheetA, &Work()->m_SheetB}) {
            ASSERT_NE(nullptr, texture->GetVideo());
            EXPECT_NE(nullptr, texture->GetVideo()->GetTexture());
        }
        ASSERT_TRUE(Step());
        // Leaving through the menu is not a choice, so the result stays 0 in all three cases.
        EXPECT_EQ(0u, result);
        task->Stop();
        controller.Run();
    }
}

} // namespace
