// Little-endian fields of our file formats, read and written byte by byte so that neither the
// host's byte order nor alignment matters. Header-only: the readers and the writer tools share it.
#pragma once

#include "platform/base/WinTypes.h"

namespace le {

constexpr WORD Load16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
constexpr DWORD Load32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
constexpr UINT64 Load64(const BYTE* p) {
    return UINT64(Load32(p)) | (UINT64(Load32(p + 4)) << 32);
}

constexpr void Store16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
constexpr void Store32(BYTE* p, DWORD v) {
    Store16(p, static_cast<WORD>(v));
    Store16(p + 2, static_cast<WORD>(v >> 16));
}
constexpr void Store64(BYTE* p, UINT64 v) {
    Store32(p, static_cast<DWORD>(v));
    Store32(p + 4, static_cast<DWORD>(v >> 32));
}

} // namespace le
