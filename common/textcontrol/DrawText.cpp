/*
 * Turns characters of a GDI font into 8-bit coverage and measures fonts. RasterizeGlyph asks GDI
 * twice, first for size and metrics and then for the pixels, halves a glyph drawn at double size,
 * and writes the clipped part through ConvertMono or ConvertGray. Gray values pass through
 * g_GlyphGammaTable, which a static object fills during static initialisation. GetFontTextMetrics
 * stands apart and borrows the main window's device context for one measurement.
 */
#include "common/textcontrol/DrawText.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "common/main.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/LastError.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// GDI formats of levels 0..3 and the shift that brings their range to 0..255.
constexpr UINT kLevelFormats[4] = {GGO_BITMAP, GGO_GRAY2_BITMAP, GGO_GRAY4_BITMAP,
                                   GGO_GRAY8_BITMAP};
// GDI's fullest gray values are 4, 16 and 64 for levels 1..3, so a covered pixel gives 4 * 255 >>
// 2 = 255, and likewise 64 * 255 >> 6 = 255. Level 0 goes through ConvertMono, which needs no
// shift.
constexpr UINT kLevelShifts[4] = {0, 2, 4, 6};

// Whole numbers only: the fraction is zero and the sign lives in value, so -2 is stored as value
// -2, fract 0.
FIXED ToFixed(int value) {
    FIXED f;
    f.fract = 0;
    f.value = static_cast<SHORT>(value);
    return f;
}

// The failure of a GDI call, logged; E_FAIL when GDI left no error behind.
HRESULT GdiFailure(const SSrcLocation* at) {
    // Must run before any clean-up call that could replace the thread's last error. A last error
    // of zero converts to a success code, which would make the failed call look fine to the
    // caller.
    HRESULT hr = HResultFromLastError();
    if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }
    LogHResultError(at, hr);
    return hr;
}

// Writes the clipped box of GDI's rows (levels 1..3) through the gamma table.
void ConvertGray(const BYTE* src, INT32 srcPitch, UINT shift, const RECT& box, BYTE* dst,
                 INT32 dstPitch) {
    for (LONG y = box.top; y < box.bottom; ++y) {
        const BYTE* in = src + static_cast<ptrdiff_t>(y) * srcPitch;
        BYTE* out = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        for (LONG x = box.left; x < box.right; ++x) {
            // Source and target share the same x and y, so clipping never shifts the glyph. Half
            // coverage at level 3 runs 32 * 255 >> 6 = 127, which the table lifts to 197; min
            // keeps the index inside the 256 entries.
            out[x] = g_GlyphGammaTable[std::min((static_cast<UINT>(in[x]) * 255u) >> shift, 255u)];
        }
    }
}

void ConvertMono(const BYTE* src, INT32 srcPitch, const RECT& box, BYTE* dst, INT32 dstPitch) {
    for (LONG y = box.top; y < box.bottom; ++y) {
        const BYTE* in = src + static_cast<ptrdiff_t>(y) * srcPitch;
        BYTE* out = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        for (LONG x = box.left; x < box.right; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with mask
            // 0x80 >> 2 = 0x20.
            out[x] = (in[x >> 3] & (0x80u >> (x & 7))) != 0 ? 255 : 0;
        }
    }
}

} // namespace

BYTE g_GlyphGammaTable[256];

namespace {
// The constructor runs while this file's globals are initialised. A global of another file that
// draws text in its own constructor may run earlier and would find the table still zero.
struct SGammaTableBuilder {
    SGammaTableBuilder() { BuildGlyphGammaTable(g_GlyphGammaTable); }
} g_GammaTableBuilder;
} // namespace

BYTE* BuildGlyphGammaTable(BYTE* table) {
    table[0] = 0;
    table[255] = 255;
    for (int i = 1; i < 255; ++i) {
        float f = static_cast<float>(i) / 255.0f;
        f = std::pow(f, 0.5f);
        f = f * 255.0f;
        f = f * 1.1f;
        // Index 64 becomes 140 and index 210 becomes 254; from 211 on the lifted curve passes 255
        // and has to be capped, since the cast to BYTE can't hold it.
        table[i] = f <= 255.0f ? static_cast<BYTE>(f) : 255;
    }
    return table;
}

void DownsampleCoverage2x2(BYTE* bits, INT32 pitch, UINT width, UINT height) {
    const UINT halfW = width / 2;
    const UINT halfH = height / 2;
    const bool oddW = (width & 1) != 0;
    const bool oddH = (height & 1) != 0;
    // Output (r, c) never lies after the texels it reads, so the reduction works in place.
    for (UINT r = 0; r < halfH; ++r) {
        const BYTE* top = bits + static_cast<ptrdiff_t>(2 * r) * pitch;
        const BYTE* bottom = top + pitch;
        BYTE* out = bits + static_cast<ptrdiff_t>(r) * pitch;
        for (UINT c = 0; c < halfW; ++c) {
            // The sum is computed as int, so four full texels of 64 add up to 256 and come back as
            // 64. The value range stays that of the source, which lets ConvertGray use the same
            // shift afterwards.
            out[c] = static_cast<BYTE>(
                (top[2 * c] + top[2 * c + 1] + bottom[2 * c] + bottom[2 * c + 1]) >> 2);
        }
        if (oddW) {
            out[halfW] = static_cast<BYTE>(top[width - 1] >> 1);
        }
    }
    if (oddH) {
        const BYTE* last = bits + static_cast<ptrdiff_t>(height - 1) * pitch;
        BYTE* out = bits + static_cast<ptrdiff_t>(halfH) * pitch;
        for (UINT c = 0; c < halfW; ++c) {
            out[c] = static_cast<BYTE>(last[2 * c] >> 1);
        }
        if (oddW) {
            out[halfW] = static_cast<BYTE>(last[width - 1] >> 2);
        }
    }
}

// The metrics describe the whole glyph, never the clipped part, and are stored before bits is
// looked at, so a call with null bits serves as a pure measurement.
bool RasterizeGlyph(BYTE* bits, INT32 pitch, const RECT* clip, HDC dc, UINT code, UINT level,
                    DWORD glyphFlags, SGlyphMetrics* metrics) {
    level = std::min(level, GLYPH_LEVEL_MAX);
    const bool twice = level >= 4;
    // Levels 4, 5 and 6 reuse the formats of 1, 2 and 3 at double scale: level 5 gives base 2, so
    // 17 grays with twice the pixels each way.
    const UINT base = twice ? level - 3 : level;
    const UINT format = kLevelFormats[base];
    const int scale = twice ? 2 : 1;
    MAT2 mat = {};
    if ((glyphFlags & CHAR_GLYPH_ROTATE) != 0) {
        mat.eM12 = ToFixed(-scale);
        mat.eM21 = ToFixed(scale);
    } else {
        mat.eM11 = ToFixed(scale);
        mat.eM22 = ToFixed(scale);
    }

    GLYPHMETRICS gm = {};
    // Without a buffer GDI only reports the byte count and the metrics. A count of zero is a glyph
    // without ink, such as a space, and isn't an error; only GDI_ERROR is.
    const DWORD size = GetGlyphOutlineW(dc, code, format, &gm, 0, nullptr, &mat);
    if (size == GDI_ERROR) {
        DebugPrintSystemError(GetLastError());
        LOG_ERROR();
        return false;
    }
    // GDI's 1 x 1 box of a glyph without ink is no box here.
    const DWORD fullW = size != 0 ? gm.gmBlackBoxX : 0;
    const DWORD fullH = size != 0 ? gm.gmBlackBoxY : 0;
    SGlyphMetrics m;
    if (twice) {
        // The box rounds up to match the extra column or row DownsampleCoverage2x2 writes for odd
        // sizes: 5 x 3 becomes 3 x 2. Origins shift down instead, so -3 becomes -2.
        m.blackBoxX = (fullW + 1) >> 1;
        m.blackBoxY = (fullH + 1) >> 1;
        m.originX = gm.gmptGlyphOrigin.x >> 1;
        m.originY = gm.gmptGlyphOrigin.y >> 1;
        m.cellIncX = static_cast<INT16>(gm.gmCellIncX >> 1);
        m.cellIncY = static_cast<INT16>(gm.gmCellIncY >> 1);
    } else {
        m.blackBoxX = fullW;
        m.blackBoxY = fullH;
        m.originX = gm.gmptGlyphOrigin.x;
        m.originY = gm.gmptGlyphOrigin.y;
        m.cellIncX = gm.gmCellIncX;
        m.cellIncY = gm.gmCellIncY;
    }
    if (metrics != nullptr) {
        *metrics = m;
    }
    if (bits == nullptr) {
        if (metrics != nullptr) {
            return true;
        }
        LOG_ERROR();
        return false;
    }
    if (size == 0) {
        return true;
    }

    // Starting from the full black box and only shrinking it keeps a clip that is larger than the
    // glyph, or has negative edges, from reading outside GDI's buffer.
    RECT box = {0, 0, static_cast<LONG>(m.blackBoxX), static_cast<LONG>(m.blackBoxY)};
    if (clip != nullptr) {
        box.left = std::max(box.left, clip->left);
        box.top = std::max(box.top, clip->top);
        box.right = std::min(box.right, clip->right);
        box.bottom = std::min(box.bottom, clip->bottom);
    }
    if (box.left >= box.right || box.top >= box.bottom) {
        return true;
    }

    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
    if (buffer == nullptr) {
        LOG_ERROR();
        return false;
    }
    if (GetGlyphOutlineW(dc, code, format, &gm, size, buffer.get(), &mat) == GDI_ERROR) {
        DebugPrintSystemError(GetLastError());
        LOG_ERROR();
        return false;
    }
    if (format == GGO_BITMAP) {
        // GDI pads its rows to four bytes. At one bit a pixel, a width of 33 takes 8 bytes; the
        // gray formats below use one byte a pixel and take 36.
        ConvertMono(buffer.get(), static_cast<INT32>((fullW + 31) / 32 * 4), box, bits, pitch);
        return true;
    }
    const INT32 srcPitch = static_cast<INT32>((fullW + 3) & ~3u);
    if (twice) {
        // The halved rows keep the old srcPitch, so the conversion below must go on using it,
        // while box already has the halved size.
        DownsampleCoverage2x2(buffer.get(), srcPitch, fullW, fullH);
    }
    ConvertGray(buffer.get(), srcPitch, kLevelShifts[base], box, bits, pitch);
    return true;
}

HRESULT GetFontTextMetrics(TEXTMETRICW* metrics, HFONT font) {
    if (metrics == nullptr || font == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    HDC dc = GetDC(g_hMainWnd);
    if (dc == nullptr) {
        return GdiFailure(SRCLOC);
    }
    HRESULT hr = S_OK;
    HGDIOBJ previous = SelectObject(dc, font);
    if (previous == nullptr) {
        hr = GdiFailure(SRCLOC);
    } else {
        if (!GetTextMetricsW(dc, metrics)) {
            hr = GdiFailure(SRCLOC);
        }
        // The caller's font goes out of the device context before the context is released, so the
        // caller is free to delete the font afterwards.
        SelectObject(dc, previous);
    }
    ReleaseDC(g_hMainWnd, dc);
    return hr;
}
