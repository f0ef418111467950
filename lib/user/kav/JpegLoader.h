// JPEG decoding (baseline and progressive) through libjpeg's 6b interface. The loader never
// opens files: its owner supplies a read and a rewind procedure, so the same decoder serves plain
// files and streams inside image containers. Every libjpeg error comes back as a result code.
#pragma once

#include "lib/user/kav/ImageDecode.h"
#include "lib/user/kav/ImageResult.h"
#include "lib/user/kav/PixelRow.h"
#include "platform/base/WinTypes.h"

// (buffer, count in: room, out: bytes delivered, header phase, context) -> 0 or a gr code.
// Delivering 0 bytes means the end of the stream.
using JpegReadProc = DWORD (*)(BYTE* buffer, DWORD* count, DWORD headerPhase, void* context);

// Output colour spaces as libjpeg numbers them.
enum : DWORD {
    JPEG_SPACE_GRAY = 1,
    JPEG_SPACE_RGB = 2,
    JPEG_SPACE_CMYK = 4,
};

class IJpegLoader : public IImageObject {
public:
    virtual DWORD SetSource(JpegReadProc read, ImageRewindProc rewind, DWORD word1, DWORD word2,
                            void* context) = 0;
    virtual DWORD ReadHeader() = 0;
    virtual DWORD DecodeRows(ImagePixelProc callback, void* context) = 0;
    virtual DWORD DecodeTo(SImageRowTarget* targets, DWORD count, ImageCancelProc cancel,
                           void* context) = 0;
    virtual DWORD GetWidth() = 0;
    virtual DWORD GetHeight() = 0;
    virtual bool IsProgressive() = 0;
    virtual DWORD GetColorSpace() = 0;
};

class CJpegLoader : public IJpegLoader {
public:
    CJpegLoader() = default;
    ~CJpegLoader() override = default;
    CJpegLoader(const CJpegLoader&) = delete;
    CJpegLoader& operator=(const CJpegLoader&) = delete;

    // 0; GR_BAD_ARGUMENT when either procedure is null. The two words are kept, never used.
    DWORD SetSource(JpegReadProc read, ImageRewindProc rewind, DWORD word1, DWORD word2,
                    void* context) override;
    // Width, height, default output colour space and the progressive flag.
    DWORD ReadHeader() override;
    // The callback gets every pixel of a gray or RGB image in row order (alpha 255).
    DWORD DecodeRows(ImagePixelProc callback, void* context) override;
    // Targets of kind 7 (direct colour) and 11 (skipped); the cancel test (null: never) is asked
    // after the header and before every row.
    DWORD DecodeTo(SImageRowTarget* targets, DWORD count, ImageCancelProc cancel,
                   void* context) override;
    DWORD GetWidth() override { return m_width; }
    DWORD GetHeight() override { return m_height; }
    bool IsProgressive() override { return m_progressive; }
    DWORD GetColorSpace() override { return m_colorSpace; }

    // The source manager's view of the owner's procedures.
    DWORD CallRead(BYTE* buffer, DWORD* count) {
        return m_source.data(buffer, count, m_phase, m_source.context);
    }
    DWORD CallRewind() { return m_source.other(m_source.context); }

private:
    DWORD Run(const SImageDecodeRun* run);

    SImageProcedures<JpegReadProc, ImageRewindProc> m_source;
    DWORD m_phase = 0;
    DWORD m_width = 0;
    DWORD m_height = 0;
    DWORD m_colorSpace = 0;
    bool m_progressive = false;
};
