/*
 * Turns a text list of shapes into binary mosaic data. PackShapeFile reads the list,
 * ParseShapeList makes shapes of it, and BuildMoz0 lays them out as magic, count, index, header
 * CRC and records. The three offset functions are the single statement of that layout: the builder
 * takes the record offsets it stores from them, and RestampHeaderCrc finds the checksum with them.
 */
#include "tools/mozpack/MozPack.h"

#include <charconv>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/MosaicAreaVx.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"

namespace mozpack {

namespace {

void PutLe32(std::vector<BYTE>* out, DWORD v) {
    BYTE b[4];
    le::Store32(b, v);
    out->insert(out->end(), b, b + 4);
}

// The checksums are stored high byte first, unlike the other numbers in the data, which are
// little-endian.
void PutCrc(std::vector<BYTE>* out, WORD crc) {
    out->push_back(static_cast<BYTE>(crc >> 8)); // high byte first
    out->push_back(static_cast<BYTE>(crc));
}

// Four 32-bit words, 16 bytes in all; negative coordinates keep their two's complement bits. The
// kind is not part of the record, as it is stored in the index entry.
std::vector<BYTE> RecordBytes(const SShape& s) {
    std::vector<BYTE> r;
    PutLe32(&r, static_cast<DWORD>(s.x));
    PutLe32(&r, static_cast<DWORD>(s.y));
    PutLe32(&r, static_cast<DWORD>(s.w));
    PutLe32(&r, static_cast<DWORD>(s.h));
    return r;
}

WORD Crc(const BYTE* data, DWORD size) {
    WORD running = GetCrc16Init();
    return CalcCrc16(data, size, &running);
}

} // namespace

DWORD IndexEntryOffset(DWORD index) {
    return MOSAIC_HEADER_SIZE + MOSAIC_INDEX_ENTRY_SIZE * index;
}

// The checksum follows the last index entry, where one more entry would begin. With two shapes
// BuildMoz0 writes 8 bytes of magic and count and two 7-byte entries, which puts it at 22 and the
// records at 24 and 40.
DWORD HeaderCrcOffset(DWORD count) {
    return IndexEntryOffset(count);
}

DWORD RecordOffset(DWORD count, DWORD index) {
    return HeaderCrcOffset(count) + 2 + MOSAIC_RECORD_SIZE * index;
}

std::vector<BYTE> BuildMoz0(const std::vector<SShape>& shapes) {
    const DWORD count = static_cast<DWORD>(shapes.size());
    std::vector<BYTE> out(MOSAIC_MAGIC, MOSAIC_MAGIC + 4);
    PutLe32(&out, count);
    for (DWORD i = 0; i < count; ++i) {
        const std::vector<BYTE> record = RecordBytes(shapes[i]);
        out.push_back(shapes[i].kind);
        // The offset counts from the start of the data and can be stored before the records exist,
        // since it depends only on the count and the index.
        PutLe32(&out, RecordOffset(count, i));
        PutCrc(&out, Crc(record.data(), MOSAIC_RECORD_SIZE));
    }
    // Covers everything written so far, from the magic to the last index entry. The records are
    // left out, as each has its own checksum in the index.
    PutCrc(&out, Crc(out.data(), static_cast<DWORD>(out.size())));
    for (const SShape& s : shapes) {
        const std::vector<BYTE> record = RecordBytes(s);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

void RestampHeaderCrc(std::vector<BYTE>* data) {
    if (data->size() < MOSAIC_HEADER_SIZE) {
        return;
    }
    const DWORD count = le::Load32(data->data() + 4);
    // The count is read from data that may have been altered. Limiting it first keeps the offset
    // calculation from overflowing, and data too short for its own index is left unchanged.
    if (count > MOSAIC_MAX_SHAPES || HeaderCrcOffset(count) + 2 > data->size()) {
        return;
    }
    const DWORD at = HeaderCrcOffset(count);
    const WORD crc = Crc(data->data(), at);
    (*data)[at] = static_cast<BYTE>(crc >> 8);
    (*data)[at + 1] = static_cast<BYTE>(crc);
}

bool ParseShapeList(std::string_view text, std::vector<SShape>* out, std::string* error) {
    out->clear();
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moves past the line before it is parsed, so the "continue" for blank lines still
        // advances. A final line break adds no extra line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        long long values[5];
        int n = 0;
        const char* p = line.data();
        const char* const stop = line.data() + line.size();
        for (;;) {
            while (p < stop && (*p == ' ' || *p == '\t' || *p == '\r')) {
                ++p;
            }
            if (p == stop) {
                break;
            }
            if (n == 5) {
                // 6 marks too many values and -1 below marks text that is not a 32-bit number;
                // both fail the test for exactly 5. A line left at 0 held only blanks or a
                // comment.
                n = 6;
                break;
            }
            const auto [next, ec] = std::from_chars(p, stop, values[n]);
            if (ec != std::errc() || values[n] < -2147483648LL || values[n] > 2147483647LL) {
                n = -1;
                break;
            }
            ++n;
            p = next;
        }
        if (n == 0) {
            continue;
        }
        if (n != 5 || (values[0] != 0 && values[0] != 1)) {
            *error = "line " + std::to_string(lineNo) + ": expected KIND(0|1) X Y W H";
            return false;
        }
        out->push_back({static_cast<BYTE>(values[0]), static_cast<INT32>(values[1]),
                        static_cast<INT32>(values[2]), static_cast<INT32>(values[3]),
                        static_cast<INT32>(values[4])});
        // Tested after the shape is added, so the limit itself is accepted and the next shape
        // fails.
        if (out->size() > MOSAIC_MAX_SHAPES) {
            *error = "more than 1024 shapes";
            return false;
        }
    }
    return true;
}

bool PackShapeFile(std::u16string_view listPath, std::u16string_view outPath, std::string* error) {
    std::string text;
    if (!mirabu::ReadWholeFile(listPath, &text)) {
        *error = mirabu::Utf16ToUtf8(listPath) + ": cannot be read";
        return false;
    }
    std::vector<SShape> shapes;
    std::string parseError;
    if (!ParseShapeList(text, &shapes, &parseError)) {
        *error = mirabu::Utf16ToUtf8(listPath) + ": " + parseError;
        return false;
    }
    const std::vector<BYTE> data = BuildMoz0(shapes);
    if (!mirabu::WriteWholeFileAtomic(
            outPath, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) {
        *error = mirabu::Utf16ToUtf8(outPath) + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace mozpack
