/*
 * Copies and fills rectangles of Direct3D surfaces with the CPU, converting between pixel formats
 * on the way. The texture and frame copies each obtain a surface and end in CopySurfaceRect, which
 * locks both sides and lets ConvertPixels do the work; the fills end in FillSurfaceRect and a row
 * filler chosen by pixel size. Both paths rest on the channel masks of a format, which MaskToShift
 * turns into shifts between 8-bit values and packed bits. Surfaces obtained here are released
 * before returning, and a failure may be logged once at each level it passes through.
 */
#include "common/directgraphics/GsCopy.h"

#include <algorithm>
#include <cstring>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Surface.h"
#include "common/directgraphics/Texture.h"
#include "common/directgraphics/VideoMemRes.h"
#include "lib/app/Logger.h"
#include "platform/d3d/D3DX9.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// How one channel sits in a pixel: an 8-bit value is shifted right by shift to drop the bits that
// do not fit, then left by lowBit into place.
struct SChannel {
    // 0 means that the format does not have this channel.
    DWORD mask = 0;
    BYTE shift = 0;
    BYTE lowBit = 0;
};

// The four channels of a format in the order red, green, blue, alpha.
void ChannelsOf(const SPixelFormatInfo& info, SChannel (&channels)[4]) {
    const DWORD masks[4] = {info.redMask, info.greenMask, info.blueMask, info.alphaMask};
    for (int i = 0; i < 4; ++i) {
        channels[i].mask = masks[i];
        MaskToShift(masks[i], info.bytesPerPixel, &channels[i].shift, &channels[i].lowBit, nullptr);
    }
}

// Values are 0 to 255 in the channel order of ChannelsOf. With red mask 0xF800 (shift 3, lowBit
// 11), 255 becomes 31 and then 0xF800. Channels the format lacks are skipped, so their values are
// lost.
DWORD Pack(const SChannel (&channels)[4], const DWORD (&values)[4]) {
    DWORD pixel = 0;
    for (int i = 0; i < 4; ++i) {
        if (channels[i].mask != 0) {
            pixel |= ((values[i] >> channels[i].shift) << channels[i].lowBit) & channels[i].mask;
        }
    }
    return pixel;
}

// An unknown format is logged and gives 0, which is also a valid pixel, so the caller cannot tell
// the two apart from the result.
DWORD PackFor(D3DFORMAT format, DWORD r, DWORD g, DWORD b, DWORD a) {
    SPixelFormatInfo info = {};
    if (!GetPixelFormatInfo(format, &info)) {
        LOG_ERROR();
        return 0;
    }
    SChannel channels[4];
    ChannelsOf(info, channels);
    const DWORD values[4] = {r, g, b, a};
    return Pack(channels, values);
}

// Pixels are read with memcpy because p need not be aligned for a WORD or DWORD.
DWORD ReadPixel(const BYTE* p, DWORD bytes) {
    switch (bytes) {
        case 1:
            return *p;
        case 2: {
            WORD v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 4: {
            DWORD v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: {
            // For sizes such as 3 bytes the rest of v stays 0; of a pixel wider than 4 bytes just
            // the first 4 are read.
            DWORD v = 0;
            std::memcpy(&v, p, std::min<DWORD>(bytes, 4));
            return v;
        }
    }
}

void WritePixel(BYTE* p, DWORD bytes, DWORD value) {
    switch (bytes) {
        case 1:
            *p = static_cast<BYTE>(value);
            break;
        case 2: {
            const WORD v = static_cast<WORD>(value);
            std::memcpy(p, &v, 2);
            break;
        }
        default:
            // Copying no more than the pixel's own bytes keeps a 3-byte pixel from overwriting the
            // start of its neighbour.
            std::memcpy(p, &value, std::min<DWORD>(bytes, 4));
            break;
    }
}

// Clears the pointer after the release, so it is harmless on a pointer that was never filled or is
// already released. The copy functions rely on this to clean up after a failure at any step.
template <class T> void Release(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

// Bounding box of both rectangles. Empty ones are not treated specially: an {0, 0, 0, 0} input
// still pulls the result to the origin. The edges are all computed before out is written, so out
// may be a or b. If a pointer is null, out stays as it was.
void UnionRectangles(RECT* out, const RECT* a, const RECT* b) {
    if (out == nullptr || a == nullptr || b == nullptr) {
        return;
    }
    *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
}

// Trims rect to bound and returns whether at least one pixel is left. The cuts are signed amounts
// added to the edges: {-10, 0, 50, 50} against {0, 0, 40, 40} gives cuts 10, 0, -10, -10 and the
// rectangle {0, 0, 40, 40}. On false, rect and cut have been written all the same, and rect may be
// inverted. cut may be null; bound and rect may not.
bool ClipRect(INT32* cut, const RECT* bound, RECT* rect) {
    const INT32 cutLeft = rect->left < bound->left ? bound->left - rect->left : 0;
    const INT32 cutTop = rect->top < bound->top ? bound->top - rect->top : 0;
    const INT32 cutRight = rect->right > bound->right ? bound->right - rect->right : 0;
    const INT32 cutBottom = rect->bottom > bound->bottom ? bound->bottom - rect->bottom : 0;
    if (cut != nullptr) {
        cut[0] = cutLeft;
        cut[1] = cutTop;
        cut[2] = cutRight;
        cut[3] = cutBottom;
    }
    rect->left += cutLeft;
    rect->top += cutTop;
    rect->right += cutRight;
    rect->bottom += cutBottom;
    return rect->right - rect->left >= 1 && rect->bottom - rect->top >= 1;
}

// Finds the highest and lowest set bit of a mask and derives the shifts for 8-bit values. Mask
// 0x07E0 in a 2-byte pixel has bits 10 to 5: count 6, shift 2, lowBit 5. An empty mask gives
// zeros, and a channel wider than 8 bits reports its count while shift and lowBit stay 0. Each
// output pointer may be null.
void MaskToShift(DWORD mask, DWORD bytesPerPixel, BYTE* shift, BYTE* lowBit, BYTE* count) {
    BYTE s = 0;
    BYTE low = 0;
    BYTE n = 0;
    // A size of 0 bytes makes top -1, and the check below then skips the scan.
    const int top = static_cast<int>(bytesPerPixel * 8) - 1;
    if (mask != 0 && top > 0) {
        int highest = 0;
        for (int bit = top; bit >= 1; --bit) {
            if ((mask >> bit) & 1u) {
                highest = bit;
                break;
            }
        }
        // The loop stops short of the top bit, so this start value covers a mask with the top bit
        // alone: 0x8000 gives lowest 15 and count 1. The 0 in highest does the same for mask 0x1.
        int lowest = top;
        for (int bit = 0; bit < top; ++bit) {
            if ((mask >> bit) & 1u) {
                lowest = bit;
                break;
            }
        }
        const int c = highest - lowest + 1;
        n = static_cast<BYTE>(c > 0 ? c : 0);
        if (c > 0 && c <= 8) {
            s = static_cast<BYTE>(8 - c);
            low = static_cast<BYTE>(lowest);
        }
    }
    if (shift != nullptr) {
        *shift = s;
    }
    if (lowBit != nullptr) {
        *lowBit = low;
    }
    if (count != nullptr) {
        *count = n;
    }
}

// colorref has red in its low byte: 0x00112233 with alpha 0xFF becomes 0xFF332211 in an
// 8-bit-per-channel ARGB format.
DWORD MakePixel(D3DFORMAT format, DWORD colorref, BYTE alpha) {
    return PackFor(format, colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF, alpha);
}

// Here red is in bits 16 to 23, the reverse of the colorref order in MakePixel.
DWORD ConvertArgb(D3DFORMAT format, DWORD argb) {
    return PackFor(format, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                   (argb >> 24) & 0xFF);
}

// Converts a block of pixels row by row; the pitches are in bytes and may differ. Unknown formats
// fail even when the block is empty, while an empty block of known formats succeeds without
// touching memory.
bool ConvertPixels(INT32 srcPitch, INT32 dstPitch, D3DFORMAT dstFormat, BYTE* dst, const BYTE* src,
                   D3DFORMAT srcFormat, INT32 width, INT32 height) {
    SPixelFormatInfo si = {};
    SPixelFormatInfo di = {};
    if (!GetPixelFormatInfo(srcFormat, &si) || !GetPixelFormatInfo(dstFormat, &di)) {
        LOG_ERROR();
        return false;
    }
    if (width < 1 || height < 1) {
        return true;
    }
    // Equal formats need no unpacking, so whole rows are copied. Going row by row leaves the
    // padding between width and pitch alone, and memcpy requires that source and destination rows
    // do not overlap.
    if (srcFormat == dstFormat) {
        const size_t rowBytes = static_cast<size_t>(si.bytesPerPixel) * width;
        for (INT32 y = 0; y < height; ++y) {
            std::memcpy(dst + static_cast<ptrdiff_t>(dstPitch) * y,
                        src + static_cast<ptrdiff_t>(srcPitch) * y, rowBytes);
        }
        return true;
    }
    SChannel sc[4];
    SChannel dc[4];
    ChannelsOf(si, sc);
    ChannelsOf(di, dc);
    for (INT32 y = 0; y < height; ++y) {
        const BYTE* s = src + static_cast<ptrdiff_t>(srcPitch) * y;
        BYTE* d = dst + static_cast<ptrdiff_t>(dstPitch) * y;
        for (INT32 x = 0; x < width; ++x) {
            const DWORD pixel = ReadPixel(s, si.bytesPerPixel);
            DWORD values[4];
            for (int i = 0; i < 4; ++i) {
                if (sc[i].mask == 0) {
                    // A source without alpha counts as opaque; a missing colour channel counts as
                    // 0.
                    values[i] = i == 3 ? 255 : 0;
                } else {
                    // range is the channel's largest value, so full intensity maps to exactly 255:
                    // in 5 bits, 31 gives 255 and 16 gives 16 * 255 / 31 = 131. Packing 131 into 5
                    // bits again gives 16.
                    const DWORD range = sc[i].mask >> sc[i].lowBit;
                    values[i] = ((pixel & sc[i].mask) >> sc[i].lowBit) * 255 / range;
                }
            }
            WritePixel(d, di.bytesPerPixel, Pack(dc, values));
            s += si.bytesPerPixel;
            d += di.bytesPerPixel;
        }
    }
    return true;
}

// Copies without scaling, to a rectangle of the source's size at (x, y). Neither rectangle is
// clipped here, so both must lie on their surfaces. A null srcRect means the whole source, but an
// empty one is an error.
HRESULT CopySurfaceRect(IDirect3DSurface9* dst, INT32 x, INT32 y, IDirect3DSurface9* src,
                        const RECT* srcRect) {
    if (dst == nullptr || src == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC dd = {};
    D3DSURFACE_DESC sd = {};
    HRESULT hr = dst->GetDesc(&dd);
    if (SUCCEEDED(hr)) {
        hr = src->GetDesc(&sd);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    RECT from;
    if (srcRect != nullptr) {
        from = *srcRect;
        if (from.right - from.left < 1 || from.bottom - from.top < 1) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
    } else {
        from = {0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
    }
    const INT32 w = from.right - from.left;
    const INT32 h = from.bottom - from.top;
    const RECT to = {x, y, x + w, y + h};
    // LockRect returns a pointer to the top-left pixel of the given rectangle, so the conversion
    // can start at offset 0 on both sides.
    D3DLOCKED_RECT dl = {};
    hr = dst->LockRect(&dl, &to, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    D3DLOCKED_RECT sl = {};
    hr = src->LockRect(&sl, &from, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // The destination is already locked at this point and must not stay so.
        dst->UnlockRect();
        return hr;
    }
    if (!ConvertPixels(sl.Pitch, dl.Pitch, dd.Format, static_cast<BYTE*>(dl.pBits),
                       static_cast<const BYTE*>(sl.pBits), sd.Format, w, h)) {
        hr = E_FAIL;
        LogHResultError(SRCLOC, hr);
    }
    src->UnlockRect();
    dst->UnlockRect();
    return hr;
}

HRESULT CopyTextureRect(IDirect3DTexture9* dst, INT32 x, INT32 y, IDirect3DTexture9* src,
                        const RECT* srcRect) {
    if (dst == nullptr || src == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Both start as null so that the releases at the end work whichever step failed.
    IDirect3DSurface9* d = nullptr;
    IDirect3DSurface9* s = nullptr;
    HRESULT hr = dst->GetSurfaceLevel(0, &d);
    if (SUCCEEDED(hr)) {
        hr = src->GetSurfaceLevel(0, &s);
    }
    if (SUCCEEDED(hr)) {
        // Works on level 0 alone; smaller mip levels of dst keep their old content.
        hr = CopySurfaceRect(d, x, y, s, srcRect);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    Release(s);
    Release(d);
    return hr;
}

HRESULT CopySurfaceToTextureRect(IDirect3DTexture9* dst, INT32 x, INT32 y, IDirect3DSurface9* src,
                                 const RECT* srcRect) {
    if (dst == nullptr || src == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    IDirect3DSurface9* d = nullptr;
    HRESULT hr = dst->GetSurfaceLevel(0, &d);
    if (SUCCEEDED(hr)) {
        hr = CopySurfaceRect(d, x, y, src, srcRect);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    Release(d);
    return hr;
}

// Reads the back buffer by way of a temporary system-memory surface, since the CPU copy needs a
// source it can lock. The steps are chained on hr, so the first failure skips the rest but still
// reaches the two releases.
HRESULT CopyBackBufferToSurfaceRect(IDirect3DSurface9* dst, INT32 x, INT32 y,
                                    IDirect3DDevice9* device, const RECT* srcRect) {
    if (dst == nullptr || device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    IDirect3DSurface9* back = nullptr;
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    D3DSURFACE_DESC desc = {};
    hr = back->GetDesc(&desc);
    // A system-memory copy of the whole frame, read from there with the CPU.
    CSurface copy;
    if (SUCCEEDED(hr)) {
        hr = copy.Create(device, desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, false,
                         false, D3DMULTISAMPLE_NONE);
    }
    if (SUCCEEDED(hr)) {
        // Takes the whole frame even for a small srcRect, which keeps srcRect in frame coordinates
        // for the next step. Both surfaces have the same size, so no filter is needed.
        hr = D3DXLoadSurfaceFromSurface(copy.GetSurface(), nullptr, nullptr, back, nullptr, nullptr,
                                        D3DX_FILTER_NONE, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = CopySurfaceRect(dst, x, y, copy.GetSurface(), srcRect);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    copy.Release();
    // GetBackBuffer added a reference; one left over would make a later device reset fail.
    back->Release();
    return hr;
}

HRESULT CopyFrameToTextureRect(CTexture* dst, INT32 x, INT32 y, CGraphics* graphics,
                               const RECT* srcRect) {
    if (dst == nullptr || graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Has to come before the back buffer is read; if it fails, dst is left untouched.
    HRESULT hr = graphics->ResolveMultiSample();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    if (dst->GetTexture() == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    IDirect3DSurface9* level = nullptr;
    hr = dst->GetTexture()->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = CopyBackBufferToSurfaceRect(level, x, y, graphics->GetDevice(), srcRect);
    // The level's reference is given back before hr is examined, so success and failure share one
    // path.
    level->Release();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The pitch of the row fillers is in bytes, the width in pixels. Nothing is clipped here;
// FillSurfaceRect does that before it calls them.
void FillRows8(BYTE* bits, INT32 pitch, BYTE value, INT32 width, INT32 height) {
    if (width < 1 || height < 1) {
        return;
    }
    for (INT32 y = 0; y < height; ++y) {
        std::memset(bits + static_cast<ptrdiff_t>(pitch) * y, value, static_cast<size_t>(width));
    }
}

void FillRows16(BYTE* bits, INT32 pitch, WORD value, INT32 width, INT32 height) {
    if (width < 1 || height < 1) {
        return;
    }
    // Two pixels are written at a time: 0xF800 becomes 0xF800F800. With width 5 the loop writes
    // pixels 0 to 3 as two pairs and the line after it writes pixel 4 alone.
    const DWORD pair = static_cast<DWORD>(value) | (static_cast<DWORD>(value) << 16);
    for (INT32 y = 0; y < height; ++y) {
        BYTE* p = bits + static_cast<ptrdiff_t>(pitch) * y;
        INT32 x = 0;
        for (; x + 1 < width; x += 2, p += 4) {
            std::memcpy(p, &pair, 4);
        }
        if (x < width) {
            std::memcpy(p, &value, 2);
        }
    }
}

void FillRows32(BYTE* bits, INT32 pitch, DWORD value, INT32 width, INT32 height) {
    if (width < 1 || height < 1) {
        return;
    }
    for (INT32 y = 0; y < height; ++y) {
        BYTE* p = bits + static_cast<ptrdiff_t>(pitch) * y;
        for (INT32 x = 0; x < width; ++x, p += 4) {
            std::memcpy(p, &value, 4);
        }
    }
}

// Fills the part of rect that lies on the surface, or all of it for null. The format is checked
// before the size, so an unsupported format fails even if there is nothing to fill.
HRESULT FillSurfaceRect(IDirect3DSurface9* surface, DWORD colorref, BYTE alpha, const RECT* rect) {
    if (surface == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    D3DSURFACE_DESC desc = {};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    RECT r = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (rect != nullptr) {
        // Clipping can turn the rectangle inside out: left 100 and right 120 on a surface 64 wide
        // give 100 and 64, a width of -36 that the size check below catches.
        r.left = std::max<LONG>(rect->left, 0);
        r.top = std::max<LONG>(rect->top, 0);
        r.right = std::min<LONG>(rect->right, static_cast<LONG>(desc.Width));
        r.bottom = std::min<LONG>(rect->bottom, static_cast<LONG>(desc.Height));
    }
    SPixelFormatInfo info = {};
    if (!GetPixelFormatInfo(desc.Format, &info)) {
        LOG_ERROR();
        return E_FAIL;
    }
    // There are row fillers for 1, 2 and 4 bytes, so other sizes are refused before the lock.
    if (info.bytesPerPixel != 1 && info.bytesPerPixel != 2 && info.bytesPerPixel != 4) {
        LOG_ERROR();
        return E_FAIL;
    }
    if (r.right - r.left < 1 || r.bottom - r.top < 1) {
        return S_OK; // nothing of the rectangle lies on the surface
    }
    // The colour is packed once for the surface's format; the fillers then just repeat that value.
    const DWORD value = MakePixel(desc.Format, colorref, alpha);
    D3DLOCKED_RECT locked = {};
    hr = surface->LockRect(&locked, &r, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    BYTE* bits = static_cast<BYTE*>(locked.pBits);
    const INT32 w = r.right - r.left;
    const INT32 h = r.bottom - r.top;
    switch (info.bytesPerPixel) {
        case 1:
            FillRows8(bits, locked.Pitch, static_cast<BYTE>(value), w, h);
            break;
        case 2:
            FillRows16(bits, locked.Pitch, static_cast<WORD>(value), w, h);
            break;
        default:
            FillRows32(bits, locked.Pitch, value, w, h);
            break;
    }
    surface->UnlockRect();
    return S_OK;
}

// Fills level 0 of the texture through FillSurfaceRect, with the same clipping; other mip levels
// are not changed.
HRESULT FillTextureRect(CTexture* texture, DWORD colorref, BYTE alpha, const RECT* rect) {
    if (texture == nullptr || texture->GetTexture() == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = texture->GetTexture()->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = FillSurfaceRect(level, colorref, alpha, rect);
    level->Release();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The index is not one of the BLEND_ constants of the quads: 2 is Multiply here, while BLEND_SUB
// is 2 there. The strings are static, so the caller must not free them.
const WCHAR* GetBlendModeName(DWORD mode) {
    static const WCHAR* const kNames[] = {
        u"Normal",    u"Add",        u"Multiply",    u"Screen",     u"SignedAdd",
        u"Copy",      u"dissolve",   u"Subtract",    u"Overlay",    u"HardLight",
        u"SoftLight", u"VividLight", u"LinearLight", u"PinLight",   u"ColorDodge",
        u"ColorBurn", u"Darken",     u"Lighten",     u"Difference", u"Exclusion"};
    // The limit has to match the number of names in the table; mode is unsigned, so one comparison
    // covers the whole range.
    return mode < 20 ? kNames[mode] : u"unknown";
}
