// The Win32-compatible formatter over UTF-16.
//
// Conversions: %s (wide), %S and %hs (narrow CP932), %ls (wide), %d %i %u %x %X %o %c %C %p %%,
// %f %e %E %g %G; flags - 0 + space #; widths and precisions, both may be *; sizes h l ll I64 I32.
// In a wide format %c takes a WCHAR (passed as int), %hc / %C a narrow char.
// Output is truncated at bufChars - 1 units and always terminated (when bufChars > 0);
// the result is the number of units written, without the terminator.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

namespace mirabu {

int FormatW(WCHAR* buf, size_t bufChars, const WCHAR* fmt, ...);
int VFormatW(WCHAR* buf, size_t bufChars, const WCHAR* fmt, va_list args);

// Whole result as a string, no length limit.
std::u16string FormatToString(const WCHAR* fmt, ...);
std::u16string VFormatToString(const WCHAR* fmt, va_list args);

} // namespace mirabu

// Win32 limits: at most 1024 units including the terminator, no floating point
// (a floating-point conversion is copied as text).
constexpr size_t WSPRINTF_MAX = 1024;
int wsprintfW(WCHAR* buf, const WCHAR* fmt, ...);
int wvsprintfW(WCHAR* buf, const WCHAR* fmt, va_list args);
