// The small result codes ("gr" codes) of the image decoders, the PNG writer and the Kav loader,
// logged as "gr=%u"; KavResultToHResult (common/utilitys/Gaf004Utility.h) turns them into
// HRESULTs. A code keeps its value: callers and logs compare them by number.
#pragma once

#include "platform/base/WinTypes.h"

enum : DWORD {
    GR_OK = 0,
    GR_NO_MEMORY = 2,
    GR_OBJECT_TYPE = 3,        // object type not of the image family
    GR_BAD_ARGUMENT = 4,       // null pointer, zero count, index out of range
    GR_BAD_TARGET = 5,         // invalid target description, invalid handle
    GR_OPEN_FAILED = 6,        // the file cannot be opened (other reasons)
    GR_NOT_KAV = 7,            // wrong magic or header CRC
    GR_UNSUPPORTED_LAYOUT = 8, // PNG colour type, interlacing, writer colour type
    GR_DAMAGED = 9,            // damaged data
    GR_READ = 10,              // read failure or short read
    GR_WRITE = 11,             // write failure
    GR_BUFFER_TOO_SMALL = 12,
    GR_PNG_READ_STRUCT = 13,
    GR_PNG_WRITE_STRUCT = 14,
    GR_PNG_INFO_STRUCT = 15,
    GR_NO_SOURCE = 16, // decoder without source, writer without target
    GR_EMPTY_AREA = 17,
    GR_PNG_LIBRARY = 18, // any other libpng error
    GR_CANCELLED = 20,
    GR_SEEK = 21,
    GR_RECORD_SIZE = 22, // wrong size field in a record or target description
    GR_NOT_OPEN = 23,
    GR_INDEX = 24,
    GR_OBJECT_SUBTYPE = 25, // object type with nonzero bits 8-15
    GR_VERSION = 26,
    GR_NO_KEY = 28,
    GR_CODEC = 31,        // unsupported stream codec or JPEG colour space
    GR_CONVERTER = 32,    // a row converter refused
    GR_JPEG_LIBRARY = 33, // any libjpeg error
    GR_NO_CHUNK = 34,
    GR_TARGET_KIND = 38, // target kind not supported
    GR_ACCESS_DENIED = 39,
    GR_SHARING_VIOLATION = 40,
    GR_FILE_NOT_FOUND = 41,
    GR_PATH_NOT_FOUND = 42,
};

// Object types of the image family handed to the factories: 0x000B in the high 16 bits, 0 in
// bits 8-15.
constexpr DWORD IMAGE_OBJECT_KAV_LOADER = 0xB0000;
constexpr DWORD IMAGE_OBJECT_PNG_WRITER = 0xB0001;

// The common base of the image objects the factories make; ReleaseImageObject deletes them.
class IImageObject {
public:
    virtual ~IImageObject() = default;
};

// Cancel test asked between rows: nonzero stops the decode with GR_CANCELLED.
using ImageCancelProc = DWORD (*)(void* context);
// Rewinds the owner's source to the start of the stream; nonzero on failure.
using ImageRewindProc = DWORD (*)(void* context);

// One decoded pixel as the per-pixel decodes deliver it, in row order.
struct SImagePixel {
    DWORD width;
    DWORD height;
    DWORD x;
    DWORD y;
    BYTE r;
    BYTE g;
    BYTE b;
    BYTE a;
};
using ImagePixelProc = void (*)(SImagePixel* pixel, void* context);
