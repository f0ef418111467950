/*
 * Checks the arithmetic that fits an 800x600 frame into an output of another size.
 * ComputeLetterbox yields the box, and that same box must then be given to FrameToOutput and
 * OutputToFrame, which carry a point one way and back.
 */
#include "platform/window/Letterbox.h"

#include <gtest/gtest.h>

using mirabu::ComputeLetterbox;
using mirabu::FrameToOutput;
using mirabu::OutputToFrame;
using mirabu::SLetterbox;

TEST(Letterbox, PlacesTheFrameCentredAtItsAspect) {
    struct SCase {
        int outW, outH;
        SLetterbox expected;
    } cases[] = {
        {800, 600, {0, 0, 800, 600}},       // exact
        {1280, 800, {106, 0, 1067, 800}},   // bars left and right
        {1920, 1080, {240, 0, 1440, 1080}}, // 16:9
        {1024, 1024, {0, 128, 1024, 768}},  // bars above and below
        {400, 300, {0, 0, 400, 300}},       // shrunk
        {801, 600, {0, 0, 800, 600}},       // one spare column: nothing to centre in
    };
    for (const auto& c : cases) {
        // For 1280x800 the height limits: 800 * 800 / 600 is 1066.67, rounded to 1067, and the
        // left bar is (1280 - 1067) / 2 = 106, the odd column falling to the right.
        SLetterbox b = ComputeLetterbox(c.outW, c.outH, 800, 600);
        EXPECT_EQ(b.x, c.expected.x) << c.outW << "x" << c.outH;
        EXPECT_EQ(b.y, c.expected.y) << c.outW << "x" << c.outH;
        EXPECT_EQ(b.width, c.expected.width) << c.outW << "x" << c.outH;
        EXPECT_EQ(b.height, c.expected.height) << c.outW << "x" << c.outH;
    }
}

TEST(Letterbox, FramePointsSurviveTheRoundTripWhenNotShrunk) {
    const int outputs[][2] = {{800, 600}, {1280, 800}, {1920, 1080}, {1366, 768}, {1024, 1024}};
    const int points[][2] = {{0, 0}, {799, 599}, {400, 300}, {1, 598}, {123, 457}, {798, 1}};
    for (const auto& o : outputs) {
        SLetterbox b = ComputeLetterbox(o[0], o[1], 800, 600);
        for (const auto& p : points) {
            POINT out = FrameToOutput(b, 800, 600, p[0], p[1]);
            EXPECT_GE(out.x, b.x);
            EXPECT_LT(out.x, b.x + b.width);
            // Holds only while the box is at least frame size; when shrunk, several frame pixels
            // share one output pixel.
            POINT back = OutputToFrame(b, 800, 600, out.x, out.y);
            EXPECT_EQ(back.x, p[0]) << o[0] << "x" << o[1];
            EXPECT_EQ(back.y, p[1]) << o[0] << "x" << o[1];
        }
    }
}

TEST(Letterbox, BarsMapOutsideTheFrame) {
    SLetterbox b = ComputeLetterbox(1280, 800, 800, 600);
    POINT left = OutputToFrame(b, 800, 600, 0, 400);
    POINT right = OutputToFrame(b, 800, 600, 1279, 400);
    POINT centre = OutputToFrame(b, 800, 600, 640, 400);
    // Bar points are not clamped to the frame edge, so callers can tell a bar from the picture.
    EXPECT_LT(left.x, 0);
    EXPECT_GE(right.x, 800);
    EXPECT_EQ(centre.x, 400);
    EXPECT_EQ(centre.y, 300);
}
