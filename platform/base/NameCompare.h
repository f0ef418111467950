// The one comparison of names without regard to case: ASCII and full-width Latin letters
// are folded to lower case, then the UTF-16 code units are compared in order.
// Readers and the archive packer share it, so sorted tables agree.
#pragma once

#include <string_view>

#include "platform/base/WinTypes.h"

namespace mirabu {

// The folded form of one unit.
constexpr WCHAR FoldNameChar(WCHAR c) {
    if (c >= u'A' && c <= u'Z') {
        return WCHAR(c + 0x20);
    }
    if (c >= 0xFF21 && c <= 0xFF3A) { // full-width A-Z
        return WCHAR(c + 0x20);
    }
    return c;
}

// <0, 0, >0.
int CompareNamesNoCase(std::u16string_view a, std::u16string_view b);
bool NamesEqualNoCase(std::u16string_view a, std::u16string_view b);

// Strict weak order for sorted containers.
struct SNameLessNoCase {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const {
        return CompareNamesNoCase(a, b) < 0;
    }
};

} // namespace mirabu

using LCID = DWORD;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_INVARIANT = 0x007F;

constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr DWORD NORM_IGNOREWIDTH = 0x00020000;
constexpr DWORD NORM_IGNOREKANATYPE = 0x00010000;

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Lengths -1: through the terminator. NORM_IGNORECASE selects the name comparison; without it
// code-unit order. Returns 0 (ERROR_INVALID_PARAMETER) for null strings.
int CompareStringW(LCID locale, DWORD flags, const WCHAR* a, int aLen, const WCHAR* b, int bLen);
