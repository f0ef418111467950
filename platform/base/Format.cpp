/*
 * Expands printf-style templates over UTF-16 units into either a fixed buffer or a growing string.
 * The public functions build an SSink and pass it to Format, which parses one conversion at a time
 * into a fresh SSpec, takes the argument it calls for from the va_list and hands both to one of
 * the Put helpers. The helpers write through the sink, so truncation is decided in one place, and
 * the sink's full flag ends the loops early. Each argument has to be read with the type its size
 * prefix implies, because a wrong read shifts the ones after it.
 */
#include "platform/base/Format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/CodePage.h"
#include "platform/base/LastError.h"
#include "platform/base/Text.h"

namespace {

// Where the output goes: a fixed buffer (truncating) or a growing string.
struct SSink {
    WCHAR* buf = nullptr;
    size_t cap = 0; // units available before the terminator
    // When set, this takes precedence over buf, and cap and full play no part.
    std::u16string* str = nullptr;
    size_t len = 0;
    // Set by the first unit that finds no room, not by the buffer becoming exactly full: with cap
    // 3, "abc" leaves it false and a fourth unit sets it.
    bool full = false;

    // In buffer mode len never passes cap, which is what lets FormatInto store the terminator at
    // buf[len] without a further check.
    void Put(WCHAR c) {
        if (str) {
            str->push_back(c);
            ++len;
        } else if (len < cap) {
            buf[len++] = c;
        } else {
            full = true;
        }
    }
    // A zero or negative count writes nothing. Stopping on full keeps a huge width from spinning
    // on after a small buffer has run out.
    void Repeat(WCHAR c, int n) {
        for (int i = 0; i < n && !full; ++i) {
            Put(c);
        }
    }
    void Put(const WCHAR* s, size_t n) {
        for (size_t i = 0; i < n && !full; ++i) {
            Put(s[i]);
        }
    }
};

// One parsed conversion. A precision of -1 means none was given, which differs from an explicit 0:
// that cuts a string to nothing and prints no digits for the integer 0.
struct SSpec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    // Short also marks narrow text for %hc and %hs, and Long32 marks wide text for %lC and %lS, so
    // these two matter beyond integers.
    enum { Default, Short, Char, Long32, Long64, SizeT, LongDouble, Narrow, Wide } size = Default;
};

// Pads text to the width with spaces, even when the zero flag is set. Width counts UTF-16 units:
// width 5 with a body of 3 gives a pad of 2, placed after the body when left is set.
void PadAndPut(SSink& out, const SSpec& spec, const WCHAR* body, size_t n) {
    int pad = spec.width > static_cast<int>(n) ? spec.width - static_cast<int>(n) : 0;
    if (!spec.left) {
        out.Repeat(u' ', pad);
    }
    out.Put(body, n);
    if (spec.left) {
        out.Repeat(u' ', pad);
    }
}

// Integer conversions: sign/prefix, precision digits, zero or space padding.
void PutInteger(SSink& out, const SSpec& spec, WCHAR conv, std::uint64_t magnitude, bool negative) {
    // Octal is the longest case, and a 64-bit value needs at most 22 octal digits.
    WCHAR digits[80];
    size_t nd = 0;
    const unsigned base =
        (conv == u'x' || conv == u'X' || conv == u'p') ? 16 : (conv == u'o' ? 8 : 10);
    const char* set = (conv == u'X' || conv == u'p') ? "0123456789ABCDEF" : "0123456789abcdef";
    std::uint64_t v = magnitude;
    // Digits come out lowest first, so 26 in base 16 is stored as 'a', '1' and is written
    // backwards at the end. A value of 0 stores none and relies on the minimum digit count for its
    // "0".
    while (v != 0) {
        digits[nd++] = static_cast<WCHAR>(set[v % base]);
        v /= base;
    }
    int precision = spec.precision;
    if (conv == u'p') {
        // Pointers get a fixed digit count whatever precision was given: 16 digits where a pointer
        // has 8 bytes.
        precision = static_cast<int>(sizeof(void*) * 2);
    }
    // Precision 0 with value 0 prints no digits, as C has it.
    size_t minDigits = precision < 0 ? 1 : static_cast<size_t>(precision);
    // Bounds the digits that precision can ask for: %.100d of 7 prints 63 zeros and the 7.
    if (minDigits > 64) {
        minDigits = 64;
    }
    // Two units are the most ever stored: signs go with d and i, where alt adds nothing, and "0x"
    // goes with x and X, which Format passes as not negative.
    WCHAR prefix[3];
    size_t np = 0;
    if (negative) {
        prefix[np++] = u'-';
    } else if (spec.plus && (conv == u'd' || conv == u'i')) {
        prefix[np++] = u'+';
    } else if (spec.space && (conv == u'd' || conv == u'i')) {
        prefix[np++] = u' ';
    }
    // A zero value gets no 0x, as in C.
    if (spec.alt && magnitude != 0 && (conv == u'x' || conv == u'X')) {
        prefix[np++] = u'0';
        prefix[np++] = conv;
    }
    size_t zeros = nd < minDigits ? minDigits - nd : 0;
    // For octal, # promises a leading zero and adds one only if precision has not already supplied
    // it: 8 prints as 010. With precision 0 and value 0 it yields a single "0".
    if (spec.alt && conv == u'o' && zeros == 0 && (nd == 0 || digits[nd - 1] != u'0')) {
        zeros = 1;
    }
    size_t total = np + zeros + nd;
    // The zero flag turns the padding into digits after the sign. For %05d of -42 the total is 3,
    // so two zeros are added and -0042 results. Left alignment or an explicit precision switches
    // this off, as in C.
    if (spec.zero && !spec.left && spec.precision < 0 && spec.width > static_cast<int>(total)) {
        zeros += static_cast<size_t>(spec.width) - total;
        total = static_cast<size_t>(spec.width);
    }
    int pad = spec.width > static_cast<int>(total) ? spec.width - static_cast<int>(total) : 0;
    if (!spec.left) {
        out.Repeat(u' ', pad);
    }
    out.Put(prefix, np);
    out.Repeat(u'0', static_cast<int>(zeros));
    for (size_t i = 0; i < nd && !out.full; ++i) {
        out.Put(digits[nd - 1 - i]);
    }
    if (spec.left) {
        out.Repeat(u' ', pad);
    }
}

// Rebuilds the conversion as a narrow format string and leaves the digits to the C library,
// passing width and precision through the two stars.
void PutFloat(SSink& out, const SSpec& spec, WCHAR conv, long double value, bool isLong) {
    // The longest format is a percent sign, five flags, "*.*", L, the conversion letter and the
    // terminator, 12 chars in all.
    char fmt[32];
    size_t k = 0;
    fmt[k++] = '%';
    if (spec.left) {
        fmt[k++] = '-';
    }
    if (spec.plus) {
        fmt[k++] = '+';
    }
    if (spec.space) {
        fmt[k++] = ' ';
    }
    if (spec.alt) {
        fmt[k++] = '#';
    }
    if (spec.zero) {
        fmt[k++] = '0';
    }
    fmt[k++] = '*';
    fmt[k++] = '.';
    fmt[k++] = '*';
    // The L has to agree with the type passed to snprintf below: long double with it, double
    // without.
    if (isLong) {
        fmt[k++] = 'L';
    }
    fmt[k++] = static_cast<char>(conv);
    fmt[k] = 0;
    // No precision means 6, and the caps bound the text size. Width is never negative here, since
    // Format turns a negative one into the left flag.
    int precision = spec.precision < 0 ? 6 : (spec.precision > 60 ? 60 : spec.precision);
    int width = spec.width > 1000 ? 1000 : spec.width;
    char small[128];
    int n = isLong ? std::snprintf(small, sizeof(small), fmt, width, precision, value)
                   : std::snprintf(small, sizeof(small), fmt, width, precision,
                                   static_cast<double>(value));
    if (n < 0) {
        return;
    }
    std::string big;
    const char* text = small;
    // snprintf returns the full length even when it cuts, so 128 or more means the text did not
    // fit. %f of 1e300 has 301 digits before the point and takes this second pass with a buffer of
    // the exact size.
    if (static_cast<size_t>(n) >= sizeof(small)) {
        big.resize(static_cast<size_t>(n) + 1);
        if (isLong) {
            std::snprintf(big.data(), big.size(), fmt, width, precision, value);
        } else {
            std::snprintf(big.data(), big.size(), fmt, width, precision,
                          static_cast<double>(value));
        }
        text = big.c_str();
    }
    for (int i = 0; i < n && !out.full; ++i) {
        // Going through unsigned char keeps a byte above 127 from being sign-extended into a unit
        // such as 0xFFxx.
        out.Put(static_cast<WCHAR>(static_cast<unsigned char>(text[i])));
    }
}

void PutNarrowText(SSink& out, const SSpec& spec, const char* s) {
    if (s == nullptr) {
        s = "(null)";
    }
    size_t n = std::strlen(s);
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < n) {
        // Counted in bytes, as the C library does, but never ending on half a character.
        n = mirabu::Cp932FitLength(std::string_view(s, n), static_cast<size_t>(spec.precision));
    }
    // Precision was applied to the CP932 bytes, but width applies to the UTF-16 units after
    // conversion, so the two can count the same text differently.
    std::u16string wide = mirabu::Cp932ToUtf16(std::string_view(s, n));
    PadAndPut(out, spec, wide.data(), wide.size());
}

// Precision caps the number of UTF-16 units, so %.2s of "abcd" puts "ab". The text goes to the
// sink without an intermediate copy.
void PutWideText(SSink& out, const SSpec& spec, const WCHAR* s) {
    if (s == nullptr) {
        s = u"(null)";
    }
    size_t n = 0;
    while (s[n] != 0 && (spec.precision < 0 || n < static_cast<size_t>(spec.precision))) {
        ++n;
    }
    PadAndPut(out, spec, s, n);
}

// Arguments are consumed strictly in template order, and va_start and va_end stay with the caller.
// Once the sink is full the loop ends, leaving the rest of the template and its arguments unread.
// A null template produces no output.
void Format(SSink& out, const WCHAR* fmt, va_list args, bool allowFloat) {
    if (fmt == nullptr) {
        return;
    }
    for (const WCHAR* p = fmt; *p != 0 && !out.full; ++p) {
        if (*p != u'%') {
            out.Put(*p);
            continue;
        }
        // Kept so that a template ending inside a conversion can be echoed from its percent sign.
        const WCHAR* start = p;
        ++p;
        SSpec spec;
        // Flags may come in any order and repeat. A leading 0 is taken here, so in %010d the first
        // 0 is the flag and the width is 10.
        for (;; ++p) {
            if (*p == u'-') {
                spec.left = true;
            } else if (*p == u'+') {
                spec.plus = true;
            } else if (*p == u' ') {
                spec.space = true;
            } else if (*p == u'#') {
                spec.alt = true;
            } else if (*p == u'0') {
                spec.zero = true;
            } else {
                break;
            }
        }
        if (*p == u'*') {
            spec.width = va_arg(args, int);
            if (spec.width < 0) {
                spec.left = true;
                // Negating INT32_MIN would overflow an int, so that one value becomes INT32_MAX
                // instead.
                spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
            }
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') {
                // Growth stops once the value passes 100000, so it peaks at 1000009 and cannot
                // overflow however many digits follow. Precision below works the same way.
                spec.width = spec.width > 100000 ? spec.width : spec.width * 10 + (*p - u'0');
                ++p;
            }
        }
        if (*p == u'.') {
            ++p;
            // A dot with no digits after it means precision 0.
            spec.precision = 0;
            if (*p == u'*') {
                spec.precision = va_arg(args, int);
                if (spec.precision < 0) {
                    spec.precision = -1;
                }
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') {
                    spec.precision = spec.precision > 100000 ? spec.precision
                                                             : spec.precision * 10 + (*p - u'0');
                    ++p;
                }
            }
        }
        // Sizes. `l` is 32-bit, as LONG and DWORD are.
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            spec.size = SSpec::Long64;
            p += 3;
        } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
            spec.size = SSpec::Long32;
            p += 3;
        } else if (p[0] == u'I') {
            spec.size = SSpec::SizeT;
            p += 1;
        } else if (p[0] == u'l' && p[1] == u'l') {
            spec.size = SSpec::Long64;
            p += 2;
        } else if (p[0] == u'h' && p[1] == u'h') {
            spec.size = SSpec::Char;
            p += 2;
        } else if (p[0] == u'h') {
            spec.size = SSpec::Short;
            ++p;
        } else if (p[0] == u'l' || p[0] == u'w') {
            spec.size = SSpec::Long32;
            ++p;
        } else if (p[0] == u'L') {
            spec.size = SSpec::LongDouble;
            ++p;
        } else if (p[0] == u'z' || p[0] == u't' || p[0] == u'j') {
            spec.size = p[0] == u'j' ? SSpec::Long64 : SSpec::SizeT;
            ++p;
        }
        const WCHAR conv = *p;
        switch (conv) {
            case 0:
                // Format ends inside a conversion: show what was there.
                out.Put(start, static_cast<size_t>(p - start));
                // Steps back so that the loop's own increment lands on the terminator and ends the
                // loop; without it p would run past the end. "abc%5" prints unchanged.
                --p;
                break;
            case u'%':
                out.Put(u'%');
                break;
            case u'd':
            case u'i': {
                std::int64_t v;
                if (spec.size == SSpec::Long64) {
                    v = va_arg(args, long long);
                } else if (spec.size == SSpec::SizeT) {
                    v = static_cast<std::int64_t>(va_arg(args, std::intptr_t));
                } else {
                    // Variadic calls promote short and char to int, so an int is read and then
                    // cut: %hd of 70000 prints 4464.
                    int i = va_arg(args, int);
                    v = spec.size == SSpec::Short  ? static_cast<short>(i)
                        : spec.size == SSpec::Char ? static_cast<signed char>(i)
                                                   : i;
                }
                // Negating in unsigned arithmetic gives the right magnitude even for the lowest
                // 64-bit value, whose positive counterpart does not fit in int64_t.
                std::uint64_t mag =
                    v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                PutInteger(out, spec, conv, mag, v < 0);
                break;
            }
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                std::uint64_t v;
                if (spec.size == SSpec::Long64) {
                    v = va_arg(args, unsigned long long);
                } else if (spec.size == SSpec::SizeT) {
                    v = va_arg(args, std::size_t);
                } else {
                    unsigned u = va_arg(args, unsigned);
                    v = spec.size == SSpec::Short  ? static_cast<unsigned short>(u)
                        : spec.size == SSpec::Char ? static_cast<unsigned char>(u)
                                                   : u;
                }
                PutInteger(out, spec, conv, v, false);
                break;
            }
            case u'p': {
                void* v = va_arg(args, void*);
                SSpec ps = spec;
                ps.alt = false;
                PutInteger(out, ps, u'p', reinterpret_cast<std::uintptr_t>(v), false);
                break;
            }
            case u'c':
            case u'C': {
                int v = va_arg(args, int);
                bool narrow =
                    (conv == u'C') ? spec.size != SSpec::Long32 : (spec.size == SSpec::Short);
                WCHAR c;
                if (narrow) {
                    char b = static_cast<char>(v);
                    std::u16string w = mirabu::Cp932ToUtf16(std::string_view(&b, 1));
                    // If the single byte converts to nothing, a question mark stands in, so the
                    // field still holds one unit.
                    c = w.empty() ? u'?' : w[0];
                } else {
                    c = static_cast<WCHAR>(v);
                }
                SSpec cs = spec;
                cs.precision = -1;
                // The count is fixed at 1, so a character of value 0 is written and counted like
                // any other.
                PadAndPut(out, cs, &c, 1);
                break;
            }
            case u's':
            case u'S': {
                bool narrow =
                    (conv == u'S') ? spec.size != SSpec::Long32 : (spec.size == SSpec::Short);
                if (narrow) {
                    PutNarrowText(out, spec, va_arg(args, const char*));
                } else {
                    PutWideText(out, spec, va_arg(args, const WCHAR*));
                }
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
            case u'a':
            case u'A':
                if (!allowFloat) {
                    // Flags, width and precision are dropped too: "%5.2f" comes out as "f", and no
                    // argument is read for it.
                    out.Put(conv); // wsprintf has no floating point
                    break;
                }
                if (spec.size == SSpec::LongDouble) {
                    PutFloat(out, spec, conv, va_arg(args, long double), true);
                } else {
                    PutFloat(out, spec, conv, va_arg(args, double), false);
                }
                break;
            // The pointer argument is taken and dropped so that later conversions still read their
            // own arguments.
            case u'n':
                (void)va_arg(args, void*); // never written through
                break;
            default:
                out.Put(conv); // unknown conversions print their character
                break;
        }
    }
}

// Returns the units written, so "abcdef" into 4 units stores "abc" and returns 3. A null template
// leaves an empty string, while a null or zero-sized buffer is left alone.
int FormatInto(WCHAR* buf, size_t bufChars, const WCHAR* fmt, va_list args, bool allowFloat) {
    if (buf == nullptr || bufChars == 0) {
        return 0;
    }
    mirabu::CLastErrorKeeper keep; // formatting never changes the caller's last error
    SSink out;
    out.buf = buf;
    // One unit is held back for the terminator, so a buffer of one unit receives just that.
    out.cap = bufChars - 1;
    Format(out, fmt, args, allowFloat);
    buf[out.len] = 0;
    return static_cast<int>(out.len);
}

} // namespace

namespace mirabu {

int VFormatW(WCHAR* buf, size_t bufChars, const WCHAR* fmt, va_list args) {
    return FormatInto(buf, bufChars, fmt, args, true);
}

int FormatW(WCHAR* buf, size_t bufChars, const WCHAR* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = FormatInto(buf, bufChars, fmt, args, true);
    va_end(args);
    return n;
}

// In string mode the sink never becomes full, so the whole template is processed.
std::u16string VFormatToString(const WCHAR* fmt, va_list args) {
    CLastErrorKeeper keep;
    std::u16string s;
    SSink out;
    out.str = &s;
    Format(out, fmt, args, true);
    return s;
}

std::u16string FormatToString(const WCHAR* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // After this call args may only be passed to va_end, because the callee has advanced it.
    std::u16string s = VFormatToString(fmt, args);
    va_end(args);
    return s;
}

} // namespace mirabu

// The caller gives no size, so buf must have room for the result and its terminator, up to
// WSPRINTF_MAX units. Longer output is cut at 1023 units.
int wvsprintfW(WCHAR* buf, const WCHAR* fmt, va_list args) {
    return FormatInto(buf, WSPRINTF_MAX, fmt, args, false);
}

int wsprintfW(WCHAR* buf, const WCHAR* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = FormatInto(buf, WSPRINTF_MAX, fmt, args, false);
    va_end(args);
    return n;
}
