// A headless demo screen: three buttons and a horizontal scroll bar driven by an input script
// through the window layer, the input state and the widget tree, drawn as plain rectangles from
// the item positions. Every presented frame is written as PNG into <build>/widget-demo, with the
// focused, pressed and thumb-dragged states also under their own names.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/userinterface/ButtonForm.h"
#include "common/userinterface/ScrollBarForm.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/userinterface/WidgetTestSupport.h"

namespace {

using namespace widgettest;
using Strings = std::vector<std::string>;

// At compares drawn pixels with these values exactly, so two states that the test must tell apart
// need different colours, and the top byte must stay zero because At masks it off.
constexpr std::uint32_t kBackground = 0x202830;
constexpr std::uint32_t kButton = 0x606870;
constexpr std::uint32_t kButtonFocused = 0x3080E0;
constexpr std::uint32_t kButtonPressed = 0xE08030;
constexpr std::uint32_t kTrack = 0x404850;
constexpr std::uint32_t kArrow = 0x808890;
constexpr std::uint32_t kPartCurrent = 0xA0C0E0;
constexpr std::uint32_t kThumb = 0xC0C8D0;
constexpr std::uint32_t kThumbDragged = 0xE0B040;
constexpr std::uint32_t kFocusFrame = 0xFFFFFF;

// The script's pointer positions are fixed numbers: y 420 is the middle of the 40 pixel high bar
// at 400, so moving the bar means changing the script and the sampled pixels too.
constexpr INT32 kBarX = 100;
constexpr INT32 kBarY = 400;

// The input script: positions are virtual-screen pixels; the bar's thumb starts at x 182..286
// once the arrow key moved it to position 1.
constexpr char kScript[] = R"(# widget demo
@1 mouse move 180 180
@3 mouse down left 380 180
@5 mouse up left 380 180
@7 key press RIGHT
@9 key press RETURN
@11 key press DOWN
@13 key press RIGHT
@15 mouse move 234 420
@17 mouse down left 234 420
@19 mouse move 442 420
@21 mouse up left 442 420
@23 wheel -120
@25 mouse move 60 560
)";

struct SDemoInput {
    CInputPlus input;
    INT32 wheel = 0;
};
// The window procedure is a plain function without a test object, so it reaches the input through
// this pointer. SetUp sets it before the window exists and TearDown clears it after the window is
// destroyed, because the procedure does not check for null.
SDemoInput* g_demo = nullptr;

// Turns window messages into input state and acts on nothing itself. Button and key releases have
// no case here and go to DefWindowProcW with the rest.
LRESULT DemoWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEMOVE:
            g_demo->input.SetMousePos(lParam);
            return 0;
        case WM_LBUTTONDOWN:
            // The position comes first because a press can name a new place without a move line
            // before it: the script presses at 380,180 while its last move went to 180,180.
            g_demo->input.SetMousePos(lParam);
            g_demo->input.OnMouseButtonDown(msg, wParam, lParam);
            return 0;
        case WM_KEYDOWN:
            g_demo->input.OnKeyDown(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_MOUSEWHEEL:
            // The delta counts 120 per notch, so the script's -120 adds -1. Several notches in one
            // frame add up, and the division drops anything short of a full notch.
            g_demo->wheel += GET_WHEEL_DELTA_WPARAM(wParam) / 120;
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

class CCanvas {
public:
    CCanvas() : m_pixels(800 * 600, kBackground) {}
    void Clear() { std::fill(m_pixels.begin(), m_pixels.end(), kBackground); }
    void Fill(INT32 left, INT32 top, INT32 right, INT32 bottom, std::uint32_t colour) {
        // Right and bottom are exclusive and the loops are clipped to the 800 by 600 buffer, so a
        // rectangle partly outside is cut and one without area draws nothing.
        for (INT32 y = std::max(top, 0); y < std::min(bottom, 600); ++y) {
            for (INT32 x = std::max(left, 0); x < std::min(right, 800); ++x) {
                m_pixels[static_cast<size_t>(y) * 800 + x] = colour;
            }
        }
    }
    void Frame(INT32 left, INT32 top, INT32 right, INT32 bottom, std::uint32_t colour) {
        Fill(left - 3, top - 3, right + 3, top, colour);
        Fill(left - 3, bottom, right + 3, bottom + 3, colour);
        Fill(left - 3, top, left, bottom, colour);
        Fill(right, top, right + 3, bottom, colour);
    }
    std::uint32_t At(INT32 x, INT32 y) const {
        return m_pixels[static_cast<size_t>(y) * 800 + x] & 0xFFFFFF;
    }
    const std::uint32_t* Data() const { return m_pixels.data(); }

private:
    std::vector<std::uint32_t> m_pixels;
};

class WidgetDemoTest : public WidgetTest {
protected:
    void SetUp() override {
        g_demo = &demo;
        window = CreateHeadlessWindow(u"WidgetDemo", &DemoWindowProc, WS_POPUP | WS_VISIBLE);
        ASSERT_NE(window, nullptr);
        const std::pair<DWORD, BYTE> keys[] = {
            {kLeftClick, VK_LBUTTON}, {kUp, VK_UP},         {kDown, VK_DOWN},    {kLeft, VK_LEFT},
            {kRight, VK_RIGHT},       {kDecide, VK_RETURN}, {kCancel, VK_ESCAPE}};
        for (const auto& [action, vk] : keys) {
            demo.input.AddKeyAssignCode(action, 0, 0, vk);
        }
        // Gives the root that BuildScreen needs. It feeds its opening frame from the fixture's own
        // input member, while RunFrame uses demo.input.
        WidgetTest::SetUp();
        BuildScreen();
        folder = std::filesystem::path(MIRABU_BUILD_DIR) / "widget-demo";
        // Old pictures must go first, or the final check for frame-000028.png could pass on a file
        // from an earlier run.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        mirabu::SetFrameDump(folder.string(), 1);
    }
    // Undoes SetUp from the inside out: the dump stops, the control ends while the window still
    // stands, and g_demo is cleared last.
    void TearDown() override {
        mirabu::SetFrameDump("", 0);
        WidgetTest::TearDown();
        DestroyWindow(window);
        mirabu::ResetWindowSystem();
        g_demo = nullptr;
    }

    // Buttons 0 to 2 start at x 100, 300 and 500 and are 160 wide, so the script's x 380 falls in
    // button 1. The bar takes id 3, which is the id the buttons' down rules name.
    void BuildScreen() {
        screen = MakeItem(root, 100, 0, 0, 0, 800, 600);
        for (WORD i = 0; i < 3; ++i) {
            buttons[i] =
                Make(screen, FORMCLASS_BUTTON, i, ITEM_FOCUSABLE, 100 + 200 * i, 150, 160, 60);
            buttons[i]->SetNavigationLeft(i > 0 ? i - 1 : NAV_STAY);
            buttons[i]->SetNavigationRight(i < 2 ? i + 1 : NAV_STAY);
            buttons[i]->SetNavigationDown(3);
            buttons[i]->SetNavigationUp(NAV_STAY);
        }
        SScrollBarParam param{0, 40, 0};
        bar = Make(screen, FORMCLASS_SCROLLBAR, 3, ITEM_FOCUSABLE, kBarX, kBarY, 600, 40, &param);
        bar->SetNavigationUp(1);
        form = reinterpret_cast<CScrollBarForm*>(bar->GetUserData());
        const INT32 range[4] = {0, 10, 1, 2};
        ASSERT_TRUE(SetScrollBarRange(form, range));
    }

    // The screen's own drawing: everything from the items' places and the forms' states.
    void Draw() {
        canvas.Clear();
        for (CItem* button : buttons) {
            const auto* state = reinterpret_cast<CButtonForm*>(button->GetUserData());
            std::uint32_t colour = kButton;
            // Pressed is asked before focus, so a button that is both shows the pressed colour.
            if (state->GetState() == CButtonForm::Pressed) {
                colour = kButtonPressed;
            } else if (button->HasFocus()) {
                colour = kButtonFocused;
            }
            const INT32 x = button->GetAbsX();
            const INT32 y = button->GetAbsY();
            canvas.Fill(x, y, x + button->GetWidth(), y + button->GetHeight(), colour);
        }
        for (DWORD part = 0; part < 3; ++part) {
            INT32 r[4];
            GetScrollBarPartRect(form, part, r);
            const bool current =
                (part == SCROLLBAR_PART_DECREMENT &&
                 form->GetCurrent() == SCROLLBAR_HIT_DECREMENT) ||
                (part == SCROLLBAR_PART_INCREMENT && form->GetCurrent() == SCROLLBAR_HIT_INCREMENT);
            const std::uint32_t colour =
                part == SCROLLBAR_PART_TRACK ? kTrack : (current ? kPartCurrent : kArrow);
            canvas.Fill(kBarX + r[0], kBarY + r[1], kBarX + r[2], kBarY + r[3], colour);
        }
        INT32 track[4];
        GetScrollBarPartRect(form, SCROLLBAR_PART_TRACK, track);
        const INT32 thumbX = kBarX + track[0] + form->GetThumbOffset();
        const bool dragging = form->GetState() == CScrollBarForm::Dragging;
        canvas.Fill(thumbX, kBarY + track[1], thumbX + form->GetThumbLength(), kBarY + track[3],
                    dragging ? kThumbDragged : kThumb);
        if (bar->HasFocus()) {
            canvas.Frame(kBarX, kBarY, kBarX + bar->GetWidth(), kBarY + bar->GetHeight(),
                         kFocusFrame);
        }
    }

    // One frame as the program runs it: messages, input state, widget tree, drawing, present.
    void RunFrame() {
        MSG msg{};
        // Empties the queue before the input state is updated, so that the messages of this frame
        // count in it.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        demo.input.Update(true, false, 16, false, false);
        // Takes the notches and zeroes the count before the control runs, so a notch acts in one
        // frame only.
        INT32 wheel = demo.wheel;
        demo.wheel = 0;
        ASSERT_TRUE(control.Update(&demo.input, &wheel, 16, false));
        Draw();
        // Each present moves the count that the script's @n lines refer to, so exactly one belongs
        // in a frame.
        ASSERT_TRUE(mirabu::PresentFrame(window, canvas.Data(), 800, 600, 800 * 4, false));
        demo.input.EndFrame();
    }
    void Snapshot(const char* name) {
        ASSERT_TRUE(mirabu::WritePng((folder / name).string(), canvas.Data(), 800, 600, 800 * 4));
    }

    SDemoInput demo;
    HWND window = nullptr;
    CItem* screen = nullptr;
    CItem* buttons[3] = {};
    CItem* bar = nullptr;
    CScrollBarForm* form = nullptr;
    CCanvas canvas;
    std::filesystem::path folder;
};

TEST_F(WidgetDemoTest, ScriptedInputDrivesButtonsAndScrollBar) {
    std::string error;
    ASSERT_TRUE(mirabu::LoadInputScript(kScript, &error)) << error;
    recorder.Clear();
    // Frame n is drawn after n frames were presented: the script's @n lines act in it.
    for (int frame = 0; frame < 28; ++frame) {
        RunFrame();
        switch (frame) {
            case 1:
                EXPECT_EQ(control.GetFocusItem(), buttons[0]);
                EXPECT_EQ(canvas.At(180, 180), kButtonFocused);
                Snapshot("widgets-focused.png");
                break;
            case 3:
                EXPECT_EQ(canvas.At(380, 180), kButtonPressed);
                EXPECT_EQ(canvas.At(180, 180), kButton);
                Snapshot("widgets-pressed.png");
                break;
            case 7:
                EXPECT_EQ(control.GetFocusItem(), buttons[2]);
                EXPECT_EQ(canvas.At(580, 180), kButtonFocused);
                break;
            case 11:
                EXPECT_EQ(control.GetFocusItem(), bar);
                EXPECT_EQ(canvas.At(kBarX - 1, kBarY - 1), kFocusFrame);
                break;
            case 14:
                EXPECT_EQ(form->GetPosition(), 1);
                EXPECT_EQ(canvas.At(234, 420), kThumb);
                break;
            case 19:
                // The thumb was gripped at its middle, (182 + 286) / 2 = 234, and pulled 208
                // pixels to 442. Moved by the same distance it spans about 390 to 494, so 442
                // shows the thumb and 234 the bare track.
                EXPECT_EQ(form->GetPosition(), 6);
                EXPECT_EQ(canvas.At(442, 420), kThumbDragged);
                EXPECT_EQ(canvas.At(234, 420), kTrack);
                Snapshot("widgets-thumb-dragged.png");
                break;
            case 23:
                EXPECT_EQ(form->GetPosition(), 7);
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(mirabu::PendingScriptEvents(), 0u);
    EXPECT_EQ(control.GetFocusItem(), nullptr);
    // Click, decide, the arrow key's press and release, the pointer onto the thumb, its press
    // and release, and the pointer leaving.
    EXPECT_EQ(recorder.Filter("n1"),
              (Strings{"n10@1", "n11@2", "n17@3:0:0", "n19@3:0:0", "n19@3:0:1", "n16@3:2:1",
                       "n17@3:2:1", "n16@3:2:1", "n19@3:2:1"}));
    // The single move from 234 to 442 goes from 1 to 6 with no position between them.
    EXPECT_EQ(recorder.Filter("n20"),
              (Strings{"n20@3:1", "n20@3:1", "n20@3:6", "n20@3:6", "n20@3:7"}));
    EXPECT_TRUE(std::filesystem::exists(folder / "frame-000028.png"));
}

} // namespace
