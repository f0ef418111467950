// The input script's pad lines: parsed by the window layer, acted on by the pad layer.
#include "platform/input/PadControl.h"
#include "platform/input/XInput.h"
#include "platform/window/HeadlessWindow.h"

#include <gtest/gtest.h>

namespace {

// Returns the events of a script and, if asked, the error text, which is empty on success. Without
// the error argument a failed parse goes unreported, so callers check the events themselves.
std::vector<mirabu::SInputEvent> Parse(const char* text, std::string* error = nullptr) {
    std::vector<mirabu::SInputEvent> events;
    std::string e;
    const bool ok = mirabu::ParseInputScript(text, &events, nullptr, &e);
    if (error != nullptr) {
        *error = ok ? "" : e;
    }
    return events;
}

TEST(PadScript, LinesParseIntoPadEvents) {
    const auto events = Parse("pad connect 2 controller\n"
                              "+3 pad press 2 A\n"
                              "pad axis 2 LY -32768\n"
                              "pad hat 1 0 up-left\n"
                              "pad down 1 31\n"
                              "pad disconnect 2\n");
    // Six lines give seven events, because "press" becomes a down and an up in the same frame. The
    // "+3" moves its own line and the later ones to frame 3.
    ASSERT_EQ(events.size(), 7u);
    using Op = mirabu::EPadScriptOp;
    const struct {
        Op op;
        int pad, index, value;
        std::uint32_t frame;
    } kExpected[] = {{Op::Connect, 2, 0, 0, 0},   {Op::Button, 2, 0, 1, 3},
                     {Op::Button, 2, 0, 0, 3},    {Op::Axis, 2, 1, -32768, 3},
                     {Op::Hat, 1, 0, 9, 3},       {Op::Button, 1, 31, 1, 3},
                     {Op::Disconnect, 2, 0, 0, 3}};
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, mirabu::EInputKind::Pad);
        EXPECT_EQ(events[i].pad.op, kExpected[i].op);
        EXPECT_EQ(events[i].pad.pad, kExpected[i].pad);
        EXPECT_EQ(events[i].pad.index, kExpected[i].index);
        EXPECT_EQ(events[i].pad.value, kExpected[i].value);
        EXPECT_EQ(events[i].frame, kExpected[i].frame);
    }
}

TEST(PadScript, BadLinesNameTheirLine) {
    // Each line is wrong in one place: the kind, the pad number, a button name, an axis value
    // above 32767, the hat number, a direction, the verb, or everything after "pad".
    for (const char* line :
         {"pad connect 0 wheel", "pad connect 16 controller", "pad down 0 Z", "pad axis 0 LX 40000",
          "pad hat 0 4 up", "pad hat 0 0 sideways", "pad shake 0", "pad"}) {
        SCOPED_TRACE(line);
        std::string error;
        const std::string text = std::string("key press A\n") + line + "\n";
        Parse(text.c_str(), &error);
        EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
    }
}

TEST(PadScript, ReleasedLinesMoveTheHeadlessPads) {
    mirabu::ResetFakePads();
    for (const auto& e : Parse("pad connect 0 controller\npad press 0 B\npad axis 0 LX 1000\n")) {
        mirabu::InjectInput(e);
    }
    XINPUT_STATE s{};
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    // The release was injected before this read, yet the press still shows once; the next read has
    // it gone.
    EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_B);
    EXPECT_EQ(s.Gamepad.sThumbLX, 1000);
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.Gamepad.wButtons, 0);
    mirabu::ResetFakePads();
}

} // namespace
