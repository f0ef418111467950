/*
 * Keeps pictures in a set of square pages, each a video texture with a system texture attached as
 * its source. CRectArrangement decides which cells a picture gets, while this class owns the
 * textures and turns cells into pixels. Init must succeed before anything can be placed. Place and
 * PlaceAt hand out a slot number, GetSlot turns it into a texture and rectangle for drawing, and
 * Free gives the cells back. Placing one picture can move another, in which case the arrangement
 * calls back into OnSlotMoved to carry the pixels along.
 */
#include "common/advobject/ImageBuffer.h"

#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/GsCopy.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace AdvObject {

namespace {

constexpr DWORD kMaxPages = 100;
constexpr DWORD kMaxCellsPerSide = 10;

} // namespace

CImageBuffer::~CImageBuffer() {
    Release();
}

// Arguments are checked before Release, so a call refused for them leaves the old buffer intact.
// Failures after that point leave the buffer empty.
HRESULT CImageBuffer::Init(CGraphics* graphics, DWORD cellSize, DWORD cellsPerSide, DWORD pages) {
    if (graphics == nullptr || cellSize == 0 || cellsPerSide == 0 || pages == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (pages > kMaxPages || cellsPerSide > kMaxCellsPerSide) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The product is taken in 64 bits so that it can't wrap. Above 0x80000000 no larger power of
    // two fits a DWORD, so the edge becomes 0xFFFFFFFF and is refused below.
    const UINT64 pixels = UINT64(cellSize) * cellsPerSide;
    const DWORD edge = pixels > 0x80000000ull ? 0xFFFFFFFF : RoundUpToPowerOfTwo(DWORD(pixels));
    if (edge == 0 || edge == 0xFFFFFFFF) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Release();
    m_pages = new (std::nothrow) CImage[pages];
    if (m_pages == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    // Set before the loop, because Release walks m_pageCount pages. If page 3 fails, pages 0 to 2
    // are still deleted, and the later ones are skipped by their null video pointer.
    m_pageCount = pages;
    for (DWORD i = 0; i < pages; ++i) {
        CImage& page = m_pages[i];
        page.graphics = graphics;
        HRESULT hr = graphics->CreateVTexture(&page.video, edge, 1, 0, false, u"");
        if (SUCCEEDED(hr)) {
            hr = page.system.Create(graphics, edge, 0);
        }
        if (SUCCEEDED(hr)) {
            hr = page.video->AttachSource(&page.system);
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            Release(); // no half-made buffer stays behind
            return hr;
        }
    }
    // The arrangement accepts only 2 by 2 cells, so any other cellsPerSide fails here, after the
    // textures were made, and Release takes them down again.
    HRESULT hr = m_arrangement.Init(pages, cellsPerSide, cellsPerSide);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        Release();
        return hr;
    }
    // The arrangement keeps this pointer as the callback context and hands it back on each move.
    m_arrangement.SetMoveCallback(&CImageBuffer::OnSlotMoved, this);
    m_cellSize = cellSize;
    m_cellsPerPage = cellsPerSide * cellsPerSide;
    m_totalCells = m_cellsPerPage * pages;
    m_cellsPerSide = cellsPerSide;
    return S_OK;
}

void CImageBuffer::Release() {
    m_arrangement.Reset();
    for (DWORD i = 0; i < m_pageCount; ++i) {
        CImage& page = m_pages[i];
        if (page.video != nullptr && page.graphics != nullptr) {
            page.graphics->DeleteVTexture(page.video);
        }
        page.video = nullptr;
        page.system.Release();
    }
    delete[] m_pages;
    m_pages = nullptr;
    m_pageCount = 0;
    m_cellSize = 0;
    m_cellsPerSide = 0;
    m_cellsPerPage = 0;
    m_totalCells = 0;
}

// Rounds up: with cells of 1024 pixels, 1024 gives 1 and 1025 gives (1025 + 1023) / 1024 = 2.
// Without a cell size the result is 0, which CheckRequest refuses as a width.
WORD CImageBuffer::CellsFor(DWORD pixels) const {
    if (m_cellSize == 0) {
        LOG_ERROR();
        return 0;
    }
    if (pixels == 0) {
        return 1;
    }
    const UINT64 cells = (UINT64(pixels) + m_cellSize - 1) / m_cellSize;
    // Capped rather than cut to 16 bits, since a huge length could otherwise wrap to a small count
    // and pass the size check.
    return cells > 0xFFFF ? 0xFFFF : static_cast<WORD>(cells);
}

// With cells of 512 pixels, a 300 x 200 picture needs 1 by 1 cells and is given 1 by 2, and a 600
// x 200 one gets 2 by 2. Only the width is passed back, as the height is then fixed at 2.
HRESULT CImageBuffer::CheckRequest(DWORD width, DWORD height, const SImageLocation* location,
                                   const WORD* slot, WORD* cellsWide) const {
    if (location == nullptr || slot == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const WORD wide = CellsFor(width);
    WORD high = CellsFor(height);
    if (wide > m_cellsPerSide || high > m_cellsPerSide) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Every picture takes the full page height and half or all of its width.
    if (high == 1) {
        high = 2;
    }
    if ((wide != 1 && wide != 2) || high != 2) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    *cellsWide = wide;
    return S_OK;
}

// The arrangement stores the location pointer as the picture's owner, and a later move writes
// through it. The location must therefore stay at its address until the slot is freed.
HRESULT CImageBuffer::Place(DWORD width, DWORD height, SImageLocation* location, WORD* slot) {
    WORD wide = 0;
    HRESULT hr = CheckRequest(width, height, location, slot, &wide);
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_arrangement.Allocate(static_cast<BYTE>(wide), 2, location, slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    DWORD page = 0;
    DWORD x = 0;
    DWORD y = 0;
    // Allocate reports only the slot number, so the position is read back from the placement
    // record.
    hr = m_arrangement.GetInfo(*slot, nullptr, &page, &x, &y);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    location->page = page;
    location->x = static_cast<WORD>(x);
    location->y = static_cast<WORD>(y);
    return S_OK;
}

// Here the location is both input and owner: its page and cell say where the picture goes. Nothing
// is moved to make room, so an occupied cell makes the call fail.
HRESULT CImageBuffer::PlaceAt(DWORD width, DWORD height, SImageLocation* location, WORD* slot) {
    WORD wide = 0;
    HRESULT hr = CheckRequest(width, height, location, slot, &wide);
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_arrangement.AllocateAt(location->page, location->x, location->y, static_cast<BYTE>(wide),
                                  2, location, slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CImageBuffer::Free(WORD slot) {
    if (slot != kNoImageSlot) {
        // The S_FALSE for a slot without a placement is dropped, so freeing twice does no harm as
        // long as the number hasn't been given out again.
        m_arrangement.Free(slot);
    }
    return S_OK;
}

// The answer holds only until the next Place, which may move this picture to another page. Ask
// again rather than keep the rectangle.
HRESULT CImageBuffer::GetSlot(WORD slot, CVTexture** texture, RECT* rect) {
    if (texture == nullptr || rect == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const DWORD* cell = nullptr;
    DWORD page = 0;
    DWORD x = 0;
    DWORD y = 0;
    const HRESULT hr = m_arrangement.GetInfo(slot, &cell, &page, &x, &y);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // The cell value carries the block's width in its low byte and its height in the next one.
    if (page >= m_pageCount || !GetCellRect(x, y, *cell & 0xFF, (*cell >> 8) & 0xFF, rect)) {
        LOG_ERROR();
        return E_FAIL;
    }
    *texture = m_pages[page].video;
    return S_OK;
}

// Right and bottom are exclusive. With cells of 512 pixels, x 1, y 0, width 1 and height 2 give
// left 512, top 0, right 1024 and bottom 1024.
bool CImageBuffer::GetCellRect(DWORD x, DWORD y, DWORD width, DWORD height, RECT* out) const {
    if (out == nullptr || width == 0 || height == 0) {
        LOG_ERROR();
        return false;
    }
    if (x + width > m_cellsPerSide || y + height > m_cellsPerSide) {
        LOG_ERROR();
        return false;
    }
    out->left = static_cast<LONG>(x * m_cellSize);
    out->top = static_cast<LONG>(y * m_cellSize);
    out->right = static_cast<LONG>((x + width) * m_cellSize);
    out->bottom = static_cast<LONG>((y + height) * m_cellSize);
    return true;
}

// Stops at the first failure, so the pages after it are left untouched. Pages without a video
// texture are skipped.
HRESULT CImageBuffer::ForEachPageTexture(HRESULT (*operation)(CVTexture* texture)) {
    for (DWORD i = 0; i < m_pageCount; ++i) {
        if (m_pages[i].video == nullptr) {
            continue;
        }
        const HRESULT hr = operation(m_pages[i].video);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CImageBuffer::InvalidateTextures() {
    return ForEachPageTexture([](CVTexture* texture) { return texture->RequestTempRelease(); });
}

HRESULT CImageBuffer::FlushTextures() {
    return ForEachPageTexture([](CVTexture* texture) { return texture->TempRestore(); });
}

// Runs inside Place, while the arrangement is making room. The arrangement's own tables already
// show the new position, and a failure returned here makes that Place fail.
HRESULT CImageBuffer::OnSlotMoved(DWORD operation, const SRectMove* move, void* context) {
    if (operation != RECT_ARRANGEMENT_MOVE) {
        return S_OK;
    }
    auto* buffer = static_cast<CImageBuffer*>(context);
    RECT source = {};
    RECT destination = {};
    // The order of the tests matters: the pointers and page numbers are checked before the
    // rectangles are computed from them.
    if (buffer == nullptr || move == nullptr || move->sourcePage >= buffer->m_pageCount ||
        move->destinationPage >= buffer->m_pageCount ||
        !buffer->GetCellRect(move->sourceX, move->sourceY, move->width, move->height, &source) ||
        !buffer->GetCellRect(move->destinationX, move->destinationY, move->width, move->height,
                             &destination)) {
        LOG_ERROR();
        return E_FAIL;
    }
    CImage& from = buffer->m_pages[move->sourcePage];
    CImage& to = buffer->m_pages[move->destinationPage];
    HRESULT hr = CopyTextureRect(to.system.GetTexture(), destination.left, destination.top,
                                 from.system.GetTexture(), &source);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Updated before the upload, so the owner's location agrees with the arrangement even when the
    // upload fails.
    if (move->owner != nullptr) {
        move->owner->page = move->destinationPage;
        move->owner->x = static_cast<WORD>(move->destinationX);
        move->owner->y = static_cast<WORD>(move->destinationY);
    }
    // Only the destination page is uploaded. The old pixels stay on the source page, but its cells
    // are free and no slot shows them.
    hr = to.video->Upload(true);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

} // namespace AdvObject
