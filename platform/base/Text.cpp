/*
 * Works on zero-terminated UTF-16 text and converts it to and from UTF-8. The Win32-named
 * functions mostly forward to the mirabu helpers, which hold the loops and treat a null source as
 * empty text. The bounded copies keep one unit back for the terminator and report the length, so
 * appending is a search for the end followed by a copy into what is left. The converters replace
 * bad input and carry on, while the number parser rejects it.
 */
#include "platform/base/Text.h"

#include "platform/base/NameCompare.h"

size_t lstrlenW(const WCHAR* s) {
    return mirabu::WStrLen(s);
}

// There is no capacity here: dst must have room for src and its terminator. A null src makes dst
// empty.
WCHAR* lstrcpyW(WCHAR* dst, const WCHAR* src) {
    if (dst == nullptr) {
        return nullptr;
    }
    size_t i = 0;
    if (src != nullptr) {
        for (; src[i] != 0; ++i) {
            dst[i] = src[i];
        }
    }
    dst[i] = 0;
    return dst;
}

WCHAR* lstrcpynW(WCHAR* dst, const WCHAR* src, int n) {
    // The sign is tested before the cast, since a negative n would become a huge size_t. In that
    // case dst is not touched, not even terminated.
    if (dst == nullptr || n <= 0) {
        return dst;
    }
    mirabu::WStrCopy(dst, static_cast<size_t>(n), src);
    return dst;
}

WCHAR* lstrcatW(WCHAR* dst, const WCHAR* src) {
    if (dst == nullptr) {
        return nullptr;
    }
    // src must not be dst itself: the first unit copied would overwrite the terminator that ends
    // the loop.
    lstrcpyW(dst + mirabu::WStrLen(dst), src);
    return dst;
}

int lstrcmpW(const WCHAR* a, const WCHAR* b) {
    return mirabu::WStrCompare(a, b);
}

int lstrcmpiW(const WCHAR* a, const WCHAR* b) {
    // A string view must not be built from a null pointer, so null is turned into an empty view
    // first.
    return mirabu::CompareNamesNoCase(a ? std::u16string_view(a) : std::u16string_view(),
                                      b ? std::u16string_view(b) : std::u16string_view());
}

namespace mirabu {

size_t WStrLen(const WCHAR* s) {
    if (s == nullptr) {
        return 0;
    }
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

size_t WStrCopy(WCHAR* dst, size_t cap, const WCHAR* src) {
    if (dst == nullptr || cap == 0) {
        return 0;
    }
    size_t i = 0;
    if (src != nullptr) {
        for (; i + 1 < cap && src[i] != 0; ++i) {
            dst[i] = src[i];
        }
    }
    dst[i] = 0;
    return i;
}

size_t WStrCopy(WCHAR* dst, size_t cap, std::u16string_view src) {
    // A cap of 0 has to leave here, because cap - 1 below would wrap to the largest size_t.
    if (dst == nullptr || cap == 0) {
        return 0;
    }
    // Five units into a cap of 4 copy three and the terminator. The view's size decides the
    // length, so zeros inside it are copied too.
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
    }
    dst[n] = 0;
    return n;
}

size_t WStrCat(WCHAR* dst, size_t cap, const WCHAR* src) {
    if (dst == nullptr || cap == 0) {
        return 0;
    }
    size_t len = 0;
    while (len < cap && dst[len] != 0) {
        ++len;
    }
    if (len == cap) { // not terminated within cap: terminate at the end
        dst[cap - 1] = 0;
        return cap - 1;
    }
    // With cap 8, "abc" in dst and "defghi" to add, 5 units are left: "defg" and the terminator
    // fit, and the result is 7.
    return len + WStrCopy(dst + len, cap - len, src);
}

int WStrCompare(const WCHAR* a, const WCHAR* b) {
    static const WCHAR empty = 0;
    const WCHAR* p = a ? a : &empty;
    const WCHAR* q = b ? b : &empty;
    while (*p != 0 && *p == *q) {
        ++p;
        ++q;
    }
    // Units are at most 65535, so the difference fits an int. A shorter text sorts first: "ab"
    // against "abc" gives 0 - 99 = -99.
    return static_cast<int>(*p) - static_cast<int>(*q);
}

int WStrCompareN(const WCHAR* a, const WCHAR* b, size_t n) {
    static const WCHAR empty = 0;
    const WCHAR* p = a ? a : &empty;
    const WCHAR* q = b ? b : &empty;
    for (size_t i = 0; i < n; ++i) {
        // Stopping at a shared terminator keeps the index inside both texts, and inside the single
        // unit that stands in for null. With n at 0 the texts count as equal.
        if (p[i] != q[i] || p[i] == 0) {
            return static_cast<int>(p[i]) - static_cast<int>(q[i]);
        }
    }
    return 0;
}

const WCHAR* WStrChr(const WCHAR* s, WCHAR c) {
    if (s == nullptr) {
        return nullptr;
    }
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 returns the terminator's
        // position.
        if (*s == c) {
            return s;
        }
        if (*s == 0) {
            return nullptr;
        }
    }
}

const WCHAR* WStrRChr(const WCHAR* s, WCHAR c) {
    if (s == nullptr) {
        return nullptr;
    }
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) {
            found = s;
        }
        if (*s == 0) {
            return found;
        }
    }
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    auto byteAt = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < n) {
        unsigned c = byteAt(i);
        if (c < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        int extra;
        unsigned cp;
        unsigned min;
        // C0 and C1 could only start overlong forms, and bytes above F4 only values beyond
        // U+10FFFF, so they fall through to the replacement. min is the smallest value that needs
        // this many bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n || (byteAt(j) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (byteAt(j) & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement per maximal bad prefix, then resume at the next byte.
            out.push_back(u'\uFFFD');
            // After a broken sequence, j is at the byte that did not fit, which is decoded afresh:
            // E2 82 41 gives U+FFFD and then "A". A complete but forbidden sequence is skipped
            // whole.
            i = ok ? j : (j > i + 1 ? j : i + 1);
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // The reverse of the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The extra ++i consumes the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace mirabu

namespace mirabu {

bool ParseDecimalU32(std::string_view text, std::uint32_t* out) {
    // Ten digits are the most a 32-bit value needs, and they cannot overflow the 64-bit sum.
    // Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // 4294967296 has ten digits and gets this far. *out is written only on success.
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace mirabu
