// Fixture of the dialog tests: the effect fixture's device, screen texture and task controller
// over a scene task, the controller feeding the widget control, the dialog picture made by wndkit
// as a loose entry of wnd.arc in a data folder of the test, IPA Gothic as face 0, and frames fed
// with scripted input actions.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/Folders.h"
#include "common/MainWindow.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/textcontrol/FontTable.h"
#include "common/utilitys/DataFile.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"
#include "tools/wndkit/WndKit.h"

namespace dialogtest {

// Input actions.
constexpr DWORD kLeftClick = 0x1;
constexpr DWORD kRightClick = 0x2;
constexpr DWORD kUp = 0x8;
constexpr DWORD kDown = 0x10;
constexpr DWORD kLeft = 0x20;
constexpr DWORD kRight = 0x40;
constexpr DWORD kDecide = 0x80;
constexpr DWORD kCancel = 0x100;
constexpr DWORD kFastForward = 0x1000;

// One frame of input: what is held and what went down or up this frame, and the mouse.
struct SInput {
    DWORD held = 0;
    DWORD pressed = 0;
    DWORD released = 0;
    INT32 x = -1; // -1: the mouse stays
    INT32 y = -1;
};

inline SInput Key(DWORD action) {
    return {action, action, 0, -1, -1};
}
inline SInput MouseDown(DWORD button, INT32 x, INT32 y) {
    return {button, button, 0, x, y};
}
inline SInput MouseHeld(DWORD button, INT32 x, INT32 y) {
    return {button, 0, 0, x, y};
}
inline SInput MouseUp(DWORD button, INT32 x, INT32 y) {
    return {0, 0, button, x, y};
}

class DialogTest : public transtest::EffectTest {
protected:
    void SetUp() override {
        transtest::EffectTest::SetUp();
        ASSERT_TRUE(router.Initialize());
        savedSettings = g_SystemInf;
        CSystemInf::SetDefaults(&g_SystemInf);
        savedMainWindow = g_hMainWnd;
        g_hMainWnd = window;
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);

        // A parameterised test's name carries "/N": one folder, not a folder inside another
        // that the tear-down would leave behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder = std::filesystem::temp_directory_path() /
                 ("dialogtest-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(folder / "wnd");
        std::string kav;
        std::string error;
        ASSERT_TRUE(wndkit::BuildDialogSet(&kav, &error)) << error;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((folder / "wnd" / "dialog.kav").string()), kav));
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(folder.string() + "/"));
        savedSourceMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        ASSERT_EQ(InitializeMessageDialogResources(), S_OK);
        ASSERT_EQ(InitializeQueryDialogResources(), S_OK);
        ASSERT_EQ(ReloadMessageDialogTexture(), S_OK);
        Step({});
    }

    void TearDown() override {
        controller.ReleaseAll();
        ReleaseMessageDialogResources();
        transtest::EffectTest::TearDown();
        router.Terminate();
        g_FontTable.RemoveAll();
        SetDataSourceMode(savedSourceMode);
        g_hMainWnd = savedMainWindow;
        g_SystemInf = savedSettings;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // One frame of ms with the input.
    void Step(const SInput& in, DWORD ms = 16) { ASSERT_TRUE(StepRan(in, ms)); }
    // The same; false when the task tree stopped (a fatal error).
    bool StepRan(const SInput& in, DWORD ms = 16) {
        clock.Advance(ms);
        g_FrameClock.frameEnd = timeGetTime();
        UpdateFrameClock(&g_FrameClock);
        g_Input.Update(false, false, ms, false, false);
        g_Input.MergeActions(in.held, 0, in.pressed, 0, in.pressed, 0, in.released, 0);
        if (in.x >= 0) {
            g_Input.SetMousePos(static_cast<LPARAM>((static_cast<DWORD>(in.x) & 0xFFFF) |
                                                    ((static_cast<DWORD>(in.y) & 0xFFFF) << 16)));
        }
        // As the frame step does on virtual time: the worker's jobs are done before the tasks
        // look and before the frame ends, so frame N shows the same state however long a job
        // took for real (on a busy machine a picture could still be loading N frames later).
        g_Worker.WaitUntilIdle();
        const bool ran = controller.Run();
        g_Worker.WaitUntilIdle();
        g_Input.EndFrame();
        return ran;
    }
    void Idle(int frames, DWORD ms = 16) {
        for (int i = 0; i < frames; ++i) {
            Step({}, ms);
        }
    }

    // The dialog task under an owner task (its first child), or null.
    static CTaskInfo* DialogOf(CTaskInfo* owner) {
        for (CTaskInfo* child = owner != nullptr ? owner->FirstChild() : nullptr; child != nullptr;
             child = child->NextIn(owner->GetChildren())) {
            ITaskWork* work = child->GetWork();
            if (dynamic_cast<CTWork_MessageDialog*>(work) != nullptr ||
                dynamic_cast<CTWork_QueryDialog*>(work) != nullptr) {
                return child;
            }
        }
        return nullptr;
    }

    CSystemInf savedSettings;
    HWND savedMainWindow = nullptr;
    DWORD savedSourceMode = DataSourceLooseFirst;
    std::filesystem::path folder;
};

} // namespace dialogtest
