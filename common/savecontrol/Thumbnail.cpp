/*
 * Shrinks a captured picture by averaging square blocks, then hides marked circles under a coarser
 * mosaic of the result. CreateThumbnail runs the steps in a fixed order: create and clear the
 * target, downscale into it, draw the circles into a mask, copy the scaled picture, turn the copy
 * into blocks and blend it back through the mask. The downscale factor is handed on to the mask,
 * which keeps circles and picture aligned. Pixels are unpacked and packed through channel masks,
 * so the loops need no branch per format, and surface locks last as long as the local holders that
 * own them.
 */
#include "common/savecontrol/Thumbnail.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/directgraphics/AlphaSurface.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/GsCopy.h"
#include "common/directgraphics/Surface.h"
#include "common/effectcontrol/geometric/Ellipse.h"
#include "lib/app/Logger.h"
#include "lib/app/MosaicAreaVx.h"

namespace {

// A channel widened to 8 bits by shifting: ((pixel & mask) >> low) << shift.
struct SChannel {
    DWORD mask = 0;
    BYTE shift = 0;
    BYTE low = 0;

    // With mask 0xF800, low 11 and shift 3, a full channel gives 31 << 3 = 248, not 255. Narrow
    // undoes exactly this step, so averages go through this pair and never mix with Scaled.
    DWORD Widen(DWORD pixel) const { return ((pixel & mask) >> low) << shift; }
    DWORD Narrow(DWORD value) const { return ((value >> shift) << low) & mask; }
    // The channel's own range, 0 when the format has no such channel.
    DWORD Max() const { return mask >> low; }
    // Stretches the channel to the full 0 to 255 range: a 5-bit 31 becomes 31 * 255 / 31 = 255.
    // Blending needs this, since a full alpha has to count as 255. The zero test avoids dividing
    // by an absent channel's range.
    DWORD Scaled(DWORD pixel) const {
        return Max() == 0 ? 0 : ((pixel & mask) >> low) * 255 / Max();
    }
    // Truncates, so an 8-bit channel comes back unchanged while a 5-bit 15 scales to 123 and
    // returns as 123 * 31 / 255 = 14.
    DWORD Unscaled(DWORD value) const { return ((value * Max() / 255) << low) & mask; }
};

struct SFormat {
    DWORD bytesPerPixel = 0;
    SChannel channel[4]; // red, green, blue, alpha
};

bool DescribeFormat(D3DFORMAT format, SFormat* out) {
    SPixelFormatInfo info{};
    // LoadPixel gathers a pixel into one DWORD, so wider formats are refused here, before a
    // surface is locked.
    if (!GetPixelFormatInfo(format, &info) || info.bytesPerPixel == 0 || info.bytesPerPixel > 4) {
        return false;
    }
    out->bytesPerPixel = info.bytesPerPixel;
    // The order is relied on elsewhere: loops over the first three entries treat colour only, and
    // entry 3 is read as alpha.
    const DWORD masks[4] = {info.redMask, info.greenMask, info.blueMask, info.alphaMask};
    for (int c = 0; c < 4; ++c) {
        out->channel[c].mask = masks[c];
        MaskToShift(masks[c], info.bytesPerPixel, &out->channel[c].shift, &out->channel[c].low,
                    nullptr);
    }
    return true;
}

// Builds the value byte by byte, lowest first, so a 3-byte pixel is read without touching a fourth
// byte, and the address needs no alignment. The bytes 0x34 0x12 give 0x1234.
DWORD LoadPixel(const BYTE* p, DWORD bytes) {
    DWORD v = 0;
    for (DWORD i = 0; i < bytes; ++i) {
        v |= DWORD(p[i]) << (8 * i);
    }
    return v;
}

// The inverse of LoadPixel; it writes exactly the given number of bytes, so the next pixel in the
// row stays intact.
void StorePixel(BYTE* p, DWORD bytes, DWORD v) {
    for (DWORD i = 0; i < bytes; ++i) {
        p[i] = static_cast<BYTE>(v >> (8 * i));
    }
}

// A whole surface locked for the processor while it lives.
class CLockedSurface {
public:
    ~CLockedSurface() {
        if (m_surface != nullptr) {
            m_surface->UnlockRect();
        }
    }
    HRESULT Lock(CSurface* surface) {
        void* bits = nullptr;
        const HRESULT hr = surface->LockRect(nullptr, 0, &bits, &m_pitch);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // Set only after the lock succeeded, because the destructor takes a non-null surface as a
        // lock it must release.
        m_surface = surface;
        m_bits = static_cast<BYTE*>(bits);
        return S_OK;
    }
    // The 64-bit cast keeps the product signed. An unsigned row times a 32-bit pitch would be
    // computed as unsigned and would wrap for a negative pitch.
    BYTE* Row(DWORD y) const { return m_bits + LONGLONG(y) * m_pitch; }

private:
    CSurface* m_surface = nullptr;
    BYTE* m_bits = nullptr;
    INT32 m_pitch = 0;
};

// Both surfaces, the first first; on a failure the holders unlock what was locked.
HRESULT LockPair(CLockedSurface* first, CSurface* a, CLockedSurface* second, CSurface* b) {
    HRESULT hr = first->Lock(a);
    if (SUCCEEDED(hr)) {
        hr = second->Lock(b);
    }
    return hr;
}

// Each colour channel of the block [left, right) x [top, bottom), widened to 8 bits, summed and
// divided by the block's pixel count with truncation, packed into the format of out.
DWORD AverageBlock(const CLockedSurface& surface, const SFormat& format, DWORD left, DWORD top,
                   DWORD right, DWORD bottom, const SFormat& out) {
    // The sums are 64-bit because the block can be as large as the source, and 255 times its pixel
    // count may exceed 32 bits.
    UINT64 sums[3] = {};
    for (DWORD y = top; y < bottom; ++y) {
        const BYTE* pixel = surface.Row(y) + size_t(left) * format.bytesPerPixel;
        for (DWORD x = left; x < right; ++x, pixel += format.bytesPerPixel) {
            const DWORD value = LoadPixel(pixel, format.bytesPerPixel);
            for (int c = 0; c < 3; ++c) {
                sums[c] += format.channel[c].Widen(value);
            }
        }
    }
    // The block must hold at least one pixel or the division below fails. Both callers ensure it:
    // the downscale factor is at least 1, and mosaic blocks start inside the surface.
    const UINT64 count = UINT64(bottom - top) * (right - left);
    DWORD packed = 0;
    for (int c = 0; c < 3; ++c) {
        // Two pixels of 250 and 255 average to 505 / 2 = 252, which a 5-bit channel stores as 252
        // >> 3 = 31. Alpha is not summed, so its bits stay 0 in the result.
        packed |= out.channel[c].Narrow(static_cast<DWORD>(sums[c] / count));
    }
    return packed;
}

} // namespace

HRESULT DownscaleSurface(CSSurface* target, CSSurface* source, DWORD factor) {
    if (target == nullptr || source == nullptr || factor == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Only complete blocks count. A source 805 wide with factor 8 gives 100 columns, and its last
    // 5 columns are never read.
    const DWORD outWidth = source->GetWidth() / factor;
    const DWORD outHeight = source->GetHeight() / factor;
    // A larger target is accepted; the pixels beyond the scaled picture keep what they held
    // before.
    if (target->GetWidth() < outWidth || target->GetHeight() < outHeight) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SFormat in;
    SFormat out;
    // The two formats are described separately because source and target may differ; AverageBlock
    // reads in one and packs in the other.
    if (!DescribeFormat(source->GetFormat(), &in) || !DescribeFormat(target->GetFormat(), &out)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (outWidth == 0 || outHeight == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CLockedSurface from;
    CLockedSurface to;
    const HRESULT hr = LockPair(&from, source, &to, target);
    if (FAILED(hr)) {
        return hr;
    }
    for (DWORD y = 0; y < outHeight; ++y) {
        BYTE* row = to.Row(y);
        for (DWORD x = 0; x < outWidth; ++x) {
            const DWORD packed = AverageBlock(from, in, x * factor, y * factor, (x + 1) * factor,
                                              (y + 1) * factor, out);
            StorePixel(row + size_t(x) * out.bytesPerPixel, out.bytesPerPixel, packed);
        }
    }
    return S_OK;
}

HRESULT DrawMosaicMask(CAlphaSurface* mask, CVxMosaicArea* areas, INT32 factor) {
    if (mask == nullptr || areas == nullptr || !areas->IsCreated() || factor == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Cleared first because the loop only adds circles, and a 0 in the mask later keeps the scaled
    // picture.
    mask->Fill(0);
    const SVxMosaicNode* head = areas->GetHead();
    // The list is circular and its head carries no area, so the walk ends on returning to the
    // head. An empty list, whose head points to itself, leaves the mask at 0.
    for (const SVxMosaicNode* node = head->next; node != head; node = node->next) {
        if (node->area.kind != MOSAIC_KIND_CENTRED) {
            continue;
        }
        // The scaled picture starts at the target's top left, so dividing by the same factor is
        // enough to place a circle; no offset is added.
        DrawEllipseToImage(mask, nullptr, mask, nullptr, node->area.x / factor,
                           node->area.y / factor, node->area.w / factor, 255, nullptr);
    }
    return S_OK;
}

HRESULT MosaicSurface(CSSurface* surface, DWORD blockWidth, DWORD blockHeight) {
    if (surface == nullptr || blockWidth == 0 || blockHeight == 0 || blockWidth > 255 ||
        blockHeight > 255) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const DWORD width = surface->GetWidth();
    const DWORD height = surface->GetHeight();
    SFormat format;
    if (width == 0 || height == 0 || !DescribeFormat(surface->GetFormat(), &format)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    CLockedSurface locked;
    HRESULT hr = locked.Lock(surface);
    if (FAILED(hr)) {
        return hr;
    }
    const size_t rowBytes = size_t(width) * format.bytesPerPixel;
    // The blocks are built in a separate buffer, so a failed allocation returns with the surface
    // unchanged.
    std::unique_ptr<BYTE[]> result(new (std::nothrow) BYTE[rowBytes * height]);
    if (result == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    const SChannel& alpha = format.channel[3];
    for (DWORD top = 0; top < height; top += blockHeight) {
        // With a width of 100 and blocks of 8, the last column of blocks covers 96 to 99 and is
        // averaged over those 4 columns alone.
        const DWORD bottom = std::min(height, top + blockHeight);
        for (DWORD left = 0; left < width; left += blockWidth) {
            const DWORD right = std::min(width, left + blockWidth);
            // AverageBlock returns no alpha bits. Without this OR, a format with alpha would give
            // a fully transparent mosaic, and MaskBlendSurface would blend in nothing of it.
            const DWORD packed =
                AverageBlock(locked, format, left, top, right, bottom, format) | alpha.mask;
            for (DWORD y = top; y < bottom; ++y) {
                BYTE* pixel = result.get() + y * rowBytes + size_t(left) * format.bytesPerPixel;
                for (DWORD x = left; x < right; ++x, pixel += format.bytesPerPixel) {
                    StorePixel(pixel, format.bytesPerPixel, packed);
                }
            }
        }
    }
    // Copied row by row because the buffer's rows are packed tightly while the surface's rows are
    // a pitch apart.
    for (DWORD y = 0; y < height; ++y) {
        std::memcpy(locked.Row(y), result.get() + y * rowBytes, rowBytes);
    }
    return S_OK;
}

HRESULT MaskBlendSurface(CSSurface* target, CAlphaSurface* mask, CSSurface* mosaic) {
    if (target == nullptr || mask == nullptr || mosaic == nullptr || target == mosaic ||
        mask->GetBits() == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SFormat format;
    if (!DescribeFormat(mosaic->GetFormat(), &format)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    CLockedSurface to;
    CLockedSurface from;
    const HRESULT hr = LockPair(&to, target, &from, mosaic);
    if (FAILED(hr)) {
        return hr;
    }
    // Blending stops at the smallest of the three sizes, which keeps each access inside its own
    // image; target pixels outside stay as they are.
    const DWORD width = std::min({target->GetWidth(), mosaic->GetWidth(), mask->width});
    const DWORD height = std::min({target->GetHeight(), mosaic->GetHeight(), mask->height});
    const SChannel& alpha = format.channel[3];
    for (DWORD y = 0; y < height; ++y) {
        BYTE* row = to.Row(y);
        const BYTE* copyRow = from.Row(y);
        const BYTE* maskRow = mask->GetBits() + LONGLONG(y) * mask->pitch;
        for (DWORD x = 0; x < width; ++x) {
            BYTE* pixel = row + size_t(x) * format.bytesPerPixel;
            const DWORD under = LoadPixel(pixel, format.bytesPerPixel);
            const DWORD over =
                LoadPixel(copyRow + size_t(x) * format.bytesPerPixel, format.bytesPerPixel);
            // A format without alpha counts as opaque; Scaled would return 0 there and switch the
            // mosaic off.
            const DWORD overAlpha = alpha.Max() == 0 ? 255 : alpha.Scaled(over);
            const DWORD a = maskRow[x] * overAlpha / 255;
            DWORD packed = 0;
            for (int c = 0; c < 3; ++c) {
                const SChannel& channel = format.channel[c];
                // Each product is truncated on its own. With a = 128, 200 under and 100 over, it
                // is 127 * 200 / 255 = 99 plus 128 * 100 / 255 = 50, giving 149. At a = 255 the
                // mosaic value is taken alone, at a = 0 the target's.
                const DWORD value =
                    (255 - a) * channel.Scaled(under) / 255 + a * channel.Scaled(over) / 255;
                packed |= channel.Unscaled(value);
            }
            StorePixel(pixel, format.bytesPerPixel, packed);
        }
    }
    return S_OK;
}

HRESULT CreateThumbnail(CSSurface* target, DWORD width, DWORD height, CSSurface* source,
                        CVxMosaicArea* areas, DWORD mosaicBlock) {
    if (target == nullptr || source == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = target->Create(&g_Graphics, width, height, 0);
    if (SUCCEEDED(hr)) {
        hr = target->FillArgb(0);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    DWORD factor = 1;
    // An empty source leaves the target black and the factor at 1, so the mask step below still
    // has a valid divisor.
    if (source->GetWidth() != 0 && source->GetHeight() != 0) {
        // A 1000x600 source for 100x75 gives quotients 10 and 8. Factor 10 makes a 100x60 picture,
        // and the lowest 15 rows stay black.
        factor = std::max(source->GetWidth() / width, source->GetHeight() / height);
        hr = DownscaleSurface(target, source, factor);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    if (areas == nullptr || !areas->IsCreated() || areas->GetCount() == 0) {
        return S_OK;
    }
    CSSurface mosaic;
    // Takes the target's actual format because MaskBlendSurface reads both surfaces in the
    // mosaic's format.
    hr = mosaic.Create(&g_Graphics, width, height, static_cast<INT32>(target->GetFormat()));
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    CAlphaSurface mask;
    if (!mask.Create(width, height, 0, false)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    hr = DrawMosaicMask(&mask, areas, static_cast<INT32>(factor));
    if (SUCCEEDED(hr)) {
        // The mosaic starts as a copy of the scaled picture, so mosaicBlock counts thumbnail
        // pixels, not source pixels.
        hr = CopySurfaceRect(mosaic.GetSurface(), 0, 0, target->GetSurface(), nullptr);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A mosaic that cannot be made leaves the plain scaled picture.
    if (SUCCEEDED(MosaicSurface(&mosaic, mosaicBlock, mosaicBlock))) {
        MaskBlendSurface(target, &mask, &mosaic);
    }
    return S_OK;
}

// CSaveDataInfo2::Setup calls this so that a slot has a blank picture before its file is read.
HRESULT CreateThumbnailSurface(CSSurface* surface) {
    if (surface == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = surface->Create(&g_Graphics, 100, 75, 0);
    if (SUCCEEDED(hr)) {
        hr = surface->FillColor(0, 0);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
