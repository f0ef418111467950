// HRESULT and Win32 error codes under the names and values the game uses.
// The values are facts: fatal-error kinds and logs depend on them.
#pragma once

#include "platform/base/WinTypes.h"

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT MakeHr(DWORD v) { return static_cast<HRESULT>(v); }

constexpr DWORD FACILITY_WIN32 = 7;
constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
    return static_cast<HRESULT>(err) <= 0
               ? static_cast<HRESULT>(err)
               : static_cast<HRESULT>((err & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFFu; }

// Generic COM results.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_PENDING = MakeHr(0x8000000Au);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
constexpr HRESULT E_ABORT = MakeHr(0x80004004u);
constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHr(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);

// Win32 error codes (GetLastError values).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;       // 0xD
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_SEEK = 25;               // 0x19
constexpr DWORD ERROR_WRITE_FAULT = 29;        // 0x1D
constexpr DWORD ERROR_READ_FAULT = 30;         // 0x1E
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;  // 0x20
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;         // 0x26
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_OPEN_FAILED = 110;       // 0x6E
constexpr DWORD ERROR_DISK_FULL = 112;         // 0x70
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122; // 0x7A
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;     // 0x83
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;    // 0xB7
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;     // 0x103
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_NOT_FOUND = 1168;        // 0x490
constexpr DWORD ERROR_RECORD_CHECK = 1180;     // 0x49C: the game's failed record check
constexpr DWORD ERROR_CANCELLED = 1223;        // 0x4C7
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr DWORD ERROR_OBJECT_ALREADY_EXISTS = 5010; // 0x1392

// Results the game builds from those codes.
constexpr HRESULT HR_FILE_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);       // 0x80070002
constexpr HRESULT HR_PATH_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);       // 0x80070003
constexpr HRESULT HR_INVALID_DATA = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);           // 0x8007000D
constexpr HRESULT HR_SEEK = HRESULT_FROM_WIN32(ERROR_SEEK);                           // 0x80070019
constexpr HRESULT HR_WRITE_FAULT = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);             // 0x8007001D
constexpr HRESULT HR_READ_FAULT = HRESULT_FROM_WIN32(ERROR_READ_FAULT);               // 0x8007001E
constexpr HRESULT HR_SHARING_VIOLATION = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION); // 0x80070020
constexpr HRESULT HR_HANDLE_EOF = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);               // 0x80070026
constexpr HRESULT HR_OPEN_FAILED = HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);             // 0x8007006E
constexpr HRESULT HR_INSUFFICIENT_BUFFER = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER); // 0x8007007A
constexpr HRESULT HR_NEGATIVE_SEEK = HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);         // 0x80070083
constexpr HRESULT HR_NO_MORE_ITEMS = HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);         // 0x80070103
constexpr HRESULT HR_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);                 // 0x80070490
constexpr HRESULT HR_RECORD_CHECK = HRESULT_FROM_WIN32(ERROR_RECORD_CHECK);           // 0x8007049C
constexpr HRESULT HR_CANCELLED = HRESULT_FROM_WIN32(ERROR_CANCELLED);                 // 0x800704C7
constexpr HRESULT HR_OBJECT_EXISTS = HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS); // 0x80071392

// The game's own generic codes (meaning depends on the subsystem that returns them).
constexpr HRESULT HR_OWN_BASE = MakeHr(0x80040200u);
constexpr HRESULT HR_OWN_201 = MakeHr(0x80040201u);
constexpr HRESULT HR_WRONG_THREAD = MakeHr(0x80040202u);  // device-thread rule, unknown fill format,
                                                          // a font left out of the font table
constexpr HRESULT HR_MISSING_OBJECT = MakeHr(0x80040203u); // an object that must exist does not
constexpr HRESULT HR_BAD_WORK_TYPE = MakeHr(0x80040204u);  // a failed work-type cast

// The no-HRESULT marker of the logger.
constexpr HRESULT HR_NONE = MakeHr(0xFFFFFFFFu);
