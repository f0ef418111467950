#include "lib/app/Logger.h"
#include "lib/app/LogSinks.h"

#include "platform/base/DebugOutput.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/LogFormat.h"
#include "platform/base/Clock.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

namespace {

constexpr DWORD kNotStarted = 0xFFFFFFFFu;
constexpr size_t kLineChars = 2048;
constexpr size_t kRecordFormatChars = 4096;

std::atomic<DWORD> s_StartedBy{kNotStarted};
CRITICAL_SECTION s_Lock;
WCHAR* s_LogPath = nullptr; // guarded by s_Lock
std::atomic<LogHookProc> s_LogHook{&DefaultLogHook};
std::atomic<LogHookProc> s_TraceHook{&DefaultTraceHook};
constexpr DWORD s_LogHookUser = 0;
constexpr DWORD s_TraceHookUser = 0;

// Set while this thread appends a record: a failure the writer logs about itself cannot
// reach the file (it is open without sharing), so it only goes to the hook.
thread_local bool t_InRecordWriter = false;

// The caller's file name as wide text of at most MAX_PATH units, terminator included. Source
// paths are nearly always ASCII, which code page 932 maps unit for unit: those are widened here
// without the converter (every logged line names its file, and a conversion through the code
// page is most of a quiet line's cost); any other byte goes through the code page.
void WideFileName(const char* file, WCHAR (&out)[MAX_PATH]) {
    out[0] = 0;
    if (file == nullptr) {
        return;
    }
    size_t n = 0;
    for (; n < MAX_PATH - 1 && file[n] != 0; ++n) {
        const auto byte = static_cast<unsigned char>(file[n]);
        if (byte >= 0x80) {
            break;
        }
        out[n] = static_cast<WCHAR>(byte);
    }
    if (n == MAX_PATH - 1 || file[n] == 0) {
        out[n] = 0;
        return;
    }
    MultiByteToWideChar(CP_932, 0, file, -1, out, MAX_PATH);
    out[MAX_PATH - 1] = 0;
}

// Whether a record written now would reach the log (VWriteRecord drops it otherwise).
bool RecordsTaken() {
    return s_StartedBy.load() != kNotStarted && !t_InRecordWriter;
}

// Whether a line given to this hook, and (if it is not a cancel) to the record writer, is kept
// anywhere.
bool LineKept(LogHookProc hook, bool toRecords) {
    if (toRecords && RecordsTaken()) {
        return true;
    }
    if (hook == &DropLogLine) {
        return false;
    }
    return hook != &DefaultLogHook || DebugOutputEnabled();
}

bool TraceKept(LogHookProc hook) {
    return RecordsTaken() || DebugOutputEnabled() ||
           (hook != &DropLogLine && hook != &DefaultTraceHook);
}

const char* FileOf(const SSrcLocation* at) {
    return (at && at->file) ? at->file : "";
}
DWORD LineOf(const SSrcLocation* at) {
    return at ? at->line : 0;
}

void Put32(BYTE* p, size_t* n, DWORD v) {
    le::Store32(p + *n, v);
    *n += 4;
}

void Put16(BYTE* p, size_t* n, WORD v) {
    le::Store16(p + *n, v);
    *n += 2;
}

void PutTime(BYTE* p, size_t* n, const SYSTEMTIME& t) {
    Put16(p, n, t.wYear);
    Put16(p, n, t.wMonth);
    Put16(p, n, t.wDayOfWeek);
    Put16(p, n, t.wDay);
    Put16(p, n, t.wHour);
    Put16(p, n, t.wMinute);
    Put16(p, n, t.wSecond);
    Put16(p, n, t.wMilliseconds);
}

// A string field: u32 length, then the bytes scrambled.
void PutString(BYTE* p, size_t* n, const char* s, DWORD length) {
    Put32(p, n, length);
    for (DWORD i = 0; i < length; ++i) {
        p[(*n)++] = static_cast<BYTE>(static_cast<BYTE>(s[i]) ^ logfile::kStringScramble);
    }
}

void PutCrc(BYTE* p, size_t* n) {
    const WORD crc = CalcCrc16(p, static_cast<DWORD>(*n), nullptr);
    p[(*n)++] = crc16::StoredHigh(crc);
    p[(*n)++] = crc16::StoredLow(crc);
}

// Appends one whole record, or nothing: a record that fails part-way is cut off again so
// that the records after it stay readable.
void AppendRecord(const BYTE* record, DWORD size) {
    EnterCriticalSection(&s_Lock);
    if (s_LogPath != nullptr) {
        HANDLE file = CreateFileW(s_LogPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            LONGLONG start = 0;
            if (MoveFilePointer(file, 0, FILE_END, &start) &&
                start < LONGLONG{logfile::kFileSizeLimit}) {
                t_InRecordWriter = true;
                if (!WriteFileCrc(file, record, size, nullptr)) {
                    if (MoveFilePointer(file, start, FILE_BEGIN, nullptr)) {
                        SetEndOfFile(file);
                    }
                }
                t_InRecordWriter = false;
            }
            CloseHandle(file);
        }
    }
    LeaveCriticalSection(&s_Lock);
}

void VWriteRecord(const char* file, DWORD line, DWORD level, const WCHAR* format, va_list args) {
    if (s_StartedBy.load() == kNotStarted || t_InRecordWriter) {
        return;
    }
    mirabu::CLastErrorKeeper keepLastError;

    // Built on this thread's stack before the lock is taken.
    WCHAR message[kRecordFormatChars];
    message[0] = 0;
    if (format != nullptr) {
        mirabu::VFormatW(message, kRecordFormatChars, format, args);
    }
    const size_t messageUnits = mirabu::WStrLen(message);
    char converted[kRecordFormatChars * 2 + 2]; // two bytes at most per UTF-16 unit
    int convertedBytes = 0;
    if (messageUnits != 0) {
        convertedBytes =
            WideCharToMultiByte(CP_932, 0, message, static_cast<int>(messageUnits), converted,
                                static_cast<int>(sizeof(converted)), nullptr, nullptr);
        if (convertedBytes < 0) {
            convertedBytes = 0;
        }
    }
    const DWORD messageLength = static_cast<DWORD>(
        mirabu::Cp932FitLength(std::string_view(converted, static_cast<size_t>(convertedBytes)),
                               logfile::kMaxStringBytes));
    if (file == nullptr) {
        file = "";
    }
    const DWORD pathLength = static_cast<DWORD>(strnlen(file, logfile::kMaxStringBytes));

    SYSTEMTIME now;
    GetLocalTime(&now);

    BYTE record[logfile::kMaxRecordSize];
    size_t n = 0;
    std::memcpy(record, logfile::kRecordMagic, 4);
    n = 4;
    Put32(record, &n, level << logfile::kLevelShift);
    PutTime(record, &n, now);
    PutString(record, &n, file, pathLength);
    Put32(record, &n, line);
    Put32(record, &n, GetCurrentThreadId());
    PutString(record, &n, converted, messageLength);
    PutCrc(record, &n);

    AppendRecord(record, static_cast<DWORD>(n));
}

// Formats "prefix + message" into line and returns the prefix length; the message starts
// there. Both parts follow wsprintfW's 1024-unit limit, so the line always has room for "\n".
size_t FormatLine(WCHAR (&line)[kLineChars], const WCHAR* prefixFormat, const WCHAR* file,
                  DWORD lineNo, DWORD threadId, HRESULT hr, bool withThread, const WCHAR* format,
                  va_list args) {
    int prefix = 0;
    if (!withThread) {
        prefix = wsprintfW(line, prefixFormat, file, lineNo);
    } else if (hr == HR_NONE) {
        prefix = wsprintfW(line, prefixFormat, file, lineNo, threadId);
    } else {
        prefix = wsprintfW(line, prefixFormat, file, lineNo, threadId, static_cast<DWORD>(hr));
    }
    if (prefix < 0) {
        prefix = 0;
    }
    line[prefix] = 0;
    if (format != nullptr) {
        wvsprintfW(line + prefix, format, args);
    }
    return static_cast<size_t>(prefix);
}

void AppendNewline(WCHAR (&line)[kLineChars]) {
    const size_t length = mirabu::WStrLen(line);
    if (length + 1 < kLineChars) {
        line[length] = u'\n';
        line[length + 1] = 0;
    }
}

} // namespace

std::int32_t DefaultLogHook(DWORD /*level*/, const WCHAR* text, DWORD /*user*/) {
    OutputDebugStringW(text);
    return 0;
}

std::int32_t DefaultTraceHook(DWORD /*level*/, const WCHAR* /*text*/, DWORD /*user*/) {
    return 0;
}

std::int32_t DropLogLine(DWORD /*level*/, const WCHAR* /*text*/, DWORD /*user*/) {
    return 0;
}

bool LogLineKept(DWORD level) {
    return LineKept(s_LogHook.load(), level != LogLevelCancel);
}

bool TraceLineKept() {
    return TraceKept(s_TraceHook.load());
}

void LogInit() {
    InitializeCriticalSection(&s_Lock);
    s_StartedBy.store(GetCurrentThreadId());
}

void LogTerm() {
    s_StartedBy.store(kNotStarted);
    EnterCriticalSection(&s_Lock);
    delete[] s_LogPath;
    s_LogPath = nullptr;
    LeaveCriticalSection(&s_Lock);
    DeleteCriticalSection(&s_Lock);
}

bool LogOpenFile(const WCHAR* path) {
    if (path == nullptr) {
        return false;
    }
    EnterCriticalSection(&s_Lock);
    delete[] s_LogPath;
    const size_t length = mirabu::WStrLen(path);
    s_LogPath = new (std::nothrow) WCHAR[length + 1];
    if (s_LogPath == nullptr) {
        LeaveCriticalSection(&s_Lock);
        return false;
    }
    mirabu::WStrCopy(s_LogPath, length + 1, path);

    DeleteFileW(path);
    bool result = false;
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        BYTE header[logfile::kFileHeaderSize];
        size_t n = 0;
        std::memcpy(header, logfile::kFileMagic, 4);
        n = 4;
        Put32(header, &n, logfile::kVersion);
        PutTime(header, &n, now);
        PutCrc(header, &n);
        t_InRecordWriter = true;
        result = WriteFileCrc(file, header, static_cast<DWORD>(n), nullptr);
        t_InRecordWriter = false;
        CloseHandle(file);
    }
    LeaveCriticalSection(&s_Lock);
    return result;
}

void SetLogHook(LogHookProc hook) {
    s_LogHook.store(hook ? hook : &DefaultLogHook);
}

LogHookProc GetLogHook() {
    return s_LogHook.load();
}

void SetTraceHook(LogHookProc hook) {
    s_TraceHook.store(hook ? hook : &DefaultTraceHook);
}

HRESULT LogVPrintf(const SSrcLocation* at, HRESULT hr, DWORD level, const WCHAR* format,
                   va_list args) {
    const LogHookProc hook = s_LogHook.load();
    if (!LineKept(hook, level != LogLevelCancel)) {
        return hr; // nothing would keep the line: it is not formatted
    }
    mirabu::CLastErrorKeeper keepLastError;
    WCHAR file[MAX_PATH];
    WideFileName(FileOf(at), file);

    WCHAR line[kLineChars];
    const WCHAR* prefixFormat =
        hr == HR_NONE ? u"%s(%u) : [0x%x] : " : u"%s(%u) : [0x%x] : hr=0x%08X : ";
    const size_t prefix = FormatLine(line, prefixFormat, file, LineOf(at), GetCurrentThreadId(), hr,
                                     true, format, args);

    if (level != LogLevelCancel && RecordsTaken()) {
        // The message goes to the record writer as a format with no arguments: every "%" is
        // doubled so that the stored text equals the formatted one.
        WCHAR escaped[kLineChars];
        mirabu::WStrCopy(escaped, kLineChars, line + prefix);
        EscapePercent(escaped);
        LogWriteRecord(FileOf(at), LineOf(at), level, escaped);
    }

    AppendNewline(line);
    hook(level, line, s_LogHookUser);
    return hr;
}

HRESULT LogPrintf(const SSrcLocation* at, DWORD level, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const HRESULT hr = LogVPrintf(at, HR_NONE, level, format, args);
    va_end(args);
    return hr;
}

HRESULT LogPrintfHr(HRESULT hr, const SSrcLocation* at, DWORD level, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintf(at, hr, level, format, args);
    va_end(args);
    return hr;
}

std::int32_t DebugTrace(const SSrcLocation* at, const WCHAR* format, ...) {
    const LogHookProc hook = s_TraceHook.load();
    if (!TraceKept(hook)) {
        return 0; // what the hooks that keep nothing answer
    }
    mirabu::CLastErrorKeeper keepLastError;
    WCHAR file[MAX_PATH];
    WideFileName(FileOf(at), file);

    WCHAR line[kLineChars];
    va_list args;
    va_start(args, format);
    const size_t prefix =
        FormatLine(line, u"%s(%u) : ", file, LineOf(at), 0, HR_NONE, false, format, args);
    va_end(args);

    if (RecordsTaken()) {
        WCHAR escaped[kLineChars];
        mirabu::WStrCopy(escaped, kLineChars, line + prefix);
        EscapePercent(escaped);
        LogWriteRecord(FileOf(at), LineOf(at), LogLevelError, escaped);
    }

    AppendNewline(line);
    OutputDebugStringW(line);
    return hook(0, line + prefix, s_TraceHookUser);
}

void LogWriteRecord(const char* file, DWORD line, DWORD level, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    VWriteRecord(file, line, level, format, args);
    va_end(args);
}

void EscapePercent(WCHAR* text) {
    if (text == nullptr) {
        return;
    }
    size_t length = 0;
    size_t signs = 0;
    for (; text[length] != 0; ++length) {
        if (text[length] == u'%') {
            ++signs;
        }
    }
    if (signs == 0) {
        return;
    }
    // Moves from the end backwards so that nothing is overwritten before it is moved.
    size_t to = length + signs;
    text[to] = 0;
    for (size_t from = length; from-- > 0;) {
        text[--to] = text[from];
        if (text[from] == u'%') {
            text[--to] = u'%';
        }
    }
}
