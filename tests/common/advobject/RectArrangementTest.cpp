/*
 * Drives CRectArrangement over small sets of 2 x 2 pages and checks the result codes, slot numbers
 * and positions it reports. Each test builds its own arrangement and calls Init before it places
 * anything. AllocateAt sets up a known layout, Allocate then has to find room by itself, and
 * GetInfo reads back where a slot ended up. Where blocks may be shifted, a recording callback
 * collects the moves, so a test can tell a refused request from one that rearranged pages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/advobject/RectArrangement.h"
#include "tests/support/StrictRun.h"

namespace {

using AdvObject::CRectArrangement;
using AdvObject::SImageLocation;
using AdvObject::SRectMove;

// The context pointer given to SetMoveCallback must be the address of an SMoves that outlives the
// calls. Record copies each move before returning, and answer lets a test make the callback
// refuse.
struct SMoves {
    std::vector<SRectMove> moves;
    HRESULT answer = S_OK;
    static HRESULT Record(DWORD operation, const SRectMove* move, void* context) {
        auto* self = static_cast<SMoves*>(context);
        EXPECT_EQ(operation, 1u);
        self->moves.push_back(*move);
        return self->answer;
    }
};

struct SPlaced {
    WORD slot;
    DWORD page;
    DWORD x;
    DWORD y;
};

SPlaced Where(const CRectArrangement& a, WORD slot) {
    // The 99s match no valid page or coordinate here, so an output that GetInfo left unwritten
    // shows up as a mismatch.
    SPlaced p = {slot, 99, 99, 99};
    EXPECT_EQ(a.GetInfo(slot, nullptr, &p.page, &p.x, &p.y), S_OK);
    return p;
}

TEST(RectArrangement, HalvesFillPagesInOrder) {
    CRectArrangement a;
    ASSERT_EQ(a.Init(2, 2, 2), S_OK);
    SImageLocation owners[4] = {};
    // Each row is page, x, y: both columns of page 0 are used before page 1 is touched.
    const DWORD expected[3][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    for (WORD i = 0; i < 3; ++i) {
        WORD slot = 0xFFFF;
        ASSERT_EQ(a.Allocate(1, 2, &owners[i], &slot), S_OK);
        EXPECT_EQ(slot, i);
        const SPlaced p = Where(a, slot);
        EXPECT_EQ(p.page, expected[i][0]);
        EXPECT_EQ(p.x, expected[i][1]);
        EXPECT_EQ(p.y, expected[i][2]);
    }
    // A half-page request never moves anything: with page 1 x 1 taken too, none is left.
    WORD slot = 0;
    ASSERT_EQ(a.Allocate(1, 2, &owners[3], &slot), S_OK);
    SMoves moves;
    a.SetMoveCallback(&SMoves::Record, &moves);
    {
        testsupport::CExpectedErrors full;
        EXPECT_EQ(a.Allocate(1, 2, &owners[3], &slot), HR_NO_MORE_ITEMS);
    }
    EXPECT_TRUE(moves.moves.empty());
}

TEST(RectArrangement, WholePageFailsWhenTheOnlyMoveStaysOnItsPage) {
    CRectArrangement a;
    ASSERT_EQ(a.Init(2, 2, 2), S_OK);
    SMoves moves;
    a.SetMoveCallback(&SMoves::Record, &moves);
    SImageLocation owners[3] = {};
    WORD slot = 0;
    // Each page keeps its right column free. That is two free halves in all, but no empty page for
    // the 2 x 2 request.
    ASSERT_EQ(a.AllocateAt(0, 0, 0, 1, 2, &owners[0], &slot), S_OK);
    ASSERT_EQ(a.AllocateAt(1, 0, 0, 1, 2, &owners[1], &slot), S_OK);
    {
        testsupport::CExpectedErrors full;
        EXPECT_EQ(a.Allocate(2, 2, &owners[2], &slot), HR_NO_MORE_ITEMS);
    }
    EXPECT_TRUE(moves.moves.empty());
    const SPlaced p = Where(a, 1);
    EXPECT_EQ(p.page, 1u);
    EXPECT_EQ(p.x, 0u);
}

TEST(RectArrangement, WholePageMovesOneHalfToALaterPage) {
    CRectArrangement a;
    ASSERT_EQ(a.Init(3, 2, 2), S_OK);
    SMoves moves;
    a.SetMoveCallback(&SMoves::Record, &moves);
    SImageLocation owners[4] = {};
    WORD slots[4] = {};
    ASSERT_EQ(a.AllocateAt(0, 0, 0, 2, 2, &owners[0], &slots[0]), S_OK);
    ASSERT_EQ(a.AllocateAt(1, 0, 0, 1, 2, &owners[1], &slots[1]), S_OK);
    ASSERT_EQ(a.AllocateAt(2, 0, 0, 1, 2, &owners[2], &slots[2]), S_OK);
    // Page 0 is full and pages 1 and 2 each hold a left half. Moving the half on page 1 to column
    // 1 of page 2 empties page 1 for the new block.
    ASSERT_EQ(a.Allocate(2, 2, &owners[3], &slots[3]), S_OK);
    ASSERT_EQ(moves.moves.size(), 1u);
    const SRectMove& m = moves.moves[0];
    EXPECT_EQ(m.width, 1u);
    EXPECT_EQ(m.height, 2u);
    EXPECT_EQ(m.sourcePage, 1u);
    EXPECT_EQ(m.sourceX, 0u);
    EXPECT_EQ(m.sourceY, 0u);
    EXPECT_EQ(m.destinationPage, 2u);
    EXPECT_EQ(m.destinationX, 1u);
    EXPECT_EQ(m.destinationY, 0u);
    EXPECT_EQ(m.owner, &owners[1]);
    // The slot number survives the move: the same number now leads to the new page and column.
    const SPlaced moved = Where(a, slots[1]);
    EXPECT_EQ(moved.page, 2u);
    EXPECT_EQ(moved.x, 1u);
    const SPlaced whole = Where(a, slots[3]);
    EXPECT_EQ(whole.page, 1u);
    EXPECT_EQ(whole.x, 0u);
    const DWORD* cell = nullptr;
    ASSERT_EQ(a.GetInfo(slots[3], &cell, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(*cell, 0x00030202u); // 2 wide, 2 high, slot 3

    // A failing callback fails the placement with its own code.
    CRectArrangement b;
    ASSERT_EQ(b.Init(3, 2, 2), S_OK);
    SMoves refusing;
    refusing.answer = E_ACCESSDENIED;
    b.SetMoveCallback(&SMoves::Record, &refusing);
    ASSERT_EQ(b.AllocateAt(0, 0, 0, 2, 2, &owners[0], &slots[0]), S_OK);
    ASSERT_EQ(b.AllocateAt(1, 0, 0, 1, 2, &owners[1], &slots[1]), S_OK);
    ASSERT_EQ(b.AllocateAt(2, 0, 0, 1, 2, &owners[2], &slots[2]), S_OK);
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(b.Allocate(2, 2, &owners[3], &slots[3]), E_ACCESSDENIED);
}

TEST(RectArrangement, TakenBlocksSlotNumbersAndFree) {
    CRectArrangement a;
    ASSERT_EQ(a.Init(2, 2, 2), S_OK);
    SImageLocation owner = {};
    WORD slot = 0;
    ASSERT_EQ(a.AllocateAt(1, 1, 0, 1, 2, &owner, &slot), S_OK);
    EXPECT_EQ(slot, 0u);
    {
        testsupport::CExpectedErrors taken;
        EXPECT_EQ(a.AllocateAt(1, 0, 0, 2, 2, &owner, &slot), HR_OBJECT_EXISTS);
    }
    // The refused call took no slot number.
    ASSERT_EQ(a.Allocate(1, 2, &owner, &slot), S_OK);
    EXPECT_EQ(slot, 1u);
    {
        testsupport::CExpectedErrors refusals;
        // Pages run from 0 to 1, so page 2 is out of range; in the next call x 1 plus width 2
        // gives 3, past the page width of 2.
        EXPECT_EQ(a.AllocateAt(2, 0, 0, 1, 2, &owner, &slot), E_INVALIDARG);
        EXPECT_EQ(a.AllocateAt(0, 1, 0, 2, 2, &owner, &slot), E_INVALIDARG);
        EXPECT_EQ(a.Allocate(3, 2, &owner, &slot), E_NOTIMPL);
        EXPECT_EQ(a.Allocate(1, 1, &owner, &slot), E_NOTIMPL);
        EXPECT_EQ(a.Allocate(1, 2, &owner, nullptr), E_INVALIDARG);

        // Freeing an unused number is only S_FALSE, whereas asking for its position is an error.
        EXPECT_EQ(a.Free(7), S_FALSE);
        EXPECT_EQ(a.GetInfo(7, nullptr, nullptr, nullptr, nullptr), HR_NOT_FOUND);
        EXPECT_EQ(a.Free(0), S_OK);
        EXPECT_EQ(a.GetInfo(0, nullptr, nullptr, nullptr, nullptr), HR_NOT_FOUND);
    }
    // Slot 0 and its cells are free again.
    ASSERT_EQ(a.AllocateAt(1, 1, 0, 1, 2, &owner, &slot), S_OK);
    // Slot 1 is still held, so getting 0 shows that a freed number is handed out again before a
    // new one.
    EXPECT_EQ(slot, 0u);
}

TEST(RectArrangement, InitChecksAndTheHundredthSlot) {
    CRectArrangement a;
    {
        testsupport::CExpectedErrors refusals;
        EXPECT_EQ(a.Init(1, 3, 3), E_INVALIDARG);
        EXPECT_EQ(a.Init(101, 2, 2), E_INVALIDARG);
        EXPECT_EQ(a.Init(0, 2, 2), E_INVALIDARG);
        EXPECT_EQ(a.Init(1, 2, 1), E_INVALIDARG);
    }
    // A hundred pages hold 200 halves, so the slot numbers 0 to 99 run out while half the space is
    // still empty.
    ASSERT_EQ(a.Init(100, 2, 2), S_OK);
    SImageLocation owner = {};
    WORD slot = 0;
    for (WORD i = 0; i < 100; ++i) {
        ASSERT_EQ(a.Allocate(1, 2, &owner, &slot), S_OK);
        ASSERT_EQ(slot, i);
    }
    testsupport::CExpectedErrors full;
    EXPECT_EQ(a.Allocate(1, 2, &owner, &slot), HR_NO_MORE_ITEMS); // 100 halves still free
    a.Reset();
    // Reset leaves no pages, so a later Allocate reports a full arrangement until Init is called
    // again.
    EXPECT_EQ(a.GetPageCount(), 0u);
    EXPECT_EQ(a.Allocate(1, 2, &owner, &slot), HR_NO_MORE_ITEMS);
}

} // namespace
