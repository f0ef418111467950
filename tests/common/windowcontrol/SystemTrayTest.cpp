// The system button tray: its input as reported codes and owner messages, the auto-hide fades,
// the drawn buttons, the clients, and the auto-save notice's timing.
#include "common/savecontrol/SaveSlots.h"
#include "tests/common/windowcontrol/TrayTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace dialogtest;
using namespace traytest;
using transtest::WorkOf;

class SystemTrayTest : public TrayTest {
protected:
    // One frame of input; the code the owner got and the codes of the messages sent meanwhile.
    DWORD Run(const SInput& in, std::vector<DWORD>* sent = nullptr, DWORD ms = 16) {
        Owner().messages.clear();
        Step(in, ms);
        if (sent != nullptr) {
            sent->clear();
            for (const SChildMessage& m : Owner().messages) {
                sent->push_back(m.code);
            }
        }
        return Owner().code;
    }
    // A click (down, then up) on a button; the code of the frame of the release.
    DWORD Click(const CTWork_SystemTray* tray, DWORD button, std::vector<DWORD>* sent) {
        const POINT at = Centre(tray, button);
        Run(MouseDown(kLeftClick, at.x, at.y));
        return Run(MouseUp(kLeftClick, at.x, at.y), sent);
    }
};

TEST_F(SystemTrayTest, ATrayThatFailsToStartLeavesItsSlotEmpty) {
    SSystemTrayCreate record; // no widget control
    CTaskInfo*& slot = NewSlot();
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(CreateSystemTray(&slot, ownerTask, &record), E_INVALIDARG);
    }
    EXPECT_EQ(slot, nullptr);
    Step({});
}

TEST_F(SystemTrayTest, InputBecomesCodesAndOwnerMessages) {
    CTWork_SystemTray* tray = MakeTray(0xF);
    ASSERT_NE(tray, nullptr);
    Step({0, 0, 0, 10, 10});
    struct SCase {
        DWORD action;
        DWORD code;
    } actions[] = {
        {0x4000, 2},   {0x2000, 3},     {0x10000, 4},          {0x8000000, 4}, {0x80000, 19},
        {0x100000, 7}, {0x200000, 9},   {0x400000, 11},        {0x800000, 13}, {0x8000, 15},
        {0x200, 17},   {0x4000000, 18}, {0x10000 | 0x4000, 4}, {0, 0},
    };
    std::vector<DWORD> sent;
    for (const SCase& c : actions) {
        EXPECT_EQ(Run(Key(c.action), &sent), c.code) << std::hex << c.action;
        EXPECT_EQ(sent, c.code != 0 ? std::vector<DWORD>{c.code} : std::vector<DWORD>{})
            << std::hex << c.action;
        g_SkipMode = g_AutoMode = 0;
    }

    // The wheel turned forward opens the backlog when the setting says so.
    for (bool opens : {true, false}) {
        g_SystemInf.SetWheelOpensBacklog(opens);
        g_WheelNotches = 1;
        EXPECT_EQ(Run({}, &sent), opens ? 16u : 0u);
        g_WheelNotches = 0;
    }

    // Buttons clicked report the pointer codes.
    struct SButton {
        DWORD button;
        DWORD code;
    } buttons[] = {{TRAY_AUTO, 2},       {TRAY_SKIP, 3},       {TRAY_BACKLOG, 16},
                   {TRAY_QUICKSAVE, 12}, {TRAY_QUICKLOAD, 14}, {TRAY_SETTINGS, 20},
                   {TRAY_HIDE, 4}};
    for (const SButton& b : buttons) {
        EXPECT_EQ(Click(tray, b.button, &sent), b.code) << b.button;
        EXPECT_EQ(sent, std::vector<DWORD>{b.code}) << b.button;
        g_SkipMode = g_AutoMode = 0;
    }
    // The pin switches auto-hide and reports 6.
    EXPECT_EQ(Click(tray, TRAY_PIN, &sent), 6u);
    EXPECT_TRUE(g_SystemInf.GetSystemTrayFlag());
    g_SystemInf.SetSystemTrayFlag(false);

    // Decided by key: the key codes, and the focus drops.
    Run({0, 0, 0, 10, 10});
    GetDialogControl().SetFocus(tray->m_Buttons[TRAY_BACKLOG].item, false);
    EXPECT_EQ(Run(Key(kDecide), &sent), 15u);
    EXPECT_EQ(tray->m_Focused, -1);

    // A left click inside the tray, off the buttons: taken, nothing sent.
    EXPECT_EQ(Run(MouseDown(kLeftClick, 795, 595), &sent), 1u);
    EXPECT_TRUE(sent.empty());
    Run(MouseUp(kLeftClick, 795, 595));
    // A button held with the mouse capture.
    const POINT settings = Centre(tray, TRAY_SETTINGS);
    Run(MouseDown(kLeftClick, settings.x, settings.y));
    EXPECT_EQ(Run(MouseHeld(kLeftClick, settings.x, settings.y), &sent), 1u);
    EXPECT_TRUE(sent.empty());
    Run(MouseUp(kLeftClick, 10, 10));

    // An owner that answers "handled" turns the code into 1.
    Owner().answer = 1;
    EXPECT_EQ(Run(Key(0x8000), &sent), 1u);
    EXPECT_EQ(sent, std::vector<DWORD>{15});
    Owner().answer = 0;
}

TEST_F(SystemTrayTest, CountdownSecondCallModesAndMasks) {
    CTWork_SystemTray* tray = MakeTray(0xF);
    ASSERT_NE(tray, nullptr);
    Step({0, 0, 0, 10, 10});
    std::vector<DWORD> sent;

    // The countdown sends 21 every frame it runs, never as the reported code.
    ASSERT_EQ(SetSystemTrayCountdown(Owner().tray, 40), S_OK);
    EXPECT_TRUE(IsSystemTrayCountdownRunning(Owner().tray));
    EXPECT_EQ(Run({}, &sent), 0u);
    EXPECT_EQ(sent, std::vector<DWORD>{21});
    EXPECT_EQ(Run(Key(0x4000), &sent), 2u);
    EXPECT_EQ(sent, (std::vector<DWORD>{21, 2}));
    EXPECT_EQ(Run({}, &sent), 0u);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(IsSystemTrayCountdownRunning(Owner().tray));

    // A second call in the same frame: 1 after a code, 0 after none.
    Owner().twice = true;
    EXPECT_EQ(Run(Key(0x8000)), 15u);
    EXPECT_EQ(Owner().secondCode, 1u);
    EXPECT_EQ(Run({}), 0u);
    EXPECT_EQ(Owner().secondCode, 0u);
    Owner().twice = false;

    // A click-like skip input ends skip and auto mode per setting and is taken.
    for (bool cancels : {true, false}) {
        g_SystemInf.SetClickCancelsSkip(cancels);
        g_SystemInf.SetClickCancelsAuto(cancels);
        g_SkipMode = 1;
        EXPECT_EQ(Run(MouseDown(kLeftClick, 10, 10)), cancels ? 1u : 0u);
        EXPECT_EQ(g_SkipMode, cancels ? 0 : 1);
        Run(MouseUp(kLeftClick, 10, 10));
        g_SkipMode = 0;
        g_AutoMode = 1;
        EXPECT_EQ(Run(MouseDown(kLeftClick, 10, 10)), cancels ? 1u : 0u);
        EXPECT_EQ(g_AutoMode, cancels ? 0 : 1);
        Run(MouseUp(kLeftClick, 10, 10));
        // Another command ends auto mode per setting too; the auto command keeps it to its owner.
        g_AutoMode = 1;
        EXPECT_EQ(Run(Key(0x8000)), 15u);
        EXPECT_EQ(g_AutoMode, cancels ? 0 : 1);
        g_AutoMode = 0;
    }

    // Clients narrow the buttons; quick save unavailable leaves the save action.
    CTaskInfo* client = ownerTask;
    ASSERT_EQ(RegisterTrayClient(Owner().tray, client), S_OK);
    EXPECT_EQ(SetSystemTrayButtons(Owner().tray, 0x1 | 0x2), S_OK);
    ASSERT_EQ(SetTrayClientMask(Owner().tray, client, kTrayAllButtons), S_OK);
    EXPECT_EQ(tray->m_EnabledMask, kTrayAllButtons & ~0x20u & ~0x40u);
    EXPECT_EQ(Run(Key(0x400000), &sent), 0u);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(Run(Key(0x100000), &sent), 7u);
    EXPECT_TRUE(tray->m_Buttons[TRAY_QUICKSAVE].item->IsLocked());
    ASSERT_EQ(SetTrayClientMask(Owner().tray, client, 0x3), S_OK);
    EXPECT_EQ(Run(Key(0x10000)), 0u);
    EXPECT_EQ(Run(Key(0x4000)), 2u);
    EXPECT_EQ(RemoveTrayClient(Owner().tray, client), S_OK);
    {
        testsupport::CExpectedErrors notRegistered;
        EXPECT_EQ(RemoveTrayClient(Owner().tray, client), HR_NOT_FOUND);
        EXPECT_EQ(SetTrayClientMask(Owner().tray, client, 0x3), HR_NOT_FOUND);
    }
    EXPECT_EQ(Run(Key(0x10000)), 4u);
    CTaskInfo* stopped = CreateTask(SRCLOC, nullptr, u"");
    stopped->SetWorkReleaseProc(IdleTaskProc); // no work to release
    {
        testsupport::CExpectedErrors notRunning;
        EXPECT_EQ(RegisterTrayClient(Owner().tray, stopped), E_INVALIDARG);
    }
    DeleteTask(stopped, __FILE__, __LINE__);

    // Focus targets along the keyboard order; the text command's skip switch.
    EXPECT_EQ(GetSystemTrayFocusButton(Owner().tray, true), tray->m_Buttons[TRAY_AUTO].item);
    EXPECT_EQ(GetSystemTrayFocusButton(Owner().tray, false), tray->m_Buttons[TRAY_HIDE].item);
    EXPECT_EQ(EnableSystemTraySkip(Owner().tray, false), S_OK);
    EXPECT_EQ(Run(Key(0x2000)), 0u);
    EXPECT_EQ(EnableSystemTraySkip(Owner().tray, true), S_OK);
    EXPECT_EQ(Run(Key(0x2000)), 3u);
    g_SkipMode = 0;
    EXPECT_EQ(EnableSystemTraySkip(nullptr, true), 1);

    // A disabled tray reports nothing.
    EXPECT_EQ(EnableSystemTray(Owner().tray, false), S_OK);
    EXPECT_EQ(Run(Key(0x4000)), 0u);
    EXPECT_EQ(EnableSystemTray(nullptr, false), 1);
    DWORD code = 0;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(UpdateSystemTray(nullptr, &code, false), HR_OWN_201);
    }
}

TEST_F(SystemTrayTest, AutoHideFadesWithThePointer) {
    g_SystemInf.SetSystemTrayFlag(true);
    CTWork_SystemTray* tray = MakeTray(0xF);
    ASSERT_NE(tray, nullptr);
    Step({0, 0, 0, 10, 10}, 20);
    EXPECT_EQ(tray->m_Hide, 255u);
    // Coming near: 100 ms of fade in.
    Step({0, 0, 0, 736, 433}, 20); // 10 pixels left of and above the tray: inside
    std::vector<DWORD> hides;
    for (int i = 0; i < 5; ++i) {
        Step({}, 20);
        hides.push_back(tray->m_Hide);
    }
    EXPECT_EQ(hides, (std::vector<DWORD>{204, 153, 102, 51, 0}));
    // Leaving: 200 ms of fade out; back halfway: the fade in starts from there.
    Step({0, 0, 0, 732, 433}, 20);
    hides.clear();
    for (int i = 0; i < 5; ++i) {
        Step({}, 20);
        hides.push_back(tray->m_Hide);
    }
    EXPECT_EQ(hides, (std::vector<DWORD>{24, 50, 75, 101, 127}));
    // The frame that finds the pointer back ends the fade out's step (152), then turns to a fade
    // in from there: 40 of 100 ms already gone.
    Step({0, 0, 0, 780, 500}, 20);
    EXPECT_EQ(tray->m_Hide, 153u);
    Step({}, 20);
    EXPECT_EQ(tray->m_Hide, 102u);
    Step({}, 20);
    Step({}, 20);
    Step({}, 20);
    EXPECT_EQ(tray->m_Hide, 0u);

    // The show delay holds a hiding tray 2000 ms; a hidden one comes back.
    ASSERT_EQ(RestartSystemTrayDelay(Owner().tray), S_OK);
    Step({0, 0, 0, 10, 10}, 20);
    for (int i = 0; i < 99; ++i) {
        Step({}, 20);
    }
    EXPECT_EQ(tray->m_Hide, 0u);
    for (int i = 0; i < 12; ++i) {
        Step({}, 20);
    }
    EXPECT_EQ(tray->m_Hide, 255u);
    ASSERT_EQ(RestartSystemTrayDelay(Owner().tray), S_OK);
    for (int i = 0; i < 7; ++i) {
        Step({}, 20);
    }
    EXPECT_EQ(tray->m_Hide, 0u);

    // Auto-hide off: the delay is 0, the pin shows its on picture.
    g_SystemInf.SetSystemTrayFlag(false);
    ASSERT_EQ(RestartSystemTrayDelay(Owner().tray), S_OK);
    EXPECT_EQ(tray->m_ShowDelay, 0u);
    Step({});
    EXPECT_NE(tray->m_Buttons[TRAY_PIN].state & TRAY_BUTTON_ON, 0u);
}

TEST_F(SystemTrayTest, QuickSaveButtonDrawnWhenOfferedGreyedWhenUnusable) {
    // Top-left of the quick-save picture on the screen and its normal and disabled colours.
    const INT32 x = kTrayX + 33 - 1 + 12;
    const INT32 y = kTrayY + 75 - 2 + 2;
    const std::uint32_t normal = 0xFF60A0FF;
    const std::uint32_t greyed = 0xFF303030; // 0x606060 at colour 0x808080
    struct SCase {
        DWORD availability;
        bool drawn;
        std::uint32_t colour;
    } cases[] = {{0x4, true, normal}, {0x1, true, greyed}, {0x0, false, 0}};
    for (const SCase& c : cases) {
        g_SystemInf.SetSystemTrayFlag(true);
        CTWork_SystemTray* tray = MakeTray(c.availability);
        ASSERT_NE(tray, nullptr);
        ASSERT_EQ(RegisterTrayClient(Owner().tray, ownerTask), S_OK);
        ASSERT_EQ(SetTrayClientMask(Owner().tray, ownerTask, kTrayAllButtons), S_OK);
        for (int i = 0; i < 4; ++i) {
            Step({0, 0, 0, 790, 590}, 50);
        }
        EXPECT_EQ(tray->m_Hide, 0u);
        const std::uint32_t px = Pixel(x, y) | 0xFF000000;
        if (c.drawn) {
            EXPECT_EQ(px, c.colour) << c.availability;
        } else {
            EXPECT_NE(px, normal) << c.availability;
            EXPECT_NE(px, greyed) << c.availability;
        }
        StopTask(Owner().tray);
        Step({0, 0, 0, 10, 10});
    }
}

TEST_F(SystemTrayTest, NoticeTimingRestartAndResidence) {
    ASSERT_EQ(ShowAutoSaveNotice(), S_OK);
    CTaskInfo* task = GetAutoSaveNoticeTask();
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->HasFlag(TASKFLAG_RESIDENT));
    auto* notice = WorkOf<CTWork_AutoSaveNotify>(task);
    ASSERT_NE(notice, nullptr);
    Idle(1, 16); // added this frame: no step yet
    EXPECT_EQ(notice->m_Alpha, 0u);
    Idle(1, 100);
    EXPECT_EQ(notice->m_Alpha, 127u);
    // A second notice restarts the fade in.
    ASSERT_EQ(ShowAutoSaveNotice(), S_OK);
    EXPECT_EQ(GetAutoSaveNoticeTask(), task);
    EXPECT_EQ(notice->m_Alpha, 0u);
    EXPECT_EQ(notice->m_State, CTWork_AutoSaveNotify::FadeIn);
    // A 250 ms frame ends the fade in at once; the hold starts from 0.
    notice->Step(250);
    EXPECT_EQ(notice->m_Alpha, 255u);
    EXPECT_EQ(notice->m_State, CTWork_AutoSaveNotify::Hold);
    EXPECT_EQ(notice->m_Timer, 0u);

    // Drawn at (645, 0) with the picture's band; nothing while the picture is released, the
    // timing going on.
    Idle(1, 16);
    EXPECT_NE(Pixel(700, 1) & 0xFFFFFF, 0u);
    CVTexture* picture = nullptr;
    GetSystemTrayTextures(nullptr, &picture);
    ASSERT_EQ(picture->TempRelease(), S_OK);
    Idle(1, 16);
    EXPECT_EQ(Pixel(700, 1) & 0xFFFFFF,
              transtest::SceneColour(transtest::Scene().scene, 700, 1) & 0xFFFFFF);
    EXPECT_EQ(notice->m_Timer, 32u);
    ASSERT_EQ(picture->TempRestore(), S_OK);

    // The hold is 3000 ms, the fade out 1000 ms; then the task stops.
    notice->Step(3000 - 32);
    EXPECT_EQ(notice->m_State, CTWork_AutoSaveNotify::FadeOut);
    notice->Step(500);
    EXPECT_EQ(notice->m_Alpha, 255 - 127);
    notice->Step(500);
    EXPECT_EQ(notice->m_State, CTWork_AutoSaveNotify::Idle);
    EXPECT_FALSE(task->IsActive());
    Idle(1);
    EXPECT_EQ(GetAutoSaveNoticeTask(), nullptr);
    // The next one starts again, and goes on across an interrupt root switch.
    ASSERT_EQ(ShowAutoSaveNotice(), S_OK);
    task = GetAutoSaveNoticeTask();
    ASSERT_NE(task, nullptr);
    CTaskInfo* inter = CreateTask(SRCLOC, &NewSlot(), u"Interrupt");
    ASSERT_NE(inter, nullptr);
    inter->SetMoveProc(IdleTaskProc, nullptr);
    inter->SetWorkReleaseProc(IdleTaskProc); // no work to release
    SetInterruptTask(inter);
    Idle(3, 20);
    EXPECT_TRUE(task->IsActive());
    EXPECT_EQ(GetAutoSaveNoticeTask(), task);
    EXPECT_GT(WorkOf<CTWork_AutoSaveNotify>(task)->m_Alpha, 0u);
}

} // namespace
