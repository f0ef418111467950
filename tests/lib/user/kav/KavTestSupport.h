// Sources in memory for the decoders, a destination that remembers what was not written, and a
// log hook that keeps the lines of one test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/app/Logger.h"
#include "lib/user/kav/ImageResult.h"
#include "lib/user/kav/PixelRow.h"

namespace kavtest {

// A stream in memory; the read procedures fail with failCode once `failAfterReads` reads
// were answered.
struct SMemorySource {
    std::string bytes;
    size_t offset = 0;
    DWORD reads = 0;
    DWORD rewinds = 0;
    DWORD failAfterReads = 0xFFFFFFFF;
    DWORD failCode = GR_READ;
    DWORD rewindCode = GR_OK;
    // JPEG: at most this many bytes a read.
    DWORD chunk = 4096;

    static DWORD PngRead(BYTE* buffer, DWORD count, DWORD, void* context) {
        auto* s = static_cast<SMemorySource*>(context);
        if (s->reads++ >= s->failAfterReads || s->bytes.size() - s->offset < count) {
            return s->failCode;
        }
        std::memcpy(buffer, s->bytes.data() + s->offset, count);
        s->offset += count;
        return GR_OK;
    }
    static DWORD JpegRead(BYTE* buffer, DWORD* count, DWORD, void* context) {
        auto* s = static_cast<SMemorySource*>(context);
        if (s->reads++ >= s->failAfterReads) {
            return s->failCode;
        }
        const size_t n = std::min<size_t>({*count, s->chunk, s->bytes.size() - s->offset});
        std::memcpy(buffer, s->bytes.data() + s->offset, n);
        s->offset += n;
        *count = static_cast<DWORD>(n);
        return GR_OK;
    }
    static DWORD Rewind(void* context) {
        auto* s = static_cast<SMemorySource*>(context);
        ++s->rewinds;
        s->offset = 0;
        return s->rewindCode;
    }
};

constexpr BYTE kUntouched = 0xAA;

// A locked picture of width x height pixels of 1..4 bytes, filled with kUntouched.
struct SPicture {
    SPicture(DWORD w, DWORD h, DWORD bpp) : width(w), height(h), bytesPerPixel(bpp) {
        pitch = w * bpp + 8;
        bits.assign(size_t(pitch) * h, kUntouched);
    }
    SImageRowTarget Target(DWORD kind, DWORD r, DWORD g, DWORD b, DWORD a) {
        SImageRowTarget t = {};
        t.size = sizeof t;
        t.bits = bits.data();
        t.pitch = pitch;
        t.kind = kind;
        t.bytesPerPixel = bytesPerPixel;
        t.mask[0] = r;
        t.mask[1] = g;
        t.mask[2] = b;
        t.mask[3] = a;
        t.channelSelect = -1;
        return t;
    }
    SImageRowTarget Argb() {
        return Target(IMAGE_TARGET_DIRECT, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    }
    DWORD At(DWORD x, DWORD y) const {
        DWORD v = 0;
        for (DWORD i = 0; i < bytesPerPixel; ++i) {
            v |= DWORD(bits[size_t(y) * pitch + x * bytesPerPixel + i]) << (8 * i);
        }
        return v;
    }
    bool RowUntouched(DWORD y) const {
        return std::all_of(bits.begin() + size_t(y) * pitch, bits.begin() + size_t(y + 1) * pitch,
                           [](BYTE b) { return b == kUntouched; });
    }
    bool Untouched() const {
        return std::all_of(bits.begin(), bits.end(), [](BYTE b) { return b == kUntouched; });
    }
    // The pad bytes after each row stay as they were.
    bool PadsUntouched() const {
        for (DWORD y = 0; y < height; ++y) {
            for (DWORD i = width * bytesPerPixel; i < pitch; ++i) {
                if (bits[size_t(y) * pitch + i] != kUntouched) {
                    return false;
                }
            }
        }
        return true;
    }

    DWORD width;
    DWORD height;
    DWORD bytesPerPixel;
    DWORD pitch;
    std::vector<BYTE> bits;
};

// Answers yes from the given call on (0: at once).
struct SCancelAfter {
    DWORD yesFrom;
    DWORD calls = 0;
    static DWORD Test(void* context) {
        auto* c = static_cast<SCancelAfter*>(context);
        return c->calls++ >= c->yesFrom ? 1 : 0;
    }
};

} // namespace kavtest
