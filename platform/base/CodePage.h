// Code page 932 (the Microsoft table) and UTF-8 conversions with Win32 semantics.
// Bad input is substituted, never an error (unless MB_ERR_INVALID_CHARS asks for one);
// when the output buffer is too small, what fits is written, 0 is returned and the last
// error is ERROR_INSUFFICIENT_BUFFER.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

constexpr UINT CP_ACP = 0; // the system code page: 932 here
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_932 = 932;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// What a bad CP932 sequence becomes, and what an unmappable character becomes.
constexpr WCHAR CP932_DEFAULT_UNICODE_CHAR = 0x30FB; // KATAKANA MIDDLE DOT
constexpr char CP932_DEFAULT_CHAR = '?';

// srcLen -1: through the terminator (which is converted too). dstLen 0: size query.
int MultiByteToWideChar(UINT cp, DWORD flags, const char* src, int srcLen, WCHAR* dst, int dstLen);
int WideCharToMultiByte(UINT cp, DWORD flags, const WCHAR* src, int srcLen, char* dst, int dstLen,
                        const char* defChar, BOOL* usedDefChar);

// First byte of a two-byte CP932 character (0x81-0x9F, 0xE0-0xFC).
BOOL IsDBCSLeadByte(BYTE b);
BOOL IsDBCSLeadByteEx(UINT cp, BYTE b);
UINT GetACP();

namespace mirabu {

constexpr bool IsCp932LeadByte(BYTE b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// How many of the first `limit` bytes of s end on a whole character: a two-byte character
// the cut (or the end of s) would split is left out whole.
size_t Cp932FitLength(std::string_view s, size_t limit);

std::u16string Cp932ToUtf16(std::string_view s);
std::string Utf16ToCp932(std::u16string_view s);
// The code page 932 form that converts back to exactly s; false when a character has none.
bool Utf16ToCp932Exact(std::u16string_view s, std::string* out);

// The decoding of Cp932ToUtf16 and MultiByteToWideChar done by the converter alone, a call a
// text; they decode by a table of what the converter makes of every byte and byte pair, and
// must give what this gives. With `strict`, false at the first bad sequence.
bool Cp932ToUtf16ByConverter(std::string_view s, std::u16string* out, bool strict);

} // namespace mirabu
