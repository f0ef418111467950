// The PNG loader on arbitrary bytes: the header, then a decode into targets sized from it
// (direct colour of 4 and 2 bytes, palette indices, the palette itself) and the per-pixel
// decode. Pictures above a few million pixels are only read to their header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "lib/user/kav/PngLoader.h"

namespace {

SImageRowTarget Target(std::vector<BYTE>* bits, DWORD pitch, DWORD kind, DWORD bytes, DWORD r,
                       DWORD g, DWORD b, DWORD a) {
    SImageRowTarget t = {};
    t.size = sizeof t;
    t.bits = bits->data();
    t.pitch = pitch;
    t.kind = kind;
    t.bytesPerPixel = bytes;
    t.mask[0] = r;
    t.mask[1] = g;
    t.mask[2] = b;
    t.mask[3] = a;
    t.channelSelect = -1;
    return t;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    fuzzsupport::SImageStream stream = {data, size, 0};
    CPngLoader loader;
    loader.SetSource(&fuzzsupport::SImageStream::ReadExactly, &fuzzsupport::SImageStream::Rewind, 0,
                     0, &stream);
    if (loader.ReadHeader() != GR_OK) {
        return 0;
    }
    const DWORD width = loader.GetWidth();
    const DWORD height = loader.GetHeight();
    if (width == 0 || height == 0 || uint64_t(width) * height > fuzzsupport::kMaxImagePixels) {
        return 0;
    }
    std::vector<BYTE> argb(size_t(width) * height * 4);
    std::vector<BYTE> r5g6b5(size_t(width) * height * 2);
    std::vector<BYTE> indices(size_t(width) * height);
    std::vector<BYTE> palette(256 * 4);
    SImageRowTarget targets[4] = {
        Target(&argb, width * 4, IMAGE_TARGET_DIRECT, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
        Target(&r5g6b5, width * 2, IMAGE_TARGET_DIRECT, 2, 0xF800, 0x07E0, 0x1F, 0),
        Target(&indices, width,
               loader.GetColorType() == 3 ? IMAGE_TARGET_INDICES : IMAGE_TARGET_NO_OUTPUT, 1, 0, 0,
               0, 0),
        Target(&palette, 256 * 4, IMAGE_TARGET_PALETTE, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
    };
    const DWORD decoded = loader.DecodeTo(targets, 4, nullptr, nullptr);
    if (decoded == GR_OK && (loader.GetWidth() != width || loader.GetHeight() != height)) {
        std::abort(); // the same bytes gave another size
    }
    fuzzsupport::SPixelCount count = {0, uint64_t(width) * height};
    loader.DecodeRows(&fuzzsupport::SPixelCount::Count, &count);
    return 0;
}
