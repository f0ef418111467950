// Small services shared by many subsystems: the memory cursor with a running CRC through which
// save payloads are written and read field by field, the scenario's skip and auto flags, log
// helpers shaped like message boxes, the debugger output and the report to the debug window,
// and formatting and grid helpers.
#pragma once

#include <cstdarg>

#include "lib/app/Logger.h"
#include "platform/base/WinError.h"
#include "platform/d3d/D3D9.h"
#include "platform/base/WinTypes.h"

// One field of a field list: written or read in list order.
struct SBufferField {
    void* data;
    DWORD size;
};

// Copies the field to *cursor and advances it; room (when given) must hold size and is
// decreased; crc (when given) continues over the bytes. False, changing nothing, on a null
// cursor or field or too little room.
bool WriteToBuffer(BYTE** cursor, DWORD* room, const void* field, DWORD size, WORD* crc);
bool WriteFieldsToBuffer(const SBufferField* fields, DWORD count, BYTE** cursor, DWORD* room,
                         WORD* crc);
// The reverse; failures are logged.
bool ReadFromBuffer(const BYTE** cursor, DWORD* remaining, void* field, DWORD size, WORD* crc);
bool ReadFieldsFromBuffer(const SBufferField* fields, DWORD count, const BYTE** cursor,
                          DWORD* remaining, WORD* crc);

// Skip mode and auto mode as chosen from the system menu; the forced skip while the player
// hurries the current command.
extern BYTE g_SkipMode;
extern BYTE g_AutoMode;
extern BYTE g_ForcedSkip;
bool GetForcedSkip();
void SetForcedSkip(bool on);
// Turns skip and auto mode off; the forced skip stays.
void ClearAutoAndSkipModes();

// Shaped like a message box but shows nothing: logs the text at level 0 for the error icon,
// 2 for the warning icon, else 1, and answers IDOK (1).
int LogMessageBox(const SSrcLocation* at, HWND window, UINT type, const WCHAR* caption,
                  const WCHAR* format, ...);
int LogMessageBoxV(const SSrcLocation* at, HWND window, UINT type, const WCHAR* caption,
                   const WCHAR* format, va_list args);

// Debugger output: "<file>(<line>) : [0x<thread id>] : " and the text.
void DebugTraceV(const SSrcLocation* at, const WCHAR* format, va_list args);
// The text of a Win32 error code and a line end, to the debugger output.
void DebugPrintSystemError(DWORD code);
// Formats and logs the text at level 0, then has it shown as a message box of the given type
// on the target's thread (WM_APP + 3), the main window when target is null. The caption is not
// passed on. Returns what the window answered (0 when there is no window).
LRESULT ReportToDebugWindow(const SSrcLocation* at, HWND target, UINT type, const WCHAR* caption,
                            const WCHAR* format, ...);

const WCHAR* GetYesNoString(bool yes);
const WCHAR* EnableDisableString(bool enable);

// The program's version word: major, minor, build, revision from the highest byte down;
// 0xFFFFFFFF until the start-up sets it.
extern DWORD g_ProgramVersion;
void GetVersionNumbers(DWORD* major, DWORD* minor, DWORD* build, DWORD* revision);

// Play time capped at 9999:59:59.999; null outputs are skipped.
constexpr UINT64 kMaxPlayTimeMs = 35999999999ull;
HRESULT SplitPlayTime(UINT64 milliseconds, DWORD* hours, DWORD* minutes, DWORD* seconds,
                      DWORD* millis);

// Cursor moves over `count` items in rows of `columns` (`rows` rows, the last one holding
// ((count - 1) mod columns) + 1 items), wrapping around.
int GridMoveLeft(int count, int rows, int columns, int index);
int GridMoveRight(int count, int rows, int columns, int index);
int GridMoveUp(int count, int rows, int columns, int index);
int GridMoveDown(int count, int rows, int columns, int index);

// The pen goes round the rectangle's outermost pixels, from and back to its top-left corner.
// Always true.
bool DrawRectOutline(const RECT* rect, HDC dc);

// The view record of the adventure part's stage: a value and three vectors.
struct SViewRecord {
    float value;
    D3DVECTOR vectors[3];
};
// Value 1 and the vectors (0,0,0), (0,0,1), (0,0,0).
void ResetViewRecord(SViewRecord* record);
// Only the two vectors after the value: (0,0,0) and (0,0,1).
void ResetViewVectors(SViewRecord* record);
void SetViewRecordValue(SViewRecord* record, float value);

// Reads a locked surface one pixel after the other as red, green, blue and 255 (the pixel
// source of the PNG writer). Each channel is ((pixel & mask) >> right shift) << left shift, cut
// to a byte.
struct SSurfacePixelReader {
    const BYTE* bits;
    INT32 pitch;
    DWORD bytesPerPixel; // 1 to 4
    DWORD masks[3];      // red, green, blue
    BYTE rightShifts[3];
    BYTE leftShifts[3];
    const BYTE* at; // the next pixel; null before the first read
};
// The pixel (x, y) of the area whose top-left corner is (left, top). The position is computed
// at the first read and at the start of each row (x = 0); other reads take the next pixel.
void ReadSurfacePixel(SSurfacePixelReader* reader, DWORD x, DWORD y, INT32 left, INT32 top,
                      BYTE* rgba);

// The key of a Kav container derived from a CP932 name (the owner tag, or the file's
// lower-cased name); with a null key only its length (at most 31) is returned.
DWORD MakeKavKey(const char* name, BYTE* key);
