/*
 * Encodes an 8-bit image to PNG by pulling pixels one at a time from a source procedure and
 * pushing the finished bytes to a write procedure. SetTarget has to come before Write, which
 * checks its arguments, creates libpng's structures and leaves the encoding to WriteInside. libpng
 * calls back through small static functions that find the writer again by its io pointer. A
 * failing write procedure becomes a libpng error, which jumps back into WriteInside and ends as
 * GR_WRITE.
 */
#include "lib/user/kav/PngWriter.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

void DebugLine(const WCHAR* format, const char* message) {
    // Zero-filled, and one element longer than the limit given to the conversion, so the text
    // stays terminated when 256 characters are filled and is empty for a null message.
    WCHAR wide[257] = {};
    if (message != nullptr) {
        MultiByteToWideChar(932, 0, message, -1, wide, 256);
    }
    WCHAR line[320];
    mirabu::FormatW(line, 320, format, wide);
    OutputDebugStringW(line);
}

void WriterErrorFn(png_structp png, png_const_charp message) {
    DebugLine(u"CPngWriter : PngError : \"%s\"\n", message);
    // libpng requires an error function not to return. The 1 is what setjmp in WriteInside then
    // yields.
    png_longjmp(png, 1);
}

void WriterWarningFn(png_structp, png_const_charp message) {
    DebugLine(u"CPngWriter : PngWarning : \"%s\"\n", message);
}

void WriterWriteFn(png_structp png, png_bytep data, size_t length) {
    static_cast<CPngWriter*>(png_get_io_ptr(png))->OnWriteRequest(data, length);
}

void WriterFlushFn(png_structp png) {
    static_cast<CPngWriter*>(png_get_io_ptr(png))->OnFlush();
}

} // namespace

CPngWriter::~CPngWriter() {
    DestroyStructures();
}

void CPngWriter::DestroyStructures() {
    // The row is freed here and not in WriteInside, because a libpng error jumps past the rest of
    // that function.
    std::free(m_row);
    m_row = nullptr;
    if (m_png != nullptr) {
        png_structp png = static_cast<png_structp>(m_png);
        png_infop info = static_cast<png_infop>(m_info);
        // The call clears only the local copies, so both members are reset below. The info pointer
        // is still null when its creation failed.
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
    m_png = nullptr;
    m_info = nullptr;
}

DWORD CPngWriter::SetTarget(PngWriteProc write, PngFlushProc flush, DWORD word1, DWORD word2,
                            void* context) {
    return m_target.Set(write, flush, word1, word2, context);
}

void CPngWriter::OnWriteRequest(const BYTE* data, size_t count) {
    // A count above 32 bits is refused before the cast could shorten it: 0x100000000 would become
    // 0.
    const DWORD result = count > 0xFFFFFFFFu ? GR_WRITE
                                             : m_target.data(data, static_cast<DWORD>(count),
                                                             m_phase, m_target.context);
    if (result != GR_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"gr=%u", result);
        // Stored before png_error, which does not return; WriteInside reads it to tell a failed
        // target from a fault of libpng's own.
        m_writeFailure = result;
        png_error(static_cast<png_structp>(m_png), "write error");
    }
}

void CPngWriter::OnFlush() {
    m_target.other(m_target.context);
}

DWORD CPngWriter::Write(const RECT* area, PngPixelSourceProc source, void* context,
                        DWORD colourType) {
    if (!m_target.IsSet()) {
        LOG_ERROR();
        return GR_NO_SOURCE;
    }
    if (source == nullptr || area == nullptr) {
        LOG_ERROR();
        return GR_BAD_ARGUMENT;
    }
    DWORD bytesPerPixel = 0;
    // At 8 bits a sample the bytes per pixel equal the channel count. Palette images end in the
    // default case.
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
            bytesPerPixel = 1;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            bytesPerPixel = 2;
            break;
        case PNG_COLOR_TYPE_RGB:
            bytesPerPixel = 3;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            bytesPerPixel = 4;
            break;
        default:
            LOG_ERROR();
            return GR_UNSUPPORTED_LAYOUT;
    }
    // Widened first, since right - left can overflow 32 bits: from -2147483648 to 2147483647 the
    // width is 4294967295, which still fits a DWORD.
    const INT64 width = INT64(area->right) - area->left;
    const INT64 height = INT64(area->bottom) - area->top;
    if (width <= 0 || height <= 0) {
        LOG_ERROR();
        return GR_EMPTY_AREA;
    }
    DestroyStructures();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &WriterErrorFn, &WriterWarningFn);
    if (png == nullptr) {
        LOG_ERROR();
        return GR_PNG_WRITE_STRUCT;
    }
    m_png = png;
    m_info = png_create_info_struct(png);
    if (m_info == nullptr) {
        DestroyStructures();
        LOG_ERROR();
        return GR_PNG_INFO_STRUCT;
    }
    // Cleared for each image, or an old target failure would turn a later libpng error into
    // GR_WRITE.
    m_writeFailure = GR_OK;
    m_phase = 0;
    const DWORD result = WriteInside(static_cast<DWORD>(width), static_cast<DWORD>(height), area,
                                     source, context, colourType, bytesPerPixel);
    DestroyStructures();
    return result;
}

// Everything that calls libpng; an error jumps back here. Nothing with a destructor lives in
// this frame.
DWORD CPngWriter::WriteInside(DWORD width, DWORD height, const RECT* area,
                              PngPixelSourceProc source, void* context, DWORD colourType,
                              DWORD bytesPerPixel) {
    png_structp png = static_cast<png_structp>(m_png);
    png_infop info = static_cast<png_infop>(m_info);
    // The jump target must be set before the first libpng call that can fail, and stays valid only
    // while this frame is active.
    if (setjmp(png_jmpbuf(png)) != 0) {
        LOG_ERROR();
        // An image cut short by its target is a write failure, whatever libpng made of it.
        return m_writeFailure != GR_OK ? GR_WRITE : GR_PNG_LIBRARY;
    }
    png_set_IHDR(png, info, width, height, 8, static_cast<int>(colourType), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_write_fn(png, this, &WriterWriteFn, &WriterFlushFn);
    m_row = static_cast<BYTE*>(std::malloc(size_t(width) * bytesPerPixel));
    if (m_row == nullptr) {
        LOG_ERROR();
        return GR_NO_MEMORY;
    }
    png_write_info(png, info);
    // x and y count from 0 inside the area; left and top carry its origin unchanged. The four
    // sample bytes are not cleared between pixels.
    SPngWritePixel pixel = {width, height, 0, 0, area->left, area->top, {0, 0, 0, 0}};
    for (DWORD y = 0; y < height; ++y) {
        BYTE* out = m_row;
        pixel.y = y;
        for (DWORD x = 0; x < width; ++x, out += bytesPerPixel) {
            pixel.x = x;
            source(&pixel, context);
            std::memcpy(out, pixel.pixel, bytesPerPixel);
        }
        png_write_row(png, m_row);
    }
    png_write_end(png, nullptr);
    return GR_OK;
}

DWORD CreatePngWriter(DWORD objectType, IPngWriter** out) {
    // 0x000B0003 passes both tests, 0x000B0100 fails the second; the low 8 bits are not checked.
    if ((objectType >> 16) != 0x000B) {
        LOG_ERROR();
        return GR_OBJECT_TYPE;
    }
    if ((objectType & 0xFF00) != 0) {
        LOG_ERROR();
        return GR_OBJECT_SUBTYPE;
    }
    if (out == nullptr) {
        LOG_ERROR();
        return GR_BAD_TARGET;
    }
    *out = new (std::nothrow) CPngWriter();
    if (*out == nullptr) {
        LOG_ERROR();
        return GR_NO_MEMORY;
    }
    return GR_OK;
}
