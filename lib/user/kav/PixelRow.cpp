/*
 * Turns rows of 8-bit channels into destination pixels of 1 to 4 bytes. PrepareDirectTarget runs
 * first and leaves the shifts and the keep mask, derived from the channel masks, in the target. A
 * decoder then picks a function from PixelRowConverterTable by source layout and column and calls
 * it row by row. ConvertRow loads the target into an SPacking and chooses one of four loops:
 * channels mapped or one selected, old destination bits kept or not. Nothing is remembered between
 * calls except what stands in the target.
 */
#include "lib/user/kav/PixelRow.h"

#include <bit>
#include <cstring>

#include "lib/user/kav/ImageResult.h"

namespace {

// Bytes per source pixel of each row.
constexpr DWORD kSourceStride[6] = {1, 2, 3, 4, 1, 3};

// The channel values of one source pixel (channelSelect = -1).
template <DWORD Row>
inline void FetchChannels(const BYTE* s, const BYTE* palette, DWORD* r, DWORD* g, DWORD* b,
                          DWORD* a) {
    if constexpr (Row == PIXEL_ROW_GRAY) {
        *r = *g = *b = s[0];
        *a = 255;
    } else if constexpr (Row == PIXEL_ROW_GRAY_ALPHA) {
        *r = *g = *b = s[0];
        *a = s[1];
    } else if constexpr (Row == PIXEL_ROW_RGB || Row == PIXEL_ROW_PALETTE_LIST) {
        *r = s[0];
        *g = s[1];
        *b = s[2];
        *a = 255;
    } else if constexpr (Row == PIXEL_ROW_RGBA) {
        *r = s[0];
        *g = s[1];
        *b = s[2];
        *a = s[3];
    } else {
        const BYTE* entry = palette + static_cast<size_t>(s[0]) * 3;
        *r = entry[0];
        *g = entry[1];
        *b = entry[2];
        *a = 255;
    }
}

// Whether the row's alpha is the constant 255, so its packed bits are worked out once.
template <DWORD Row>
constexpr bool kOpaqueRow = Row != PIXEL_ROW_GRAY_ALPHA&& Row != PIXEL_ROW_RGBA;

// The source byte that channelSelect k pours into every channel.
template <DWORD Row> inline const BYTE* SelectedByte(const BYTE* s, const BYTE* palette, DWORD k) {
    if constexpr (Row == PIXEL_ROW_GRAY) {
        return s;
    } else if constexpr (Row == PIXEL_ROW_GRAY_ALPHA) {
        return s + (k & 1);
    } else if constexpr (Row == PIXEL_ROW_RGB || Row == PIXEL_ROW_PALETTE_LIST) {
        // The remainder keeps any k inside the pixel: channel 3 of an RGB row wraps to red instead
        // of reading the next pixel's first byte.
        return s + k % 3;
    } else if constexpr (Row == PIXEL_ROW_RGBA) {
        return s + (k & 3);
    } else {
        return palette + static_cast<size_t>(s[0]) * 3 + k % 3;
    }
}

// The 2- and 4-byte cases go through memcpy because d may be unaligned. They use the machine's
// byte order, while the 3-byte case is fixed as low byte first.
template <DWORD Bpp> inline DWORD LoadPixel(const BYTE* d) {
    if constexpr (Bpp == 1) {
        return d[0];
    } else if constexpr (Bpp == 2) {
        WORD v;
        std::memcpy(&v, d, 2);
        return v;
    } else if constexpr (Bpp == 3) {
        return DWORD(d[0]) | (DWORD(d[1]) << 8) | (DWORD(d[2]) << 16);
    } else {
        DWORD v;
        std::memcpy(&v, d, 4);
        return v;
    }
}

template <DWORD Bpp> inline void StorePixel(BYTE* d, DWORD v) {
    if constexpr (Bpp == 1) {
        d[0] = static_cast<BYTE>(v);
    } else if constexpr (Bpp == 2) {
        const WORD w = static_cast<WORD>(v);
        std::memcpy(d, &w, 2);
    } else if constexpr (Bpp == 3) {
        d[0] = static_cast<BYTE>(v);
        d[1] = static_cast<BYTE>(v >> 8);
        d[2] = static_cast<BYTE>(v >> 16);
    } else {
        std::memcpy(d, &v, 4);
    }
}

// The target's packing, read once per call.
struct SPacking {
    DWORD mask[4];
    DWORD right[4];
    DWORD left[4];
    // Zero here selects the loops that do not read the destination. Four-byte pixels take keepMask
    // whole, as shifting a 32-bit 1 by 32 places is undefined.
    DWORD keep;

    // Bits above the pixel's width are never stored, so they need not be kept either.
    SPacking(const SImageRowTarget* t, DWORD bytesPerPixel)
        : keep(bytesPerPixel < 4 ? t->keepMask & ((1u << (8 * bytesPerPixel)) - 1) : t->keepMask) {
        for (int c = 0; c < 4; ++c) {
            mask[c] = t->mask[c];
            right[c] = t->rightShift[c];
            left[c] = t->leftShift[c];
        }
    }
    // Drops the low bits the channel has no room for, then moves the rest into place. Red 200
    // under mask 0xF800 (right 3, left 11) becomes 25, then 0xC800. A mask of 0 gives 0, so an
    // absent channel adds nothing.
    DWORD Pack(int c, DWORD v) const { return ((v >> right[c]) << left[c]) & mask[c]; }
};

template <DWORD Row, DWORD Bpp, bool Keep>
void ConvertChannels(const SPacking& p, BYTE* d, const BYTE* s, DWORD count, const BYTE* palette) {
    const DWORD opaque = p.Pack(3, 255);
    for (DWORD i = 0; i < count; ++i) {
        DWORD r, g, b, a;
        FetchChannels<Row>(s, palette, &r, &g, &b, &a);
        DWORD v = p.Pack(0, r) | p.Pack(1, g) | p.Pack(2, b);
        v |= kOpaqueRow<Row> ? opaque : p.Pack(3, a);
        if constexpr (Keep) {
            // A plain OR is enough: the packed value has bits only inside the masks and p.keep
            // only outside them, so old and new bits cannot mix.
            v |= LoadPixel<Bpp>(d) & p.keep;
        }
        StorePixel<Bpp>(d, v);
        d += Bpp;
        s += kSourceStride[Row];
    }
}

template <DWORD Row, DWORD Bpp, bool Keep>
void ConvertSelected(const SPacking& p, BYTE* d, const BYTE* s, DWORD count, const BYTE* palette,
                     DWORD k) {
    for (DWORD i = 0; i < count; ++i) {
        // One source byte feeds all four masks. With only the A mask set, to 0xFF000000, a gray
        // row lands in alpha while the keep mask 0x00FFFFFF leaves the colours already there.
        const DWORD x = *SelectedByte<Row>(s, palette, k);
        DWORD v = p.Pack(0, x) | p.Pack(1, x) | p.Pack(2, x) | p.Pack(3, x);
        if constexpr (Keep) {
            v |= LoadPixel<Bpp>(d) & p.keep;
        }
        StorePixel<Bpp>(d, v);
        d += Bpp;
        s += kSourceStride[Row];
    }
}

template <DWORD Row, DWORD Bpp>
DWORD ConvertRow(SImageRowTarget* target, const BYTE* sourceRow, DWORD y, DWORD pixelCount,
                 const BYTE* palette) {
    // The palette list always fills the beginning of the first row.
    BYTE* d = target->bits;
    if constexpr (Row != PIXEL_ROW_PALETTE_LIST) {
        d += static_cast<size_t>(y) * target->pitch;
    }
    const SPacking p(target, Bpp);
    if (target->channelSelect < 0) {
        if (p.keep != 0) {
            ConvertChannels<Row, Bpp, true>(p, d, sourceRow, pixelCount, palette);
        } else {
            ConvertChannels<Row, Bpp, false>(p, d, sourceRow, pixelCount, palette);
        }
    } else {
        const DWORD k = static_cast<DWORD>(target->channelSelect);
        if (p.keep != 0) {
            ConvertSelected<Row, Bpp, true>(p, d, sourceRow, pixelCount, palette, k);
        } else {
            ConvertSelected<Row, Bpp, false>(p, d, sourceRow, pixelCount, palette, k);
        }
    }
    return GR_OK;
}

DWORD NoOutput(SImageRowTarget*, const BYTE*, DWORD, DWORD, const BYTE*) {
    return GR_OK;
}

// Stops a decode whose target asks for palette indices when the picture has none, for example a
// gray PNG with an IMAGE_TARGET_INDICES target.
DWORD Unsupported(SImageRowTarget*, const BYTE*, DWORD, DWORD, const BYTE*) {
    return GR_CONVERTER;
}

// One byte goes out per pixel and the masks play no part, so the target must be one byte wide;
// CPngLoader::DecodeTo checks that.
DWORD CopyIndices(SImageRowTarget* target, const BYTE* sourceRow, DWORD y, DWORD pixelCount,
                  const BYTE*) {
    std::memcpy(target->bits + static_cast<size_t>(y) * target->pitch, sourceRow, pixelCount);
    return GR_OK;
}

} // namespace

#define MIRABU_PIXEL_ROW(row)                                                                      \
    ConvertRow<row, 1>, ConvertRow<row, 2>, ConvertRow<row, 3>, ConvertRow<row, 4>

// Indexed as source row * 6 + column, so the lines must stay in the order of the PIXEL_ROW_
// constants: RGB into four bytes is entry 2 * 6 + 4 = 16.
const PixelRowConverter PixelRowConverterTable[6 * PIXEL_ROW_COLUMNS] = {
    NoOutput, MIRABU_PIXEL_ROW(PIXEL_ROW_GRAY),          Unsupported,
    NoOutput, MIRABU_PIXEL_ROW(PIXEL_ROW_GRAY_ALPHA),    Unsupported,
    NoOutput, MIRABU_PIXEL_ROW(PIXEL_ROW_RGB),           Unsupported,
    NoOutput, MIRABU_PIXEL_ROW(PIXEL_ROW_RGBA),          Unsupported,
    NoOutput, MIRABU_PIXEL_ROW(PIXEL_ROW_PALETTE_INDEX), CopyIndices,
    NoOutput, MIRABU_PIXEL_ROW(PIXEL_ROW_PALETTE_LIST),  NoOutput,
};

#undef MIRABU_PIXEL_ROW

void ComputeChannelShifts(DWORD mask, DWORD bytesPerPixel, BYTE* rightShift, BYTE* leftShift) {
    int high = -1;
    int low = -1;
    const int bits = static_cast<int>(bytesPerPixel * 8);
    for (int bit = 0; bit < bits && bit < 32; ++bit) {
        if ((mask >> bit) & 1u) {
            if (low < 0) {
                low = bit;
            }
            high = bit;
        }
    }
    // Mask 0x07E0 has low 5 and high 10, a span of 6, giving shifts of 2 right and 5 left. Holes
    // count too: 0x0101 spans 9. An empty mask would compute a span of 1, hence the separate test
    // of low.
    const int span = high - low + 1;
    if (low < 0 || span > 8) {
        *rightShift = 0;
        *leftShift = 0;
        return;
    }
    *rightShift = static_cast<BYTE>(8 - span);
    *leftShift = static_cast<BYTE>(low);
}

void PrepareDirectTarget(SImageRowTarget* target) {
    DWORD all = 0;
    for (int c = 0; c < 4; ++c) {
        ComputeChannelShifts(target->mask[c], target->bytesPerPixel, &target->rightShift[c],
                             &target->leftShift[c]);
        all |= target->mask[c];
    }
    target->keepMask = ~all;
}

bool IsLoneBgraTarget(const SImageRowTarget* targets, DWORD count) {
    // The masks name bits of a 32-bit value; a little-endian machine stores that value as B, G, R,
    // A, a big-endian one the other way round.
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    }
    if (targets == nullptr || count != 1) {
        return false;
    }
    const SImageRowTarget& t = targets[0];
    return t.kind == IMAGE_TARGET_DIRECT && t.bytesPerPixel == 4 && t.channelSelect < 0 &&
           t.mask[0] == 0x00FF0000 && t.mask[1] == 0x0000FF00 && t.mask[2] == 0x000000FF &&
           t.mask[3] == 0xFF000000;
}
