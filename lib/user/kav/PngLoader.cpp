/*
 * Decodes PNG streams with libpng, reading through procedures the caller supplies. SetSource comes
 * first; then ReadHeader, DecodeRows and DecodeTo check that a source is set, describe the job in
 * an SImageDecodeRun and pass it to Run. Run builds fresh libpng structures, lets DecodeRowsInside
 * do the work and tears them down again, so the next call starts from new ones. A failed read or a
 * libpng error goes through OnError, which stores a result code, and then jumps back into
 * DecodeRowsInside, which returns it.
 */
#include "lib/user/kav/PngLoader.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

// A palette read through row 4 is always 256 entries long, so an index past the file's own
// entries reads black instead of memory beyond them.
constexpr DWORD kPaletteBytes = 256 * 3;

void ToWide(const char* text, WCHAR (&out)[1025]) {
    std::memset(out, 0, sizeof out);
    if (text != nullptr) {
        MultiByteToWideChar(932, 0, text, -1, out, 1024);
    }
}

// libpng requires that an error handler does not return. OnError must finish before the jump, as
// it stores the code that DecodeRowsInside picks up after setjmp.
void PngErrorFn(png_structp png, png_const_charp message) {
    static_cast<CPngLoader*>(png_get_error_ptr(png))->OnError(message);
    png_longjmp(png, 1);
}

void PngWarningFn(png_structp, png_const_charp message) {
    WCHAR wide[1025];
    ToWide(message, wide);
    WCHAR line[1100];
    mirabu::FormatW(line, 1100, u"CPngLoader : PngWarning : \"%s\"\n", wide);
    OutputDebugStringW(line);
}

void PngReadFn(png_structp png, png_bytep data, size_t length) {
    static_cast<CPngLoader*>(png_get_io_ptr(png))->OnReadRequest(data, length);
}

} // namespace

// libpng reports errors as text, so the code is found by lower-cased fragments: "IDAT: CRC error"
// contains "crc error" and gives GR_DAMAGED. The first match in table order wins, and a null or
// unknown message gives GR_PNG_LIBRARY.
DWORD MapPngErrorMessage(const char* message) {
    static const struct {
        const char* fragment;
        DWORD code;
    } kTable[] = {
        {"oversubscribed", GR_DAMAGED},
        {"crc error", GR_DAMAGED},
        {"not a png file", GR_DAMAGED},
        {"invalid chunk length", GR_DAMAGED},
        {"incorrect data check", GR_DAMAGED},
        {"read error", GR_READ},
        {"write error", GR_WRITE},
    };
    char lower[1024] = {};
    for (size_t i = 0; message != nullptr && message[i] != 0 && i < sizeof lower - 1; ++i) {
        const char c = message[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const auto& entry : kTable) {
        if (std::strstr(lower, entry.fragment) != nullptr) {
            return entry.code;
        }
    }
    return GR_PNG_LIBRARY;
}

CPngLoader::~CPngLoader() {
    DestroyStructures();
}

DWORD CPngLoader::SetSource(PngReadProc read, ImageRewindProc rewind, DWORD word1, DWORD word2,
                            void* context) {
    return m_source.Set(read, rewind, word1, word2, context);
}

// Must deliver count bytes or not return, since libpng takes the buffer as filled once the call
// comes back. A count beyond 32 bits is refused before the cast could shorten it.
void CPngLoader::OnReadRequest(BYTE* buffer, size_t count) {
    const DWORD result = count > 0xFFFFFFFFu ? GR_READ
                                             : m_source.data(buffer, static_cast<DWORD>(count),
                                                             m_phase, m_source.context);
    if (result != GR_OK) {
        // Decoding stops here with the procedure's own code rather than going on with
        // unfilled data.
        LogPrintf(SRCLOC, LogLevelError, u"gr=%u", result);
        // Set before png_error, which does not return here: OnError prefers this code to the
        // GR_READ that the text "read error" would map to.
        m_readFailure = result;
        png_error(static_cast<png_structp>(m_png), "read error");
    }
}

void CPngLoader::OnError(const char* message) {
    LOG_ERROR();
    m_libraryResult = m_readFailure != GR_OK ? m_readFailure : MapPngErrorMessage(message);
    WCHAR wide[1025];
    ToWide(message, wide);
    LogPrintf(SRCLOC, LogLevelError, u"CPngLoader : PngError : \"%s\"", wide);
}

// m_png and m_info are assigned only when both structures exist. On an earlier failure they stay
// null from DestroyStructures, so a later cleanup has nothing to release twice.
DWORD CPngLoader::CreateStructures() {
    DestroyStructures();
    m_source.other(m_source.context);
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngErrorFn, &PngWarningFn);
    if (png == nullptr) {
        LOG_ERROR();
        return GR_PNG_READ_STRUCT;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        LOG_ERROR();
        return GR_PNG_INFO_STRUCT;
    }
    m_png = png;
    m_info = info;
    return GR_OK;
}

// May run repeatedly, because the pointers are cleared after release. The row buffer is a member
// rather than a local, so it is freed here even when a libpng error has jumped out of the decode.
void CPngLoader::DestroyStructures() {
    std::free(m_row);
    m_row = nullptr;
    if (m_png != nullptr) {
        png_structp png = static_cast<png_structp>(m_png);
        png_infop info = static_cast<png_infop>(m_info);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
    m_png = nullptr;
    m_info = nullptr;
}

DWORD CPngLoader::ReadHeader() {
    m_libraryResult = GR_OK;
    if (!m_source.IsSet()) {
        LOG_ERROR();
        return GR_NO_SOURCE;
    }
    SImageDecodeRun run = {SImageDecodeRun::Header, nullptr, nullptr, 0, nullptr, nullptr};
    return Run(&run);
}

DWORD CPngLoader::DecodeRows(ImagePixelProc callback, void* context) {
    m_libraryResult = GR_OK;
    const DWORD refused = CheckPixelDecode(m_source.IsSet(), callback);
    if (refused != GR_OK) {
        return refused;
    }
    SImageDecodeRun run = {SImageDecodeRun::Rows, callback, nullptr, 0, nullptr, context};
    return Run(&run);
}

// All targets are checked before the source is read, so a bad one stops the call before any
// output. The loop also fills the shifts, keepMask and column that the converters rely on; a
// refused call may leave earlier targets already changed.
DWORD CPngLoader::DecodeTo(SImageRowTarget* targets, DWORD count, ImageCancelProc cancel,
                           void* context) {
    m_libraryResult = GR_OK;
    if (targets == nullptr || count == 0) {
        LOG_ERROR();
        return GR_BAD_ARGUMENT;
    }
    if (!m_source.IsSet()) {
        LOG_ERROR();
        return GR_NO_SOURCE;
    }
    for (DWORD i = 0; i < count; ++i) {
        SImageRowTarget* t = &targets[i];
        if (t->size != sizeof(SImageRowTarget)) {
            LOG_ERROR();
            return GR_RECORD_SIZE;
        }
        if (t->bits == nullptr || t->pitch == 0 || t->bytesPerPixel < 1 || t->bytesPerPixel > 4) {
            LOG_ERROR();
            return GR_BAD_TARGET;
        }
        switch (t->kind) {
            case IMAGE_TARGET_DIRECT:
                PrepareDirectTarget(t);
                t->column = t->bytesPerPixel;
                break;
            case IMAGE_TARGET_PALETTE:
                PrepareDirectTarget(t);
                // The palette is written once, before the rows; column 0 then makes the row loop
                // pass over this target. The shifts are still needed for that one write.
                t->column = 0;
                break;
            case IMAGE_TARGET_REFUSED:
                break;
            case IMAGE_TARGET_INDICES:
                if (t->bytesPerPixel != 1) {
                    LOG_ERROR();
                    return GR_BAD_TARGET;
                }
                t->column = PIXEL_ROW_COLUMN_INDICES;
                break;
            case IMAGE_TARGET_NO_OUTPUT:
                t->column = 0;
                break;
            default:
                LOG_ERROR();
                return GR_BAD_TARGET;
        }
    }
    SImageDecodeRun run = {SImageDecodeRun::To, nullptr, targets, count, cancel, context};
    return Run(&run);
}

// An old read failure must be cleared here, or OnError would report it in place of a new error.
// DestroyStructures follows on success and failure alike.
DWORD CPngLoader::Run(const SImageDecodeRun* run) {
    m_readFailure = GR_OK;
    DWORD result = CreateStructures();
    if (result == GR_OK) {
        result = DecodeRowsInside(run);
    }
    DestroyStructures();
    m_phase = PNG_PHASE_NONE;
    return result;
}

// Everything between the creation and the destruction of the structures; a libpng error jumps
// back here. Nothing with a destructor lives in this frame.
DWORD CPngLoader::DecodeRowsInside(const SImageDecodeRun* run) {
    png_structp png = static_cast<png_structp>(m_png);
    png_infop info = static_cast<png_infop>(m_info);
    if (run->mode == SImageDecodeRun::To && run->Cancelled()) {
        return GR_CANCELLED;
    }
    png_set_read_fn(png, this, &PngReadFn);
    m_phase = run->mode == SImageDecodeRun::Header ? PNG_PHASE_HEADER : PNG_PHASE_DECODE;
    // Errors raised by libpng below return here a second time with a nonzero value. This path
    // reads only members, since locals changed after setjmp are indeterminate after a jump.
    if (setjmp(png_jmpbuf(png)) != 0) {
        const DWORD code = m_libraryResult != GR_OK ? m_libraryResult : GR_PNG_LIBRARY;
        LOG_ERROR();
        return code;
    }
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    int compression = 0;
    int filter = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, &compression,
                 &filter);
    m_width = width;
    m_height = height;
    m_bitDepth = static_cast<DWORD>(bitDepth);
    m_colorType = static_cast<DWORD>(colorType);
    m_interlaceType = static_cast<DWORD>(interlace);
    m_compressionType = static_cast<DWORD>(compression);
    m_filterType = static_cast<DWORD>(filter);
    if (run->mode == SImageDecodeRun::Header) {
        m_phase = PNG_PHASE_NONE;
        return GR_OK;
    }
    if (run->mode == SImageDecodeRun::To && run->Cancelled()) {
        return GR_CANCELLED;
    }
    // The loop below reads each row once from top to bottom, while an interlaced picture arrives
    // in several passes. ReadHeader has returned by now, so it still reports the size of such a
    // picture.
    if (interlace != PNG_INTERLACE_NONE) {
        LOG_ERROR();
        return GR_UNSUPPORTED_LAYOUT;
    }
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    // RGB and RGBA pictures go as BGRA rows straight into a lone A8R8G8B8 target.
    const bool bgraRows =
        run->mode == SImageDecodeRun::To && IsLoneBgraTarget(run->targets, run->count) &&
        (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA);
    if (bgraRows) {
        png_set_bgr(png);
        // The filler takes the place of the 255 alpha the RGB converter would pack: red 10, green
        // 20, blue 30 arrive as bytes 30, 20, 10, 255.
        if (colorType == PNG_COLOR_TYPE_RGB) {
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        }
    }
    if (bitDepth < 8) {
        // One byte per pixel: palette indices stay indices, gray is scaled to 0..255.
        png_set_packing(png);
        // A 2-bit gray of 2 becomes 170 (2 * 85); the same value in a palette picture must stay 2
        // to find its entry.
        if (colorType == PNG_COLOR_TYPE_GRAY) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
    }
    // Has to follow the png_set_ calls: only then does png_get_rowbytes give the size after the
    // conversions. A 16-bit RGB row of 100 pixels takes 300 bytes here, not 600.
    png_read_update_info(png, info);
    m_row = static_cast<BYTE*>(std::malloc(png_get_rowbytes(png, info)));
    if (m_row == nullptr) {
        LOG_ERROR();
        return GR_NO_MEMORY;
    }
    BYTE palette[kPaletteBytes] = {};
    DWORD paletteEntries = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) != 0 && entries != nullptr) {
            paletteEntries = static_cast<DWORD>(count > 256 ? 256 : count);
            for (DWORD i = 0; i < paletteEntries; ++i) {
                palette[i * 3] = entries[i].red;
                palette[i * 3 + 1] = entries[i].green;
                palette[i * 3 + 2] = entries[i].blue;
            }
        }
    }

    DWORD sourceRow = 0;
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
            sourceRow = PIXEL_ROW_GRAY;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            sourceRow = PIXEL_ROW_GRAY_ALPHA;
            break;
        case PNG_COLOR_TYPE_RGB:
            sourceRow = PIXEL_ROW_RGB;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            sourceRow = PIXEL_ROW_RGBA;
            break;
        case PNG_COLOR_TYPE_PALETTE:
            sourceRow = PIXEL_ROW_PALETTE_INDEX;
            break;
        default:
            LOG_ERROR();
            return GR_UNSUPPORTED_LAYOUT;
    }

    if (run->mode == SImageDecodeRun::To) {
        if (run->Cancelled()) {
            return GR_CANCELLED;
        }
        for (DWORD i = 0; i < run->count; ++i) {
            SImageRowTarget* t = &run->targets[i];
            // Pictures without a palette have paletteEntries 0, so the target stays untouched; a
            // 16-entry palette writes 16 pixels at the start of row 0.
            if (t->kind == IMAGE_TARGET_PALETTE) {
                const DWORD r = PixelRowConverterTable[PIXEL_ROW_PALETTE_LIST * PIXEL_ROW_COLUMNS +
                                                       t->bytesPerPixel](t, palette, 0,
                                                                         paletteEntries, nullptr);
                if (r != GR_OK) {
                    LogPrintf(SRCLOC, LogLevelError, u"gr=%u", r);
                    return r;
                }
            } else if (t->kind == IMAGE_TARGET_REFUSED) {
                LOG_ERROR();
                return GR_TARGET_KIND;
            }
        }
        if (run->Cancelled()) {
            return GR_CANCELLED;
        }
    }

    // Channels equal bytes because samples are 8 bits wide by now: 1 for gray and palette rows, up
    // to 4 for RGBA.
    const DWORD bytesPerPixel = png_get_channels(png, info);
    for (DWORD y = 0; y < height; ++y) {
        if (run->mode == SImageDecodeRun::To && run->Cancelled()) {
            return GR_CANCELLED;
        }
        if (bgraRows) {
            png_read_row(png, run->targets[0].bits + static_cast<size_t>(y) * run->targets[0].pitch,
                         nullptr);
            continue;
        }
        png_read_row(png, m_row, nullptr);
        if (run->mode == SImageDecodeRun::To) {
            for (DWORD i = 0; i < run->count; ++i) {
                SImageRowTarget* t = &run->targets[i];
                // An RGB row into two-byte pixels uses entry 2 * 6 + 2 = 14. A converter's refusal
                // ends the whole decode, even if earlier targets took this row.
                const DWORD r = PixelRowConverterTable[sourceRow * PIXEL_ROW_COLUMNS + t->column](
                    t, m_row, y, width, palette);
                if (r != GR_OK) {
                    LOG_ERROR();
                    return r;
                }
            }
            continue;
        }
        // One record serves the whole row and is overwritten for each pixel, so a callback has to
        // copy what it wants to keep.
        SImagePixel pixel = {width, height, 0, y, 0, 0, 0, 255};
        const BYTE* s = m_row;
        for (DWORD x = 0; x < width; ++x, s += bytesPerPixel) {
            pixel.x = x;
            if (sourceRow == PIXEL_ROW_PALETTE_INDEX) {
                const BYTE* entry = palette + static_cast<size_t>(s[0]) * 3;
                pixel.r = entry[0];
                pixel.g = entry[1];
                pixel.b = entry[2];
                pixel.a = 255;
            } else if (sourceRow == PIXEL_ROW_GRAY || sourceRow == PIXEL_ROW_GRAY_ALPHA) {
                pixel.r = pixel.g = pixel.b = s[0];
                pixel.a = sourceRow == PIXEL_ROW_GRAY ? 255 : s[1];
            } else {
                pixel.r = s[0];
                pixel.g = s[1];
                pixel.b = s[2];
                pixel.a = sourceRow == PIXEL_ROW_RGB ? 255 : s[3];
            }
            run->callback(&pixel, run->context);
        }
    }
    if (run->mode == SImageDecodeRun::To && run->Cancelled()) {
        return GR_CANCELLED;
    }
    // Reads the chunks after the image data. An error there still fails the call, although all
    // rows have already been delivered.
    png_read_end(png, nullptr);
    return GR_OK;
}
