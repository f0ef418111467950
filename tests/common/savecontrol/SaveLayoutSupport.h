// Golden bytes of the save and settings files, built field by field from the layout (never from
// the writer), with every CRC-covered record and chunk header remembered, so that a test can damage
// one field and make every CRC over it right again: then the check meant for that field has to be
// the one that refuses. And the place of the check that refused, read from the first log line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/CRC.h"
#include "lib/app/LsBinary2Format.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "tests/lib/app/LogTestSupport.h"

namespace savelayout {

// What a reader answers for a damaged record (its own check failed) and for a chunk whose CRC
// does not match.
inline constexpr HRESULT kRecordCheck = MakeHr(0x8007049Cu);
inline constexpr HRESULT kChunkCrc = MakeHr(0x80040205u);

class CLayout {
public:
    // A run of bytes a CRC covers; ls: stored through the table strings' rotation, which the CRC
    // sees undone.
    struct SRange {
        size_t at;
        size_t size;
        bool ls = false;
    };

    CLayout& U8(BYTE v) {
        m_bytes.push_back(char(v));
        return *this;
    }
    CLayout& U16(WORD v) { return U8(BYTE(v)).U8(BYTE(v >> 8)); }
    CLayout& U32(DWORD v) { return U16(WORD(v)).U16(WORD(v >> 16)); }
    CLayout& I32(INT32 v) { return U32(DWORD(v)); }
    CLayout& U64(UINT64 v) { return U32(DWORD(v)).U32(DWORD(v >> 32)); }
    CLayout& Tag(std::string_view four) {
        EXPECT_EQ(4u, four.size());
        m_bytes += four;
        return *this;
    }
    CLayout& Raw(std::string_view bytes) {
        m_bytes += bytes;
        return *this;
    }
    CLayout& Zeros(size_t n) {
        m_bytes.append(n, '\0');
        return *this;
    }
    // A fixed UTF-16LE field of the given byte size, zero-filled.
    CLayout& Text(std::u16string_view text, size_t bytes) {
        EXPECT_LE(2 * text.size(), bytes);
        for (char16_t unit : text) {
            U16(WORD(unit));
        }
        return Zeros(bytes - 2 * text.size());
    }
    // The same bytes XORed with a key.
    CLayout& Xored(const CLayout& plain, BYTE key) {
        for (char c : plain.m_bytes) {
            U8(BYTE(c) ^ key);
        }
        return *this;
    }

    size_t Size() const { return m_bytes.size(); }
    const std::string& Bytes() const { return m_bytes; }
    CLayout& Mark(const std::string& name) {
        EXPECT_EQ(0u, m_marks.count(name)) << name;
        m_marks[name] = m_bytes.size();
        return *this;
    }
    // The offset of the named place, moved by offset bytes.
    size_t At(const std::string& name, long offset = 0) const {
        const auto it = m_marks.find(name);
        EXPECT_NE(m_marks.end(), it) << name;
        return it != m_marks.end() ? size_t(long(it->second) + offset) : 0;
    }

    // The CRC-16 of the bytes since the matching BeginCrc, high byte first.
    CLayout& BeginCrc() {
        m_open.push_back(m_bytes.size());
        return *this;
    }
    CLayout& EndCrc() {
        const size_t from = m_open.back();
        m_open.pop_back();
        return CrcOver({{from, m_bytes.size() - from}});
    }
    // The CRC-16 over the given runs, in their order.
    CLayout& CrcOver(std::vector<SRange> ranges) {
        const size_t at = m_bytes.size();
        m_bytes.append(2, '\0');
        m_crcs.push_back({std::move(ranges), at});
        Store(&m_bytes, m_crcs.back());
        return *this;
    }

    // A table string of a save record: u32 byte length of the UTF-16 text, the CP932 bytes
    // rotated, zeros up to length + 1. ASCII text only here. Part of the open CRC run, which
    // sees the bytes unrotated.
    CLayout& LsString(std::u16string_view text) {
        U32(DWORD(2 * text.size()));
        if (text.empty()) {
            return *this;
        }
        const size_t from = m_bytes.size();
        for (char16_t unit : text) {
            EXPECT_LT(unit, 0x80);
            U8(lsbinary2::Scramble(BYTE(unit)));
        }
        Zeros(2 * text.size() + 1 - text.size());
        m_lsRuns.push_back({from, text.size()});
        return *this;
    }

    // A versioned save chunk header {tag, version, size, CRC-16 of the 12 bytes}.
    CLayout& ChunkHeader(std::string_view tag, DWORD version, DWORD size) {
        BeginCrc();
        Tag(tag).U32(version).U32(size);
        return EndCrc();
    }
    // The header with the body's size, then the body.
    CLayout& Chunk(std::string_view tag, DWORD version, const CLayout& body,
                   const std::string& prefix = "") {
        ChunkHeader(tag, version, DWORD(body.Size()));
        return Append(body, prefix);
    }
    // A data chunk header {u16 0xDAFA, u32 size, CRC-16 of the 6 bytes}.
    CLayout& DataChunkHeader(DWORD size) {
        BeginCrc();
        U16(DATA_CHUNK_MAGIC).U32(size);
        return EndCrc();
    }
    CLayout& DataChunk(const CLayout& body, const std::string& prefix = "") {
        DataChunkHeader(DWORD(body.Size()));
        return Append(body, prefix);
    }
    // Another layout's bytes, CRC runs and marks (named with the prefix) behind these.
    CLayout& Append(const CLayout& other, const std::string& prefix = "") {
        const size_t base = m_bytes.size();
        m_bytes += other.m_bytes;
        for (SCrc crc : other.m_crcs) {
            for (SRange& range : crc.ranges) {
                range.at += base;
            }
            crc.at += base;
            m_crcs.push_back(crc);
        }
        for (auto [at, size] : other.m_lsRuns) {
            m_lsRuns.push_back({at + base, size});
        }
        for (const auto& [name, at] : other.m_marks) {
            Mark(prefix + name);
            m_marks[prefix + name] = at + base;
        }
        return *this;
    }

    // The bytes with `value` put at `at`; with fix, every CRC over a changed byte is made right
    // again, the inner ones first (a CRC comes after the bytes it covers).
    std::string Damaged(size_t at, std::string_view value, bool fix = true) const {
        std::string bytes = m_bytes;
        EXPECT_LE(at + value.size(), bytes.size());
        bytes.replace(at, value.size(), value);
        if (!fix) {
            return bytes;
        }
        std::vector<SRange> changed = {{at, value.size()}};
        std::vector<SCrc> crcs = m_crcs;
        std::sort(crcs.begin(), crcs.end(),
                  [](const SCrc& a, const SCrc& b) { return a.at < b.at; });
        for (const SCrc& crc : crcs) {
            const bool covers = std::any_of(changed.begin(), changed.end(), [&](const SRange& c) {
                return std::any_of(crc.ranges.begin(), crc.ranges.end(), [&](const SRange& r) {
                    return c.at < r.at + r.size && r.at < c.at + c.size;
                });
            });
            if (covers) {
                Store(&bytes, crc);
                changed.push_back({crc.at, 2});
            }
        }
        return bytes;
    }
    std::string Damaged(size_t at, BYTE value, bool fix = true) const {
        return Damaged(at, std::string(1, char(value)), fix);
    }
    static std::string Le32(DWORD v) {
        CLayout bytes;
        bytes.U32(v);
        return bytes.Bytes();
    }

private:
    struct SCrc {
        std::vector<SRange> ranges;
        size_t at;
    };

    void Store(std::string* bytes, const SCrc& crc) const {
        WORD value = 0;
        for (const SRange& range : crc.ranges) {
            for (size_t i = range.at; i < range.at + range.size; ++i) {
                BYTE b = BYTE((*bytes)[i]);
                if (InLsRun(i)) {
                    b = lsbinary2::Unscramble(b);
                }
                value = crc16::Update(value, &b, 1);
            }
        }
        (*bytes)[crc.at] = char(crc16::StoredHigh(value));
        (*bytes)[crc.at + 1] = char(crc16::StoredLow(value));
    }
    bool InLsRun(size_t i) const {
        return std::any_of(m_lsRuns.begin(), m_lsRuns.end(), [i](const auto& run) {
            return i >= run.first && i < run.first + run.second;
        });
    }

    std::string m_bytes;
    std::vector<size_t> m_open;
    std::vector<SCrc> m_crcs;
    std::vector<std::pair<size_t, size_t>> m_lsRuns;
    std::map<std::string, size_t> m_marks;
};

// Where the first error line of the log was written: "File.cpp(123)", or empty.
inline std::string FirstErrorPlace(testsupport::CCapturedLog& log) {
    for (const auto& line : log.Lines()) {
        if (line.level != LogLevelError) {
            continue;
        }
        const std::string text(line.text.begin(), line.text.end());
        const size_t close = text.find(')');
        if (close == std::string::npos) {
            continue;
        }
        const size_t slash = text.find_last_of("/\\", close);
        return text.substr(slash == std::string::npos ? 0 : slash + 1,
                           close + 1 - (slash == std::string::npos ? 0 : slash + 1));
    }
    return {};
}

// One damaged field and the check meant to refuse it: the result, the source file of the check,
// and a name that is the same for the cases one check refuses and differs between checks.
struct SDamage {
    const char* name;
    std::string bytes;
    HRESULT expected;
    const char* file;
    const char* check;
};

// Reads every case: each is refused with its result by a check in its file, and the cases of one
// check name are refused at one place and those of different check names at different places,
// so no case is caught by a check meant for another field.
template <class Read>
void ExpectEachCheckRefusesItsOwnField(const std::vector<SDamage>& cases, Read read) {
    std::map<std::string, std::string> placeOfCheck;
    std::map<std::string, std::string> checkAtPlace;
    for (const SDamage& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CCapturedLog log;
        EXPECT_EQ(c.expected, read(c.bytes));
        const std::string place = FirstErrorPlace(log);
        EXPECT_NE(std::string::npos, place.find(c.file)) << place;
        const auto [known, fresh] = placeOfCheck.emplace(c.check, place);
        EXPECT_EQ(known->second, place) << "check " << c.check << " refused at two places";
        const auto [other, first] = checkAtPlace.emplace(place, c.check);
        EXPECT_EQ(std::string(c.check), other->second)
            << place << " refused the fields of two checks";
    }
}

} // namespace savelayout
