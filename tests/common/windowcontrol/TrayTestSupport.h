// Fixture of the tray, notice and choice window tests: the dialog fixture with the tray and
// choice pictures made by wndkit as loose entries of wnd.arc, the tray picture loaded, and an
// owner task that calls UpdateSystemTray each frame and records the task messages 16 it gets.
#pragma once

#include <vector>

#include "common/utilitys/ThreadJob.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ThreadWorker.h"
#include "common/windowcontrol/Dest.h"
#include "common/windowcontrol/SystemTray.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"

namespace traytest {

struct SChildMessage {
    CTaskInfo* child;
    DWORD code;
    DWORD value;
};

struct SOwnerState {
    std::vector<SChildMessage> messages;
    INT32 answer = 0;           // the answer to codes other than 21 and 22
    void* focusReply = nullptr; // the reply to move requests
    CTaskInfo* tray = nullptr;
    bool update = true;
    bool twice = false; // a second UpdateSystemTray in the frame
    DWORD secondCode = 0xEE;
    DWORD code = 0xEE; // the last UpdateSystemTray's code
    HRESULT hr = S_OK;
};

inline SOwnerState& Owner() {
    static SOwnerState state;
    return state;
}

inline INT32 OwnerMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message == TASKMSG_CHILD_RESULT) {
        auto* result = reinterpret_cast<TaskChildReply*>(param);
        Owner().messages.push_back({result->child, result->code, result->value});
        if (result->code == TRAY_CODE_FOCUS_LEAVES || result->child != Owner().tray) {
            result->reply = Owner().focusReply;
            return 0;
        }
        return result->code == TRAY_CODE_COUNTDOWN ? 0 : Owner().answer;
    }
    return DefaultTaskMessageProc(task, message, param);
}

inline CTaskResult OwnerMoveProc(CTaskInfo*) {
    if (Owner().update && Owner().tray != nullptr) {
        Owner().hr = UpdateSystemTray(Owner().tray, &Owner().code, false);
        if (Owner().twice) {
            UpdateSystemTray(Owner().tray, &Owner().secondCode, false);
        }
    }
    return CTaskResult::Continue;
}

class TrayTest : public dialogtest::DialogTest {
protected:
    void SetUp() override {
        dialogtest::DialogTest::SetUp();
        Owner() = SOwnerState{};
        std::string kav;
        std::string error;
        ASSERT_TRUE(wndkit::BuildSystemTraySet(&kav, &error)) << error;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((folder / "wnd" / "SystemTray.kav").string()), kav));
        ASSERT_TRUE(wndkit::BuildChoiceSet(&kav, &error)) << error;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((folder / "wnd" / "Dest.kav").string()), kav));
        ASSERT_EQ(LoadSystemTrayImage(), S_OK);
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        g_SystemInf.SetSystemTrayFlag(false);
        g_SkipMode = 0;
        g_AutoMode = 0;
        CTaskInfo* owner = CreateTask(SRCLOC, &ownerTask, u"Owner");
        ASSERT_NE(owner, nullptr);
        owner->SetMoveProc(OwnerMoveProc, nullptr);
        owner->SetMessageProc(OwnerMessageProc);
        owner->SetWorkReleaseProc(DetachTaskWorkProc);
        ASSERT_TRUE(AddTask(nullptr, owner, 0));
        ShowTask(owner);
    }

    void TearDown() override {
        controller.ReleaseAll();
        g_Worker.Stop();
        ReleaseSystemTrayResources();
        g_SkipMode = 0;
        g_AutoMode = 0;
        Owner() = SOwnerState{};
        dialogtest::DialogTest::TearDown();
    }

    // A shown tray under the owner with the availability bits.
    CTWork_SystemTray* MakeTray(DWORD availability) {
        SSystemTrayCreate record;
        record.control = &GetDialogControl();
        record.parentItem = nullptr;
        record.availability = availability;
        CTaskInfo*& slot = NewSlot();
        EXPECT_EQ(CreateSystemTray(&slot, ownerTask, &record), S_OK);
        if (slot == nullptr) {
            return nullptr;
        }
        ShowTask(slot);
        Owner().tray = slot;
        return transtest::WorkOf<CTWork_SystemTray>(slot);
    }

    // Frames until the choice window's picture is loaded, waiting for the worker so that the
    // frames after it are the same on every run.
    void LoadChoicePicture(CTaskInfo* window) {
        auto* dest = transtest::WorkOf<CTWork_Dest>(window);
        for (int i = 0; i < 8 && dest != nullptr && dest->m_State < 3; ++i) {
            if (dest->m_State == 2 && dest->m_JobId != 0xFFFFFFFF) {
                WaitThreadJob(dest->m_JobId);
            }
            Step({});
        }
    }

    // Centre of a tray button on the screen.
    static POINT Centre(const CTWork_SystemTray* tray, DWORD button) {
        const GsUIF::CItem* item = tray->m_Buttons[button].item;
        return {item->GetAbsX() + item->GetWidth() / 2, item->GetAbsY() + item->GetHeight() / 2};
    }

    CTaskInfo* ownerTask = nullptr;
};

} // namespace traytest
