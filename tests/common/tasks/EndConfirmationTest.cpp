// The quit confirmation: the switched-off question, the dim per frame for cancel and for yes, the
// program's end after the darkening, and a close while another screen holds the modal token.
#include "common/tasks/QuitQueryDialog.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace dialogtest;
using transtest::WorkOf;

class EndConfirmationTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_QuitRequested = false;
    }
    void TearDown() override {
        g_QuitRequested = false;
        DialogTest::TearDown();
    }

    CTWork_QueryDialog* Query(CTWork_EndConfirmation* work) {
        CTaskInfo* task = DialogOf(work->m_pQuery);
        return task != nullptr ? WorkOf<CTWork_QueryDialog>(task) : nullptr;
    }
    // Frames of 20 ms until the query takes input; the dim alphas seen meanwhile.
    CTWork_QueryDialog* WaitForQuery(CTWork_EndConfirmation* work, std::vector<WORD>* alphas) {
        for (int i = 0; i < 40; ++i) {
            CTWork_QueryDialog* query = Query(work);
            if (query != nullptr && query->m_State == 4) {
                return query;
            }
            Step({}, 20);
            alphas->push_back(work->m_DimAlpha);
        }
        return nullptr;
    }
    void Click(const GsUIF::CItem* item) {
        const POINT at{item->GetAbsX() + item->GetWidth() / 2,
                       item->GetAbsY() + item->GetHeight() / 2};
        Step(MouseHeld(0, at.x, at.y), 20);
        Step(MouseDown(kLeftClick, at.x, at.y), 20);
        Step(MouseUp(kLeftClick, at.x, at.y), 20);
    }
    // The frames after the answer: dim alphas until the task stopped.
    std::vector<WORD> RunOut(CTaskInfo*& slot, CTWork_EndConfirmation* work, DWORD ms) {
        std::vector<WORD> alphas;
        for (int i = 0; i < 100 && IsTaskActive(slot); ++i) {
            Step({}, ms);
            if (slot != nullptr) {
                alphas.push_back(work->m_DimAlpha);
            }
        }
        return alphas;
    }
};

TEST_F(EndConfirmationTest, SwitchedOffQuitsAtOnceWithoutATask) {
    g_SystemInf.SetConfirmationEnabled(CONFIRM_QUIT, false);
    CTaskInfo*& slot = NewSlot();
    DWORD quit = 0;
    EXPECT_EQ(StartEndConfirmation(&slot, &quit), S_OK);
    EXPECT_EQ(quit, 1u);
    EXPECT_EQ(slot, nullptr);
}

// The dim rises 128/200 per ms while the query is up, then falls back in 200 ms after a cancel.
TEST_F(EndConfirmationTest, CancelLiftsTheDimAndTheGameGoesOn) {
    CTaskInfo*& slot = NewSlot();
    DWORD quit = 0;
    ASSERT_EQ(StartEndConfirmation(&slot, &quit), S_OK);
    ASSERT_NE(slot, nullptr);
    auto* work = WorkOf<CTWork_EndConfirmation>(slot);
    std::vector<WORD> rising;
    CTWork_QueryDialog* query = WaitForQuery(work, &rising);
    ASSERT_NE(query, nullptr);
    while (rising.size() < 14) {
        Step({}, 20);
        rising.push_back(work->m_DimAlpha);
    }
    // A new task moves from its second frame on; then the start proc opens the query.
    EXPECT_EQ(rising[0], 0);
    EXPECT_EQ(rising[1], 0);
    for (size_t i = 2; i < rising.size(); ++i) {
        EXPECT_EQ(rising[i], std::min<DWORD>(20 * (i - 1), 200) * 128 / 200) << i;
    }
    Step(Key(kCancel), 20);
    std::vector<WORD> falling = RunOut(slot, work, 20);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(quit, 0u);
    EXPECT_FALSE(g_QuitRequested);
    // 128 is held until the frame that saw the query end; then 20 ms steps down to 0.
    const auto last = std::find(falling.rbegin(), falling.rend(), WORD(128));
    ASSERT_NE(last, falling.rend());
    const std::vector<WORD> tail(last.base() - 1, falling.end());
    const std::vector<WORD> expected = {128, 116, 103, 90, 77, 64, 52, 39, 26, 13, 0};
    EXPECT_EQ(tail, expected);
}

// Yes: the dim jumps to 128 and darkens to 255 over 500 ms; the frame passing 500 ms draws 255,
// so the last picture before the controller ends the program is black.
TEST_F(EndConfirmationTest, YesDarkensToBlackAndEndsTheProgram) {
    controller.SetQuitQueryFactory(StartEndConfirmation);
    controller.RequestQuitQuery();
    Step({}, 20);
    CTaskInfo* task = nullptr;
    for (CTaskInfo* t = controller.GetRootTask()->NextIn(controller.GetRootTask()); t != nullptr;
         t = t->NextIn(controller.GetRootTask())) {
        if (dynamic_cast<CTWork_EndConfirmation*>(t->GetWork()) != nullptr) {
            task = t;
        }
    }
    ASSERT_NE(task, nullptr);
    auto* work = WorkOf<CTWork_EndConfirmation>(task);
    std::vector<WORD> rising;
    CTWork_QueryDialog* query = WaitForQuery(work, &rising);
    ASSERT_NE(query, nullptr);
    Click(query->m_Buttons[0].item);

    // The dim alpha and the picture's centre of every frame that was drawn (on white).
    std::vector<WORD> alphas;
    std::uint32_t lastCentre = 0xFFFFFF;
    bool ended = false;
    for (int i = 0; i < 60 && !ended; ++i) {
        clock.Advance(30);
        g_FrameClock.frameEnd = timeGetTime();
        UpdateFrameClock(&g_FrameClock);
        g_Input.Update(false, false, 30, false, false);
        ASSERT_EQ(g_Graphics.GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0),
                  S_OK);
        const WORD alpha = work->m_DimAlpha;
        ended = !controller.Run();
        g_Input.EndFrame();
        if (!ended) {
            alphas.push_back(work->m_DimAlpha);
            lastCentre = gfxtest::BackBufferRgb().at(300 * 800 + 400);
        } else {
            EXPECT_EQ(alpha, 255); // the frame that ended had nothing new to show
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(lastCentre, 0x000000u);
    EXPECT_TRUE(g_QuitRequested); // frames run on while the window is inactive
    EXPECT_EQ(g_ExitErrorCode, 0u);
    ASSERT_FALSE(alphas.empty());
    EXPECT_EQ(alphas.back(), 255);
    const auto last = std::find(alphas.rbegin(), alphas.rend(), WORD(128));
    ASSERT_NE(last, alphas.rend());
    // From 128 in 30 ms steps: t * 127 / 500 + 128, the last frame at t = 500.
    std::vector<WORD> expected;
    for (DWORD t = 0; t < 500; t += 30) {
        expected.push_back(static_cast<WORD>(t * 127 / 500 + 128));
    }
    expected.push_back(255);
    EXPECT_EQ(std::vector<WORD>(last.base() - 1, alphas.end()), expected);
}

TEST_F(EndConfirmationTest, ACloseDuringAModalScreenIsIgnored) {
    void* token = nullptr;
    ASSERT_EQ(router.AcquireModalToken(&token), S_OK);
    controller.SetQuitQueryFactory(StartEndConfirmation);
    controller.RequestQuitQuery();
    {
        // The modal token is taken: the question is refused, with no exit error; the frame
        // runs on.
        testsupport::CExpectedErrors refused;
        Step({}, 20);
    }
    EXPECT_EQ(g_ExitErrorCode, 0u);
    EXPECT_FALSE(controller.IsQuitQueryActive());
    Idle(3);
    ASSERT_EQ(router.ReleaseModalToken(token), S_OK);

    // A later close asks.
    controller.RequestQuitQuery();
    Step({}, 20);
    EXPECT_TRUE(controller.IsQuitQueryActive());
}

} // namespace
