// The title part on the root task: the screen's fades, its buttons by keys, the load screen's
// answers and the part's hand-over to the game restart or the end.
#include <gtest/gtest.h>

#include "common/Initial.h"
#include "common/savecontrol/savedatawindow/SaveDataWindow.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/tasks/SystemCommonFunctions.h"
#include "game/title/TitlePart.h"
#include "common/Folders.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/game/FlowScreenTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/savetool/SaveTool.h"

namespace {

constexpr UINT64 kUp = 0x8;
constexpr UINT64 kDecide = 0x80;
constexpr UINT64 kFastForward = 0x1000;

DWORD s_LoadAnswer = SAVEWIN_NO_SLOT;
int s_LoadOpened = 0;

// The save/load screen answers at once with the slot the test chose.
HRESULT FakeSaveDataWindow(SaveDataWindowRequest* request) {
    ++s_LoadOpened;
    request->slot = s_LoadAnswer;
    return S_OK;
}

class TitlePartTest : public flowtest::FlowScreenTest {
protected:
    void SetUp() override {
        FlowScreenTest::SetUp();
        SSystemFunctionServices services = DefaultSystemFunctionServices();
        services.openSaveDataWindow = FakeSaveDataWindow;
        m_Previous = SetSystemFunctionServices(services);
        s_LoadOpened = 0;
        g_RestoreSlot = 99;
        // The title's music stays out of the capture: only the system sounds are heard.
        g_SystemInf.SetVolume(0, 0);
    }
    void TearDown() override {
        SetSystemFunctionServices(m_Previous);
        g_RestoreSlot = 0;
        FlowScreenTest::TearDown();
    }

    // The title up to its live buttons; the frames it took.
    int Open(UINT64 held = 0) {
        root = controller.GetRootTask();
        root->SetMoveProc(StartTitlePart, nullptr);
        EXPECT_TRUE(Frame(flowtest::kFrameMs, held));
        EXPECT_EQ(GetTaskWork(root, &part), S_OK);
        EXPECT_EQ(GetTaskWork(part->child, &title), S_OK);
        screen = part->child;
        for (int frames = 1; frames < 200; ++frames) {
            if (title->state == 7) {
                return frames;
            }
            Frame(flowtest::kFrameMs, held);
        }
        return -1;
    }
    bool Key(UINT64 pressed) { return Frame(flowtest::kFrameMs, 0, pressed); }
    // Runs the screen to its report; the root's next part.
    TaskProc Leave() {
        FramesUntil([&] { return root->GetWork() == nullptr; }, 200);
        return Next();
    }
    // The part that the root was handed over to; the root then idles.
    TaskProc Next() {
        const TaskProc next = root->GetMoveProc();
        root->SetMoveProc(IdleTaskProc, nullptr);
        return next;
    }

    // The title up, Load decided by keys and the load screen closed without a slot.
    void LoadCancelledOnce() {
        g_SystemInf.SetInterfaceAnimation(false);
        ASSERT_GT(Open(), 0);
        title->buttons[1].item->SetFocus(false);
        ASSERT_TRUE(Frame());
        s_LoadAnswer = SAVEWIN_NO_SLOT;
        ASSERT_TRUE(Key(kDecide));
        EXPECT_EQ(FramesUntil([&] { return title->state == 7; }, 20), 3);
        EXPECT_EQ(s_LoadOpened, 1);
    }

    SSystemFunctionServices m_Previous{};
    CTaskInfo* root = nullptr;
    CTaskInfo* screen = nullptr;
    CTWork_TitlePart* part = nullptr;
    CTWork_TitleTrial* title = nullptr;
};

TEST_F(TitlePartTest, FadesRunOnlyWithAnimationAndWithoutFastForward) {
    const struct {
        bool animation;
        UINT64 held;
        bool fades;
    } cases[] = {{true, 0, true}, {true, kFastForward, false}, {false, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.animation * 2 + (c.held != 0));
        g_SystemInf.SetInterfaceAnimation(c.animation);
        const int frames = Open(c.held);
        // A fade of a second holds the buttons back; without it they are live at once.
        EXPECT_EQ(frames > int(1000 / flowtest::kFrameMs), c.fades);
        EXPECT_TRUE(screen->HasFlag(TASKFLAG_DRAW));
        EXPECT_TRUE(IsBgmPlaying(TITLE_BGM));
        // New game: the music fades out in 1000 ms, or 100 ms without the fades.
        title->buttons[0].item->SetFocus(false);
        ASSERT_TRUE(Frame(flowtest::kFrameMs, c.held, kDecide));
        EXPECT_EQ(title->result, TITLE_RESULT_NEW_GAME);
        int quiet = -1;
        TaskProc next = nullptr;
        for (int frame = 1; frame < 150 && (quiet < 0 || next == nullptr); ++frame) {
            ASSERT_TRUE(Frame(flowtest::kFrameMs, c.held));
            if (quiet < 0 && !IsBgmPlaying(TITLE_BGM)) {
                quiet = frame;
            }
            if (next == nullptr && root->GetWork() == nullptr) {
                next = Next();
            }
        }
        EXPECT_EQ(quiet > int(200 / flowtest::kFrameMs), c.fades) << quiet;
        EXPECT_EQ(next, Initial_ResetGameProc);
        EXPECT_EQ(g_RestoreSlot, 0u);
    }
}

TEST_F(TitlePartTest, KeysWrapAroundTheButtonsWithSoundAndABlinkFromHalfWay) {
    g_SystemInf.SetInterfaceAnimation(false);
    ASSERT_GT(Open(), 0);
    title->buttons[0].item->SetFocus(false);
    ASSERT_TRUE(Frame());
    CapturedPeak();
    ASSERT_TRUE(Key(kUp));
    EXPECT_TRUE(title->buttons[2].item->HasFocus());
    EXPECT_EQ(title->buttons[2].look, 1u);
    EXPECT_EQ(title->buttons[0].look, 0u);
    EXPECT_EQ(title->blink.GetTime(), 400u + flowtest::kFrameMs);
    EXPECT_GT(CapturedPeak(), 0); // system sound 0
    ExpectFrameGolden("title");
    ASSERT_TRUE(Key(0x10));
    EXPECT_TRUE(title->buttons[0].item->HasFocus());
}

TEST_F(TitlePartTest, LoadCancelledComesBackFocusedAndLoadedRestartsWithTheSlot) {
    ASSERT_NO_FATAL_FAILURE(LoadCancelledOnce());
    EXPECT_TRUE(title->buttons[1].item->HasFocus());
    EXPECT_TRUE(title->buttons[1].item->IsInputActive());

    s_LoadAnswer = 4;
    ASSERT_TRUE(Key(kDecide));
    EXPECT_EQ(Leave(), Initial_ResetGameProc);
    EXPECT_EQ(s_LoadOpened, 2);
    EXPECT_EQ(g_RestoreSlot, 4u);
}

// A suspended game (slot 121) that verifies is offered before the load screen: "no" opens the
// load screen, "yes" restarts with slot 121 as a slot chosen there would, and the slot stays. A
// suspend save that does not verify is not offered.
TEST_F(TitlePartTest, LoadOffersToResumeASuspendedGameFirst) {
    testsupport::CTempFolder folder;
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, folder.Wide("") + u"/");
    const std::u16string suspend = folder.Wide("MirabuOverture121.bin");
    const std::string image = savetool::BuildSlotImage(savetool::SSlotParts{});
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(suspend, image.substr(0, image.size() - 1) + "!"));
    {
        testsupport::CExpectedErrors damaged; // straight to the load screen
        ASSERT_NO_FATAL_FAILURE(LoadCancelledOnce());
    }

    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(suspend, image));
    ASSERT_TRUE(Key(kDecide));
    ASSERT_GE(FramesUntil([&] { return title->state == 9; }, 5), 0);
    ASSERT_NE(title->queryTask, nullptr);
    const auto answer = [&](DWORD given) {
        ASSERT_TRUE(FramesUntil([&] { return title->queryTask->IsActive(); }, 5) >= 0);
        title->queryAnswer = given;
        title->queryTask->Stop();
    };
    answer(2); // "いいえ"
    EXPECT_GE(FramesUntil([&] { return title->state == 7; }, 20), 0);
    EXPECT_EQ(s_LoadOpened, 2);

    ASSERT_TRUE(Key(kDecide));
    ASSERT_GE(FramesUntil([&] { return title->state == 9; }, 5), 0);
    answer(1); // "はい"
    EXPECT_EQ(Leave(), Initial_ResetGameProc);
    EXPECT_EQ(g_RestoreSlot, TITLE_SUSPEND_SLOT);
    EXPECT_EQ(s_LoadOpened, 2);
    std::string kept;
    EXPECT_TRUE(mirabu::ReadWholeFile(suspend, &kept));
    EXPECT_TRUE(kept == image);
    g_SaveFolder[0] = 0;
}

TEST_F(TitlePartTest, ExitEndsTheProgramWithoutTheQuitQuery) {
    g_SystemInf.SetInterfaceAnimation(false);
    ASSERT_GT(Open(), 0);
    title->buttons[2].item->SetFocus(false);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Key(kDecide));
    EXPECT_TRUE(g_QuitRequested);
    EXPECT_EQ(Leave(), TaskProc_Deactivate);
    EXPECT_FALSE(IsQuitQueryActive());
}

TEST_F(TitlePartTest, OnlyTheChildsHandledResultsChooseTheNextPart) {
    g_SystemInf.SetInterfaceAnimation(false);
    ASSERT_GT(Open(), 0);
    CTaskInfo* stranger = CreateTask(SRCLOC, nullptr, u"Stranger");
    stranger->SetWorkReleaseProc(IdleTaskProc); // no work to release
    ASSERT_TRUE(AddTask(root, stranger, 1));
    for (const TaskChildResult& result :
         {TaskChildResult{stranger, TITLE_RESULT_EXIT, 0}, TaskChildResult{screen, 7, 0}}) {
        EXPECT_EQ(root->SendMessage(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&result)),
                  0);
        EXPECT_EQ(part->nextStart, nullptr);
        EXPECT_EQ(root->GetMoveProc(), CTWork_TitlePart::Wait);
    }
    // A screen that stops without a result leaves nothing to start.
    testsupport::CExpectedErrors nothingNext;
    screen->Stop();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(root->GetMoveProc(), CTWork_TitlePart::End);
    EXPECT_EQ(CTWork_TitlePart::End(root), CTaskResult::Error);
    root->SetMoveProc(IdleTaskProc, nullptr);
}

} // namespace
