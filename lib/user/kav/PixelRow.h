// Row converters: the decoders deliver rows of 8-bit channels and write them straight into
// locked surfaces and textures of any pixel width (1 to 4 bytes) and channel masks through a
// fixed table of converters, one per source layout and destination width.
#pragma once

#include "platform/base/WinTypes.h"

// Target kinds.
enum : DWORD {
    IMAGE_TARGET_DIRECT = 7,     // direct colour by masks
    IMAGE_TARGET_PALETTE = 8,    // receives the palette itself
    IMAGE_TARGET_REFUSED = 9,    // accepted by the PNG check, refused at decode
    IMAGE_TARGET_INDICES = 10,   // receives the palette indices unchanged
    IMAGE_TARGET_NO_OUTPUT = 11, // receives nothing
};

// One destination image. The caller fills size (sizeof the record), bits, pitch, kind,
// bytesPerPixel, mask and channelSelect; the decoder's check fills the rest.
struct SImageRowTarget {
    DWORD size;
    BYTE* bits; // first byte of row 0
    DWORD pitch;
    DWORD kind;
    DWORD bytesPerPixel; // 1 to 4
    DWORD mask[4];       // R, G, B, A inside a destination pixel; 0: not stored
    // -1: each destination channel from its own source channel; k >= 0: source channel k into
    // every destination channel (how a separate alpha picture is poured into the A bits).
    INT32 channelSelect;
    BYTE leftShift[4];
    BYTE rightShift[4];
    DWORD keepMask; // destination bits outside every mask survive a write
    DWORD reserved;
    DWORD column; // converter column
};

// Source layouts (table rows).
enum : DWORD {
    PIXEL_ROW_GRAY = 0,
    PIXEL_ROW_GRAY_ALPHA = 1,
    PIXEL_ROW_RGB = 2,
    PIXEL_ROW_RGBA = 3,
    PIXEL_ROW_PALETTE_INDEX = 4,
    PIXEL_ROW_PALETTE_LIST = 5, // the palette entries themselves, into the first row
};
// Converter columns: 0 no output, 1..4 destination bytes per pixel, 5 palette-index copy.
constexpr DWORD PIXEL_ROW_COLUMNS = 6;
constexpr DWORD PIXEL_ROW_COLUMN_INDICES = 5;

// (target, source row, y, pixel count, 3-byte palette) -> 0, or GR_CONVERTER from the
// unsupported entries. Exactly pixelCount pixels are written; the destination is not checked.
using PixelRowConverter = DWORD (*)(SImageRowTarget* target, const BYTE* sourceRow, DWORD y,
                                    DWORD pixelCount, const BYTE* palette);
extern const PixelRowConverter PixelRowConverterTable[6 * PIXEL_ROW_COLUMNS];

// The shifts that put an 8-bit value v into the mask as (v >> rightShift) << leftShift; both 0
// for a mask of 0 or wider than 8 bits (the value then lands unscaled in the low bits).
void ComputeChannelShifts(DWORD mask, DWORD bytesPerPixel, BYTE* rightShift, BYTE* leftShift);

// The direct-colour part of a decoder's target check: shifts of the four masks and the keep mask.
void PrepareDirectTarget(SImageRowTarget* target);

// True for a lone direct-colour target of the A8R8G8B8 layout (bytes B, G, R, A in memory): the
// decoders may then have their library write BGRA rows straight into it, which gives the bytes
// the RGB and RGBA converters would write, without a pass over every pixel afterwards.
bool IsLoneBgraTarget(const SImageRowTarget* targets, DWORD count);
