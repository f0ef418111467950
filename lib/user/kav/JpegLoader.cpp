/*
 * Decodes JPEG through libjpeg from a stream its owner delivers by a read and a rewind procedure.
 * The public operations check their arguments, describe the work in an SImageDecodeRun and hand it
 * to Run, which creates a decompressor, installs the source callbacks and reads the header, then
 * stops there or passes rows to converters or pixels to a callback. A library error leaves through
 * the longjmp in ErrorExit and lands in Run. SetSource has to come first; each run rewinds and
 * parses the stream anew, since no decompressor outlives it.
 */
#include "lib/user/kav/JpegLoader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// Our WinTypes.h declares INT32 as basetsd.h does, so jmorecfg.h must not declare its own.
#define _BASETSD_H_
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

constexpr DWORD kSourceBufferSize = 4096;

// The standard error manager with the jump back into the operation that called the library.
struct SJpegError {
    // Must stay the first member: libjpeg knows only this part, and ErrorExit casts its address
    // back to the whole struct to reach the jump buffer.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The library's messages go to the debugger output only.
void OutputMessage(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, message);
    // One element more than the conversion may fill, and zeroed, so the text still ends in a 0
    // when all 1024 are used.
    WCHAR wide[1025] = {};
    MultiByteToWideChar(932, 0, message, -1, wide, 1024);
    WCHAR line[1100];
    mirabu::FormatW(line, 1100, u"libjpeg : %s\n", wide);
    OutputDebugStringW(line);
}

// libjpeg requires that error_exit never returns. The jump ends in the setjmp of Run, so the
// library may only be called while that frame is alive.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->jump, 1);
}

// libjpeg's standard file source, reading through the owner's procedures.
struct SJpegSource {
    // First member for the same reason: the callbacks cast cinfo->src back to SJpegSource.
    jpeg_source_mgr pub;
    CJpegLoader* loader;
    JOCTET* buffer;
    bool startOfFile;
};

// libjpeg calls this at the start of jpeg_read_header, before it asks for data, so a second
// operation on the same loader starts at the beginning of the stream again.
void InitSource(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<SJpegSource*>(cinfo->src);
    if (src->loader->CallRewind() != 0) {
        LOG_ERROR();
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    src->startOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<SJpegSource*>(cinfo->src);
    // Goes in as the room in the buffer and comes back as the bytes delivered.
    DWORD count = kSourceBufferSize;
    if (src->loader->CallRead(src->buffer, &count) != 0) {
        LOG_ERROR();
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (count > kSourceBufferSize) {
        count = kSourceBufferSize; // never trust a count larger than the room given
    }
    if (count == 0) {
        // No bytes at the very start is an error; later it only means a truncated image, which
        // still decodes with a warning.
        if (src->startOfFile) {
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        }
        // A stream that ends early is completed with an end-of-image marker.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        count = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = count;
    src->startOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) {
        return;
    }
    // Skipping 5000 bytes with 1000 buffered uses up those, refills 4096, then steps over the
    // remaining 4000 and leaves 96. A refill yields at least the two marker bytes, so the loop
    // also ends past the end of the stream.
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void InstallSource(j_decompress_ptr cinfo, CJpegLoader* loader) {
    // Both blocks come from the permanent pool, so jpeg_destroy_decompress frees them on every way
    // out of Run.
    auto* src = static_cast<SJpegSource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(SJpegSource)));
    src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferSize));
    src->loader = loader;
    src->startOfFile = true;
    src->pub.init_source = &InitSource;
    src->pub.fill_input_buffer = &FillInputBuffer;
    src->pub.skip_input_data = &SkipInputData;
    src->pub.resync_to_restart = &jpeg_resync_to_restart;
    src->pub.term_source = &TermSource;
    // An empty buffer makes the first access of the library call FillInputBuffer.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo->src = &src->pub;
}

// The target check of DecodeTo; fills shifts, keep mask and column.
DWORD CheckTargets(SImageRowTarget* targets, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        SImageRowTarget* t = &targets[i];
        const DWORD fields = CheckTargetFields(t);
        if (fields != GR_OK) {
            return fields;
        }
        switch (t->kind) {
            case IMAGE_TARGET_DIRECT:
                PrepareDirectTarget(t);
                // The column picks the converter in PixelRowConverterTable: 1 to 4 for direct
                // targets, as CheckTargetFields has ensured, and 0 for skipped ones.
                t->column = t->bytesPerPixel;
                break;
            case IMAGE_TARGET_NO_OUTPUT:
                t->column = 0;
                break;
            default:
                LOG_ERROR();
                return GR_BAD_TARGET;
        }
    }
    return GR_OK;
}

} // namespace

DWORD CJpegLoader::SetSource(JpegReadProc read, ImageRewindProc rewind, DWORD word1, DWORD word2,
                             void* context) {
    return m_source.Set(read, rewind, word1, word2, context);
}

DWORD CJpegLoader::ReadHeader() {
    if (!m_source.IsSet()) {
        LOG_ERROR();
        return GR_NO_SOURCE;
    }
    SImageDecodeRun run = {SImageDecodeRun::Header, nullptr, nullptr, 0, nullptr, nullptr};
    return Run(&run);
}

DWORD CJpegLoader::DecodeRows(ImagePixelProc callback, void* context) {
    const DWORD refused = CheckPixelDecode(m_source.IsSet(), callback);
    if (refused != GR_OK) {
        return refused;
    }
    SImageDecodeRun run = {SImageDecodeRun::Rows, callback, nullptr, 0, nullptr, context};
    return Run(&run);
}

DWORD CJpegLoader::DecodeTo(SImageRowTarget* targets, DWORD count, ImageCancelProc cancel,
                            void* context) {
    if (!m_source.IsSet()) {
        LOG_ERROR();
        return GR_NO_SOURCE;
    }
    // A null array is fine with a count of 0; the image is then decoded without output.
    if (targets == nullptr && count != 0) {
        LOG_ERROR();
        return GR_BAD_ARGUMENT;
    }
    const DWORD checked = CheckTargets(targets, count);
    if (checked != GR_OK) {
        return checked;
    }
    SImageDecodeRun run = {SImageDecodeRun::To, nullptr, targets, count, cancel, context};
    return Run(&run);
}

// One decompressor from creation to destruction; a library error jumps back here. Nothing
// with a destructor lives in this frame, so the jump leaks nothing.
DWORD CJpegLoader::Run(const SImageDecodeRun* run) {
    jpeg_decompress_struct cinfo;
    SJpegError error;
    std::memset(&cinfo, 0, sizeof cinfo);
    // Fills in the default handlers, so the two replacements have to follow it.
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = &ErrorExit;
    error.pub.output_message = &OutputMessage;
    // Armed before jpeg_create_decompress, which can already raise an error. A later error arrives
    // here a second time with the value 1.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        m_phase = 0;
        LOG_ERROR();
        return GR_JPEG_LIBRARY;
    }
    jpeg_create_decompress(&cinfo);
    InstallSource(&cinfo, this);

    if (run->mode == SImageDecodeRun::Header) {
        // CallRead hands this on to the owner's read procedure, so only reads made for a Header
        // run see 1. It is cleared after the header and in the error branch.
        m_phase = 1;
    }
    jpeg_read_header(&cinfo, TRUE);
    m_phase = 0;
    if (run->mode == SImageDecodeRun::Header) {
        m_width = cinfo.image_width;
        m_height = cinfo.image_height;
        m_colorSpace = static_cast<DWORD>(cinfo.out_color_space);
        m_progressive = cinfo.progressive_mode != 0;
        jpeg_destroy_decompress(&cinfo);
        return GR_OK;
    }
    if (run->Cancelled()) {
        jpeg_destroy_decompress(&cinfo);
        return GR_CANCELLED;
    }

    // A lone target accepted by IsLoneBgraTarget lets libjpeg write its BGRA rows straight into
    // the target, without row buffer or converter. The colour space must be changed before
    // jpeg_start_decompress, which fixes the output format.
    const bool bgraRows = run->mode == SImageDecodeRun::To && cinfo.out_color_space == JCS_RGB &&
                          IsLoneBgraTarget(run->targets, run->count);
    if (bgraRows) {
        cinfo.out_color_space = JCS_EXT_BGRA;
    }
    jpeg_start_decompress(&cinfo);
    // Room for one row, 300 bytes for 100 RGB pixels; it belongs to the image pool and goes with
    // the decompressor.
    JSAMPARRAY rows =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                   cinfo.output_width * cinfo.output_components, 1);
    if (rows == nullptr) {
        LOG_ERROR();
        jpeg_destroy_decompress(&cinfo);
        return GR_NO_MEMORY;
    }
    m_width = cinfo.image_width;
    m_height = cinfo.image_height;
    // The BGRA output is recorded as RGB, so GetColorSpace does not depend on the path taken.
    m_colorSpace = bgraRows ? JPEG_SPACE_RGB : static_cast<DWORD>(cinfo.out_color_space);
    DWORD sourceRow = 0;
    if (m_colorSpace == JPEG_SPACE_GRAY) {
        sourceRow = PIXEL_ROW_GRAY;
    } else if (m_colorSpace == JPEG_SPACE_RGB) {
        sourceRow = PIXEL_ROW_RGB;
    } else {
        LOG_ERROR();
        jpeg_destroy_decompress(&cinfo);
        return GR_CODEC;
    }

    const DWORD width = cinfo.output_width;
    DWORD result = GR_OK;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline; that is
        // also what moves the loop on after each continue.
        const DWORD y = cinfo.output_scanline;
        if (run->mode == SImageDecodeRun::To && run->Cancelled()) {
            jpeg_destroy_decompress(&cinfo);
            return GR_CANCELLED;
        }
        if (bgraRows) {
            JSAMPROW direct = run->targets[0].bits + static_cast<size_t>(y) * run->targets[0].pitch;
            jpeg_read_scanlines(&cinfo, &direct, 1);
            continue;
        }
        jpeg_read_scanlines(&cinfo, rows, 1);
        const BYTE* row = rows[0];
        if (run->mode == SImageDecodeRun::To) {
            for (DWORD i = 0; i < run->count; ++i) {
                SImageRowTarget* t = &run->targets[i];
                // The table is laid out by source row kind, then column: an RGB row for a 4-byte
                // direct target uses entry PIXEL_ROW_RGB * PIXEL_ROW_COLUMNS + 4.
                result = PixelRowConverterTable[sourceRow * PIXEL_ROW_COLUMNS + t->column](
                    t, row, y, width, nullptr);
            }
            continue;
        }
        // One record serves the whole row, so a callback must copy what it wants to keep after it
        // returns.
        SImagePixel pixel = {width, cinfo.output_height, 0, y, 0, 0, 0, 255};
        // A gray row has one byte per pixel, repeated in all three channels: 90 becomes 90, 90,
        // 90.
        const DWORD step = sourceRow == PIXEL_ROW_GRAY ? 1 : 3;
        for (DWORD x = 0; x < width; ++x, row += step) {
            pixel.x = x;
            pixel.r = row[0];
            pixel.g = row[step == 1 ? 0 : 1];
            pixel.b = row[step == 1 ? 0 : 2];
            pixel.a = 255;
            run->callback(&pixel, run->context);
        }
    }
    // libjpeg raises an error here if rows are still unread, which is why the cancelled paths
    // destroy the decompressor without finishing it.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    m_phase = 0;
    return result;
}
