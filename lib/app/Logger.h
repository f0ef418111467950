// The logger: one text line per call through a replaceable hook, and one binary
// record per call appended to the log file beside the executable.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The caller's source location; built once per call site by SRCLOC.
struct SSrcLocation {
    const char* file; // narrow path as the compiler spells it
    DWORD line;
};

// &SSrcLocation of the line where it is written.
#define SRCLOC                                                                                     \
    ([]() -> const SSrcLocation* {                                                                 \
        static constexpr SSrcLocation loc_{__FILE__, __LINE__};                                    \
        return &loc_;                                                                              \
    }())

constexpr DWORD LogLevelError = 0;
constexpr DWORD LogLevelInfo = 1;
constexpr DWORD LogLevelWarning = 2;
constexpr DWORD LogLevelCancel = 0x10000; // reaches the hook, never the file

// Hook: (level, whole line with its "\n", user word) -> result.
using LogHookProc = std::int32_t (*)(DWORD level, const WCHAR* text, DWORD user);

// The log hook of this build (also what SetLogHook(nullptr) restores) writes every line to
// stderr as UTF-8; the environment variable MIRABU_LOG_STDERR=0 silences it. DebugTrace lines
// go to stderr the same way (the debugger output); the default trace hook does nothing.
std::int32_t DefaultLogHook(DWORD level, const WCHAR* text, DWORD user);
std::int32_t DefaultTraceHook(DWORD level, const WCHAR* text, DWORD user);

void LogInit();
void LogTerm();
bool LogOpenFile(const WCHAR* path);
void SetLogHook(LogHookProc hook);
LogHookProc GetLogHook();
void SetTraceHook(LogHookProc hook);

// Returns HR_NONE (no HRESULT); callers ignore it.
HRESULT LogPrintf(const SSrcLocation* at, DWORD level, const WCHAR* format, ...);
// Logs with "hr=0x%08X : " and returns hr unchanged.
HRESULT LogPrintfHr(HRESULT hr, const SSrcLocation* at, DWORD level, const WCHAR* format, ...);
HRESULT LogVPrintf(const SSrcLocation* at, HRESULT hr, DWORD level, const WCHAR* format,
                   va_list args);
std::int32_t DebugTrace(const SSrcLocation* at, const WCHAR* format, ...);
void LogWriteRecord(const char* file, DWORD line, DWORD level, const WCHAR* format, ...);
void EscapePercent(WCHAR* text);

// "error : hr=0x%08x [NAME]" at level 0; returns what LogPrintf returns.
HRESULT LogHResultError(const SSrcLocation* at, HRESULT hr);
// The constant name of an HRESULT ("D3DERR_DEVICELOST", "E_ABORT"), "Unknown" when not known.
const char* GetHResultName(HRESULT hr);
