// Discs in 8-bit planes: the half-width table, the spans, clipping and the second plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/directgraphics/AlphaSurface.h"
#include "common/effectcontrol/geometric/Ellipse.h"

namespace {

// A cleared plane of width x height, top-down or bottom-up.
struct SPlane {
    SPlane(DWORD width, DWORD height, bool bottomUp = false) {
        EXPECT_TRUE(plane.Create(width, height, 4, bottomUp));
        plane.Clear();
    }
    // Row y as '#' for value and '.' for 0 (other values as '?').
    std::string Row(DWORD y, BYTE value = 255) const {
        std::string text;
        for (DWORD x = 0; x < plane.width; ++x) {
            const BYTE b = plane.GetBits()[LONGLONG(y) * plane.pitch + x];
            text += b == value ? '#' : b == 0 ? '.' : '?';
        }
        return text;
    }
    // [first, last] columns set on row y, or {-1, -1}.
    std::pair<int, int> Span(DWORD y) const {
        const std::string row = Row(y);
        const size_t first = row.find('#');
        return first == std::string::npos ? std::pair<int, int>{-1, -1}
                                          : std::pair<int, int>{int(first), int(row.rfind('#'))};
    }
    int Count() const {
        int n = 0;
        for (DWORD y = 0; y < plane.height; ++y) {
            for (char c : Row(y)) {
                n += c != '.';
            }
        }
        return n;
    }
    CAlphaSurface plane;
};

TEST(EllipseTest, HalfWidthTables) {
    struct SCase {
        INT32 r;
        std::vector<DWORD> table;
    };
    const SCase cases[] = {{1, {1, 0}}, {2, {2, 2, 1}}, {3, {3, 3, 2, 1}}, {5, {5, 5, 5, 4, 3, 2}}};
    for (const SCase& c : cases) {
        std::vector<DWORD> table(c.table.size(), 0);
        FillCircleHalfWidths(c.r, table.data());
        EXPECT_EQ(table, c.table) << c.r;
    }
    DWORD untouched[2] = {7, 7};
    FillCircleHalfWidths(-1, untouched);
    EXPECT_EQ(untouched[0], 7u);
}

TEST(EllipseTest, DiscsCoverTheRowsOfTheirTable) {
    // r = 3 at (10, 10): columns 7..13 on rows 10 and 9, 8..12 on 11 and 8, 9..11 on 12 and 7.
    SPlane p(24, 24);
    ASSERT_TRUE(DrawEllipseToImage(&p.plane, nullptr, &p.plane, nullptr, 10, 10, 3, 255, nullptr));
    const std::pair<int, int> r3[] = {{-1, -1}, {9, 11}, {8, 12}, {7, 13},
                                      {7, 13},  {8, 12}, {9, 11}, {-1, -1}};
    for (DWORD y = 6; y <= 13; ++y) {
        EXPECT_EQ(p.Span(y), r3[y - 6]) << y;
    }
    EXPECT_EQ(p.Count(), 2 * (7 + 5 + 3));

    // r = 2: rows 10 and 9 get 8..12, rows 11 and 8 get 9..11.
    SPlane two(24, 24);
    ASSERT_TRUE(DrawEllipseToImage(nullptr, nullptr, &two.plane, nullptr, 10, 10, 2, 255, nullptr));
    EXPECT_EQ(two.Span(9), (std::pair<int, int>{8, 12}));
    EXPECT_EQ(two.Span(11), (std::pair<int, int>{9, 11}));
    EXPECT_EQ(two.Span(8), (std::pair<int, int>{9, 11}));
    EXPECT_EQ(two.Count(), 2 * (5 + 3));

    // r = 1 has only a single-pixel span: nothing is drawn.
    SPlane one(24, 24);
    EXPECT_TRUE(DrawEllipseToImage(nullptr, nullptr, &one.plane, nullptr, 10, 10, 1, 255, nullptr));
    EXPECT_EQ(one.Count(), 0);

    // The sign of the radius is ignored; a given table serves as well as an own one.
    SPlane five(24, 24);
    SPlane minusFive(24, 24);
    DWORD table[6];
    ASSERT_TRUE(
        DrawEllipseToImage(nullptr, nullptr, &five.plane, nullptr, 12, 12, 5, 255, nullptr));
    ASSERT_TRUE(
        DrawEllipseToImage(nullptr, nullptr, &minusFive.plane, nullptr, 12, 12, -5, 255, table));
    for (DWORD y = 0; y < 24; ++y) {
        EXPECT_EQ(five.Row(y), minusFive.Row(y)) << y;
    }
    EXPECT_EQ(table[0], 5u);
}

TEST(EllipseTest, ClippingAndTheLimitingRectangle) {
    // Near the left edge the spans start at column 0; wholly outside nothing is written.
    SPlane left(20, 20);
    ASSERT_TRUE(DrawEllipseToImage(nullptr, nullptr, &left.plane, nullptr, 1, 10, 5, 255, nullptr));
    EXPECT_EQ(left.Span(10), (std::pair<int, int>{0, 6}));
    SPlane outside(20, 20);
    ASSERT_TRUE(
        DrawEllipseToImage(nullptr, nullptr, &outside.plane, nullptr, -30, 50, 5, 255, nullptr));
    EXPECT_EQ(outside.Count(), 0);

    // Rectangle (10, 10, 20, 20), centre (0, 0): the centre is the plane's (10, 10) and the spans
    // stop at the rectangle's width, column 19.
    SPlane limited(40, 40);
    const RECT rect = {10, 10, 20, 20};
    RECT clipped{};
    ASSERT_TRUE(
        DrawEllipseToImage(nullptr, &clipped, &limited.plane, &rect, 0, 0, 12, 255, nullptr));
    EXPECT_EQ(clipped.left, 10);
    EXPECT_EQ(clipped.right, 20);
    EXPECT_EQ(limited.Span(10), (std::pair<int, int>{10, 19})); // cut at x = 9 of the rectangle
    EXPECT_EQ(limited.Row(9), std::string(40, '.'));            // row −1 of the rectangle
    // A rectangle outside the plane leaves nothing to draw, which counts as drawn.
    const RECT away = {50, 50, 60, 60};
    EXPECT_TRUE(DrawEllipseToImage(nullptr, nullptr, &limited.plane, &away, 0, 0, 3, 255, nullptr));
    EXPECT_FALSE(DrawEllipseToImage(nullptr, nullptr, nullptr, nullptr, 0, 0, 3, 255, nullptr));
}

TEST(EllipseTest, SecondPlanesAndBottomUpPlanes) {
    // The disc goes into the second plane, from its row 0, clipped to its size.
    SPlane plane(40, 40);
    SPlane second(12, 12);
    RECT clipped{};
    ASSERT_TRUE(
        DrawEllipseToImage(&second.plane, &clipped, &plane.plane, nullptr, 6, 6, 3, 9, nullptr));
    EXPECT_EQ(clipped.right, 12);
    EXPECT_EQ(clipped.bottom, 12);
    EXPECT_EQ(plane.Count(), 0);
    EXPECT_EQ(second.Row(6, 9), "...#######..");

    // A bottom-up plane gets the same rows by index.
    SPlane topDown(20, 20);
    SPlane bottomUp(20, 20, true);
    ASSERT_LT(bottomUp.plane.pitch, 0);
    ASSERT_TRUE(
        DrawEllipseToImage(nullptr, nullptr, &topDown.plane, nullptr, 8, 3, 4, 255, nullptr));
    ASSERT_TRUE(DrawEllipseToImage(&bottomUp.plane, nullptr, &bottomUp.plane, nullptr, 8, 3, 4, 255,
                                   nullptr));
    for (DWORD y = 0; y < 20; ++y) {
        EXPECT_EQ(topDown.Row(y), bottomUp.Row(y)) << y;
    }
    SPlane bottomUpSecond(20, 20, true);
    ASSERT_TRUE(DrawEllipseToImage(&bottomUpSecond.plane, nullptr, &topDown.plane, nullptr, 8, 3, 4,
                                   255, nullptr));
    for (DWORD y = 0; y < 20; ++y) {
        EXPECT_EQ(bottomUpSecond.Row(y), bottomUp.Row(y)) << y;
    }
}

} // namespace
