// The program's own frame step with pads from an input script, headless on a virtual clock
// driven by this thread, as a headless run has it: script line -> pad layer -> pad reader or
// joystick -> input actions, each change in the frame after its line.
#include <gtest/gtest.h>

#include <vector>

#include "common/FrameStep.h"
#include "common/InputDevices.h"
#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "lib/app/InputPlus.h"
#include "lib/dx/360Controller.h"
#include "platform/base/Clock.h"
#include "platform/input/PadControl.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

namespace {

struct SFrameActions {
    UINT64 held;
    UINT64 pressed;
    UINT64 released;
};

// The program's own frame services, with a window of our own instead of the device: frames
// are presented to it (so script lines are released by frame) and the actions the tasks would
// see are kept.
class CRecordingServices final : public IFrameServices {
public:
    explicit CRecordingServices(IFrameServices& program) : m_program(program) {}

    std::vector<SFrameActions> frames;

    HRESULT CheckDeviceLost() override { return S_OK; }
    HRESULT RecoverLostDevice(bool) override { return S_OK; }
    bool IsDeviceLost() override { return false; }
    void ClearResetDone() override {}
    bool HasDevice() override { return true; }
    HRESULT Present() override {
        static const std::vector<std::uint32_t> kPixels(800 * 600, 0);
        return mirabu::PresentFrame(g_hMainWnd, kPixels.data(), 800, 600, 800 * 4, false) ? S_OK
                                                                                          : E_FAIL;
    }
    bool IsVSyncEnabled() override { return false; }
    bool IsSettingsDialogOpen() override { return false; }
    HWND GetSettingsDialogWindow() override { return nullptr; }
    DWORD GetFrameInterval() override { return m_program.GetFrameInterval(); }
    bool IsDiAcceptSlider() override { return m_program.IsDiAcceptSlider(); }
    DWORD GetXiVibrationStrength() override { return m_program.GetXiVibrationStrength(); }
    DWORD GetDiHighFreqStrength() override { return m_program.GetDiHighFreqStrength(); }
    DWORD GetDiLowFreqStrength() override { return m_program.GetDiLowFreqStrength(); }
    void AddPlayTime(DWORD) override {}
    void UpdateCursorAutoMove(DWORD) override {}
    bool IsPadTypeDirectInput() override { return m_program.IsPadTypeDirectInput(); }
    bool IsPadTypeXInput() override { return m_program.IsPadTypeXInput(); }
    void Update360Controller(DWORD ms, bool activated) override {
        m_program.Update360Controller(ms, activated);
    }
    void Reset360Controller() override { m_program.Reset360Controller(); }
    void ApplyPadKeyMap() override { m_program.ApplyPadKeyMap(); }
    void UpdatePadVibration(DWORD ms, float xi, float high, float low) override {
        m_program.UpdatePadVibration(ms, xi, high, low);
    }
    void SetMousePos(DWORD point) override { m_program.SetMousePos(point); }
    void UpdateInput(bool inUse, bool activated, DWORD ms, bool pads, bool noSliders) override {
        m_program.UpdateInput(inUse, activated, ms, pads, noSliders);
    }
    UINT64 GetHeldActions() override { return m_program.GetHeldActions(); }
    UINT64 GetPressedActions() override { return m_program.GetPressedActions(); }
    void EndInputFrame() override { m_program.EndInputFrame(); }
    void UpdateVoicePlaybackFade(DWORD) override {}
    bool IsMoviePlaying() override { return false; }
    bool IsWaitScreenShown() override { return false; }
    bool RunTasks() override {
        frames.push_back(
            {g_Input.GetHeldActions(), g_Input.GetPressedActions(), g_Input.GetReleasedActions()});
        return true;
    }

private:
    IFrameServices& m_program;
};

class PadFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        mirabu::ResetFakePads();
        m_clock.SetDriverThread(GetCurrentThreadId());
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PadFrames";
        RegisterClassExW(&wc);
        g_hMainWnd = CreateWindowExW(0, u"PadFrames", u"pads", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                     nullptr, nullptr, nullptr, nullptr);
        ShowWindow(g_hMainWnd, SW_SHOW);
        SetForegroundWindow(g_hMainWnd);
        g_WindowActive = true;
        ResetFrameStepState();
        SetFrameServices(&m_services);
        // The pads map through the settings' default assignment.
        SetDefaultKeyAssign(&g_KeyAssignInfo);
    }
    void TearDown() override {
        g_360Controller.StopThread();
        ReleaseInputDevices();
        SetFrameServices(nullptr);
        DestroyWindow(g_hMainWnd);
        g_hMainWnd = nullptr;
        g_SystemInf = CSystemInf();
        mirabu::ResetFakePads();
        mirabu::ResetWindowSystem();
    }

    // The script's frame-0 lines, the pads set up as the boot does, then `count` frames.
    void Run(const char* script, int count) {
        std::string error;
        ASSERT_TRUE(mirabu::LoadInputScript(script, &error)) << error;
        Pump();
        ASSERT_EQ(LoadUxiDll(nullptr), S_OK);
        ASSERT_EQ(ResetDirectInput(), S_OK);
        ASSERT_EQ(g_360Controller.StartThread(), S_OK);
        for (int i = 0; i < count; ++i) {
            Pump();
            ASSERT_TRUE(FrameStep());
        }
    }
    static void Pump() {
        MSG m{};
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
        }
    }
    // Frames (from 1) in which the action was in the chosen set.
    std::vector<int> FramesWith(UINT64 action, UINT64 SFrameActions::*set) const {
        std::vector<int> out;
        for (size_t i = 0; i < m_services.frames.size(); ++i) {
            if ((m_services.frames[i].*set & action) != 0) {
                out.push_back(static_cast<int>(i) + 1);
            }
        }
        return out;
    }

    mirabu::VirtualClock m_clock{60000};
    mirabu::ScopedClock m_scoped{m_clock};
    CRecordingServices m_services{GetFrameServices()};
};

using Frames = std::vector<int>;

TEST_F(PadFramesTest, ControllerButtonsReachTheActionsFrameByFrame) {
    g_SystemInf.SetPadType(2);
    Run("pad connect 0 controller\n"
        "@2 pad press 0 A\n"
        "@4 pad down 0 B\n"
        "@6 pad up 0 B\n"
        "@7 pad axis 0 LX 32767\n",
        9);
    EXPECT_EQ(FramesWith(0x80, &SFrameActions::pressed), (Frames{3}));
    EXPECT_EQ(FramesWith(0x80, &SFrameActions::held), (Frames{3}));
    EXPECT_EQ(FramesWith(0x100, &SFrameActions::held), (Frames{5, 6}));
    EXPECT_EQ(FramesWith(0x100, &SFrameActions::released), (Frames{7}));
    // The default assignment moves right with the left stick as well.
    EXPECT_EQ(FramesWith(0x40, &SFrameActions::held), (Frames{8, 9}));
}

TEST_F(PadFramesTest, DirectInputJoysticksReachTheActionsWhenChosen) {
    g_SystemInf.SetPadType(1);
    // A vibration device beyond the 16 pad slots (a damaged settings file) drives none.
    g_SystemInf.SetDiVibrationDevice(99);
    Run("pad connect 0 joystick\n"
        "@2 pad hat 0 0 up\n"
        "@3 pad hat 0 0 centre\n"
        "@4 pad press 0 1\n",
        6);
    EXPECT_EQ(FramesWith(0x8, &SFrameActions::pressed), (Frames{3}));
    EXPECT_EQ(FramesWith(0x100, &SFrameActions::pressed), (Frames{5}));
    EXPECT_TRUE(FramesWith(0x80, &SFrameActions::held).empty());
}

} // namespace
