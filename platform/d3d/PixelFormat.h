// Pixel formats of the software device: sizes, packing and the channel arithmetic shared by the
// rasteriser, the copies and the D3DX helpers.
#pragma once

#include "platform/d3d/D3D9.h"

#include <cstdint>
#include <memory>

namespace mirabu::d3d {

struct SFormatInfo {
    UINT bytes = 0;     // bytes per pixel
    bool color = false; // a colour format we read and write
    bool depth = false;
    bool alpha = false; // has an alpha channel
};

// False for formats the device does not store.
bool GetFormatInfo(D3DFORMAT format, SFormatInfo* info);
inline UINT BytesPerPixel(D3DFORMAT format) {
    SFormatInfo i;
    return GetFormatInfo(format, &i) ? i.bytes : 0;
}
inline bool IsColorFormat(D3DFORMAT f) {
    SFormatInfo i;
    return GetFormatInfo(f, &i) && i.color;
}
inline bool IsDepthFormat(D3DFORMAT f) {
    SFormatInfo i;
    return GetFormatInfo(f, &i) && i.depth;
}

// Channel arithmetic. Every product of two 8-bit values is rounded to nearest the same way:
//   Mul255(a, b) = round(a * b / 255) computed as (x + 128 + ((x + 128) >> 8)) >> 8, x = a * b.
// Narrow channels widen by bit replication and 8-bit channels narrow by rounding
// (v * max + 127) / 255, so a narrow value survives the round trip unchanged.
constexpr uint32_t Mul255(uint32_t a, uint32_t b) {
    uint32_t x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}
constexpr uint32_t Narrow(uint32_t v, uint32_t max) { return (v * max + 127) / 255; }

// ARGB (0xAARRGGBB) to and from a pixel of the format. Formats without alpha read as opaque and
// the X bits of X formats are written as ones.
uint32_t ArgbToPixel(D3DFORMAT format, uint32_t argb);
uint32_t PixelToArgb(D3DFORMAT format, uint32_t pixel);

inline uint32_t LoadPixel(const uint8_t* p, UINT bytes) {
    if (bytes == 4) {
        uint32_t v;
        __builtin_memcpy(&v, p, 4);
        return v;
    }
    uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return v;
}
inline void StorePixel(uint8_t* p, UINT bytes, uint32_t v) {
    if (bytes == 4) {
        __builtin_memcpy(p, &v, 4);
    } else {
        uint16_t s = static_cast<uint16_t>(v);
        __builtin_memcpy(p, &s, 2);
    }
}

// Rows of pixels to and from ARGB.
void UnpackRow(D3DFORMAT format, const uint8_t* src, uint32_t* argb, int count);
void PackRow(D3DFORMAT format, const uint32_t* argb, uint8_t* dst, int count);

// A plane of pixels: rows 16-byte aligned, pitch a multiple of 16 bytes.
class CPixelBuffer {
public:
    CPixelBuffer() = default;
    bool Allocate(D3DFORMAT format, UINT width, UINT height); // false when out of memory
    D3DFORMAT Format() const { return m_format; }
    UINT Width() const { return m_width; }
    UINT Height() const { return m_height; }
    UINT Pitch() const { return m_pitch; }
    UINT Bpp() const { return m_bpp; }
    uint8_t* Bits() { return m_bits; }
    const uint8_t* Bits() const { return m_bits; }
    uint8_t* Row(UINT y) { return m_bits + static_cast<size_t>(y) * m_pitch; }
    const uint8_t* Row(UINT y) const { return m_bits + static_cast<size_t>(y) * m_pitch; }
    uint32_t GetArgb(UINT x, UINT y) const { return PixelToArgb(m_format, LoadPixel(Row(y) + x * m_bpp, m_bpp)); }
    size_t SizeBytes() const { return static_cast<size_t>(m_pitch) * m_height; }

private:
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    UINT m_width = 0;
    UINT m_height = 0;
    UINT m_pitch = 0;
    UINT m_bpp = 0;
    struct FreeStorage {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, FreeStorage> m_storage;
    uint8_t* m_bits = nullptr;
};

// Fills a rectangle (clipped by the caller) with an ARGB colour converted to the format.
void FillRect(CPixelBuffer& buf, const RECT& r, uint32_t argb);
// Copies with format conversion; same-size rectangles, clipped by the caller.
void CopyRect(const CPixelBuffer& src, const RECT& srcRect, CPixelBuffer& dst, LONG dstX, LONG dstY);
// Scales srcRect onto dstRect: point sampling or bilinear (8-bit weights, rounded).
void StretchCopy(const CPixelBuffer& src, const RECT& srcRect, CPixelBuffer& dst,
                 const RECT& dstRect, bool linear);
// The rows [firstRow, endRow) of dstRect (counted from its top) of StretchCopy: each row is made
// from the source alone, so rows may be made on several threads at once.
void StretchCopyRows(const CPixelBuffer& src, const RECT& srcRect, CPixelBuffer& dst,
                     const RECT& dstRect, bool linear, long firstRow, long endRow);
// Makes level `dst` from the next larger `src` with a 2x2 box filter (rounded average).
void DownsampleBox(const CPixelBuffer& src, CPixelBuffer& dst);

} // namespace mirabu::d3d
