// The panel pieces on their own: visibility, alpha cap, centring, hit rectangles, the highlight
// blink and the built-in digit layout of numbers (queued into a batch without a texture, whose
// texture coordinates then stay in texels).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/directgraphics/Texture.h"
#include "game/statusunit/StatusUnitParts.h"
#include "tests/support/StrictRun.h"

namespace {

// Each check is a function of its own, so a failed ASSERT leaves only that case and the remaining
// ones still run.
struct SKitCase {
    const char* what;
    std::function<void()> check;
};

// The record gives left 10, top 20, width 30 and height 40, which puts the right edge at 40 and
// the bottom at 60. The hit and blink cases rely on these numbers.
CSimpleButton MakeButton(DWORD state) {
    const SSimpleButtonRecord record{10, 20, 30, 40, 0};
    CSimpleButton button;
    EXPECT_EQ(button.Create(&record), S_OK);
    EXPECT_EQ(button.SetState(state), S_OK);
    return button;
}

// Every call uses a new button, so the time given is the whole time since the blink began.
WORD BlinkAfter(DWORD state, DWORD ms) {
    CSimpleButton button = MakeButton(state);
    button.UpdateBlink(ms);
    return button.GetBlinkAlpha();
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<SKitCase>& KitCases() {
    static const std::vector<SKitCase> cases = {
        {"an invisible part answers 1 and draws nothing",
         [] {
             CGraphicParts part;
             EXPECT_EQ(part.Draw(), 1);
         }},
        {"an invisible number answers 1 and queues nothing",
         [] {
             CGsSprite sprite;
             ASSERT_EQ(sprite.Initialize(4), S_OK);
             CSimpleNumber number;
             ASSERT_EQ(number.Create(&sprite, nullptr), S_OK);
             // A value is set but SetVisible is not called: a new number is hidden until it is
             // shown explicitly.
             number.SetValue(7);
             EXPECT_EQ(number.Draw(), 1);
             EXPECT_EQ(sprite.GetCount(), 0u);
         }},
        {"an invisible text answers 1",
         [] {
             CSimpleText text;
             EXPECT_EQ(text.Draw(), 1);
         }},
        {"alpha is capped at 255",
         [] {
             CGraphicParts part;
             part.SetAlpha(300);
             EXPECT_EQ(part.GetAlpha(), 255);
         }},
        {"centring a 30 x 20 part keeps it in place",
         [] {
             CGraphicParts part;
             CVTexture texture;
             CGsSprite sprite;
             ASSERT_EQ(part.Create(&texture, &sprite, 100, 50, 0, 0, 30, 20), S_OK);
             EXPECT_FALSE(part.IsVisible());
             part.CentreOrigin();
             EXPECT_EQ(part.GetCentreX(), 15.0f);
             EXPECT_EQ(part.GetCentreY(), 10.0f);
             // The origin moves by half the size, 15 and 10, and the position moves with it, from
             // (100, 50) to (115, 60). The two shifts cancel out on the screen.
             EXPECT_EQ(part.GetX(), 115.0f);
             EXPECT_EQ(part.GetY(), 60.0f);
         }},
        {"a part needs a texture and a batch",
         [] {
             CGraphicParts part;
             CVTexture texture;
             CGsSprite sprite;
             testsupport::CExpectedErrors refused;
             // Create, Bind and SetTexture each do their own null check, so each is tried once.
             EXPECT_EQ(part.Create(nullptr, &sprite, 0, 0, 0, 0, 1, 1), E_FAIL);
             EXPECT_EQ(part.Bind(&texture, nullptr), E_FAIL);
             EXPECT_EQ(part.SetTexture(nullptr), E_FAIL);
         }},
        {"the hit rectangle holds its left and top edges, not its right and bottom",
         [] {
             CSimpleButton button = MakeButton(0);
             EXPECT_TRUE(button.HitTest(10, 20));
             // The last point inside is one short of the far edges: 10 + 30 - 1 = 39 and 20 + 40 -
             // 1 = 59.
             EXPECT_TRUE(button.HitTest(39, 59));
             EXPECT_FALSE(button.HitTest(40, 30));
             EXPECT_FALSE(button.HitTest(20, 60));
             EXPECT_FALSE(button.HitTest(9, 30));
             button.Enable(false);
             // The point (20, 30) lies well inside, so only the disabled state can make it miss.
             // UpdateBlink answers 1 for the same reason.
             EXPECT_FALSE(button.HitTest(20, 30));
             EXPECT_EQ(button.UpdateBlink(16), 1);
         }},
        {"a button refuses a fourth state and a missing record",
         [] {
             CSimpleButton button = MakeButton(0);
             testsupport::CExpectedErrors refused;
             EXPECT_EQ(button.SetState(3), E_FAIL);
             // The valid states are 0 to 2, and a refused one leaves the current state untouched.
             EXPECT_EQ(button.GetState(), 0u);
             EXPECT_EQ(button.Create(nullptr), E_FAIL);
         }},
        {"a focused highlight blinks 0 -> 255 -> 0 each second",
         [] {
             // The alpha rises over 500 ms and falls over the next 500. At 250 ms it is 127.5, cut
             // to 127; at 750 ms it is 255 - 127 = 128. A time of 1250 ms wraps round to 250. In
             // state 0 the highlight does not blink and stays at 255.
             EXPECT_EQ(BlinkAfter(1, 250), 127);
             EXPECT_EQ(BlinkAfter(1, 500), 255);
             EXPECT_EQ(BlinkAfter(1, 750), 128);
             EXPECT_EQ(BlinkAfter(2, 1250), 127);
             EXPECT_EQ(BlinkAfter(0, 250), 255);
             EXPECT_EQ(BlinkAfter(0, 750), 255);
         }},
    };
    return cases;
}

TEST(StatusUnitPartsTest, KitCases) {
    for (const SKitCase& c : KitCases()) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(StatusUnitPartsTest, TheDefaultNumberDrawsRowSixHundredOneDigitsRightAligned) {
    CGsSprite sprite;
    ASSERT_EQ(sprite.Initialize(8), S_OK);
    CSimpleNumber number;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(number.Create(nullptr, nullptr), E_FAIL);
    }
    // The batch is required but the second argument may be null; the number then uses its built-in
    // digit layout.
    ASSERT_EQ(number.Create(&sprite, nullptr), S_OK);
    number.SetPosition(300, 100);
    number.SetValue(1203);
    number.SetVisible(true);
    ASSERT_EQ(number.Draw(), S_OK);
    ASSERT_EQ(sprite.GetCount(), 4u);

    // Quads run left to right; each is a 30 x 55 digit of row 601, 26 pixels after the one before.
    const std::vector<int> digits = {1, 2, 0, 3};
    float previousLeft = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        SCOPED_TRACE(i);
        // Each digit takes six vertices, two triangles. Their corner order is not assumed: the
        // loop below finds the edges as the smallest and largest coordinates.
        const SSpriteVertex* v = sprite.Vertices() + i * 6;
        float left = v[0].x, right = v[0].x, top = v[0].y, bottom = v[0].y;
        float u0 = v[0].u, v0 = v[0].v;
        for (int k = 1; k < 6; ++k) {
            left = std::min(left, v[k].x);
            right = std::max(right, v[k].x);
            top = std::min(top, v[k].y);
            bottom = std::max(bottom, v[k].y);
            u0 = std::min(u0, v[k].u);
            v0 = std::min(v0, v[k].v);
        }
        EXPECT_EQ(right - left, 30.0f);
        EXPECT_EQ(bottom - top, 55.0f);
        // The digits lie side by side in the row, 30 texels each, so the 2 starts at 60 and the 3
        // at 90.
        EXPECT_EQ(u0, 30.0f * float(digits[i]));
        EXPECT_EQ(v0, 601.0f);
        if (i > 0) {
            // The advance is 4 pixels less than the width, so neighbouring quads overlap. The left
            // edges run 196.5, 222.5, 248.5, 274.5.
            EXPECT_EQ(left - previousLeft, 26.0f);
        }
        if (i + 1 == digits.size()) {
            // Right-aligned: the last digit's advance ends just past the anchor (quad corners
            // sit half a pixel up and left).
            EXPECT_EQ(left + 0.5f + 26.0f, 301.0f);
        }
        previousLeft = left;
    }
}

} // namespace
