// The memory cursor that save payloads are read through, on arbitrary field lists and
// payloads. Input: a byte n, then n + 1 field sizes (one byte each, times 3), then the
// payload. Every field is its own heap block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/utilitys/Utility.h"
#include "fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const DWORD count = DWORD(data[0] % 16) + 1;
    if (size < 1 + count) {
        return 0;
    }
    std::vector<std::unique_ptr<BYTE[]>> blocks;
    std::vector<SBufferField> fields;
    DWORD total = 0;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD fieldSize = DWORD(data[1 + i]) * 3;
        blocks.emplace_back(new BYTE[fieldSize ? fieldSize : 1]);
        fields.push_back({blocks.back().get(), fieldSize});
        total += fieldSize;
    }
    // The payload in a block of its own size, so that any read past it is caught.
    const DWORD payloadSize = DWORD(size - 1 - count);
    std::unique_ptr<BYTE[]> payload(new BYTE[payloadSize ? payloadSize : 1]);
    std::memcpy(payload.get(), data + 1 + count, payloadSize);

    const BYTE* cursor = payload.get();
    DWORD remaining = payloadSize;
    WORD crc = GetCrc16Init();
    const bool ok = ReadFieldsFromBuffer(fields.data(), count, &cursor, &remaining, &crc);
    if (ok != (total <= payloadSize)) {
        std::abort();
    }
    if (ok) {
        if (cursor != payload.get() + total || remaining != payloadSize - total ||
            crc != crc16::Update(0, payload.get(), total)) {
            std::abort();
        }
        DWORD at = 0;
        for (const SBufferField& f : fields) {
            if (f.size != 0 && std::memcmp(f.data, payload.get() + at, f.size) != 0) {
                std::abort();
            }
            at += f.size;
        }
    }
    // Field by field without a room count: the caller vouches for the size.
    cursor = payload.get();
    for (const SBufferField& f : fields) {
        if (f.size > payloadSize - DWORD(cursor - payload.get())) {
            break;
        }
        if (!ReadFromBuffer(&cursor, nullptr, f.data, f.size, nullptr)) {
            std::abort();
        }
    }
    return 0;
}
