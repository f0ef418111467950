/*
 * Tests CDirtyArea, which gathers the changed parts of a sized area as a bounded list of
 * rectangles that do not overlap, and marks the whole area dirty when it cannot keep such a list.
 * A set is used in the order Create, SetSize, Reset, then Add, with GetRects copying the result
 * out. Fixed examples pin the exact pieces, further tests cover refused input, threads and failing
 * allocations, and a random run compares the set with a bitmap. The sets share one work list, so
 * the tests that count its holders depend on other sets having released it.
 */
#include "lib/app/DirtyArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "NothrowFaults.h"
#include "lib/app/MainThread.h"
#include "platform/base/Sync.h"
#include "tests/lib/app/LogTestSupport.h"

// RECT is a plain C struct without comparison. The operator stands in the global namespace, where
// RECT itself is declared, so that gtest's templates and std::vector's comparison find it by
// argument lookup.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// gtest prints a RECT through this; without it a failed comparison would show raw bytes.
std::ostream& operator<<(std::ostream& os, const RECT& r) {
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// Cannot be mistaken for a result: rectangles are clipped to the area, so their coordinates are
// not negative.
constexpr RECT kCanary{-7, -7, -7, -7};

// A set of the given size, reset so that nothing is dirty.
struct SArea {
    // Uses the capacity for both arguments of Create, so the work list has a cache as well.
    // SetSize leaves the whole area dirty, and without the Reset an Add would have nothing left to
    // mark. A constructor cannot use ASSERT, hence EXPECT.
    SArea(DWORD capacity, LONG w, LONG h) {
        EXPECT_TRUE(area.Create(capacity, capacity));
        SIZE s{w, h};
        EXPECT_TRUE(area.SetSize(&s));
        area.Reset();
    }
    // The rectangles as GetRects hands them over, into an array of the capacity; the slots
    // behind what was written must stay untouched.
    std::vector<RECT> Rects() {
        const DWORD capacity = area.rects.PoolCapacity();
        // Four slots more than GetRects is told about, so that a write past the capacity lands on
        // a canary and is noticed instead of corrupting memory.
        std::vector<RECT> out(capacity + 4, kCanary);
        const DWORD n = CDirtyArea::GetRects(out.data(), capacity, &area);
        EXPECT_LE(n, capacity);
        for (DWORD i = n; i < out.size(); ++i) {
            EXPECT_EQ(out[i], kCanary) << "slot " << i;
        }
        out.resize(n);
        return out;
    }
    CDirtyArea area;
};

struct SExample {
    const char* name;
    DWORD capacity;
    // Applied in this order, which matters for the result: rectangles with equal tops stay in the
    // order they were added.
    std::vector<std::optional<RECT>> adds; // nullopt: Add(nullptr)
    // Empty both when nothing is dirty and when everything is; whole tells the two apart, so a
    // caller must look at it before trusting an empty list.
    std::vector<RECT> rects;
    bool whole;
    bool overflow;
    // Reaches from the origin to the furthest right and bottom edge, not tightly around the
    // rectangles: adding {10, 10, 50, 50} gives {0, 0, 50, 50}.
    RECT bounds;
};

} // namespace

TEST(DirtyArea, Examples) {
    const RECT all{0, 0, 800, 600};
    // In the band example rows 0 to 50 belong to the first rectangle, rows 100 to 150 to the
    // second, and rows 50 to 100 to both, giving one band from 0 to 150. The last three cases show
    // that a capacity of 3 holds two rectangles lying apart, while a third one makes the set
    // overflow.
    const SExample examples[] = {
        {"clipped to the area",
         8,
         {RECT{700, 500, 900, 700}},
         {{700, 500, 800, 600}},
         false,
         false,
         all},
        {"negative corner clipped",
         8,
         {RECT{-10, -20, 5, 6}},
         {{0, 0, 5, 6}},
         false,
         false,
         {0, 0, 5, 6}},
        {"common vertical edge merges",
         8,
         {RECT{10, 10, 20, 20}, RECT{20, 10, 30, 20}},
         {{10, 10, 30, 20}},
         false,
         false,
         {0, 0, 30, 20}},
        {"common horizontal edge is compacted",
         8,
         {RECT{10, 10, 20, 20}, RECT{10, 20, 20, 30}},
         {{10, 10, 20, 30}},
         false,
         false,
         {0, 0, 20, 30}},
        {"overlap is cut into bands",
         8,
         {RECT{0, 0, 100, 100}, RECT{50, 50, 150, 150}},
         {{0, 0, 100, 50}, {0, 50, 150, 100}, {50, 100, 150, 150}},
         false,
         false,
         {0, 0, 150, 150}},
        {"inside an existing one",
         8,
         {RECT{10, 10, 50, 50}, RECT{20, 20, 30, 30}},
         {{10, 10, 50, 50}},
         false,
         false,
         {0, 0, 50, 50}},
        {"swallowing an existing one",
         8,
         {RECT{20, 20, 30, 30}, RECT{10, 10, 50, 50}},
         {{10, 10, 50, 50}},
         false,
         false,
         {0, 0, 50, 50}},
        {"ordered by top, equal tops as added",
         8,
         {RECT{300, 40, 310, 50}, RECT{0, 10, 5, 20}, RECT{100, 40, 110, 45}},
         {{0, 10, 5, 20}, {300, 40, 310, 50}, {100, 40, 110, 45}},
         false,
         false,
         {0, 0, 310, 50}},
        {"zero width changes nothing", 8, {RECT{10, 10, 10, 50}}, {}, false, false, {0, 0, 0, 0}},
        {"outside the area changes nothing",
         8,
         {RECT{800, 0, 900, 10}},
         {},
         false,
         false,
         {0, 0, 0, 0}},
        {"the whole area", 8, {RECT{0, 0, 800, 600}}, {}, true, false, all},
        {"two halves make the whole area",
         8,
         {RECT{0, 0, 800, 300}, RECT{0, 300, 800, 600}},
         {},
         true,
         false,
         all},
        {"null marks everything", 8, {RECT{10, 10, 20, 20}, std::nullopt}, {}, true, false, all},
        {"two far apart fit capacity 3",
         3,
         {RECT{0, 0, 10, 10}, RECT{100, 100, 110, 110}},
         {{0, 0, 10, 10}, {100, 100, 110, 110}},
         false,
         false,
         {0, 0, 110, 110}},
        {"three far apart overflow capacity 3",
         3,
         {RECT{0, 0, 10, 10}, RECT{100, 100, 110, 110}, RECT{200, 200, 210, 210}},
         {},
         true,
         true,
         all},
        {"adds after the overflow keep the whole area",
         3,
         {RECT{0, 0, 10, 10}, RECT{100, 100, 110, 110}, RECT{200, 200, 210, 210}, RECT{5, 5, 6, 6}},
         {},
         true,
         true,
         all},
    };
    for (const SExample& e : examples) {
        SCOPED_TRACE(e.name);
        SArea a(e.capacity, 800, 600);
        for (const auto& r : e.adds) {
            // Add reports success even when clipping leaves nothing or the set overflows; in both
            // cases the set still covers what was asked for.
            EXPECT_TRUE(a.area.Add(r ? &*r : nullptr));
        }
        // Compares the exact pieces and their order, so a different but equally covering way of
        // cutting would fail here.
        EXPECT_EQ(a.Rects(), e.rects);
        EXPECT_EQ(a.area.whole != 0, e.whole);
        EXPECT_EQ(a.area.overflow != 0, e.overflow);
        EXPECT_EQ(a.area.bounds, e.bounds);
    }
}

// Before the fault was mended these adds left five rectangles while the cache still had a
// spare node (nodes made during the merge had come back to it): one more than the callers'
// arrays hold.
TEST(DirtyArea, MergeThatWouldOutgrowTheCapacityMarksEverything) {
    SArea a(4, 40, 30);
    const RECT adds[] = {{26, 2, 40, 14}, {25, 12, 27, 25}, {16, 8, 34, 15}};
    for (const RECT& r : adds) {
        ASSERT_TRUE(a.area.Add(&r));
    }
    // The first three adds must leave a real list, or the last one would find everything dirty
    // already and prove nothing.
    ASSERT_FALSE(a.area.whole);
    EXPECT_LE(a.Rects().size(), 4u);
    // Overlaps the second and third rectangle and shares the edge x = 26 with the first, so
    // merging it cuts several pieces at once.
    const RECT last{8, 6, 26, 21};
    EXPECT_TRUE(a.area.Add(&last));
    // The set gives up detail, not coverage: Add succeeds, the whole area counts as dirty, and no
    // rectangles are handed out.
    EXPECT_TRUE(a.area.whole);
    EXPECT_TRUE(a.area.overflow);
    EXPECT_EQ(a.area.bounds, (RECT{0, 0, 40, 30}));
    EXPECT_TRUE(a.Rects().empty());
}

TEST(DirtyArea, GetRectsNeverWritesPastTheArray) {
    testsupport::CCapturedLog log;
    SArea a(8, 800, 600);
    const RECT adds[] = {{0, 0, 10, 10}, {100, 100, 110, 110}, {200, 20, 210, 30}};
    for (const RECT& r : adds) {
        ASSERT_TRUE(a.area.Add(&r));
    }
    RECT out[4] = {kCanary, kCanary, kCanary, kCanary};
    // An array of exactly the needed length gets all three, and the slot behind it keeps its
    // canary.
    EXPECT_EQ(CDirtyArea::GetRects(out, 3, &a.area), 3u);
    EXPECT_EQ(out[3], kCanary);

    // An array shorter than the set gets the bounds, which cover everything that was added.
    out[1] = kCanary;
    EXPECT_EQ(CDirtyArea::GetRects(out, 2, &a.area), 1u);
    // 210 is the right edge of the third rectangle and 110 the bottom edge of the second, so this
    // one rectangle covers all three adds.
    EXPECT_EQ(out[0], (RECT{0, 0, 210, 110}));
    EXPECT_EQ(out[1], kCanary);
    EXPECT_TRUE(log.Contains(u"error"));
    // With no slot at all, not even the bounds can be stored, so the count is 0. A null set gives
    // 0 too.
    EXPECT_EQ(CDirtyArea::GetRects(out, 0, &a.area), 0u);
    EXPECT_EQ(CDirtyArea::GetRects(nullptr, 8, nullptr), 0u);
}

TEST(DirtyArea, SizeResetAndRefusals) {
    testsupport::CCapturedLog log;
    CDirtyArea d;
    ASSERT_TRUE(d.Create(8, 8));
    SIZE size{320, 240};
    ASSERT_TRUE(d.SetSize(&size));
    EXPECT_TRUE(d.whole); // a new size is all dirty
    EXPECT_FALSE(d.overflow);
    EXPECT_EQ(d.bounds, (RECT{0, 0, 320, 240}));
    const RECT r{1, 2, 3, 4};
    // Everything is dirty already, so the add succeeds without producing a rectangle, and the next
    // call has nothing to copy even into a null array.
    EXPECT_TRUE(d.Add(&r));
    EXPECT_EQ(CDirtyArea::GetRects(nullptr, 0, &d), 0u);

    EXPECT_TRUE(d.Reset());
    EXPECT_FALSE(d.whole);
    EXPECT_EQ(d.bounds, (RECT{0, 0, 0, 0}));
    ASSERT_TRUE(d.Add(&r));

    // One negative side is enough for a refusal, whichever it is. A refused size must change
    // nothing: the old width and height stay, and the area is not marked dirty.
    for (const SIZE& bad : {SIZE{10, -1}, SIZE{-1, 10}}) {
        log.Clear();
        EXPECT_FALSE(d.SetSize(&bad));
        EXPECT_TRUE(log.Contains(u"error"));
        EXPECT_EQ(d.width, 320);
        EXPECT_EQ(d.height, 240);
        EXPECT_FALSE(d.whole);
    }
    EXPECT_FALSE(d.SetSize(nullptr));
    RECT out[8];
    // The rectangle added before the refused sizes is still there, which shows that a refusal does
    // not drop what was gathered.
    ASSERT_EQ(CDirtyArea::GetRects(out, 8, &d), 1u);
    EXPECT_EQ(out[0], r);

    // A new size drops the rectangles and clears the overflow.
    SIZE small{4, 4};
    ASSERT_TRUE(d.SetSize(&small));
    d.Reset();
    EXPECT_EQ(CDirtyArea::GetRects(out, 8, &d), 0u);
}

TEST(DirtyArea, InstancesShareOneWorkList) {
    // The counts below are absolute, so a set left over from another test would shift them.
    ASSERT_EQ(CDirtyArea::WorkListHolders(), 0u);
    {
        CDirtyArea a;
        CDirtyArea b;
        ASSERT_TRUE(a.Create(4, 4));
        EXPECT_EQ(CDirtyArea::WorkListHolders(), 1u);
        // The cache follows the largest request among the holders: 4 for a, then 16 with b. It
        // does not shrink while a holder is left, not even when b is created again with 2.
        EXPECT_EQ(CDirtyArea::WorkListCacheSize(), 4u);
        ASSERT_TRUE(b.Create(16, 16)); // a larger holder grows the cache
        EXPECT_EQ(CDirtyArea::WorkListCacheSize(), 16u);
        ASSERT_TRUE(b.Create(2, 2)); // again: still one reference, cache kept
        EXPECT_EQ(CDirtyArea::WorkListHolders(), 2u);
        EXPECT_EQ(CDirtyArea::WorkListCacheSize(), 16u);
        // The set's own pool, unlike the shared cache, does follow the smaller capacity.
        EXPECT_EQ(b.rects.PoolCapacity(), 2u);
        a.Release();
        a.Release(); // nothing more to give up
        EXPECT_EQ(CDirtyArea::WorkListHolders(), 1u);
        EXPECT_EQ(CDirtyArea::WorkListCacheSize(), 16u);
    }
    // b gave up its reference in its destructor at the end of the block. It was the last holder,
    // so the cache is gone as well.
    EXPECT_EQ(CDirtyArea::WorkListHolders(), 0u);
    EXPECT_EQ(CDirtyArea::WorkListCacheSize(), 0u);
}

// The work list all sets share has no lock: another thread may neither make a set nor give one
// up (each call waits for the other thread's end, so nothing runs at the same time).
TEST(DirtyArea, AnotherThreadIsRefused) {
    const DWORD savedMain = g_MainThreadId;
    // Makes the test's thread the main one for the check under test. The sets live in the inner
    // block, so they are destroyed while this still holds and before the saved id comes back.
    g_MainThreadId = GetCurrentThreadId();
    {
        testsupport::CCapturedLog log;
        CDirtyArea made;
        ASSERT_TRUE(made.Create(4, 4));
        CDirtyArea other;
        // Starts as true so that the false expected below can only come from the refused Create.
        bool created = true;
        std::thread([&] {
            created = other.Create(8, 8);
            made.Release();
        }).join();
        // A refused Create leaves the set as it was: no hold on the work list and no pool.
        EXPECT_FALSE(created);
        EXPECT_EQ(other.holdsWorkList, 0);
        EXPECT_EQ(other.rects.PoolCapacity(), 0u);
        // The set made on the main thread still holds the list, with its cache.
        EXPECT_EQ(made.holdsWorkList, 1);
        EXPECT_EQ(CDirtyArea::WorkListHolders(), 1u);
        EXPECT_EQ(CDirtyArea::WorkListCacheSize(), 4u);
        size_t errors = 0;
        for (const auto& line : log.Lines()) {
            errors += line.level == LogLevelError && line.text.find(u"error") != std::u16string::npos;
        }
        // One error line from the refused Create and one from the refused Release.
        EXPECT_EQ(errors, 2u);
        // The same call that was refused on the other thread works here, and the last holder is
        // gone.
        made.Release();
        EXPECT_EQ(CDirtyArea::WorkListHolders(), 0u);
    }
    g_MainThreadId = savedMain;
}

TEST(DirtyArea, NodesThatCannotBeHad) {
    testsupport::CCapturedLog log;
    const RECT first{0, 0, 100, 100};
    const RECT second{50, 50, 150, 150}; // cut into three bands, two checked again
    // Without a work-list cache every node of the work list is made on demand: the first for
    // the added rectangle, the others for the pieces checked again in the middle of the merge.
    bool sawMidMerge = false;
    // Each round makes a later allocation fail, counted from 0, until Add needs fewer than that.
    // With three allocations, rounds 0 to 2 hit one each, and round 3 sees 3 <= 3 and ends the
    // loop.
    for (long failAt = 0;; ++failAt) {
        SCOPED_TRACE(failAt);
        CDirtyArea d;
        // The second argument is the work-list cache; 0 forces its nodes to be allocated during
        // Add, where the fault can reach them.
        ASSERT_TRUE(d.Create(8, 0));
        SIZE size{800, 600};
        d.SetSize(&size);
        d.Reset();
        ASSERT_TRUE(d.Add(&first));
        log.Clear();
        // Armed after the set has been prepared and its first rectangle added, so the count covers
        // the second Add alone.
        FailNothrowAllocation(failAt);
        const bool result = d.Add(&second);
        const long seen = NothrowAllocationsSeen();
        FailNothrowAllocation(-1);
        RECT out[8];
        if (seen <= failAt) { // every node could be had
            EXPECT_TRUE(result);
            EXPECT_EQ(CDirtyArea::GetRects(out, 8, &d), 3u);
            // At least two allocations were needed, so a round with a failure after the first node
            // must have come before this one.
            EXPECT_GE(failAt, 2);
            break;
        }
        EXPECT_TRUE(log.Contains(u"error"));
        if (failAt == 0) { // the added rectangle itself: refused, nothing changed
            EXPECT_FALSE(result);
            EXPECT_FALSE(d.whole);
            ASSERT_EQ(CDirtyArea::GetRects(out, 8, &d), 1u);
            EXPECT_EQ(out[0], first);
            EXPECT_EQ(d.bounds, (RECT{0, 0, 100, 100}));
        } else { // in the middle of the merge: everything is dirty, which still covers it
            sawMidMerge = true;
            EXPECT_TRUE(result);
            EXPECT_TRUE(d.whole);
            // Overflow stays false because a node was missing, not room in the set. A caller can
            // tell the two reasons apart by this flag.
            EXPECT_FALSE(d.overflow);
            EXPECT_EQ(d.bounds, (RECT{0, 0, 800, 600}));
            EXPECT_EQ(CDirtyArea::GetRects(out, 8, &d), 0u);
        }
    }
    EXPECT_TRUE(sawMidMerge);
}

// Random rectangles against a bitmap of what was added.
TEST(DirtyArea, CoversExactlyTheUnionOfWhatWasAdded) {
    constexpr LONG W = 48;
    constexpr LONG H = 36;
    std::uint32_t seed = 12345;
    // A small generator with a fixed seed, so that a failure comes back the same on the next run.
    // The unsigned seed wraps without harm; 15 bits of it are taken and reduced to 0 up to n - 1.
    auto next = [&seed](LONG n) {
        seed = seed * 214013u + 2531011u;
        return static_cast<LONG>((seed >> 16) & 0x7FFF) % n;
    };
    // Counts the steps whose set was compared with the bitmap pixel by pixel; steps with the whole
    // area dirty are not included.
    int checkedSets = 0;
    int overflows = 0;
    int maxHeld = 0;
    for (DWORD capacity : {1u, 2u, 3u, 4u, 6u, 8u, 16u, 64u}) {
        for (int trial = 0; trial < 24; ++trial) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << " trial " << trial);
            SArea a(capacity, W, H);
            std::vector<std::uint8_t> added(W * H, 0);
            RECT expectBounds{0, 0, 0, 0};
            bool nullAdded = false;
            bool wasWhole = false;
            bool wasOverflow = false;
            for (int step = 0; step < 40; ++step) {
                // About one step in 16 starts over, so a set that became whole is usable again.
                // The bitmap, the expected bounds and the flags must be cleared together with it.
                if (next(16) == 0) {
                    a.area.Reset();
                    std::fill(added.begin(), added.end(), 0);
                    expectBounds = {0, 0, 0, 0};
                    nullAdded = wasWhole = wasOverflow = false;
                }
                if (next(64) == 0) {
                    ASSERT_TRUE(a.area.Add(nullptr));
                    // The bitmap is left as it is: the set now stays whole until a reset, and a
                    // whole set is not compared with the bitmap.
                    nullAdded = true;
                } else {
                    // With W = 48 the left edge falls between -4 and 51, so rectangles also start
                    // outside on either side. Widths run from 0 to 23, where 0 makes an empty one.
                    const LONG l = next(W + 8) - 4;
                    const LONG t = next(H + 8) - 4;
                    const RECT r{l, t, l + next(W / 2), t + next(H / 2)}; // may be empty
                    ASSERT_TRUE(a.area.Add(&r));
                    const RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                                 std::min(r.right, W), std::min(r.bottom, H)};
                    // An empty or fully outside rectangle changes neither the bitmap nor the
                    // expected bounds.
                    if (c.left < c.right && c.top < c.bottom) {
                        for (LONG y = c.top; y < c.bottom; ++y) {
                            for (LONG x = c.left; x < c.right; ++x) {
                                added[y * W + x] = 1;
                            }
                        }
                        // Right and bottom are enough, since the bounds begin at the origin.
                        expectBounds.right = std::max(expectBounds.right, c.right);
                        expectBounds.bottom = std::max(expectBounds.bottom, c.bottom);
                    }
                }
                const CDirtyArea& d = a.area;
                if (wasWhole) { // whole stays until the next reset
                    ASSERT_TRUE(d.whole);
                    ASSERT_EQ(d.overflow != 0, wasOverflow);
                }
                if (d.overflow) {
                    ASSERT_TRUE(d.whole);
                    // Counted once per overflow, not again for the steps during which the set
                    // stays in that state.
                    overflows += wasOverflow ? 0 : 1;
                }
                if (d.whole) {
                    ASSERT_EQ(d.bounds, (RECT{0, 0, W, H}));
                    ASSERT_TRUE(a.Rects().empty());
                    if (!d.overflow) { // only everything added, or a null, marks everything
                        ASSERT_TRUE(nullAdded || std::count(added.begin(), added.end(), 1) ==
                                                     static_cast<long>(added.size()));
                    }
                    wasWhole = true;
                    wasOverflow = d.overflow != 0;
                    continue;
                }
                ASSERT_EQ(d.bounds, expectBounds);
                const std::vector<RECT> rects = a.Rects();
                ASSERT_LE(rects.size(), capacity);
                maxHeld = std::max(maxHeld, static_cast<int>(rects.size()));
                // Counts instead of flags, so a pixel covered by two rectangles gives 2 and fails
                // against the bitmap's 1. One comparison thus shows that nothing is missing,
                // nothing is extra and nothing overlaps.
                std::vector<int> cover(W * H, 0);
                for (std::size_t i = 0; i < rects.size(); ++i) {
                    const RECT& r = rects[i];
                    ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= W && r.bottom <= H) << r;
                    ASSERT_TRUE(r.left < r.right && r.top < r.bottom) << r;
                    if (i > 0) {
                        ASSERT_LE(rects[i - 1].top, r.top) << "ordered by top";
                    }
                    for (LONG y = r.top; y < r.bottom; ++y) {
                        for (LONG x = r.left; x < r.right; ++x) {
                            ++cover[y * W + x];
                        }
                    }
                }
                for (LONG i = 0; i < W * H; ++i) {
                    ASSERT_EQ(cover[i], added[i]) << "pixel " << i % W << "," << i / W;
                }
                ++checkedSets;
            }
        }
    }
    // The loop reached both sides of the capacity rule.
    EXPECT_GT(checkedSets, 1000);
    EXPECT_GT(overflows, 20);
    // A list is never longer than its capacity, so this can be reached only in the rounds with 8
    // or more.
    EXPECT_GE(maxHeld, 8);
}
