// PNG encoding through libpng: 8-bit gray, gray+alpha, RGB or RGBA images whose pixels a source
// procedure hands over one at a time, written through the owner's write procedure (the
// screenshots and thumbnails of the save data).
#pragma once

#include "lib/user/kav/ImageDecode.h"
#include "lib/user/kav/ImageResult.h"
#include "platform/base/WinTypes.h"

// (data, count, phase, context) -> 0 or a gr code.
using PngWriteProc = DWORD (*)(const BYTE* data, DWORD count, DWORD phase, void* context);
using PngFlushProc = DWORD (*)(void* context);

// What the writer hands its pixel source: the area's size, the pixel inside it, the area's
// origin, and the 4 bytes the source fills in PNG sample order.
struct SPngWritePixel {
    DWORD width;
    DWORD height;
    DWORD x;
    DWORD y;
    INT32 left;
    INT32 top;
    BYTE pixel[4];
};
using PngPixelSourceProc = void (*)(SPngWritePixel* pixel, void* context);

class IPngWriter : public IImageObject {
public:
    virtual DWORD SetTarget(PngWriteProc write, PngFlushProc flush, DWORD word1, DWORD word2,
                            void* context) = 0;
    // colourType 0 gray, 4 gray+alpha, 2 RGB, 6 RGBA; the area's width and height must be
    // positive.
    virtual DWORD Write(const RECT* area, PngPixelSourceProc source, void* context,
                        DWORD colourType) = 0;
};

class CPngWriter : public IPngWriter {
public:
    CPngWriter() = default;
    ~CPngWriter() override;
    CPngWriter(const CPngWriter&) = delete;
    CPngWriter& operator=(const CPngWriter&) = delete;

    DWORD SetTarget(PngWriteProc write, PngFlushProc flush, DWORD word1, DWORD word2,
                    void* context) override;
    // A write procedure that fails makes the whole write fail with GR_WRITE.
    DWORD Write(const RECT* area, PngPixelSourceProc source, void* context,
                DWORD colourType) override;

    // libpng's callbacks.
    void OnWriteRequest(const BYTE* data, size_t count);
    void OnFlush();

private:
    DWORD WriteInside(DWORD width, DWORD height, const RECT* area, PngPixelSourceProc source,
                      void* context, DWORD colourType, DWORD bytesPerPixel);
    void DestroyStructures();

    void* m_png = nullptr;  // png_structp
    void* m_info = nullptr; // png_infop
    SImageProcedures<PngWriteProc, PngFlushProc> m_target;
    DWORD m_phase = 0;
    DWORD m_writeFailure = GR_OK;
    BYTE* m_row = nullptr;
};

// Makes a writer for an object type of the image family (IMAGE_OBJECT_PNG_WRITER):
// GR_OBJECT_TYPE when the high 16 bits are not 0x000B, GR_OBJECT_SUBTYPE when bits 8-15 are
// set, GR_BAD_TARGET for a null out, GR_NO_MEMORY when it cannot be allocated.
DWORD CreatePngWriter(DWORD objectType, IPngWriter** out);
