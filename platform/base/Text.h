// UTF-16 string helpers, and UTF-8 <-> UTF-16 for the file-system and library boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

// Length in code units; a null pointer counts as empty.
size_t lstrlenW(const WCHAR* s);
// Win32 forms: copy including the terminator; lstrcpynW copies at most n-1 units and terminates.
WCHAR* lstrcpyW(WCHAR* dst, const WCHAR* src);
WCHAR* lstrcpynW(WCHAR* dst, const WCHAR* src, int n);
WCHAR* lstrcatW(WCHAR* dst, const WCHAR* src);
// Code-unit order (lstrcmpW) and the name comparison without regard to case (lstrcmpiW).
int lstrcmpW(const WCHAR* a, const WCHAR* b);
int lstrcmpiW(const WCHAR* a, const WCHAR* b);

namespace mirabu {

size_t WStrLen(const WCHAR* s);
// Copies src into dst[cap], truncating; always terminates when cap > 0. Returns the units copied.
size_t WStrCopy(WCHAR* dst, size_t cap, const WCHAR* src);
size_t WStrCopy(WCHAR* dst, size_t cap, std::u16string_view src);
// Appends src to the terminated text in dst[cap], truncating. Returns the new length.
size_t WStrCat(WCHAR* dst, size_t cap, const WCHAR* src);
// Code-unit order: <0, 0, >0. Null pointers count as empty.
int WStrCompare(const WCHAR* a, const WCHAR* b);
int WStrCompareN(const WCHAR* a, const WCHAR* b, size_t n);
// First occurrence of c / of the last one; nullptr when absent.
const WCHAR* WStrChr(const WCHAR* s, WCHAR c);
const WCHAR* WStrRChr(const WCHAR* s, WCHAR c);

// Ill-formed input (bad UTF-8 sequences, lone surrogates) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Decimal digits only, 0 to 4294967295: no sign, no spaces, no overflow.
bool ParseDecimalU32(std::string_view text, std::uint32_t* out);

// ASCII upper/lower case of one unit (other units unchanged).
constexpr WCHAR AsciiToLower(WCHAR c) {
    return (c >= u'A' && c <= u'Z') ? WCHAR(c + 32) : c;
}
constexpr WCHAR AsciiToUpper(WCHAR c) {
    return (c >= u'a' && c <= u'z') ? WCHAR(c - 32) : c;
}

} // namespace mirabu
