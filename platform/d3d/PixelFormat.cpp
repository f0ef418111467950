/*
 * Converts pixels between the surface formats and 32-bit ARGB, allocates pixel planes, and fills,
 * copies, scales and halves rectangles of them. ARGB is the common form: a row is unpacked to it,
 * worked on, then packed into the target format, with shorter paths where both ends already share
 * a layout or are 32-bit. The SSE2 and AVX2 loops do the same integer arithmetic as the scalar
 * loops that finish a row, so a pixel's value does not depend on which loop made it. The rectangle
 * functions do not clip to the buffers, so callers pass rectangles that lie inside them.
 */
#include "platform/d3d/PixelFormat.h"

#include "platform/d3d/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <vector>

namespace mirabu::d3d {

// A format outside the list returns false and leaves `info` untouched. `info` may be null when the
// caller only asks whether the format is known.
bool GetFormatInfo(D3DFORMAT format, SFormatInfo* info) {
    SFormatInfo i;
    switch (format) {
    case D3DFMT_A8R8G8B8:
        i = {4, true, false, true};
        break;
    case D3DFMT_X8R8G8B8:
        i = {4, true, false, false};
        break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_X4R4G4B4:
        i = {2, true, false, false};
        break;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        i = {2, true, false, true};
        break;
    // The depth formats are the ones marked as not colour; the ARGB conversions below have no case
    // for them.
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        i = {2, false, true, false};
        break;
    default:
        return false;
    }
    if (info != nullptr) {
        *info = i;
    }
    return true;
}

// Unused X bits are written as ones, so a stored pixel reads as opaque even if its bits are later
// taken as alpha. A format without a case, depth included, gives 0.
uint32_t ArgbToPixel(D3DFORMAT format, uint32_t argb) {
    const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return argb;
    case D3DFMT_X8R8G8B8:
        return argb | 0xFF000000u;
    case D3DFMT_R5G6B5:
        return (Narrow(r, 31) << 11) | (Narrow(g, 63) << 5) | Narrow(b, 31);
    case D3DFMT_X1R5G5B5:
        return 0x8000u | (Narrow(r, 31) << 10) | (Narrow(g, 31) << 5) | Narrow(b, 31);
    case D3DFMT_A1R5G5B5:
        // One bit of alpha is decided at the midpoint: 127 stores 0 and 128 stores 0x8000.
        return (a >= 128 ? 0x8000u : 0u) | (Narrow(r, 31) << 10) | (Narrow(g, 31) << 5) | Narrow(b, 31);
    case D3DFMT_A4R4G4B4:
        return (Narrow(a, 15) << 12) | (Narrow(r, 15) << 8) | (Narrow(g, 15) << 4) | Narrow(b, 15);
    case D3DFMT_X4R4G4B4:
        return 0xF000u | (Narrow(r, 15) << 8) | (Narrow(g, 15) << 4) | Narrow(b, 15);
    default:
        return 0;
    }
}

namespace {
// The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248 | 7
// = 255 and 0 stays 0, where a plain shift would stop at 248.
constexpr uint32_t Widen5(uint32_t c) { return (c << 3) | (c >> 2); }
// The same for six bits: 63 becomes 252 | 3 = 255, and 32 becomes 128 | 2 = 130.
constexpr uint32_t Widen6(uint32_t c) { return (c << 2) | (c >> 4); }
// Multiplying by 17 repeats the four bits in both halves of the byte: 8 becomes 136 (0x88) and 15
// becomes 255.
constexpr uint32_t Widen4(uint32_t c) { return c * 17; }
constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
} // namespace

// X bits are ignored and alpha is given as 255, whatever was stored. For example 0x7C00 is
// 0xFFFF0000 as X1R5G5B5 but 0x00FF0000 as A1R5G5B5, whose alpha bit is clear. Depth formats fall
// to the default and give 0, so depth values cannot pass through ARGB.
uint32_t PixelToArgb(D3DFORMAT format, uint32_t p) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return p;
    case D3DFMT_X8R8G8B8:
        return p | 0xFF000000u;
    case D3DFMT_R5G6B5:
        return Argb(255, Widen5((p >> 11) & 31), Widen6((p >> 5) & 63), Widen5(p & 31));
    case D3DFMT_X1R5G5B5:
        return Argb(255, Widen5((p >> 10) & 31), Widen5((p >> 5) & 31), Widen5(p & 31));
    case D3DFMT_A1R5G5B5:
        return Argb((p & 0x8000) ? 255 : 0, Widen5((p >> 10) & 31), Widen5((p >> 5) & 31),
                    Widen5(p & 31));
    case D3DFMT_A4R4G4B4:
        return Argb(Widen4((p >> 12) & 15), Widen4((p >> 8) & 15), Widen4((p >> 4) & 15),
                    Widen4(p & 15));
    case D3DFMT_X4R4G4B4:
        return Argb(255, Widen4((p >> 8) & 15), Widen4((p >> 4) & 15), Widen4(p & 15));
    default:
        return 0;
    }
}

// `src` needs no alignment in the two 32-bit paths, which use unaligned loads and memcpy. `argb`
// must have room for `count` pixels.
void UnpackRow(D3DFORMAT format, const uint8_t* src, uint32_t* argb, int count) {
    if (format == D3DFMT_A8R8G8B8) {
        std::memcpy(argb, src, static_cast<size_t>(count) * 4);
        return;
    }
    if (format == D3DFMT_X8R8G8B8) {
        // One pass: copied and made opaque four pixels at a time.
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(argb + i), _mm_or_si128(v, opaque));
        }
        // The one to three pixels left over when `count` is not a multiple of four: of 7 pixels, 4
        // go through the loop above and 3 through this one.
        for (; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, src + i * 4, 4);
            argb[i] = v | 0xFF000000u;
        }
        return;
    }
    const UINT bpp = BytesPerPixel(format);
    for (int i = 0; i < count; ++i) {
        argb[i] = PixelToArgb(format, LoadPixel(src + i * bpp, bpp));
    }
}

// The reverse of UnpackRow, with the same three paths. Alpha is lost for X8R8G8B8, whose top byte
// is stored as 0xFF whatever the source held.
void PackRow(D3DFORMAT format, const uint32_t* argb, uint8_t* dst, int count) {
    if (format == D3DFMT_A8R8G8B8) {
        std::memcpy(dst, argb, static_cast<size_t>(count) * 4);
        return;
    }
    if (format == D3DFMT_X8R8G8B8) {
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_or_si128(v, opaque));
        }
        for (; i < count; ++i) {
            const uint32_t v = argb[i] | 0xFF000000u;
            std::memcpy(dst + i * 4, &v, 4);
        }
        return;
    }
    const UINT bpp = BytesPerPixel(format);
    for (int i = 0; i < count; ++i) {
        StorePixel(dst + i * bpp, bpp, ArgbToPixel(format, argb[i]));
    }
}

// The storage comes from calloc, so it must go back through free and not delete.
void CPixelBuffer::FreeStorage::operator()(uint8_t* p) const { std::free(p); }

// Fails on a format without a pixel size, on an empty size and when memory runs out. The members
// are changed only once the new plane exists, so after a failure the buffer still holds its former
// pixels and size.
bool CPixelBuffer::Allocate(D3DFORMAT format, UINT width, UINT height) {
    const UINT bpp = BytesPerPixel(format);
    if (bpp == 0 || width == 0 || height == 0) {
        return false;
    }
    // The pitch is rounded up to a multiple of 16 bytes: 5 pixels of 4 bytes are 20 bytes and take
    // a pitch of 32. Code walking the rows must step by the pitch, not by width times pixel size.
    const UINT pitch = (width * bpp + 15u) & ~15u;
    // The 16 spare bytes make room for moving the start of the pixels up to a 16-byte boundary
    // below, which takes at most 15.
    const size_t size = static_cast<size_t>(pitch) * height + 16;
    // New planes start zeroed. calloc hands large planes out as fresh pages the system has already
    // zeroed, so they are not cleared a second time; reused memory it clears itself.
    std::unique_ptr<uint8_t, FreeStorage> storage(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!storage) {
        return false;
    }
    m_storage = std::move(storage);
    const uintptr_t p = reinterpret_cast<uintptr_t>(m_storage.get());
    // Moves to the next multiple of 16: an address ending in 8 moves by 8, and one already aligned
    // moves by (16 - 0) & 15 = 0. m_bits may therefore differ from the pointer that has to be
    // freed, which stays in m_storage.
    m_bits = m_storage.get() + ((16 - (p & 15)) & 15);
    m_format = format;
    m_width = width;
    m_height = height;
    m_pitch = pitch;
    m_bpp = bpp;
    return true;
}

// The colour is converted once and then stored as whole pixels of 4 or 2 bytes. `right` and
// `bottom` are exclusive, and `right` must not be less than `left`, since std::fill needs an
// ordered range.
void FillRect(CPixelBuffer& buf, const RECT& r, uint32_t argb) {
    const uint32_t px = ArgbToPixel(buf.Format(), argb);
    const UINT bpp = buf.Bpp();
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint8_t* row = buf.Row(static_cast<UINT>(y)) + r.left * bpp;
        if (bpp == 4) {
            uint32_t* p = reinterpret_cast<uint32_t*>(row);
            std::fill(p, p + (r.right - r.left), px);
        } else {
            uint16_t* p = reinterpret_cast<uint16_t*>(row);
            std::fill(p, p + (r.right - r.left), static_cast<uint16_t>(px));
        }
    }
}

void CopyRect(const CPixelBuffer& src, const RECT& sr, CPixelBuffer& dst, LONG dx, LONG dy) {
    const int w = sr.right - sr.left;
    // Must come before `tmp` is sized: a negative width cast to size_t would ask for a huge
    // vector.
    if (w <= 0) {
        return;
    }
    // Bytes are copied as they are when the formats match, or when the source is not a colour
    // format and the pixel sizes agree, as from D16 to D16_LOCKABLE. Depth has to take this way,
    // because PixelToArgb would turn it into 0.
    const bool same = src.Format() == dst.Format() ||
                      (src.Bpp() == dst.Bpp() && !IsColorFormat(src.Format()));
    std::vector<uint32_t> tmp(same ? 0 : static_cast<size_t>(w));
    for (LONG y = sr.top; y < sr.bottom; ++y) {
        const uint8_t* s = src.Row(static_cast<UINT>(y)) + sr.left * src.Bpp();
        uint8_t* d = dst.Row(static_cast<UINT>(dy + y - sr.top)) + dx * dst.Bpp();
        if (same) {
            // memmove and not memcpy, since source and target may be the same buffer and the two
            // spans of a row may overlap.
            std::memmove(d, s, static_cast<size_t>(w) * src.Bpp());
        } else {
            UnpackRow(src.Format(), s, tmp.data(), w);
            PackRow(dst.Format(), tmp.data(), d, w);
        }
    }
}

namespace {
// `fx` and `fy` are weights in 256ths of the right column and the lower row. The four weights add
// up to 65536, so adding 32768 before the shift rounds to nearest. With 0 on the left, 255 on the
// right, fx = 128 and fy = 0, the value is (32640 * 256 + 32768) >> 16 = 128. No channel can pass
// 255, so none spills into the next, and the sums fit in 32 bits.
inline uint32_t Bilerp(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx, uint32_t fy) {
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        const uint32_t a = (c00 >> sh) & 0xFF, b = (c10 >> sh) & 0xFF;
        const uint32_t c = (c01 >> sh) & 0xFF, d = (c11 >> sh) & 0xFF;
        const uint32_t top = a * (256 - fx) + b * fx;
        const uint32_t bottom = c * (256 - fx) + d * fx;
        const uint32_t v = (top * (256 - fy) + bottom * fy + 32768) >> 16;
        out |= v << sh;
    }
    return out;
}

bool Is32(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8;
}
// The bits to OR into a 32-bit pixel so that X8R8G8B8 reads as opaque; 0 leaves the alpha of
// A8R8G8B8 alone.
uint32_t OpaqueBits(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
}

// Four output pixels of HalveRows32 from eight source pixels of each row, in 16-bit lanes:
// pixels 0, 1 in the low half, 2, 3 in the high half.
MIRABU_TARGET_AVX2 inline __m256i HalveEight(const uint8_t* rowA, const uint8_t* rowB,
                                             __m256i sOr) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowA)), sOr);
    const __m256i c =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowB)), sOr);
    // The unpacks work within each 128-bit half, so `lo` holds the column sums of source pixels 0,
    // 1 | 4, 5 and `hi` those of 2, 3 | 6, 7.
    const __m256i lo =
        _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(c, zero));
    const __m256i hi =
        _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(c, zero));
    // Regrouping by 64 bits puts pixels 0, 2 | 4, 6 against 1, 3 | 5, 7, so one addition completes
    // four 2x2 blocks in output order. A channel reaches at most 4 * 255 + 2 = 1022, well within
    // 16 bits.
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi)),
        _mm256_set1_epi16(2));
    return _mm256_srli_epi16(sum, 2);
}

// HalveRows32's arithmetic eight output pixels at a time, for processors with AVX2; returns the
// pixels done (a multiple of eight).
MIRABU_TARGET_AVX2 int HalveRows32Avx2(const uint8_t* rowA, const uint8_t* rowB, uint32_t srcOr,
                                       uint8_t* out, uint32_t dstOr, int dw) {
    const __m256i sOr = _mm256_set1_epi32(static_cast<int>(srcOr));
    const __m256i dOr = _mm256_set1_epi32(static_cast<int>(dstOr));
    int x = 0;
    for (; x + 8 <= dw; x += 8) {
        // Output pixel x starts at source pixel 2x, which is 8x bytes into the row. Each step
        // reads 64 bytes of both rows and writes 32.
        const size_t at = static_cast<size_t>(x) * 8;
        // The pack interleaves the halves: pixels 0, 1, 4, 5 | 2, 3, 6, 7.
        const __m256i packed = _mm256_packus_epi16(HalveEight(rowA + at, rowB + at, sOr),
                                                   HalveEight(rowA + at + 32, rowB + at + 32, sOr));
        // The permute takes the 64-bit quarters in the order 0, 2, 1, 3, which turns 0, 1, 4, 5 |
        // 2, 3, 6, 7 back into 0 to 7.
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + static_cast<size_t>(x) * 4),
            _mm256_or_si256(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)), dOr));
    }
    // Clears the upper register halves, because the caller goes on with SSE code, which can run
    // slowly on some processors while they are in use.
    _mm256_zeroupper();
    return x;
}

// The half-size filter of StretchCopy on 32-bit rows, without the unpacked copies: each output
// pixel is the rounded mean of a 2x2 block (unused alpha bits read as opaque).
void HalveRows32(const uint8_t* rowA, const uint8_t* rowB, uint32_t srcOr, uint8_t* out,
                 uint32_t dstOr, int dw) {
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i sOr = _mm_set1_epi32(static_cast<int>(srcOr));
    const __m128i dOr = _mm_set1_epi32(static_cast<int>(dstOr));
    // Two output pixels from four source pixels of each row, in 16-bit lanes.
    auto pairs = [&](int i) {
        const __m128i a = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowA + static_cast<size_t>(i) * 4)),
            sOr);
        const __m128i c = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowB + static_cast<size_t>(i) * 4)),
            sOr);
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero));
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi)), two);
        return _mm_srli_epi16(sum, 2);
    };
    // The widest loop goes first and each later one starts at the `x` it left. With AVX2, a width
    // of 13 is done as 8 pixels here, 4 in the SSE loop and 1 in the scalar loop.
    int x = dw >= 8 && HaveAvx2() ? HalveRows32Avx2(rowA, rowB, srcOr, out, dstOr, dw) : 0;
    for (; x + 4 <= dw; x += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4),
                         _mm_or_si128(_mm_packus_epi16(pairs(2 * x), pairs(2 * x + 4)), dOr));
    }
    // Selects blue and red; shifted down by 8, the same mask selects green and alpha. Each channel
    // then has 16 bits to itself, so four can be added without a carry into the neighbour.
    constexpr uint32_t kEven = 0x00FF00FFu;
    for (; x < dw; ++x) {
        uint32_t p[4];
        std::memcpy(p, rowA + static_cast<size_t>(x) * 8, 8);
        std::memcpy(p + 2, rowB + static_cast<size_t>(x) * 8, 8);
        // Both sums start with the rounding 2 in each lane: 255, 255, 0, 0 gives (510 + 2) >> 2 =
        // 128.
        uint32_t even = 0x00020002u, odd = 0x00020002u;
        for (uint32_t v : p) {
            v |= srcOr;
            even += v & kEven;
            odd += (v >> 8) & kEven;
        }
        // The shift drops the low two bits of the upper lane into the top of the lower one, and
        // the mask removes them.
        const uint32_t v = ((even >> 2) & kEven) | (((odd >> 2) & kEven) << 8) | dstOr;
        std::memcpy(out + static_cast<size_t>(x) * 4, &v, 4);
    }
}
} // namespace

void StretchCopy(const CPixelBuffer& src, const RECT& sr, CPixelBuffer& dst, const RECT& dr, bool linear) {
    StretchCopyRows(src, sr, dst, dr, linear, 0, dr.bottom - dr.top);
}

// `firstRow` and `endRow` count from the top of `dr`, with the end exclusive, and are cut to the
// target's height. The scale comes from the full rectangles and not from the band, so a target
// drawn in several bands gets the same pixels as one drawn at once, as long as source and target
// do not overlap.
void StretchCopyRows(const CPixelBuffer& src, const RECT& sr, CPixelBuffer& dst, const RECT& dr,
                     bool linear, long firstRow, long endRow) {
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const int y0 = static_cast<int>(std::max(0L, firstRow));
    const int y1 = static_cast<int>(std::min(static_cast<long>(dh), endRow));
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || y0 >= y1) {
        return;
    }
    if (sw == dw && sh == dh) {
        // At equal size, target row y comes from source row y, so the band's start is added on
        // both sides.
        const RECT rows = {sr.left, sr.top + y0, sr.right, sr.top + y1};
        CopyRect(src, rows, dst, dr.left, dr.top + y0);
        return;
    }
    std::vector<uint32_t> rowA(static_cast<size_t>(sw)), rowB(static_cast<size_t>(sw)),
        out(static_cast<size_t>(dw));
    // The source column of each output column, the same for every row: for point sampling the
    // nearest column; for the general filter the left column (may be -1) and its weight.
    std::vector<int> column, weight;
    if (!linear) {
        column.resize(static_cast<size_t>(dw));
        for (int x = 0; x < dw; ++x) {
            // Takes the source column under the centre of the output pixel. From 4 columns to 2, x
            // = 0 gives 4 / 4 = 1 and x = 1 gives 12 / 4 = 3. Since 2x + 1 is less than 2 * dw,
            // the result stays below `sw`.
            column[static_cast<size_t>(x)] =
                static_cast<int>((static_cast<int64_t>(2 * x + 1) * sw) / (2 * dw));
        }
    } else if (!(sw == 2 * dw && sh == 2 * dh)) {
        column.resize(static_cast<size_t>(dw));
        weight.resize(static_cast<size_t>(dw));
        for (int x = 0; x < dw; ++x) {
            // Pixel centres are lined up, hence the two halves. From 2 columns to 4, x = 0 gives
            // -0.25, which is column -1 with weight 192, and x = 1 gives 0.25, which is column 0
            // with weight 64.
            const double fxv = (x + 0.5) * sw / dw - 0.5;
            int x0 = static_cast<int>(std::floor(fxv));
            int fx = static_cast<int>(std::lround((fxv - x0) * 256.0));
            // A fraction just under 1 can round to 256; it is carried into the next column so that
            // weights stay within 0 to 255.
            if (fx >= 256) {
                ++x0;
                fx = 0;
            }
            column[static_cast<size_t>(x)] = x0;
            weight[static_cast<size_t>(x)] = fx;
        }
    }
    const UINT sbpp = src.Bpp();
    for (int y = y0; y < y1; ++y) {
        if (!linear) {
            // Rows are picked by the same centre rule as the columns.
            const int syi = sr.top + static_cast<int>((static_cast<int64_t>(2 * y + 1) * sh) / (2 * dh));
            const uint8_t* row = src.Row(static_cast<UINT>(syi)) + sr.left * sbpp;
            // Only the columns sampled are read.
            if (Is32(src.Format())) {
                const uint32_t srcOr = OpaqueBits(src.Format());
                for (int x = 0; x < dw; ++x) {
                    uint32_t v;
                    std::memcpy(&v, row + static_cast<size_t>(column[static_cast<size_t>(x)]) * 4, 4);
                    out[static_cast<size_t>(x)] = v | srcOr;
                }
            } else {
                for (int x = 0; x < dw; ++x) {
                    out[static_cast<size_t>(x)] = PixelToArgb(
                        src.Format(),
                        LoadPixel(row + static_cast<size_t>(column[static_cast<size_t>(x)]) * sbpp, sbpp));
                }
            }
        } else if (sw == 2 * dw && sh == 2 * dh && Is32(src.Format()) && Is32(dst.Format())) {
            HalveRows32(src.Row(static_cast<UINT>(sr.top + 2 * y)) + sr.left * 4,
                        src.Row(static_cast<UINT>(sr.top + 2 * y + 1)) + sr.left * 4,
                        OpaqueBits(src.Format()),
                        dst.Row(static_cast<UINT>(dr.top + y)) + dr.left * 4,
                        OpaqueBits(dst.Format()), dw);
            // HalveRows32 has already written the target row, and `out` holds nothing for it, so
            // the PackRow at the end of the loop must be skipped.
            continue;
        } else if (sw == 2 * dw && sh == 2 * dh) {
            // Exactly half: every sample sits at the middle of a 2x2 block (weights 128/256
            // both ways), so the filter is the rounded mean (a + b + c + d + 2) >> 2, taken two
            // channels at a time.
            UnpackRow(src.Format(), src.Row(static_cast<UINT>(sr.top + 2 * y)) + sr.left * src.Bpp(), rowA.data(), sw);
            UnpackRow(src.Format(), src.Row(static_cast<UINT>(sr.top + 2 * y + 1)) + sr.left * src.Bpp(), rowB.data(), sw);
            constexpr uint32_t kEven = 0x00FF00FFu;
            int x = 0;
            // Two output pixels at a time in 16-bit lanes.
            const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
            for (; x + 2 <= dw; x += 2) {
                const auto* pa = reinterpret_cast<const __m128i*>(rowA.data() + 2 * x);
                const auto* pc = reinterpret_cast<const __m128i*>(rowB.data() + 2 * x);
                const __m128i a = _mm_loadu_si128(pa), c = _mm_loadu_si128(pc);
                const __m128i lo =
                    _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero));
                const __m128i hi =
                    _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero));
                const __m128i sum = _mm_add_epi16(
                    _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi)), two);
                const __m128i mean = _mm_srli_epi16(sum, 2);
                // Both halves of the packed register hold the same two pixels; only the low 8
                // bytes are stored.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out.data() + x),
                                 _mm_packus_epi16(mean, mean));
            }
            // Runs at most once, for the last pixel of an odd width.
            for (; x < dw; ++x) {
                const uint32_t a = rowA[2 * static_cast<size_t>(x)], b = rowA[2 * static_cast<size_t>(x) + 1];
                const uint32_t c = rowB[2 * static_cast<size_t>(x)], d = rowB[2 * static_cast<size_t>(x) + 1];
                const uint32_t even = (a & kEven) + (b & kEven) + (c & kEven) + (d & kEven) + 0x00020002u;
                const uint32_t odd = ((a >> 8) & kEven) + ((b >> 8) & kEven) + ((c >> 8) & kEven) +
                                     ((d >> 8) & kEven) + 0x00020002u;
                out[static_cast<size_t>(x)] = ((even >> 2) & kEven) | (((odd >> 2) & kEven) << 8);
            }
        } else {
            // The vertical counterpart of the column table, worked out for each row. This `y0`
            // hides the band's first row of the same name, which the loop needed only to start.
            const double fyv = (y + 0.5) * sh / dh - 0.5;
            int y0 = static_cast<int>(std::floor(fyv));
            int fy = static_cast<int>(std::lround((fyv - y0) * 256.0));
            if (fy >= 256) {
                ++y0;
                fy = 0;
            }
            // Beyond the edges the border row is repeated. From 2 rows to 4, y = 0 gives row -1
            // and both samples become row 0; y = 3 gives row 1, and the row after it is held at 1.
            const int ya = std::clamp(y0, 0, sh - 1), yb = std::clamp(y0 + 1, 0, sh - 1);
            UnpackRow(src.Format(), src.Row(static_cast<UINT>(sr.top + ya)) + sr.left * src.Bpp(), rowA.data(), sw);
            UnpackRow(src.Format(), src.Row(static_cast<UINT>(sr.top + yb)) + sr.left * src.Bpp(), rowB.data(), sw);
            for (int x = 0; x < dw; ++x) {
                const int x0 = column[static_cast<size_t>(x)];
                const int fx = weight[static_cast<size_t>(x)];
                // Clamping happens here and not in the table, which keeps -1 at the left edge so
                // that both samples fall on column 0 there.
                const size_t xa = static_cast<size_t>(std::clamp(x0, 0, sw - 1));
                const size_t xb = static_cast<size_t>(std::clamp(x0 + 1, 0, sw - 1));
                out[static_cast<size_t>(x)] = Bilerp(rowA[xa], rowA[xb], rowB[xa], rowB[xb],
                                                     static_cast<uint32_t>(fx), static_cast<uint32_t>(fy));
            }
        }
        // Reached by point sampling, the general filter and the half-size case with a format that
        // is not 32-bit; all three leave a full row of ARGB in `out`.
        PackRow(dst.Format(), out.data(), dst.Row(static_cast<UINT>(dr.top + y)) + dr.left * dst.Bpp(), dw);
    }
}

// Fills the whole of `dst` from 2x2 blocks of `src`, for a target half as large. An odd last row
// or column is left out: 5 columns to 2 read only columns 0 to 3. Both buffers must already be
// allocated, with `src` at least one pixel each way.
void DownsampleBox(const CPixelBuffer& src, CPixelBuffer& dst) {
    const int sw = static_cast<int>(src.Width()), sh = static_cast<int>(src.Height());
    const int dw = static_cast<int>(dst.Width()), dh = static_cast<int>(dst.Height());
    std::vector<uint32_t> a(static_cast<size_t>(sw)), b(static_cast<size_t>(sw)), out(static_cast<size_t>(dw));
    for (int y = 0; y < dh; ++y) {
        // A source one row high has no second row, so the clamp uses row 0 twice and the mean is
        // then taken along the width alone. The columns below are handled the same way.
        const int y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
        UnpackRow(src.Format(), src.Row(static_cast<UINT>(y0)), a.data(), sw);
        UnpackRow(src.Format(), src.Row(static_cast<UINT>(y1)), b.data(), sw);
        for (int x = 0; x < dw; ++x) {
            const size_t x0 = static_cast<size_t>(std::min(2 * x, sw - 1));
            const size_t x1 = static_cast<size_t>(std::min(2 * x + 1, sw - 1));
            uint32_t v = 0;
            for (int s = 0; s < 32; s += 8) {
                const uint32_t sum = ((a[x0] >> s) & 0xFF) + ((a[x1] >> s) & 0xFF) +
                                     ((b[x0] >> s) & 0xFF) + ((b[x1] >> s) & 0xFF);
                // Rounded mean of four samples, alpha included: 10, 11, 11, 12 add up to 44, and
                // (44 + 2) >> 2 = 11.
                v |= ((sum + 2) >> 2) << s;
            }
            out[static_cast<size_t>(x)] = v;
        }
        PackRow(dst.Format(), out.data(), dst.Row(static_cast<UINT>(y)), dw);
    }
}

} // namespace mirabu::d3d
