#include "platform/base/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/Text.h"
#include "platform/base/WinError.h"

static_assert(std::endian::native == std::endian::little, "WCHAR buffers are UTF-16LE");

namespace {

// iconv descriptors carry conversion state, so each thread has its own pair.
struct SIconvPair {
    iconv_t decode = reinterpret_cast<iconv_t>(-1); // CP932 -> UTF-16LE
    iconv_t encode = reinterpret_cast<iconv_t>(-1); // UTF-16LE -> CP932
    ~SIconvPair() {
        if (decode != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(decode);
        }
        if (encode != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(encode);
        }
    }
};

thread_local SIconvPair t_iconv;

iconv_t Decoder() {
    if (t_iconv.decode == reinterpret_cast<iconv_t>(-1)) {
        t_iconv.decode = iconv_open("UTF-16LE", "CP932");
    }
    iconv(t_iconv.decode, nullptr, nullptr, nullptr, nullptr);
    return t_iconv.decode;
}

iconv_t Encoder() {
    if (t_iconv.encode == reinterpret_cast<iconv_t>(-1)) {
        t_iconv.encode = iconv_open("CP932", "UTF-16LE");
    }
    iconv(t_iconv.encode, nullptr, nullptr, nullptr, nullptr);
    return t_iconv.encode;
}

bool IsTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Single bytes the table leaves undefined, as Windows maps them.
bool UndefinedSingleByte(unsigned char b, WCHAR* out) {
    switch (b) {
        case 0x80:
            *out = 0x0080;
            return true;
        case 0xA0:
            *out = 0xF8F0;
            return true;
        case 0xFD:
        case 0xFE:
        case 0xFF:
            *out = static_cast<WCHAR>(0xF8F1 + (b - 0xFD));
            return true;
        default:
            return false;
    }
}

// What a bad or cut sequence at src[pos] becomes (not strict), and how many bytes it takes.
size_t SubstituteBad(const char* src, size_t n, size_t pos, WCHAR* unit) {
    const unsigned char b = static_cast<unsigned char>(src[pos]);
    if (UndefinedSingleByte(b, unit)) {
        return 1;
    }
    *unit = CP932_DEFAULT_UNICODE_CHAR;
    if (mirabu::IsCp932LeadByte(b) && pos + 1 < n &&
        IsTrailByte(static_cast<unsigned char>(src[pos + 1]))) {
        return 2; // a pair the table does not define
    }
    return 1; // a lead byte without its trail
}

// CP932 -> UTF-16 through the converter, from `pos` on (what is before it is already in `out`).
// Returns false on the first bad sequence when `strict`.
bool DecodeByConverter(const char* src, size_t n, size_t pos, std::u16string* out, bool strict) {
    out->reserve(n);
    iconv_t cd = Decoder();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: ASCII survives, the rest is substituted.
        for (size_t i = pos; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(src[i]);
            if (b >= 0x80 && strict) {
                return false;
            }
            out->push_back(b < 0x80 ? WCHAR(b) : CP932_DEFAULT_UNICODE_CHAR);
        }
        return true;
    }
    // The converter writes a piece at a time; a longer text goes on after E2BIG.
    WCHAR chunk[256];
    while (pos < n) {
        char* in = const_cast<char*>(src + pos);
        size_t inLeft = n - pos;
        char* o = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof(chunk);
        size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        int err = rc == static_cast<size_t>(-1) ? errno : 0;
        out->append(chunk, (sizeof(chunk) - outLeft) / sizeof(WCHAR));
        pos = static_cast<size_t>(in - src);
        if (err == 0 || pos >= n) {
            break;
        }
        if (err == E2BIG) {
            continue;
        }
        if (strict) {
            return false;
        }
        WCHAR unit = 0;
        pos += SubstituteBad(src, n, pos, &unit);
        out->push_back(unit);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

// What the converter makes of every byte and every two-byte sequence, asked once a process, so
// that a text decodes by a lookup a character instead of a converter call a text.
class CCp932Table {
public:
    // The table, or null when there is no converter or it answered in a way a table cannot
    // hold (texts then go through the converter).
    static const CCp932Table* Get() {
        static const CCp932Table* table = [] {
            auto* t = new CCp932Table();
            if (!t->Build()) {
                delete t;
                return static_cast<CCp932Table*>(nullptr);
            }
            return t;
        }();
        return table;
    }

    // The unit of the character that starts at src (`left` bytes from there to the text's end)
    // and its length in bytes, 1 or 2; 0 for a bad or cut sequence.
    size_t Decode(const unsigned char* src, size_t left, WCHAR* unit) const {
        const unsigned char b = src[0];
        const WCHAR single = m_single[b];
        if (single != 0 || b == 0) {
            *unit = single;
            return 1;
        }
        const std::uint8_t row = m_row[b];
        if (row == kNoRow || left < 2) {
            return 0;
        }
        *unit = m_pairs[row * 256 + src[1]];
        return *unit != 0 ? 2 : 0;
    }

private:
    static constexpr std::uint8_t kNoRow = 0xFF;

    bool Build() {
        const iconv_t cd = iconv_open("UTF-16LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        bool ok = true;
        std::fill(std::begin(m_row), std::end(m_row), kNoRow);
        size_t rows = 0;
        for (int b = 0; b < 256 && ok; ++b) {
            const unsigned char one[1] = {static_cast<unsigned char>(b)};
            WCHAR unit = 0;
            int err = 0;
            if (Convert(cd, one, 1, &unit, &err)) {
                // A single byte is its own character; U+0000 only for the byte 0.
                m_single[b] = unit;
                ok = (unit == 0) == (b == 0);
            } else if (err == EINVAL) {
                // The first byte of a pair: a row of every second byte.
                m_row[b] = static_cast<std::uint8_t>(rows++);
                m_pairs.resize(rows * 256);
                for (int t = 0; t < 256 && ok; ++t) {
                    const unsigned char two[2] = {static_cast<unsigned char>(b),
                                                  static_cast<unsigned char>(t)};
                    WCHAR pair = 0;
                    if (Convert(cd, two, 2, &pair, &err)) {
                        m_pairs[(rows - 1) * 256 + t] = pair;
                        ok = pair != 0;
                    } else {
                        ok = err == EILSEQ;
                    }
                }
            } else {
                ok = err == EILSEQ;
            }
        }
        iconv_close(cd);
        return ok && rows < kNoRow;
    }

    // True when the converter takes all `n` bytes as one character of one unit; otherwise
    // `err` is the converter's error (0: it answered otherwise, which no table holds).
    static bool Convert(iconv_t cd, const unsigned char* bytes, size_t n, WCHAR* unit, int* err) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
        size_t inLeft = n;
        WCHAR out[2] = {0, 0};
        char* o = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof(out);
        const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        *err = rc == static_cast<size_t>(-1) ? errno : 0;
        if (*err == 0 && inLeft == 0 && outLeft == sizeof(WCHAR)) {
            *unit = out[0];
            return true;
        }
        if (*err != 0 && inLeft != n) {
            *err = 0; // part of it taken
        }
        return false;
    }

    WCHAR m_single[256] = {};
    std::uint8_t m_row[256] = {};
    std::vector<WCHAR> m_pairs;
};

// CP932 -> UTF-16. Returns false on the first bad sequence when `strict`.
bool DecodeCp932(const char* src, size_t n, std::u16string* out, bool strict) {
    out->clear();
    out->reserve(n); // every character takes at least one byte
    // Bytes below 0x80 that start a character are their own code points, as in ASCII: a
    // leading run of them needs no table, and a string of nothing else (a file or key name)
    // none at all.
    size_t pos = 0;
    while (pos < n && static_cast<unsigned char>(src[pos]) < 0x80) {
        ++pos;
    }
    out->append(src, src + pos);
    if (pos == n) {
        return true;
    }
    const CCp932Table* table = CCp932Table::Get();
    if (table == nullptr) {
        return DecodeByConverter(src, n, pos, out, strict);
    }
    // The units go out a piece at a time, each piece one copy.
    WCHAR piece[256];
    size_t held = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    while (pos < n) {
        if (held == std::size(piece)) {
            out->append(piece, held);
            held = 0;
        }
        WCHAR* unit = piece + held;
        const size_t length = table->Decode(bytes + pos, n - pos, unit);
        if (length == 0) {
            if (strict) {
                out->append(piece, held);
                return false;
            }
            pos += SubstituteBad(src, n, pos, unit);
        } else {
            pos += length;
        }
        ++held;
    }
    out->append(piece, held);
    return true;
}

// One UTF-16 character (1 or 2 units) -> CP932 bytes; false when unmappable.
bool EncodeOne(iconv_t cd, const WCHAR* s, size_t units, std::string* bytes) {
    char buf[8];
    char* in = reinterpret_cast<char*>(const_cast<WCHAR*>(s));
    size_t inLeft = units * sizeof(WCHAR);
    char* o = buf;
    size_t outLeft = sizeof(buf);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        return false;
    }
    bytes->assign(buf, sizeof(buf) - outLeft);
    return true;
}

size_t CharUnits(const WCHAR* s, size_t left) {
    if (left >= 2 && s[0] >= 0xD800 && s[0] <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
        return 2;
    }
    return 1;
}

// UTF-16 -> CP932. Unmappable characters become defChar; *usedDef tells whether any did.
// noBestFit: only characters that come back unchanged count as mapped.
void EncodeCp932(const WCHAR* src, size_t n, char defChar, bool noBestFit, std::string* out,
                 bool* usedDef) {
    out->clear();
    out->reserve(n * 2);
    *usedDef = false;
    iconv_t cd = Encoder();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (size_t i = 0; i < n; ++i) {
            if (src[i] < 0x80) {
                out->push_back(static_cast<char>(src[i]));
            } else {
                out->push_back(defChar);
                *usedDef = true;
            }
        }
        return;
    }
    if (noBestFit) {
        std::string bytes;
        std::u16string back;
        for (size_t i = 0; i < n;) {
            size_t units = CharUnits(src + i, n - i);
            bool ok = EncodeOne(cd, src + i, units, &bytes) &&
                      DecodeCp932(bytes.data(), bytes.size(), &back, true) &&
                      back == std::u16string_view(src + i, units);
            if (ok) {
                out->append(bytes);
            } else {
                out->push_back(defChar);
                *usedDef = true;
            }
            i += units;
        }
        return;
    }
    std::string chunk(n * 2 + 2, '\0');
    size_t pos = 0;
    while (pos < n) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(const_cast<WCHAR*>(src + pos));
        size_t inLeft = (n - pos) * sizeof(WCHAR);
        char* o = chunk.data();
        size_t outLeft = chunk.size();
        size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        int err = rc == static_cast<size_t>(-1) ? errno : 0;
        out->append(chunk.data(), chunk.size() - outLeft);
        pos = static_cast<size_t>(reinterpret_cast<const WCHAR*>(in) - src);
        if (err == 0 || pos >= n) {
            break;
        }
        if (err == E2BIG) {
            continue;
        }
        out->push_back(defChar);
        *usedDef = true;
        pos += CharUnits(src + pos, n - pos);
    }
}

bool IsCp932(UINT cp) {
    return cp == CP_ACP || cp == CP_932 || cp == CP_OEMCP || cp == CP_THREAD_ACP;
}

} // namespace

int MultiByteToWideChar(UINT cp, DWORD flags, const char* src, int srcLen, WCHAR* dst, int dstLen) {
    if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 ||
        (dst == nullptr && dstLen != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::u16string text;
    if (cp == CP_UTF8) {
        text = mirabu::Utf8ToUtf16(std::string_view(src, n));
        if ((flags & MB_ERR_INVALID_CHARS) && text.find(u'\uFFFD') != std::u16string::npos &&
            mirabu::Utf16ToUtf8(text) != std::string_view(src, n)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else if (IsCp932(cp)) {
        if (!DecodeCp932(src, n, &text, (flags & MB_ERR_INVALID_CHARS) != 0)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dstLen == 0) {
        return static_cast<int>(text.size());
    }
    if (text.size() > static_cast<size_t>(dstLen)) {
        std::memcpy(dst, text.data(), static_cast<size_t>(dstLen) * sizeof(WCHAR));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, text.data(), text.size() * sizeof(WCHAR));
    return static_cast<int>(text.size());
}

int WideCharToMultiByte(UINT cp, DWORD flags, const WCHAR* src, int srcLen, char* dst, int dstLen,
                        const char* defChar, BOOL* usedDefChar) {
    if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 ||
        (dst == nullptr && dstLen != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srcLen < 0 ? mirabu::WStrLen(src) + 1 : static_cast<size_t>(srcLen);
    std::string bytes;
    bool used = false;
    if (cp == CP_UTF8) {
        bytes = mirabu::Utf16ToUtf8(std::u16string_view(src, n));
    } else if (IsCp932(cp)) {
        EncodeCp932(src, n, defChar ? *defChar : CP932_DEFAULT_CHAR,
                    (flags & WC_NO_BEST_FIT_CHARS) != 0, &bytes, &used);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefChar) {
        *usedDefChar = used ? TRUE : FALSE;
    }
    if (dstLen == 0) {
        return static_cast<int>(bytes.size());
    }
    if (bytes.size() > static_cast<size_t>(dstLen)) {
        // What fits, never half a double-byte character.
        const size_t fit = IsCp932(cp) ? mirabu::Cp932FitLength(bytes, static_cast<size_t>(dstLen))
                                       : static_cast<size_t>(dstLen);
        std::memcpy(dst, bytes.data(), fit);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

BOOL IsDBCSLeadByte(BYTE b) {
    return mirabu::IsCp932LeadByte(b) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByteEx(UINT cp, BYTE b) {
    if (cp == CP_UTF8) {
        return FALSE;
    }
    return IsDBCSLeadByte(b);
}

UINT GetACP() {
    return CP_932;
}

namespace mirabu {

size_t Cp932FitLength(std::string_view s, size_t limit) {
    const size_t end = limit < s.size() ? limit : s.size();
    size_t i = 0;
    while (i < end) {
        const size_t step = IsCp932LeadByte(static_cast<BYTE>(s[i])) ? 2 : 1;
        if (i + step > end) {
            break;
        }
        i += step;
    }
    return i;
}

std::u16string Cp932ToUtf16(std::string_view s) {
    std::u16string out;
    DecodeCp932(s.data(), s.size(), &out, false);
    return out;
}

bool Cp932ToUtf16ByConverter(std::string_view s, std::u16string* out, bool strict) {
    out->clear();
    return DecodeByConverter(s.data(), s.size(), 0, out, strict);
}

std::string Utf16ToCp932(std::u16string_view s) {
    std::string out;
    bool used = false;
    EncodeCp932(s.data(), s.size(), CP932_DEFAULT_CHAR, false, &out, &used);
    return out;
}

bool Utf16ToCp932Exact(std::u16string_view s, std::string* out) {
    bool used = false;
    EncodeCp932(s.data(), s.size(), CP932_DEFAULT_CHAR, true, out, &used);
    return !used;
}

} // namespace mirabu
