// Pieces shared by the fuzz targets: a quiet logger, files in memory for readers that open a
// path, a private scratch folder for the seed writer, and the CRC stamping that lets mutated
// inputs reach past the record checks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "lib/app/CRC.h"
#include "lib/app/LogSinks.h"
#include "lib/app/Logger.h"
#include "lib/user/kav/ImageResult.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"

namespace fuzzsupport {

// The readers log every refusal; thousands of lines a second only slow the fuzzer down. With
// hooks that keep nothing (and no log file) the logger does not even format them.
inline void QuietLog() {
    SetLogHook(&DropLogLine);
    SetTraceHook(&DropLogLine);
}

// The folder the files in memory appear in (ending in a separator); a data folder set to it
// serves loose data files from memory.
inline std::u16string MemoryFolder() {
    return u"/mirabu-fuzz-memory/";
}

// The bytes as a file the game's code opens by the returned path; it is read from memory, so a
// target runs thousands of inputs a second and writes nothing to disk.
inline std::u16string PutMemoryFile(std::u16string_view name, std::string_view bytes) {
    const std::u16string path = MemoryFolder() + std::u16string(name);
    mirabu::MemoryFiles::Put(path, bytes);
    return path;
}

// One folder per process under $TMPDIR, removed when the process ends normally (the seed
// writer packs its archives there).
class CScratchFolder {
public:
    static CScratchFolder& Get() {
        static CScratchFolder folder;
        return folder;
    }

    // Writes bytes to name inside the folder (replacing it) and returns the path as the
    // game's code takes it.
    std::u16string Write(const std::string& name, std::string_view bytes) {
        const std::filesystem::path path = m_Path / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::abort(); // the harness itself failed, not the reader
        }
        return mirabu::Utf8ToUtf16(path.string());
    }

    const std::filesystem::path& Path() const { return m_Path; }

private:
    CScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/mirabu-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_Path = pattern;
    }
    ~CScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }

    std::filesystem::path m_Path;
};

// The CRC of bytes [from, from + size) stored high byte first at `at`.
inline void StampCrc(std::string* bytes, size_t from, size_t size, size_t at) {
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(bytes->data()) + from, size);
    (*bytes)[at] = char(crc16::StoredHigh(crc));
    (*bytes)[at + 1] = char(crc16::StoredLow(crc));
}

// An image stream in memory behind the decoders' read and rewind procedures.
struct SImageStream {
    const std::uint8_t* data;
    size_t size;
    size_t offset;

    // PNG: exactly count bytes or a read failure (10).
    static DWORD ReadExactly(BYTE* buffer, DWORD count, DWORD, void* context) {
        auto* s = static_cast<SImageStream*>(context);
        if (s->size - s->offset < count) {
            return 10;
        }
        if (count != 0) {
            std::memcpy(buffer, s->data + s->offset, count); // an empty input may have no bytes
        }
        s->offset += count;
        return 0;
    }
    // JPEG: up to *count bytes; 0 at the end.
    static DWORD ReadSome(BYTE* buffer, DWORD* count, DWORD, void* context) {
        auto* s = static_cast<SImageStream*>(context);
        const size_t n = std::min<size_t>(*count, s->size - s->offset);
        if (n != 0) {
            std::memcpy(buffer, s->data + s->offset, n);
        }
        s->offset += n;
        *count = static_cast<DWORD>(n);
        return 0;
    }
    static DWORD Rewind(void* context) {
        static_cast<SImageStream*>(context)->offset = 0;
        return 0;
    }
};

// Decoded pictures above this many pixels are only read to their header.
constexpr std::uint64_t kMaxImagePixels = 1u << 22;

// The per-pixel callback of the decoders: aborts when a decode delivers more pixels than its
// header announced, or one outside the picture.
struct SPixelCount {
    std::uint64_t pixels;
    std::uint64_t limit;

    static void Count(SImagePixel* pixel, void* context) {
        auto* count = static_cast<SPixelCount*>(context);
        if (++count->pixels > count->limit || pixel->x >= pixel->width ||
            pixel->y >= pixel->height) {
            std::abort();
        }
    }
};

inline DWORD GetU32(std::string_view bytes, size_t at) {
    return DWORD(BYTE(bytes[at])) | (DWORD(BYTE(bytes[at + 1])) << 8) |
           (DWORD(BYTE(bytes[at + 2])) << 16) | (DWORD(BYTE(bytes[at + 3])) << 24);
}

} // namespace fuzzsupport
