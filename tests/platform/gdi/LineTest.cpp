// Lines on a device context: the pen position and the lines kept for diagnostics.
#include <gtest/gtest.h>

#include "platform/base/LastError.h"
#include "platform/base/WinError.h"
#include "platform/gdi/FontContext.h"
#include "platform/gdi/WinGdi.h"

namespace {

TEST(GdiLines, ThePenMovesAndEachLineStartsWhereTheLastEnded) {
    HDC dc = CreateCompatibleDC(nullptr);
    POINT previous{-1, -1};
    ASSERT_TRUE(MoveToEx(dc, 3, 4, &previous));
    EXPECT_EQ(previous.x, 0); // a new DC's pen stands at the origin
    EXPECT_EQ(previous.y, 0);
    ASSERT_TRUE(LineTo(dc, 9, 4));
    ASSERT_TRUE(LineTo(dc, 9, -2));
    ASSERT_TRUE(MoveToEx(dc, 0, 0, &previous));
    EXPECT_EQ(previous.x, 9);
    EXPECT_EQ(previous.y, -2);
    const auto lines = mirabu::GetDrawnLines(dc);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first.x, 9);
    EXPECT_EQ(lines[1].first.y, 4);
    EXPECT_EQ(lines[1].second.y, -2);
    DeleteDC(dc);

    // A DC that is gone.
    EXPECT_FALSE(LineTo(dc, 1, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(MoveToEx(dc, 1, 1, nullptr));
    EXPECT_TRUE(mirabu::GetDrawnLines(dc).empty());
}

} // namespace
