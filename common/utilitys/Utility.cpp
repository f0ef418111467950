/*
 * Shared helpers that mostly work on state the caller passes in: packing fields into byte buffers
 * and back with an optional running CRC, formatting messages for the log or debugger, moving a
 * selection through a grid, and reading surface pixels as RGBA. The buffer functions advance the
 * caller's cursor and count down its room, so a series of calls handles consecutive fields. The
 * skip and auto flags and the program version are plain globals.
 */
#include "common/utilitys/Utility.h"

#include "platform/base/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/MainWindow.h"
#include "common/main.h"
#include "lib/app/CRC.h"
#include "lib/user/kav/KavFormat.h"
#include "platform/base/CodePage.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "platform/gdi/WinGdi.h"
#include "platform/window/WinUser.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Message-box type bits that choose the log level.
constexpr UINT kIconMask = 0xF0;
constexpr UINT kIconError = 0x10;
constexpr UINT kIconWarning = 0x30;
constexpr int kAnswerOk = 1;

} // namespace

BYTE g_SkipMode = 0;
BYTE g_AutoMode = 0;
BYTE g_ForcedSkip = 0;
// One byte per version part, highest byte first; until it is set, every part reads as 255.
DWORD g_ProgramVersion = 0xFFFFFFFFu;

// Null room means no bound check and null crc means no checksum. Every test comes before the first
// change, so a false return leaves cursor, room and crc as they were. The field pointer must be
// non-null even for size 0.
bool WriteToBuffer(BYTE** cursor, DWORD* room, const void* field, DWORD size, WORD* crc) {
    if (cursor == nullptr || *cursor == nullptr || field == nullptr) {
        return false;
    }
    if (room != nullptr) {
        if (*room < size) {
            return false;
        }
        *room -= size;
    }
    if (crc != nullptr) {
        CalcCrc16(field, size, crc);
    }
    if (size != 0) {
        std::memcpy(*cursor, field, size);
    }
    *cursor += size;
    return true;
}

// Stops at the first field that does not fit, but the fields before it stay written. With 6 bytes
// of room and two 4-byte fields, the first is stored, room drops to 2 and the call fails; a caller
// that wants all or nothing has to save the cursor, room and crc itself.
bool WriteFieldsToBuffer(const SBufferField* fields, DWORD count, BYTE** cursor, DWORD* room,
                         WORD* crc) {
    if (count != 0 && fields == nullptr) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!WriteToBuffer(cursor, room, fields[i].data, fields[i].size, crc)) {
            return false;
        }
    }
    return true;
}

// Mirror of WriteToBuffer: the same sizes in the same order must be asked for, as the buffer holds
// no lengths or tags. With remaining null, the caller vouches that size bytes are there.
bool ReadFromBuffer(const BYTE** cursor, DWORD* remaining, void* field, DWORD size, WORD* crc) {
    if (cursor == nullptr || *cursor == nullptr || field == nullptr) {
        LOG_ERROR();
        return false;
    }
    if (remaining != nullptr) {
        if (*remaining < size) {
            LOG_ERROR();
            return false;
        }
        *remaining -= size;
    }
    if (size != 0) {
        std::memcpy(field, *cursor, size);
    }
    // The checksum runs over the destination, so it has to follow the copy.
    if (crc != nullptr) {
        CalcCrc16(field, size, crc);
    }
    *cursor += size;
    return true;
}

// Here each data pointer is a destination. On failure the earlier fields are already overwritten
// and the cursor has moved past them.
bool ReadFieldsFromBuffer(const SBufferField* fields, DWORD count, const BYTE** cursor,
                          DWORD* remaining, WORD* crc) {
    if (count != 0 && fields == nullptr) {
        LOG_ERROR();
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!ReadFromBuffer(cursor, remaining, fields[i].data, fields[i].size, crc)) {
            return false;
        }
    }
    return true;
}

bool GetForcedSkip() {
    return g_ForcedSkip != 0;
}
void SetForcedSkip(bool on) {
    g_ForcedSkip = on ? 1 : 0;
}

// The forced-skip flag is separate and keeps its value.
void ClearAutoAndSkipModes() {
    g_SkipMode = 0;
    g_AutoMode = 0;
}

// Shows no box: the text goes to the log and the answer is always 1, so window and caption play no
// part. The icon bits pick the level: type 0x34 masked with 0xF0 gives 0x30, a warning, while 0x40
// falls through to info.
int LogMessageBoxV(const SSrcLocation* at, HWND, UINT type, const WCHAR*, const WCHAR* format,
                   va_list args) {
    WCHAR text[WSPRINTF_MAX];
    text[0] = 0;
    if (format != nullptr) {
        wvsprintfW(text, format, args);
    }
    DWORD level = LogLevelInfo;
    if ((type & kIconMask) == kIconError) {
        level = LogLevelError;
    } else if ((type & kIconMask) == kIconWarning) {
        level = LogLevelWarning;
    }
    // The finished text goes through %s, so a percent sign in it is not taken as a format again.
    LogPrintf(at, level, u"%s", text);
    return kAnswerOk;
}

int LogMessageBox(const SSrcLocation* at, HWND window, UINT type, const WCHAR* caption,
                  const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const int answer = LogMessageBoxV(at, window, type, caption, format, args);
    va_end(args);
    return answer;
}

namespace {

constexpr size_t kTraceChars = 2048;
constexpr size_t kSystemErrorChars = 1024;

// What the system says of a Win32 error code.
const WCHAR* SystemErrorText(DWORD code) {
    struct SEntry {
        DWORD code;
        const WCHAR* text;
    };
    static constexpr SEntry kTexts[] = {
        {ERROR_SUCCESS, u"The operation succeeded."},
        {ERROR_INVALID_FUNCTION, u"The function is not valid."},
        {ERROR_FILE_NOT_FOUND, u"The file was not found."},
        {ERROR_PATH_NOT_FOUND, u"The path was not found."},
        {ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open."},
        {ERROR_ACCESS_DENIED, u"Access was denied."},
        {ERROR_INVALID_HANDLE, u"The handle is not valid."},
        {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory."},
        {ERROR_OUTOFMEMORY, u"There is not enough memory."},
        {ERROR_INVALID_DATA, u"The data are not valid."},
        {ERROR_WRITE_FAULT, u"The device could not be written."},
        {ERROR_READ_FAULT, u"The device could not be read."},
        {ERROR_SHARING_VIOLATION, u"The file is in use by another process."},
        {ERROR_HANDLE_EOF, u"The end of the file was reached."},
        {ERROR_INVALID_PARAMETER, u"A parameter is not valid."},
        {ERROR_DISK_FULL, u"The disk is full."},
        {ERROR_INSUFFICIENT_BUFFER, u"The buffer is too small."},
        {ERROR_ALREADY_EXISTS, u"The file already exists."},
        {ERROR_CANCELLED, u"The operation was cancelled."},
        {ERROR_TIMEOUT, u"The operation timed out."},
    };
    for (const SEntry& entry : kTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // Null tells DebugPrintSystemError to print the bare number instead.
    return nullptr;
}

} // namespace

void DebugTraceV(const SSrcLocation* at, const WCHAR* format, va_list args) {
    mirabu::CLastErrorKeeper keepLastError;
    // The path is a narrow string, while the %s below takes UTF-16.
    const std::u16string file =
        mirabu::Cp932ToUtf16(at != nullptr && at->file != nullptr ? at->file : "");
    WCHAR line[kTraceChars];
    int prefix = mirabu::FormatW(line, kTraceChars, u"%s(%u) : [0x%x] : ", file.c_str(),
                                 at != nullptr ? at->line : 0u, GetCurrentThreadId());
    // A negative result gives no length to append at, so it is measured from the text that reached
    // the buffer.
    if (prefix < 0) {
        prefix = static_cast<int>(mirabu::WStrLen(line));
    }
    // The message is added only when at least one character and the terminator still fit behind
    // the prefix.
    if (format != nullptr && static_cast<size_t>(prefix) + 1 < kTraceChars) {
        mirabu::VFormatW(line + prefix, kTraceChars - static_cast<size_t>(prefix), format, args);
    }
    OutputDebugStringW(line);
}

void DebugPrintSystemError(DWORD code) {
    mirabu::CLastErrorKeeper keepLastError;
    WCHAR text[kSystemErrorChars];
    const WCHAR* known = SystemErrorText(code);
    if (known != nullptr) {
        mirabu::FormatW(text, kSystemErrorChars, u"%s\n", known);
    } else {
        mirabu::FormatW(text, kSystemErrorChars, u"Unknown error %u.\n", code);
    }
    OutputDebugStringW(text);
}

// Logs the text and then hands it to a window, the main one when target is null; the result is
// that window's answer.
LRESULT ReportToDebugWindow(const SSrcLocation* at, HWND target, UINT type, const WCHAR*,
                            const WCHAR* format, ...) {
    WCHAR text[WSPRINTF_MAX];
    text[0] = 0;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        wvsprintfW(text, format, args);
        va_end(args);
    }
    LogPrintf(at, LogLevelError, u"%s", text);
    // The request and its text live on this stack. That works because SendMessageW returns only
    // after the window has handled the message; a posted message would leave dangling pointers,
    // and the receiver must not keep them.
    SMessageBoxRequest request{at != nullptr ? at->file : "", at != nullptr ? at->line : 0u, type,
                               nullptr, text};
    return SendMessageW(target != nullptr ? target : g_hMainWnd, WM_APP_MESSAGE_BOX, 0,
                        reinterpret_cast<LPARAM>(&request));
}

const WCHAR* GetYesNoString(bool yes) {
    return yes ? u"yes" : u"no";
}
const WCHAR* EnableDisableString(bool enable) {
    return enable ? u"enable" : u"disable";
}

// 0x01020304 splits into 1, 2, 3 and 4. Null outputs are skipped.
void GetVersionNumbers(DWORD* major, DWORD* minor, DWORD* build, DWORD* revision) {
    const DWORD word = g_ProgramVersion;
    if (major != nullptr) {
        *major = (word >> 24) & 0xFF;
    }
    if (minor != nullptr) {
        *minor = (word >> 16) & 0xFF;
    }
    if (build != nullptr) {
        *build = (word >> 8) & 0xFF;
    }
    if (revision != nullptr) {
        *revision = word & 0xFF;
    }
}

// Times above kMaxPlayTimeMs are cut to it, which also bounds the hours, the one part not reduced
// by a modulo. 3,725,250 ms gives 1 h, 2 min, 5 s and 250 ms. Null outputs are skipped.
HRESULT SplitPlayTime(UINT64 milliseconds, DWORD* hours, DWORD* minutes, DWORD* seconds,
                      DWORD* millis) {
    const UINT64 ms = milliseconds < kMaxPlayTimeMs ? milliseconds : kMaxPlayTimeMs;
    if (hours != nullptr) {
        *hours = static_cast<DWORD>(ms / 3600000);
    }
    if (minutes != nullptr) {
        *minutes = static_cast<DWORD>(ms / 60000 % 60);
    }
    if (seconds != nullptr) {
        *seconds = static_cast<DWORD>(ms / 1000 % 60);
    }
    if (millis != nullptr) {
        *millis = static_cast<DWORD>(ms % 1000);
    }
    return S_OK;
}

namespace {

// Items present in the given row.
int RowLength(int count, int rows, int columns, int row) {
    // Only the last row can be short. Ten items in 4 columns leave (10 - 1) % 4 + 1 = 2;
    // subtracting first makes 8 items give a full row of 4, where 8 % 4 would give 0.
    return row == rows - 1 ? (count - 1) % columns + 1 : columns;
}

bool IsGridValid(int count, int rows, int columns, int index) {
    // rows must be count / columns rounded up, 3 for 10 items in 4 columns, so the last row is
    // never empty. The moves return the index unchanged when this test fails.
    return count > 0 && rows > 0 && columns > 0 && index >= 0 && index < count &&
           rows == (count + columns - 1) / columns;
}

} // namespace

// Wraps within the row. With 10 items in 4 columns, index 8 goes to 9, the end of the short last
// row.
int GridMoveLeft(int count, int rows, int columns, int index) {
    if (!IsGridValid(count, rows, columns, index)) {
        return index;
    }
    const int row = index / columns;
    const int column = index % columns;
    const int length = RowLength(count, rows, columns, row);
    return row * columns + (column == 0 ? length - 1 : column - 1);
}

// Wraps at the row's real length: in that same grid 3 goes to 0, and 9 goes to 8.
int GridMoveRight(int count, int rows, int columns, int index) {
    if (!IsGridValid(count, rows, columns, index)) {
        return index;
    }
    const int row = index / columns;
    const int column = index % columns;
    const int length = RowLength(count, rows, columns, row);
    return row * columns + (column + 1 >= length ? 0 : column + 1);
}

// Keeps the column and wraps from the top row to the lowest row that has an item there. With 10
// items in 4 columns, 1 goes to 9, but 3 goes to 7 because the last row holds only columns 0 and
// 1.
int GridMoveUp(int count, int rows, int columns, int index) {
    if (!IsGridValid(count, rows, columns, index)) {
        return index;
    }
    const int row = index / columns;
    const int column = index % columns;
    const bool lastRowReaches = column < RowLength(count, rows, columns, rows - 1);
    int target = row - 1;
    if (target < 0) {
        // With a single row the column always lies inside it, so rows - 2 is never chosen and the
        // target cannot be negative.
        target = lastRowReaches ? rows - 1 : rows - 2;
    }
    return target * columns + column;
}

// The reverse of GridMoveUp: in the same grid 5 goes to 9, while 7 wraps to 3, since row 2 has no
// item in column 3.
int GridMoveDown(int count, int rows, int columns, int index) {
    if (!IsGridValid(count, rows, columns, index)) {
        return index;
    }
    const int row = index / columns;
    const int column = index % columns;
    const bool lastRowReaches = column < RowLength(count, rows, columns, rows - 1);
    const int lastRow = lastRowReaches ? rows - 1 : rows - 2;
    const int target = row + 1 > lastRow ? 0 : row + 1;
    return target * columns + column;
}

// Right and bottom are exclusive, hence the - 1. LineTo leaves out its end pixel, but the next
// line starts there, so the four lines close the outline. The pen is whichever one is selected
// into dc.
bool DrawRectOutline(const RECT* rect, HDC dc) {
    MoveToEx(dc, rect->left, rect->top, nullptr);
    LineTo(dc, rect->right - 1, rect->top);
    LineTo(dc, rect->right - 1, rect->bottom - 1);
    LineTo(dc, rect->left, rect->bottom - 1);
    LineTo(dc, rect->left, rect->top);
    return true;
}

void ResetViewRecord(SViewRecord* record) {
    record->value = 1.0f;
    ResetViewVectors(record);
    record->vectors[2] = {0.0f, 0.0f, 0.0f};
}

// Leaves value and the third vector alone; ResetViewRecord sets those as well.
void ResetViewVectors(SViewRecord* record) {
    record->vectors[0] = {0.0f, 0.0f, 0.0f};
    record->vectors[1] = {0.0f, 0.0f, 1.0f};
}

void SetViewRecordValue(SViewRecord* record, float value) {
    record->value = value;
}

// Position is kept in reader->at between calls. It is computed from x, y, left and top only when
// it is null or x is 0; otherwise the next pixel in memory is read whatever the arguments say.
// Rows must therefore be read from x = 0 rightwards without gaps.
void ReadSurfacePixel(SSurfacePixelReader* reader, DWORD x, DWORD y, INT32 left, INT32 top,
                      BYTE* rgba) {
    if (reader->at == nullptr || x == 0) {
        reader->at = reader->bits +
                     static_cast<ptrdiff_t>(top + static_cast<INT32>(y)) * reader->pitch +
                     static_cast<ptrdiff_t>(left + static_cast<INT32>(x)) * reader->bytesPerPixel;
    }
    DWORD pixel = 0;
    // Assembles the pixel lowest byte first: bytes 34 12 (hex) become 0x1234.
    for (DWORD i = 0; i < reader->bytesPerPixel; ++i) {
        pixel |= static_cast<DWORD>(reader->at[i]) << (8 * i);
    }
    for (int c = 0; c < 3; ++c) {
        // The right shift brings the channel down to bit 0 and the left shift widens it to the
        // 8-bit scale. For a mask of 0xF800 with shifts 11 and 3, pixel 0xF800 gives 31 and then
        // 248; the vacated low bits stay zero.
        const DWORD value = ((pixel & reader->masks[c]) >> reader->rightShifts[c]) & 0xFF;
        rgba[c] = static_cast<BYTE>(value << reader->leftShifts[c]);
    }
    rgba[3] = 255;
    reader->at += reader->bytesPerPixel;
}

// The length leaves out the terminator. A null name is passed on as a null pointer with length 0.
DWORD MakeKavKey(const char* name, BYTE* key) {
    const DWORD length = name != nullptr ? static_cast<DWORD>(std::strlen(name)) : 0;
    return kavformat::MakeKey(reinterpret_cast<const BYTE*>(name), length, key);
}
