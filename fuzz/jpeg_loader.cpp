// The JPEG loader on arbitrary bytes: the header, then a decode into targets sized from it
// (4-byte direct colour and a 1-byte gray) and the per-pixel decode. Pictures above 65,536
// pixels are only read to their header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "lib/user/kav/JpegLoader.h"

namespace {

// Pictures above this many pixels are only read to their header: a decode's time grows with its
// pixels while every path of the decoder is reached by small pictures, and the fuzzer soon
// grows inputs that claim the largest size allowed.
constexpr uint64_t kMaxPixels = 1u << 16;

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
    CJpegLoader loader;
    loader.SetSource(&fuzzsupport::SImageStream::ReadSome, &fuzzsupport::SImageStream::Rewind, 0, 0,
                     &stream);
    if (loader.ReadHeader() != GR_OK) {
        return 0;
    }
    const DWORD width = loader.GetWidth();
    const DWORD height = loader.GetHeight();
    if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPixels) {
        return 0;
    }
    std::vector<BYTE> argb(size_t(width) * height * 4);
    std::vector<BYTE> gray(size_t(width) * height);
    SImageRowTarget targets[2] = {};
    for (SImageRowTarget& t : targets) {
        t.size = sizeof t;
        t.kind = IMAGE_TARGET_DIRECT;
        t.channelSelect = -1;
    }
    targets[0].bits = argb.data();
    targets[0].pitch = width * 4;
    targets[0].bytesPerPixel = 4;
    targets[0].mask[0] = 0xFF0000;
    targets[0].mask[1] = 0xFF00;
    targets[0].mask[2] = 0xFF;
    targets[0].mask[3] = 0xFF000000;
    targets[1].bits = gray.data();
    targets[1].pitch = width;
    targets[1].bytesPerPixel = 1;
    targets[1].mask[1] = 0xFF;
    const DWORD decoded = loader.DecodeTo(targets, 2, nullptr, nullptr);
    if (decoded == GR_OK && (loader.GetWidth() != width || loader.GetHeight() != height)) {
        std::abort(); // the same bytes gave another size
    }
    fuzzsupport::SPixelCount count = {0, uint64_t(width) * height};
    loader.DecodeRows(&fuzzsupport::SPixelCount::Count, &count);
    return 0;
}
