/*
 * Orders names by their folded UTF-16 units and offers the same order through the Win32-style
 * CompareStringW. Both case-blind paths end in CompareNamesNoCase, so equality and ordering cannot
 * disagree.
 */
#include "platform/base/NameCompare.h"

#include "platform/base/LastError.h"
#include "platform/base/WinError.h"

namespace mirabu {

int CompareNamesNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const WCHAR x = FoldNameChar(a[i]);
        const WCHAR y = FoldNameChar(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // When one name is a prefix of the other, the shorter sorts first: "ab" before "ABC".
    return a.size() < b.size() ? -1 : 1;
}

bool NamesEqualNoCase(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so names of different length can never match.
    return a.size() == b.size() && CompareNamesNoCase(a, b) == 0;
}

} // namespace mirabu

int CompareStringW(LCID, DWORD flags, const WCHAR* a, int aLen, const WCHAR* b, int bLen) {
    if (a == nullptr || b == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view x = aLen < 0 ? std::u16string_view(a) : std::u16string_view(a, aLen);
    std::u16string_view y = bLen < 0 ? std::u16string_view(b) : std::u16string_view(b, bLen);
    int r;
    if (flags & NORM_IGNORECASE) {
        r = mirabu::CompareNamesNoCase(x, y);
    } else {
        r = x.compare(y);
    }
    // Results are shifted to 1, 2 and 3 so that 0 stays free to mean failure.
    return r < 0 ? CSTR_LESS_THAN : (r == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN);
}
