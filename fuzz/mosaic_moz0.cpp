// The "MOZ0" mosaic loader on arbitrary bytes, and the shapes it accepts carried on into
// working sets (clipped, moved and transformed) as the picture code does.
// Each input is tried as it stands and once more with its record and header CRCs stamped
// to match, so that mutations of counts, offsets and shapes get past the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "lib/app/MosaicAreaVx.h"
#include "tools/mozpack/MozPack.h"

namespace {

// False when the header or index is not all there.
bool StampCrcs(std::vector<BYTE>* bytes) {
    if (bytes->size() < MOSAIC_HEADER_SIZE) {
        return false;
    }
    const BYTE* c = bytes->data() + 4;
    const DWORD count = c[0] | (c[1] << 8) | (c[2] << 16) | (DWORD(c[3]) << 24);
    if (count > MOSAIC_MAX_SHAPES || mozpack::HeaderCrcOffset(count) + 2 > bytes->size()) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        BYTE* entry = bytes->data() + mozpack::IndexEntryOffset(i);
        const DWORD offset =
            entry[1] | (entry[2] << 8) | (entry[3] << 16) | (DWORD(entry[4]) << 24);
        if (offset < bytes->size() && bytes->size() - offset >= MOSAIC_RECORD_SIZE) {
            const WORD crc = crc16::Update(0, bytes->data() + offset, MOSAIC_RECORD_SIZE);
            entry[5] = crc16::StoredHigh(crc);
            entry[6] = crc16::StoredLow(crc);
        }
    }
    mozpack::RestampHeaderCrc(bytes);
    return true;
}

void LoadAndUse(const std::vector<BYTE>& bytes) {
    CMosaicArea mosaic;
    const DWORD loaded = mosaic.LoadFromMemory(bytes.data(), DWORD(bytes.size()));
    if (loaded != MOSAIC_OK) {
        if (!mosaic.GetAreas().empty()) {
            std::abort(); // a failed load leaves nothing behind
        }
        return;
    }
    if (mosaic.GetAreas().size() > MOSAIC_MAX_SHAPES) {
        std::abort();
    }
    CVxMosaicArea picture;
    CVxMosaicArea screen;
    if (picture.Create(MOSAIC_MAX_SHAPES, 640, 480) != MOSAIC_OK ||
        screen.Create(4 * MOSAIC_MAX_SHAPES, 640, 480) != MOSAIC_OK) {
        return;
    }
    const RECT clip = {0, 0, 640, 480};
    picture.Assign(&mosaic, nullptr);
    screen.Assign(&mosaic, &clip);
    CVxMosaicArea::AddMoved(&screen, &picture, &clip, -0x7FFFFFF0, 0x7FFFFFF0);
    CVxMosaicArea::AddTransformed(&screen, &picture, &clip, 100, -100, 320.0f, 240.0f, 2.5f, 0.5f,
                                  1.0f);
    CVxMosaicArea::AddTransformed(&screen, &picture, nullptr, 0, 0, -3e9f, 3e9f, 1e20f, 1e-20f,
                                  -7.0f);
    for (const SVxMosaicNode* n = screen.GetHead()->next; n != screen.GetHead(); n = n->next) {
        (void)GetMosaicAreaBounds(n->area);
        (void)IsMosaicAreaOutside(&n->area, &clip);
    }
    screen.CopyFrom(&picture, &clip);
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
    std::vector<BYTE> bytes(data, data + size);
    LoadAndUse(bytes);
    if (StampCrcs(&bytes) && !std::equal(bytes.begin(), bytes.end(), data)) {
        LoadAndUse(bytes);
    }
    return 0;
}
