// PNG decoding through libpng. Like the JPEG loader it never opens files: the owner supplies a
// read and a rewind procedure. libpng's errors jump back into the operation, and the message text
// is turned into a result code with a small table of fragments.
#pragma once

#include "lib/user/kav/ImageDecode.h"
#include "lib/user/kav/ImageResult.h"
#include "lib/user/kav/PixelRow.h"
#include "platform/base/WinTypes.h"

// (buffer, count, phase, context) -> 0 or a gr code; must deliver exactly count bytes.
using PngReadProc = DWORD (*)(BYTE* buffer, DWORD count, DWORD phase, void* context);

// Phases handed to the read procedure.
enum : DWORD {
    PNG_PHASE_NONE = 0,
    PNG_PHASE_HEADER = 1, // ReadHeader
    PNG_PHASE_DECODE = 2,
};

// The gr code for a libpng message: the first fragment it contains, in the table's order
// ("crc error" 9 ... "write error" 11), else GR_PNG_LIBRARY. Letter case is ignored.
DWORD MapPngErrorMessage(const char* message);

class IPngLoader : public IImageObject {
public:
    virtual DWORD SetSource(PngReadProc read, ImageRewindProc rewind, DWORD word1, DWORD word2,
                            void* context) = 0;
    virtual DWORD ReadHeader() = 0;
    virtual DWORD DecodeRows(ImagePixelProc callback, void* context) = 0;
    virtual DWORD DecodeTo(SImageRowTarget* targets, DWORD count, ImageCancelProc cancel,
                           void* context) = 0;
    virtual DWORD GetWidth() = 0;
    virtual DWORD GetHeight() = 0;
};

class CPngLoader : public IPngLoader {
public:
    CPngLoader() = default;
    ~CPngLoader() override;
    CPngLoader(const CPngLoader&) = delete;
    CPngLoader& operator=(const CPngLoader&) = delete;

    // 0; GR_BAD_ARGUMENT when either procedure is null. The two words are kept, never used.
    DWORD SetSource(PngReadProc read, ImageRewindProc rewind, DWORD word1, DWORD word2,
                    void* context) override;
    // The seven IHDR values.
    DWORD ReadHeader() override;
    // Every pixel as 8-bit RGBA in row order (a palette's transparency is not applied).
    DWORD DecodeRows(ImagePixelProc callback, void* context) override;
    // Targets of kind 7 (direct colour), 8 (the palette), 9 (refused with GR_TARGET_KIND),
    // 10 (palette indices, one byte per pixel) and 11 (nothing). The cancel test (null: never)
    // is asked before the header, after it, and before every row. Samples of 16 bits keep their
    // high byte; 1, 2 and 4 bits are unpacked to a byte (gray scaled to 0..255).
    DWORD DecodeTo(SImageRowTarget* targets, DWORD count, ImageCancelProc cancel,
                   void* context) override;
    DWORD GetWidth() override { return m_width; }
    DWORD GetHeight() override { return m_height; }
    virtual DWORD GetBitDepth() { return m_bitDepth; }
    virtual DWORD GetColorType() { return m_colorType; }
    virtual DWORD GetInterlaceType() { return m_interlaceType; }
    virtual DWORD GetCompressionType() { return m_compressionType; }
    virtual DWORD GetFilterType() { return m_filterType; }
    virtual bool HasAlpha() { return (m_colorType & 4) != 0; }

    // libpng's callbacks.
    void OnReadRequest(BYTE* buffer, size_t count);
    void OnError(const char* message);

private:
    DWORD CreateStructures();
    void DestroyStructures();
    DWORD Run(const SImageDecodeRun* run);
    DWORD DecodeRowsInside(const SImageDecodeRun* run);

    void* m_png = nullptr;  // png_structp
    void* m_info = nullptr; // png_infop
    SImageProcedures<PngReadProc, ImageRewindProc> m_source;
    DWORD m_phase = PNG_PHASE_NONE;
    DWORD m_width = 0;
    DWORD m_height = 0;
    DWORD m_bitDepth = 0;
    DWORD m_colorType = 0;
    DWORD m_interlaceType = 0;
    DWORD m_compressionType = 0;
    DWORD m_filterType = 0;
    DWORD m_libraryResult = GR_OK;
    DWORD m_readFailure = GR_OK; // the read procedure's own code, kept past libpng's message
    BYTE* m_row = nullptr;
};
