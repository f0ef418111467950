// Ten frames of a root with three screen tasks and a modal screen.
#include "TaskTestSupport.h"

using namespace tasktest;

namespace {

CTaskInfo* g_Modal = nullptr;
CTaskInfo* g_ModalChild = nullptr;

CTaskInfo* MakeScreen(const char* name, DWORD mvPrio, DWORD drPrio) {
    const std::u16string wide = mirabu::Utf8ToUtf16(name);
    CTaskInfo* task = CreateTask(SRCLOC, nullptr, wide.c_str());
    CTaskWorkAlloc<TestWork> factory;
    AttachTaskWork(task, DeleteTaskWorkProc, &factory, &typeid(TestWork));
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(TestMoveProc, nullptr);
    task->SetDrawProc(TestDrawProc, nullptr);
    return task;
}

TestWork* Work(CTaskInfo* task) {
    TestWork* work = nullptr;
    GetTaskWork(task, &work);
    return work;
}

// The title opens the modal screen in its third move.
CTaskResult OpensModal(CTaskInfo* task) {
    if (Work(task)->moves == 3) {
        g_Modal = MakeScreen("Modal", 0, 0);
        Work(g_Modal)->move = [](CTaskInfo* modal) {
            const int n = Work(modal)->moves;
            if (n == 1) {
                g_ModalChild = MakeScreen("ModalItem", 0, 1);
                AddTask(modal, g_ModalChild, 0);
                ShowTask(g_ModalChild);
            } else if (n == 3) {
                StopTask(modal);
            }
            return CTaskResult::Continue;
        };
        ShowTask(g_Modal);
        SetInterruptTask(g_Modal);
    }
    return CTaskResult::Continue;
}

} // namespace

TEST_F(TaskSystemTest, TenFramesWithAModalScreen) {
    CTaskInfo* back = MakeScreen("Back", 2, 0);
    CTaskInfo* title = MakeScreen("Title", 1, 2);
    CTaskInfo* cursor = MakeScreen("Cursor", 3, 3);
    Work(title)->move = OpensModal;
    for (CTaskInfo* t : {back, title, cursor}) {
        ASSERT_TRUE(AddTask(nullptr, t, 0));
        ShowTask(t);
    }
    graphics.recordCalls = true;
    Events().clear();
    for (int frame = 1; frame <= 10; ++frame) {
        Events().push_back("frame " + std::to_string(frame));
        ASSERT_TRUE(controller.Run()) << frame;
    }
    const std::vector<std::string> setUp = {"viewport", "states", "transforms", "clear"};
    auto frame = [&](std::vector<std::string> moves, std::vector<std::string> draws) {
        std::vector<std::string> all = std::move(moves);
        all.insert(all.end(), setUp.begin(), setUp.end());
        all.insert(all.end(), draws.begin(), draws.end());
        return all;
    };
    const auto base = frame({"move:DefaultRootTask", "move:Title", "move:Back", "move:Cursor"},
                            {"draw:Back", "draw:Title", "draw:Cursor"});
    std::vector<std::vector<std::string>> expected = {
        frame({"move:DefaultRootTask"}, {"draw:Back", "draw:Title", "draw:Cursor"}),
        base,
        base,
        base, // the title's third move opens the modal screen: it is the root from now on
        frame({"move:Modal"}, {"draw:ModalItem"}), // its item is drawn before it first moves
        frame({"move:Modal", "move:ModalItem"}, {"draw:ModalItem"}),
        // The modal screen stops itself; being the root, its item still runs and
        // shows this frame, then both go and the tree comes back.
        frame({"move:Modal", "move:ModalItem"}, {"draw:ModalItem"}),
        base,
        base,
        base,
    };
    std::vector<std::vector<std::string>> frames;
    for (const auto& e : Events()) {
        if (e.rfind("frame ", 0) == 0) {
            frames.emplace_back();
        } else if (e.rfind("msg:", 0) != 0) {
            frames.back().push_back(e);
        }
    }
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], expected[i]) << "frame " << i + 1;
    }
    EXPECT_EQ(controller.GetSuspendedCount(), 0u);
    EXPECT_EQ(router.GetInputLevel(false), 0u);
    EXPECT_EQ(SkipRequests(), 2);
    EXPECT_FALSE(HasExitError());
}
