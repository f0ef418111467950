/*
 * Tracks which cells of a set of 2 by 2 pages are taken, and by which slot number. Allocate
 * searches for room from the first page on, and if a whole page is wanted and none is empty, it
 * tries to shift one half-page block to a later page. AllocateAt takes a given position instead,
 * and both finish in PlaceAt. The cell table, the slot flags and the placement list describe the
 * same blocks and must change together. No pixels are handled here: the move callback tells the
 * client what to copy.
 */
#include "common/advobject/RectArrangement.h"

#include <cstring>
#include <new>

#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")
#define LOG_REPORT() LogPrintf(SRCLOC, LogLevelInfo, u"report")

namespace AdvObject {

namespace {

// A free cell has width and height 0, so it can't equal the value of a placed block, whose sides
// are at least 1.
constexpr DWORD kFreeCell = 0xFFFF0000;
constexpr DWORD kMaxDimension = 100;

// Width in bits 0-7, height in bits 8-15, slot number in the upper half: width 1, height 2 and
// slot 3 give 0x00030201.
constexpr DWORD CellValue(DWORD width, DWORD height, DWORD slot) {
    return (width & 0xFF) | ((height & 0xFF) << 8) | (slot << 16);
}
constexpr DWORD CellWidth(DWORD value) {
    return value & 0xFF;
}
constexpr DWORD CellHeight(DWORD value) {
    return (value >> 8) & 0xFF;
}
constexpr WORD CellSlot(DWORD value) {
    return static_cast<WORD>(value >> 16);
}

HRESULT DefaultMoveCallback(DWORD, const SRectMove*, void*) {
    return S_OK;
}

} // namespace

CRectArrangement::~CRectArrangement() {
    Reset();
}

HRESULT CRectArrangement::Init(DWORD pages, DWORD columns, DWORD rows) {
    if (pages < 1 || pages > kMaxDimension || columns < 1 || columns > kMaxDimension || rows < 1 ||
        rows > kMaxDimension) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Requests are always two rows high and one or two columns wide, so a block is either one
    // column of a page or the whole page.
    if (columns != 2 || rows != 2) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Reset();
    const DWORD cells = pages * columns * rows;
    m_cells = new (std::nothrow) DWORD[cells];
    if (m_cells == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < cells; ++i) {
        m_cells[i] = kFreeCell;
    }
    m_columns = columns;
    m_rows = rows;
    m_pageCount = pages;
    return S_OK;
}

// The placements are dropped without touching their owners' locations. The move callback survives,
// and with a page count of 0 every search and placement fails before it reaches the cell table.
void CRectArrangement::Reset() {
    m_placementCount = 0;
    delete[] m_cells;
    m_cells = nullptr;
    m_pageCount = 0;
    std::memset(m_slotInUse, 0, sizeof m_slotInUse);
}

void CRectArrangement::SetMoveCallback(RectMoveCallback callback, void* context) {
    m_callback = callback;
    m_callbackContext = callback != nullptr ? context : nullptr;
}

// Returns the lowest unused number without claiming it. PlaceAt sets the flag, so a request that
// fails in between uses up no number.
WORD CRectArrangement::FindFreeId() const {
    for (DWORD i = 0; i < kRectArrangementSlots; ++i) {
        if (m_slotInUse[i] == 0) {
            return static_cast<WORD>(i);
        }
    }
    LOG_ERROR();
    return kNoImageSlot;
}

bool CRectArrangement::IsFree(DWORD page, DWORD x, DWORD y, DWORD width, DWORD height) const {
    if (page >= m_pageCount) {
        LOG_ERROR();
        return false;
    }
    if (x + width > m_columns || y + height > m_rows) {
        LOG_ERROR();
        return false;
    }
    for (DWORD j = 0; j < height; ++j) {
        for (DWORD i = 0; i < width; ++i) {
            if (*CellAt(page, x + i, y + j) != kFreeCell) {
                return false;
            }
        }
    }
    return true;
}

// Goes page by page, then column by column. Backward reverses only the pages, so the left column
// is still tried first. A block of width 2 has one candidate per page, at cell 0, 0, and one of
// width 1 has two, at x 0 and x 1.
HRESULT CRectArrangement::FindFree(DWORD width, DWORD height, bool backward, DWORD* page, DWORD* x,
                                   DWORD* y) const {
    for (DWORD n = 0; n < m_pageCount; ++n) {
        const DWORD p = backward ? m_pageCount - 1 - n : n;
        for (DWORD i = 0; i + width <= m_columns; ++i) {
            for (DWORD j = 0; j + height <= m_rows; ++j) {
                if (IsFree(p, i, j, width, height)) {
                    *page = p;
                    *x = i;
                    *y = j;
                    return S_OK;
                }
            }
        }
    }
    // Only a report, because Allocate takes this result as the cue to try a move.
    LOG_REPORT();
    return HR_NOT_FOUND;
}

// Looks for a half-page block whose move could empty a page. Only a whole-page request gets this
// far: when a half page can't be found, every column is taken and a moved block would have nowhere
// to go.
HRESULT CRectArrangement::FindMovableHalf(DWORD width, DWORD height, SPlacement** out) {
    if (width != 2 || height != 2) {
        LOG_ERROR();
        return HR_NOT_FOUND;
    }
    // Page 0 is never a source: a picture only ever moves to a later page.
    for (DWORD p = 1; p < m_pageCount; ++p) {
        for (DWORD x = 0; x < m_columns; ++x) {
            for (DWORD y = 0; y < m_rows; ++y) {
                const DWORD value = *CellAt(p, x, y);
                // Both cells of a half-page block hold the same value. The row test rejects the
                // lower one (1 + 2 > 2), so a match is always the block's top cell.
                if (value == kFreeCell || CellWidth(value) != 1 || CellHeight(value) != 2 ||
                    x + CellWidth(value) > m_columns || y + CellHeight(value) > m_rows) {
                    continue;
                }
                // The cell knows only the slot number, so the record that MoveRect has to update
                // is looked up by it.
                for (DWORD r = 0; r < m_placementCount; ++r) {
                    if (CellSlot(*m_placements[r].cell) == CellSlot(value)) {
                        *out = &m_placements[r];
                        return S_OK;
                    }
                }
                LOG_ERROR();
                return E_FAIL;
            }
        }
    }
    LOG_REPORT();
    return HR_NOT_FOUND;
}

// Searches from the last page, so blocks gather at the back. With half blocks on pages 1 and 2,
// the one on page 1 goes to the free column of page 2.
HRESULT CRectArrangement::FindNewPlace(const SPlacement* record, DWORD* page, DWORD* x,
                                       DWORD* y) const {
    const DWORD value = *record->cell;
    const HRESULT hr = FindFree(CellWidth(value), CellHeight(value), true, page, x, y);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // The same page is refused too, since a move within a page would not empty it.
    if (*page <= record->page) {
        LOG_ERROR();
        return HR_NOT_FOUND;
    }
    return S_OK;
}

// Expects a destination already found free, on a page other than the source. The caller passes the
// old position by value, because the record is overwritten here before the callback needs it.
HRESULT CRectArrangement::MoveRect(DWORD page, DWORD x, DWORD y, DWORD sourcePage, DWORD sourceX,
                                   DWORD sourceY, SPlacement* record) {
    DWORD* source = CellAt(sourcePage, sourceX, sourceY);
    if (source != record->cell) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const DWORD value = *source;
    const DWORD width = CellWidth(value);
    const DWORD height = CellHeight(value);
    // The values are copied whole, slot number included, so the client's slot number stays valid
    // after the move.
    for (DWORD j = 0; j < height; ++j) {
        for (DWORD i = 0; i < width; ++i) {
            *CellAt(page, x + i, y + j) = *CellAt(sourcePage, sourceX + i, sourceY + j);
            *CellAt(sourcePage, sourceX + i, sourceY + j) = kFreeCell;
        }
    }
    // The record changes before the callback runs, so GetInfo already gives the new position from
    // inside it.
    record->cell = CellAt(page, x, y);
    record->page = page;
    record->x = x;
    record->y = y;
    // The owner's location isn't written here. The callback gets the pointer and has to update it.
    const SRectMove move = {width, height, sourcePage, sourceX, sourceY, page, x, y, record->owner};
    const RectMoveCallback callback = m_callback != nullptr ? m_callback : &DefaultMoveCallback;
    const HRESULT hr = callback(RECT_ARRANGEMENT_MOVE, &move, m_callbackContext);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Everything is checked before the first write, so a refused placement leaves the table, flags and
// list as they were.
HRESULT CRectArrangement::PlaceAt(DWORD value, DWORD page, DWORD x, DWORD y,
                                  SImageLocation* owner) {
    const DWORD width = CellWidth(value);
    const DWORD height = CellHeight(value);
    const WORD slot = CellSlot(value);
    if (page >= m_pageCount) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (slot >= kRectArrangementSlots || x + width > m_columns || y + height > m_rows) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (m_slotInUse[slot] != 0) {
        LOG_ERROR();
        return HR_OBJECT_EXISTS;
    }
    for (DWORD j = 0; j < height; ++j) {
        for (DWORD i = 0; i < width; ++i) {
            if (*CellAt(page, x + i, y + j) != kFreeCell) {
                LOG_ERROR();
                return HR_OBJECT_EXISTS;
            }
        }
    }
    m_slotInUse[slot] = 1;
    // Each cell of the block gets the full value, so the slot and size can be read from any of
    // them.
    for (DWORD j = 0; j < height; ++j) {
        for (DWORD i = 0; i < width; ++i) {
            *CellAt(page, x + i, y + j) = value;
        }
    }
    // The list holds one record for each slot in use, in the order of placing.
    m_placements[m_placementCount++] = {CellAt(page, x, y), page, x, y, owner};
    return S_OK;
}

// Checks the size and proposes a slot number; nothing is reserved yet. A size other than 1 by 2 or
// 2 by 2 gives E_NOTIMPL, and running out of numbers gives HR_NO_MORE_ITEMS.
HRESULT CRectArrangement::CheckRequest(BYTE width, BYTE height, const WORD* slot, WORD* id) const {
    if (slot == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if ((width != 1 && width != 2) || height != 2) {
        LOG_ERROR();
        return E_NOTIMPL;
    }
    *id = FindFreeId();
    if (*id == kNoImageSlot) {
        LOG_ERROR();
        return HR_NO_MORE_ITEMS;
    }
    return S_OK;
}

// May move another client's block, so positions read earlier through GetInfo can be out of date
// afterwards. The slot is written only on success.
HRESULT CRectArrangement::Allocate(BYTE width, BYTE height, SImageLocation* owner, WORD* slot) {
    WORD id = kNoImageSlot;
    HRESULT hr = CheckRequest(width, height, slot, &id);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD page = 0;
    DWORD x = 0;
    DWORD y = 0;
    // Searching from the front while moved blocks go to the back keeps the two kinds of placement
    // apart.
    hr = FindFree(width, 2, false, &page, &x, &y);
    if (hr == HR_NOT_FOUND) {
        // No room: a whole page may be made by moving one half-page picture further back.
        SPlacement* movable = nullptr;
        hr = FindMovableHalf(width, 2, &movable);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return HR_NO_MORE_ITEMS;
        }
        DWORD newPage = 0;
        DWORD newX = 0;
        DWORD newY = 0;
        hr = FindNewPlace(movable, &newPage, &newX, &newY);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return HR_NO_MORE_ITEMS;
        }
        hr = MoveRect(newPage, newX, newY, movable->page, movable->x, movable->y, movable);
        if (FAILED(hr)) {
            return hr;
        }
        // The search is repeated because one move opens a whole page only if the moved block was
        // alone on it. If its neighbour column is still taken, the request fails even though the
        // move stands.
        hr = FindFree(width, 2, false, &page, &x, &y);
        if (hr == HR_NOT_FOUND) {
            LOG_ERROR();
            return HR_NO_MORE_ITEMS;
        }
    }
    if (FAILED(hr)) {
        LOG_ERROR();
        return hr;
    }
    hr = PlaceAt(CellValue(width, 2, id), page, x, y, owner);
    if (FAILED(hr)) {
        LOG_ERROR();
        return hr;
    }
    *slot = id;
    return S_OK;
}

// Never moves anything: a taken cell gives HR_OBJECT_EXISTS, and a block reaching past the page
// edge gives E_INVALIDARG.
HRESULT CRectArrangement::AllocateAt(DWORD page, WORD x, WORD y, BYTE width, BYTE height,
                                     SImageLocation* owner, WORD* slot) {
    WORD id = kNoImageSlot;
    HRESULT hr = CheckRequest(width, height, slot, &id);
    if (FAILED(hr)) {
        return hr;
    }
    hr = PlaceAt(CellValue(width, 2, id), page, x, y, owner);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    *slot = id;
    return S_OK;
}

// The record holds no slot number of its own, so it is read from the cell the record points to.
// That cell must stay filled as long as the record is in the list. The returned pointer is good
// only until the next Free, which shifts the records.
const CRectArrangement::SPlacement* CRectArrangement::FindPlacement(WORD slot) const {
    for (DWORD r = 0; r < m_placementCount; ++r) {
        if (CellSlot(*m_placements[r].cell) == slot) {
            return &m_placements[r];
        }
    }
    return nullptr;
}

HRESULT CRectArrangement::Free(WORD slot) {
    const SPlacement* record = FindPlacement(slot);
    if (record == nullptr) {
        return S_FALSE;
    }
    // Copied first, because the loop clears the very cell that holds the size.
    const DWORD value = *record->cell;
    for (DWORD j = 0; j < CellHeight(value); ++j) {
        for (DWORD i = 0; i < CellWidth(value); ++i) {
            // The rows of a page follow each other in memory, so a half block's second cell lies
            // m_columns, that is 2, entries after its first.
            record->cell[j * m_columns + i] = kFreeCell;
        }
    }
    const DWORD index = static_cast<DWORD>(record - m_placements);
    // Closes the gap so that the records stay contiguous and in order.
    for (DWORD r = index + 1; r < m_placementCount; ++r) {
        m_placements[r - 1] = m_placements[r];
    }
    --m_placementCount;
    if (slot < kRectArrangementSlots) {
        m_slotInUse[slot] = 0;
    }
    return S_OK;
}

// Each output may be null when it isn't wanted. The cell pointer leads into the live table, so its
// value changes once the block is freed or moved, and the pointer itself ends with Reset.
HRESULT CRectArrangement::GetInfo(WORD slot, const DWORD** cell, DWORD* page, DWORD* x,
                                  DWORD* y) const {
    const SPlacement* record = FindPlacement(slot);
    if (record == nullptr) {
        LOG_ERROR();
        return HR_NOT_FOUND;
    }
    if (cell != nullptr) {
        *cell = record->cell;
    }
    if (page != nullptr) {
        *page = record->page;
    }
    if (x != nullptr) {
        *x = record->x;
    }
    if (y != nullptr) {
        *y = record->y;
    }
    return S_OK;
}

} // namespace AdvObject
