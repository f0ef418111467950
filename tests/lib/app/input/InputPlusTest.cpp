/*
 * Checks how CInputPlus turns key messages, window key state, mouse position and polled pads into
 * sets of held, pressed, repeated and released actions. Each test assigns inputs to action bits,
 * feeds input, and then runs frames of Update, reading the sets, and EndFrame. The order matters
 * because EndFrame empties the pressed set. Tests that need real key state create a focused window
 * and inject keys through the headless window system; the others call the message handlers
 * directly or plug in a fake pad.
 */
#include "lib/app/InputPlus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"

namespace {

// Actions are bits of a 64-bit set passed as a low and a high word. Calls that take an action
// number use the bit's position: 0x80 is action 7 and 0x8 is action 3.
constexpr DWORD kClick = 0x1;
constexpr DWORD kUp = 0x8;
constexpr DWORD kDecide = 0x80;
constexpr DWORD kFastForward = 0x1000;

// The casts keep the low 16 bits, so -5 travels as 0xFFFB and must be read back as a signed value.
LPARAM Point(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// Stands in for a polled pad. A test fills the two arrays and the next Update reads them; with
// works set to false the poll fails and leaves the caller's buffers untouched.
class CFakePad : public IJoyStick {
public:
    bool GetState(BYTE* buttons, BYTE* analog) override {
        if (!works) {
            return false;
        }
        // The parameters hide the fields of the same name, hence this->.
        std::memcpy(buttons, this->buttons, 64);
        std::memcpy(analog, this->analog, 64);
        return true;
    }
    BYTE buttons[64] = {};
    BYTE analog[64] = {};
    bool works = true;
};

class InputPlusTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        m_input = std::make_unique<CInputPlus>();
        m_input->SetScreenSize(800, 600);
        m_input->SetRepeatDelays(400, 33);
        // Starts inside the 800 by 600 screen, since mouse buttons count as up outside it.
        m_input->SetMousePos(Point(100, 100));
    }
    void TearDown() override { mirabu::ResetWindowSystem(); }

    // One frame as the frame step runs it: update, read, end.
    void Frame(DWORD elapsed = 16, bool justActivated = false, bool pads = false) {
        m_input->Update(true, justActivated, elapsed, pads, false);
        // The sets are copied before EndFrame, which would otherwise have emptied the pressed
        // actions by the time a test looks.
        held = m_input->GetHeldActions();
        pressed = m_input->GetPressedActions();
        repeat = m_input->GetRepeatActions();
        released = m_input->GetReleasedActions();
        m_input->EndFrame();
    }

    // A window whose key messages reach the layer's key state as they are taken.
    HWND MakeWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"InputPlusTest";
        RegisterClassExW(&wc);
        HWND hwnd = CreateWindowExW(0, u"InputPlusTest", u"t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                    0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        // Keyboard input goes to the focused window, so injected keys need this one in front.
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        Pump();
        return hwnd;
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    static void Key(int vk, bool down) {
        mirabu::SInputEvent ev;
        ev.kind = down ? mirabu::EInputKind::KeyDown : mirabu::EInputKind::KeyUp;
        ev.vk = vk;
        // Injecting only queues the message. Pumping at once makes the key state current before
        // the next Frame.
        mirabu::InjectInput(ev);
        Pump();
    }

    std::unique_ptr<CInputPlus> m_input;
    UINT64 held = 0, pressed = 0, repeat = 0, released = 0;
};

TEST_F(InputPlusTest, ATapBetweenTwoFramesIsHeldAndPressedForOneFrameThenReleased) {
    m_input->AddKeyAssignCode(kDecide, 0, KEYDEVICE_KEYBOARD, VK_RETURN);
    // Down and up between frames: only the message mark is left.
    m_input->OnKeyDown(VK_RETURN, 0);
    Frame();
    EXPECT_EQ(held, kDecide);
    EXPECT_EQ(pressed, kDecide);
    EXPECT_EQ(released, 0u);
    // No new message and the key itself is up, so the action leaves the held set and shows as
    // released for this one frame.
    Frame();
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(pressed, 0u);
    EXPECT_EQ(released, kDecide);
    Frame();
    EXPECT_EQ(released, 0u);
}

TEST_F(InputPlusTest, ThePressedAndReleasedSetsAnswerTheirTests) {
    m_input->AddKeyAssignCode(kDecide, 0, KEYDEVICE_KEYBOARD, VK_RETURN);
    m_input->OnKeyDown(VK_RETURN, 0);
    m_input->Update(true, false, 16, false, false);
    // One matching bit is enough: the mask holds click and decide, and only decide was pressed.
    EXPECT_TRUE(m_input->IsActionInSet1(kClick | kDecide, 0));
    EXPECT_FALSE(m_input->IsActionInSet1(kClick, 0));
    EXPECT_FALSE(m_input->TestBitSet3(kDecide, 0));
    m_input->EndFrame();

    // The key went up before the next frame: released, no longer pressed.
    m_input->Update(true, false, 16, false, false);
    EXPECT_FALSE(m_input->IsActionInSet1(kDecide, 0));
    EXPECT_TRUE(m_input->TestBitSet3(kClick | kDecide, 0)); // the battle's button test
    EXPECT_FALSE(m_input->TestBitSet3(kClick, 0));

    // The high words of the masks reach the high actions.
    m_input->MergeActions(0, 0, 0, 0x4, 0, 0, 0, 0x8);
    EXPECT_TRUE(m_input->IsActionInSet1(0, 0x4));
    EXPECT_TRUE(m_input->TestBitSet3(0, 0x8));
    EXPECT_FALSE(m_input->TestBitSet3(0, 0x4));
}

TEST_F(InputPlusTest, TheActivationClickIsHeldButNotPressed) {
    m_input->AddKeyAssignCode(kClick, 0, KEYDEVICE_KEYBOARD, VK_LBUTTON);
    m_input->OnMouseButtonDown(WM_LBUTTONDOWN, 0, Point(100, 100));
    // The click that brings the window to the front still counts as held, but must not trigger an
    // action.
    Frame(16, true);
    EXPECT_EQ(held, kClick);
    EXPECT_EQ(pressed, 0u);

    // The same click without an activation counts.
    m_input->OnMouseButtonDown(WM_LBUTTONDOWN, 0, Point(100, 100));
    Frame();
    // This frame gets no click, so the button is up again before the next one, which then counts
    // as a fresh press.
    Frame();
    m_input->OnMouseButtonDown(WM_LBUTTONDOWN, 0, Point(100, 100));
    Frame();
    EXPECT_EQ(pressed, kClick);
}

TEST_F(InputPlusTest, MouseButtonsCountAsUpOutsideTheScreenAndAHeldClickClampsTheMouse) {
    m_input->AddKeyAssignCode(kClick, 0, KEYDEVICE_KEYBOARD, VK_LBUTTON);
    // Columns run from 0 to 799, so x = 800 is the first position outside.
    m_input->SetMousePos(Point(800, 10));
    m_input->OnMouseButtonDown(WM_LBUTTONDOWN, 0, 0);
    Frame();
    EXPECT_EQ(held, 0u);

    m_input->SetMousePos(Point(799, 599));
    m_input->OnMouseButtonDown(WM_LBUTTONDOWN, 0, 0);
    m_input->Update(true, false, 16, false, false);
    ASSERT_EQ(m_input->GetHeldActions(), kClick);
    // While the click is held, a drag past the edge is pulled back to the nearest pixel: (-5, 900)
    // becomes (0, 599).
    m_input->SetMousePos(Point(-5, 900));
    EXPECT_EQ(m_input->GetMouseX(), 0);
    EXPECT_EQ(m_input->GetMouseY(), 599);
}

TEST_F(InputPlusTest, CapsLockCountsByItsLockNotByTheKey) {
    MakeWindow();
    m_input->AddKeyAssignCode(kUp, 0, KEYDEVICE_KEYBOARD, VK_CAPITAL);
    // The lock flips on each key-down. In the last step the key is down but the lock is off, which
    // a plain key test would report as held.
    Key(VK_CAPITAL, true);
    Frame();
    EXPECT_EQ(held, kUp); // lock on, key down
    Key(VK_CAPITAL, false);
    Frame();
    EXPECT_EQ(held, kUp); // lock on, key up
    Key(VK_CAPITAL, true);
    Frame();
    EXPECT_EQ(held, 0u); // lock off, key down
}

TEST_F(InputPlusTest, AHeldKeyRepeatsAt400ThenEvery33Milliseconds) {
    MakeWindow();
    m_input->AddKeyAssignCode(kUp, 0, KEYDEVICE_KEYBOARD, VK_UP);
    Key(VK_UP, true);
    Frame(16);
    EXPECT_EQ(repeat, kUp); // a fresh press counts as a repeat
    struct {
        DWORD elapsed;
        DWORD since; // ms since the press
        bool repeats;
    } steps[] = {{200, 200, false}, {199, 399, false}, {1, 400, true},   {32, 432, false},
                 {1, 433, true},    {33, 466, true},   {32, 498, false}, {1, 499, true}};
    // The press frame's own 16 ms do not count towards the delay. The repeats fall at 400, 433,
    // 466 and 499 ms, each due as soon as its time is reached exactly; since only labels a
    // failure.
    for (const auto& s : steps) {
        Frame(s.elapsed);
        EXPECT_EQ(repeat != 0, s.repeats) << s.since << " ms";
        EXPECT_EQ(held, kUp);
        EXPECT_EQ(pressed, 0u);
    }
}

TEST_F(InputPlusTest, AFrameLongerThanASecondAdvancesTheRepeatTimersBy1000Only) {
    MakeWindow();
    // The first delay is longer than the 1000 ms cap, so the 40000 ms frame cannot reach it;
    // counted in full it would repeat at once.
    m_input->SetRepeatDelays(1500, 33);
    m_input->AddKeyAssignCode(kUp, 0, KEYDEVICE_KEYBOARD, VK_UP);
    Key(VK_UP, true);
    Frame(16);
    Frame(40000); // counts 1000: 500 left
    EXPECT_EQ(repeat, 0u);
    Frame(499);
    EXPECT_EQ(repeat, 0u);
    Frame(1);
    EXPECT_EQ(repeat, kUp);
}

TEST_F(InputPlusTest, AssignmentsResolveKeysAndPadsAndRefuseUnknownDevices) {
    CFakePad pad;
    ASSERT_TRUE(m_input->SetDevice(2, &pad));
    // Slot 32 is refused even with a valid pad, and an empty pad is refused even for a valid slot.
    EXPECT_FALSE(m_input->SetDevice(32, &pad));
    EXPECT_FALSE(m_input->SetDevice(0, nullptr));

    EXPECT_TRUE(m_input->AddKeyAssignCode(kDecide, 0, 3, 5)); // pad slot 2, button 5
    // One input may drive several actions, and decide now has two inputs.
    EXPECT_TRUE(m_input->AddKeyAssignCode(kUp | kDecide, 0, 3, 1));
    EXPECT_TRUE(m_input->AddKeyAssignCode(0, 1, 33, 5)); // stored, resolved elsewhere
    EXPECT_FALSE(m_input->AddKeyAssignCode(kFastForward, 0, 37, 5));
    EXPECT_FALSE(m_input->AddKeyAssign(kFastForward, 0, nullptr));
    // The refused assignments leave no entry behind.
    EXPECT_EQ(m_input->GetKeyAssignCount(), 3u);

    // Button 5 is down, but button 1 has only an analog value. So decide is held and up is not,
    // although up still reports 90; decide reports the larger of 40 and 90.
    pad.buttons[5] = 0x80;
    pad.analog[5] = 40;
    pad.analog[1] = 90;
    Frame(16, false, true);
    EXPECT_EQ(held, kDecide);
    EXPECT_EQ(pressed, kDecide);
    EXPECT_EQ(m_input->GetActionAnalog(7), 90); // decide: the larger of its two inputs
    EXPECT_EQ(m_input->GetActionAnalog(3), 90);
    EXPECT_TRUE(m_input->IsActionDown(kDecide, 0));
    EXPECT_FALSE(m_input->IsActionDown(0, 1));

    // A failed poll, pads switched off: nothing held.
    pad.works = false;
    Frame(16, false, true);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(released, kDecide);
    pad.works = true;
    // The pad works and its button is still down, but the fourth argument of Update keeps pads out
    // of the frame.
    Frame(16, false, false);
    EXPECT_EQ(held, 0u);
}

TEST_F(InputPlusTest, IgnoredSlidersNeverReachTheActions) {
    CFakePad pad;
    m_input->SetDevice(0, &pad);
    // Device 1 is pad slot 0. Entry 13 is one of those the last argument of Update leaves out: the
    // same pad state gives nothing with true and the action with false.
    m_input->AddKeyAssignCode(kUp, 0, 1, 13);
    pad.buttons[13] = 0x80;
    m_input->Update(true, false, 16, true, true);
    EXPECT_EQ(m_input->GetHeldActions(), 0u);
    m_input->Update(true, false, 16, true, false);
    EXPECT_EQ(m_input->GetHeldActions(), kUp);
}

TEST_F(InputPlusTest, MergedActionsJoinTheFrameAndPressesEndWithIt) {
    m_input->Update(true, false, 16, false, false);
    m_input->MergeActions(kUp, 0x2, kUp, 0, 0, 0, 0, 0);
    EXPECT_EQ(m_input->GetHeldActions(), kUp | (UINT64{0x2} << 32));
    EXPECT_EQ(m_input->GetPressedActions(), kUp);
    // Ending the frame drops the presses but keeps the held set, high word included.
    m_input->EndFrame();
    EXPECT_EQ(m_input->GetPressedActions(), 0u);
    EXPECT_EQ(m_input->GetHeldActions(), kUp | (UINT64{0x2} << 32));
}

} // namespace
