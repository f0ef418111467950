// The Kav container reader on arbitrary bytes, stored under the one name the seeds were packed
// for: the header, then per picture its information, tags, comment, mosaic areas, a decode of
// whole rows into a target sized from the information, and the per-pixel decode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/utilitys/Gaf004Utility.h"
#include "common/utilitys/Utility.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/MosaicAreaVx.h"
#include "lib/user/kav/KavFormat.h"
#include "lib/user/kav/KavLoader.h"

namespace {

// Bounds the walk over the pictures, whatever count the loader reports; a file with 40 gets only
// numbers 0 to 15 read.
constexpr DWORD kMaxPictures = 16;
// Shared limit for the comment and the mosaic block, since both sizes come from the input; a
// larger one is skipped and the decodes still run.
constexpr DWORD kMaxText = 1 << 16;

DWORD OnRow(DWORD, DWORD, void*) {
    return 0;
}

// Only a failed GetPictureInfo ends the work on a picture early. Later result codes are ignored,
// so a bad tag or comment does not keep the pixels from being decoded.
void ReadPicture(CGaf004Loader* loader, DWORD n) {
    SGaf004PictureInfo info{};
    info.size = sizeof info;
    if (loader->GetPictureInfo(n, &info) != GR_OK) {
        return;
    }
    WCHAR tag[1025];
    for (DWORD k = 0; k < info.ftagCount; ++k) {
        std::memset(tag, 0, sizeof tag);
        loader->GetTagText(n, k, tag, 1025);
    }
    if (info.cmntSize <= kMaxText) {
        // The extra byte keeps the buffer from being empty when cmntSize is 0, and it is counted
        // in the capacity passed on.
        std::vector<BYTE> comment(info.cmntSize + 1);
        loader->ReadComment(n, comment.data(), DWORD(comment.size()));
    }
    if (info.mozSize <= kMaxText) {
        CVxMosaicArea areas;
        areas.Create(64, 800, 600);
        BuildMosaicArea(loader, n, &areas);
    }
    const DWORD width = info.pict.width;
    const DWORD height = info.pict.height;
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in a DWORD and slip under the limit.
    if (width == 0 || height == 0 || uint64_t(width) * height > fuzzsupport::kMaxImagePixels) {
        return;
    }
    std::vector<BYTE> argb(size_t(width) * height * 4);
    SGaf004PixelTarget target{};
    target.size = sizeof target;
    target.kind = GAF004_KIND_DIRECT;
    // Rows lie without padding, so pitch times height is exactly the buffer: 100 x 50 gives a
    // pitch of 400 and 20,000 bytes.
    target.pitch = width * 4;
    target.channel[0] = 0xFF0000;
    target.channel[1] = 0xFF00;
    target.channel[2] = 0xFF;
    target.channel[3] = 0xFF000000;
    target.bytesPerPixel = 4;
    target.bits = argb.data();
    loader->DecodePictureRows(n, &target, 1, nullptr, nullptr);
    std::vector<BYTE> gray(size_t(width) * height);
    SGaf004PixelTarget luminance{};
    luminance.size = sizeof luminance;
    luminance.kind = GAF004_KIND_LUMINANCE;
    luminance.pitch = width;
    luminance.bits = gray.data();
    // The colour target is copied with its bits pointer, so this second decode writes over the
    // rows already in argb.
    SGaf004PixelTarget both[2] = {target, luminance};
    loader->DecodePicture(n, both, 2, OnRow, nullptr);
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
    const std::u16string path = fuzzsupport::PutMemoryFile(
        u"k.kav", std::string_view(reinterpret_cast<const char*>(data), size));
    BYTE nameKey[kavformat::kMaxKeyLength];
    const DWORD nameKeyLength = MakeKavKeyFromPath(path.c_str(), nameKey);
    CGaf004Loader loader;
    if (loader.OpenFile(path.c_str(), nameKey, nameKeyLength) != GR_OK) {
        return 0;
    }
    SGaf004FileInfo info{};
    info.size = sizeof info;
    loader.GetFileInfo(&info);
    // One byte more than the field, so the text stays terminated even when info fills all
    // kInfoSize bytes.
    char owner[kavformat::kInfoSize + 1] = {};
    std::memcpy(owner, info.info, kavformat::kInfoSize);
    BYTE key[kavformat::kMaxKeyLength];
    // MakeKavKey fills key and returns its length before SetKey is entered, so the buffer is ready
    // although it is named first.
    loader.SetKey(key, MakeKavKey(owner, key));
    for (DWORD n = 0; n < loader.GetPictureCount() && n < kMaxPictures; ++n) {
        ReadPicture(&loader, n);
    }
    return 0;
}
