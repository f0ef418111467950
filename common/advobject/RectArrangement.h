// Where each scene-object picture goes in the pages of the image buffer. A page is a grid of
// 2 x 2 cells and a picture takes a block of 1 x 2 (half a page) or 2 x 2 cells (a whole page).
// Placed blocks get slot numbers 0..99 and keep a reference to their owner's stored location;
// when a whole page is wanted and none is free, one half-page picture moves to a later page and
// the move is reported to a callback, so that the pixels and the owner's location follow.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvObject {

// Where a picture's block starts: page and top-left cell (kept in the owner's saved state).
struct SImageLocation {
    DWORD page;
    WORD x;
    WORD y;
};

// A block moved from one place to another (operation 1 of the move callback).
struct SRectMove {
    DWORD width;
    DWORD height;
    DWORD sourcePage;
    DWORD sourceX;
    DWORD sourceY;
    DWORD destinationPage;
    DWORD destinationX;
    DWORD destinationY;
    SImageLocation* owner;
};
constexpr DWORD RECT_ARRANGEMENT_MOVE = 1;
using RectMoveCallback = HRESULT (*)(DWORD operation, const SRectMove* move, void* context);

constexpr DWORD kRectArrangementSlots = 100;
constexpr WORD kNoImageSlot = 0xFFFF;

class CRectArrangement {
public:
    CRectArrangement() = default;
    virtual ~CRectArrangement();
    CRectArrangement(const CRectArrangement&) = delete;
    CRectArrangement& operator=(const CRectArrangement&) = delete;

    // pages, columns and rows in 1..100; columns and rows must both be 2.
    HRESULT Init(DWORD pages, DWORD columns, DWORD rows);
    // Forgets every placement and the cells.
    void Reset();
    // Null installs the default callback, which does nothing.
    void SetMoveCallback(RectMoveCallback callback, void* context);
    // The first free place (moving at most one half-page picture for a whole page);
    // HR_NO_MORE_ITEMS when no room can be made or every slot number is taken.
    HRESULT Allocate(BYTE width, BYTE height, SImageLocation* owner, WORD* slot);
    // Exactly that place; HR_OBJECT_EXISTS when its cells are taken.
    HRESULT AllocateAt(DWORD page, WORD x, WORD y, BYTE width, BYTE height, SImageLocation* owner,
                       WORD* slot);
    // S_FALSE when no block has that slot number.
    HRESULT Free(WORD slot);
    // The block's top-left cell value ({width, height, slot} as width | height << 8 |
    // slot << 16), page and cell; each output may be null. HR_NOT_FOUND for an unknown slot.
    HRESULT GetInfo(WORD slot, const DWORD** cell, DWORD* page, DWORD* x, DWORD* y) const;

    DWORD GetPageCount() const { return m_pageCount; }

private:
    struct SPlacement {
        DWORD* cell; // top-left cell of the block
        DWORD page;
        DWORD x;
        DWORD y;
        SImageLocation* owner;
    };

    DWORD* CellAt(DWORD page, DWORD x, DWORD y) const {
        return &m_cells[(m_rows * page + y) * m_columns + x];
    }
    // The checks both allocations make, and the slot number they take.
    HRESULT CheckRequest(BYTE width, BYTE height, const WORD* slot, WORD* id) const;
    WORD FindFreeId() const;
    bool IsFree(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height) const;
    HRESULT FindFree(DWORD width, DWORD height, bool backward, DWORD* page, DWORD* x,
                     DWORD* y) const;
    HRESULT FindMovableHalf(DWORD width, DWORD height, SPlacement** out);
    HRESULT FindNewPlace(const SPlacement* record, DWORD* page, DWORD* x, DWORD* y) const;
    HRESULT MoveRect(DWORD page, DWORD x, DWORD y, DWORD sourcePage, DWORD sourceX, DWORD sourceY,
                     SPlacement* record);
    HRESULT PlaceAt(DWORD value, DWORD page, DWORD x, DWORD y, SImageLocation* owner);
    const SPlacement* FindPlacement(WORD slot) const;

    DWORD* m_cells = nullptr;
    DWORD m_pageCount = 0;
    DWORD m_columns = 0;
    DWORD m_rows = 0;
    SPlacement m_placements[kRectArrangementSlots] = {};
    DWORD m_placementCount = 0;
    BYTE m_slotInUse[kRectArrangementSlots] = {};
    RectMoveCallback m_callback = nullptr;
    void* m_callbackContext = nullptr;
};

} // namespace AdvObject
