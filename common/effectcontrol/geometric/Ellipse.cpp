/*
 * Draws a filled disc by turning the circle into one half-width per row and writing each row as a
 * run of equal bytes. The drawing area is clipped first, then reduced to a start address, pitch
 * and size, and the span filler works only in coordinates relative to that area. The half-width
 * table may come from the caller, which saves an allocation per disc.
 */
#include "common/effectcontrol/geometric/Ellipse.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/directgraphics/AlphaSurface.h"
#include "common/directgraphics/GsCopy.h"
#include "lib/app/Logger.h"

namespace {

struct SEllipseTarget {
    BYTE* start = nullptr; // row 0 of the drawn area
    INT32 pitch = 0;
    LONGLONG width = 0;
    LONGLONG height = 0;
};

// The clipped rectangle; false when nothing of it is left.
bool ClipEllipseTarget(CAlphaSurface* second, CAlphaSurface* plane, const RECT* rect,
                       RECT* clipped) {
    *clipped = rect != nullptr
                   ? *rect
                   : RECT{0, 0, static_cast<LONG>(plane->width), static_cast<LONG>(plane->height)};
    const RECT planeBound = {0, 0, static_cast<LONG>(plane->width),
                             static_cast<LONG>(plane->height)};
    if (!ClipRect(nullptr, &planeBound, clipped)) {
        return false;
    }
    if (second != nullptr) {
        const RECT secondBound = {0, 0, static_cast<LONG>(second->width),
                                  static_cast<LONG>(second->height)};
        return ClipRect(nullptr, &secondBound, clipped);
    }
    return true;
}

bool SetupEllipseTarget(CAlphaSurface* second, CAlphaSurface* plane, const RECT& clipped,
                        SEllipseTarget* target) {
    target->width = clipped.right - clipped.left;
    target->height = clipped.bottom - clipped.top;
    if (second != nullptr) {
        if (target->width > LONGLONG(second->width) || target->height > LONGLONG(second->height)) {
            return false;
        }
        target->start = second->GetBits();
        target->pitch = second->pitch;
    } else {
        // Drawing in place needs the offset of the clipped corner: left 10, top 5 and a pitch of
        // 800 start 4010 bytes into the plane. The second plane above starts at its first byte
        // instead.
        target->start = plane->GetBits() + LONGLONG(clipped.top) * plane->pitch + clipped.left;
        target->pitch = plane->pitch;
    }
    return true;
}

void FillEllipseSpans(const SEllipseTarget& target, INT32 cx, INT32 cy, INT32 radius, BYTE value,
                      DWORD* table) {
    const LONGLONG r = radius < 0 ? -LONGLONG(radius) : LONGLONG(radius);
    if (r == 0) {
        return;
    }
    std::unique_ptr<DWORD[]> owned;
    if (table == nullptr) {
        owned.reset(new (std::nothrow) DWORD[size_t(r) + 1]);
        if (owned == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return;
        }
        table = owned.get();
    }
    // FillCircleHalfWidths only raises entries, so what an earlier, larger circle left in a reused
    // table would widen this one.
    std::fill(table, table + r + 1, DWORD{0});
    FillCircleHalfWidths(static_cast<INT32>(r), table);
    // Rows are tested by index, so planes of either row order are drawn alike.
    const auto span = [&target, value](LONGLONG row, LONGLONG x0, LONGLONG x1) {
        if (row >= 0 && row < target.height) {
            std::memset(target.start + row * target.pitch + x0, value, size_t(x1 - x0 + 1));
        }
    };
    // Rows pair up around the line between cy - 1 and cy, so table[0] is not used. For r = 3 the
    // table is 3, 3, 2, 1: rows cy to cy + 2 get half-widths 3, 2, 1, and cy - 1 to cy - 3 the
    // same.
    for (LONGLONG dy = 1; dy <= r; ++dy) {
        const LONGLONG hw = table[dy];
        const LONGLONG x0 = std::max<LONGLONG>(LONGLONG(cx) - hw, 0);
        const LONGLONG x1 = std::min<LONGLONG>(LONGLONG(cx) + hw, target.width - 1);
        // A disc wholly left or right of the area gives x0 > x1; this test keeps such a negative
        // length away from memset.
        if (x0 < x1) {
            span(LONGLONG(cy) + dy - 1, x0, x1);
            span(LONGLONG(cy) - dy, x0, x1);
        }
    }
}

} // namespace

void FillCircleHalfWidths(INT32 r, DWORD* table) {
    if (r < 0 || table == nullptr) {
        return;
    }
    LONGLONG d = 3 - 2 * LONGLONG(r);
    LONGLONG x = 0;
    LONGLONG y = r;
    // One eighth of the circle is walked, and each step serves rows x and y at once. Several steps
    // can share a y, so the larger x must win: for r = 3, table[3] is first 0, then 1.
    while (y >= x) {
        table[x] = std::max<DWORD>(table[x], DWORD(y));
        table[y] = std::max<DWORD>(table[y], DWORD(x));
        if (d >= 0) {
            --y;
            d -= 4 * y;
        }
        ++x;
        d += 4 * x + 2;
    }
}

bool DrawEllipseToImage(CAlphaSurface* second, RECT* outRect, CAlphaSurface* plane,
                        const RECT* rect, INT32 cx, INT32 cy, INT32 radius, BYTE value,
                        DWORD* table) {
    if (plane == nullptr) {
        return false;
    }
    if (second == plane) {
        second = nullptr;
    }
    RECT clipped;
    // An empty clip counts as success, and outRect is then left untouched.
    if (!ClipEllipseTarget(second, plane, rect, &clipped)) {
        return true;
    }
    if (outRect != nullptr) {
        *outRect = clipped;
    }
    SEllipseTarget target;
    if (!SetupEllipseTarget(second, plane, clipped, &target)) {
        return false;
    }
    FillEllipseSpans(target, cx, cy, radius, value, table);
    return true;
}
