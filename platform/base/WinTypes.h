// Basic types of the Windows programming model, declared as the game's code uses them.
// Sizes are fixed: the game's files and records rely on them.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using CHAR = char;
using UCHAR = unsigned char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT8 = std::int8_t;
using UINT8 = std::uint8_t;
using INT16 = std::int16_t;
using UINT16 = std::uint16_t;
using INT32 = std::int32_t;
using UINT32 = std::uint32_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using BOOL = std::int32_t;
using BOOLEAN = BYTE;
using FLOAT = float;
using HRESULT = std::int32_t;
using WCHAR = char16_t; // the system's wide text is UTF-16; never wchar_t (32-bit here)
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPWORD = WORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;

#ifndef TRUE
// BOOL is a 32-bit integer, not bool, so any non-zero value counts as true; test against FALSE
// rather than for equality with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE

// In Win32 this count includes the terminating zero, which leaves 259 units for the path itself.
constexpr DWORD MAX_PATH = 260;
// As a wait's timeout this means no time limit, not a number of milliseconds.
constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Handles are opaque; each kind is its own type so they cannot be mixed up.
using HANDLE = void*;
// Each name gets its own struct tag, so passing an HWND where an HDC is expected does not compile.
// Any of them still converts to HANDLE or HGDIOBJ without a cast, as those are void*; the way back
// needs one. The last line has no semicolon because the use supplies it.
#define MIRABU_DECLARE_HANDLE(name)                                                                \
    struct name##__ {                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    using name = name##__*
MIRABU_DECLARE_HANDLE(HWND);
MIRABU_DECLARE_HANDLE(HINSTANCE);
MIRABU_DECLARE_HANDLE(HICON);
MIRABU_DECLARE_HANDLE(HMENU);
MIRABU_DECLARE_HANDLE(HACCEL);
MIRABU_DECLARE_HANDLE(HDC);
MIRABU_DECLARE_HANDLE(HFONT);
MIRABU_DECLARE_HANDLE(HBITMAP);
MIRABU_DECLARE_HANDLE(HBRUSH);
MIRABU_DECLARE_HANDLE(HPEN);
MIRABU_DECLARE_HANDLE(HMONITOR);
MIRABU_DECLARE_HANDLE(HKEY);
MIRABU_DECLARE_HANDLE(HTREEITEM);
#undef MIRABU_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void*;
using HGLOBAL = HANDLE;

// This is all bits set, not null, so a null check does not catch it. It is a const variable
// because a reinterpret_cast is not allowed in a constant expression.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// By Win32 convention right and bottom lie just outside the area, so the width is right - left
// with nothing added.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
    LONG cx;
    LONG cy;
};

// Eight 16-bit fields make 16 bytes without padding. The day of the week sits between month and
// day, which matters when filling it by position. In Win32 months count from 1 and Sunday is 0.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// In Win32 this is a count of 100 ns steps since 1601. The two halves need only 4-byte alignment,
// so join them as (high << 32) | low in 64 bits instead of casting the pointer to a 64-bit one.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Both views share the same eight bytes, and the low half comes first to match a little-endian
// machine. Only the high half carries the sign: -1 is LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

// The fields add up to 16 bytes with no padding between them.
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// 0x12345678 gives 0x1234 here and 0x5678 from LOWORD. Bits above the lower 32 are ignored.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// hi is widened before the shift; as a promoted int, a value from 0x8000 up would be shifted into
// the sign bit.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }
// Signed coordinates packed in an LPARAM (mouse messages).
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))); }
// The cast to SHORT brings the sign back: 0xFFF60014 gives y = -10 and x = 20.
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp))); }

// Red is in the lowest byte, so RGB(0x11, 0x22, 0x33) is 0x00332211, the reverse of the usual hex
// notation.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
