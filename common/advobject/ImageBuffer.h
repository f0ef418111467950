// The shared image buffer the scene objects draw from: square pages, each a video-memory texture
// fed by a system-memory texture of the same size, divided into a grid of square cells. A
// picture occupies a block of whole cells (half a page or a whole page, as the rectangle
// arrangement decides) and is named by a slot number.
#pragma once

#include "common/advobject/RectArrangement.h"
#include "common/directgraphics/Texture.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;

namespace AdvObject {

class CImageBuffer : public virtual CDebugHierarchy {
public:
    // One page.
    class CImage {
    public:
        CImage() = default;
        virtual ~CImage() = default;
        CImage(const CImage&) = delete;
        CImage& operator=(const CImage&) = delete;

        CVTexture* video = nullptr;
        CSTexture system;
        CGraphics* graphics = nullptr;
    };

    CImageBuffer() = default;
    virtual ~CImageBuffer();
    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer&) = delete;

    // At most 100 pages and 10 cells per side (the arrangement takes only 2).
    HRESULT Init(CGraphics* graphics, DWORD cellSize, DWORD cellsPerSide, DWORD pages);
    // Deletes every page and sets all counts to 0.
    void Release();
    // Cells that cover the length, rounded up; 0 pixels take 1.
    WORD CellsFor(DWORD pixels) const;
    // Places a picture of that size: a block of the full page height and half or all of its
    // width. The location is also the owner's reference that a later move updates.
    HRESULT Place(DWORD width, DWORD height, SImageLocation* location, WORD* slot);
    // Places it exactly at the location's page and cell.
    HRESULT PlaceAt(DWORD width, DWORD height, SImageLocation* location, WORD* slot);
    // S_OK always; a slot number above 65534 is ignored.
    HRESULT Free(WORD slot);
    // The page's video texture and the slot's rectangle in pixels.
    HRESULT GetSlot(WORD slot, CVTexture** texture, RECT* rect);
    bool GetCellRect(DWORD x, DWORD y, DWORD width, DWORD height, RECT* out) const;
    // Every page's video texture released at the end of the frame / re-created and uploaded.
    HRESULT InvalidateTextures();
    HRESULT FlushTextures();

    // The arrangement's move callback: the block's pixels move in the system textures, the
    // owner's location follows and the destination page is uploaded.
    static HRESULT OnSlotMoved(DWORD operation, const SRectMove* move, void* context);

    DWORD GetPageCount() const { return m_pageCount; }
    DWORD GetCellSize() const { return m_cellSize; }
    DWORD GetCellsPerSide() const { return m_cellsPerSide; }
    DWORD GetTotalCells() const { return m_totalCells; }
    CImage* GetPage(DWORD page) const { return page < m_pageCount ? &m_pages[page] : nullptr; }

private:
    // The checks both placements make, and the block's width in cells.
    HRESULT CheckRequest(DWORD width, DWORD height, const SImageLocation* location,
                         const WORD* slot, WORD* cellsWide) const;
    // The operation on every page's video texture; the first failure is logged and returned.
    HRESULT ForEachPageTexture(HRESULT (*operation)(CVTexture* texture));

    CImage* m_pages = nullptr;
    DWORD m_pageCount = 0;
    DWORD m_cellSize = 0;
    DWORD m_cellsPerSide = 0;
    DWORD m_cellsPerPage = 0;
    DWORD m_totalCells = 0;
    CRectArrangement m_arrangement;
};

} // namespace AdvObject
