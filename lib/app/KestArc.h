// The packed-archive reader: finds an entry by name (binary search over the sorted name
// index) or by number and hands back a read-only handle positioned at the entry's first
// data byte. No state survives a call; every handle not handed back is closed.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD KEST_NAME_CHARS = 261;
constexpr DWORD KEST_NO_NUMBER = 0xFFFFFFFFu;

// What an open tells about the entry.
struct KestArcEntryInfo {
    WCHAR path[KEST_NAME_CHARS]; // the file holding the data (a part file for split archives)
    DWORD entryNumber;           // position in entry order, or KEST_NO_NUMBER
    WCHAR name[KEST_NAME_CHARS]; // the stored name
    UINT64 dataOffset;           // absolute offset of the first data byte in path
    DWORD dataSize;
    DWORD word; // the data block's word, passed on uninterpreted
    SYSTEMTIME timeStamp;
};

// Result codes of the reader (0 success).
enum : DWORD {
    KESTARC_OK = 0,
    KESTARC_COMPARE_FAILED = 1,
    KESTARC_READ_FAILED = 4,
    KESTARC_OPEN_FAILED = 6,
    KESTARC_NULL_ARGUMENT = 8,
    KESTARC_BAD_NUMBER = 9,
    KESTARC_WRONG_KIND = 10,
    KESTARC_CRC_FAILED = 11,
    KESTARC_NOT_FOUND = 12,
    KESTARC_SEEK_FAILED = 16,
    KESTARC_BAD_VERSION = 18,
    KESTARC_INVALID = 19,
    KESTARC_ACCESS_DENIED = 20,
    KESTARC_SHARING_VIOLATION = 21,
    KESTARC_FILE_NOT_FOUND = 22,
    KESTARC_PATH_NOT_FOUND = 23,
};

// Opens the entry named entryName. entryCount and info may be null; with findNumber and info,
// info->entryNumber is determined too (else KEST_NO_NUMBER). On success *out is the caller's.
DWORD KestArcOpenEntryEx(HANDLE* out, const WCHAR* archivePath, const WCHAR* entryName,
                         DWORD* entryCount, KestArcEntryInfo* info, bool findNumber);
// Opens the entry with the given number in entry order.
DWORD KestArcOpenEntry(HANDLE* out, const WCHAR* archivePath, DWORD entryNumber, DWORD* entryCount,
                       KestArcEntryInfo* info);
// The common body: by name (entryName) or by number (entryNumber).
DWORD KestArcOpen(HANDLE* out, const WCHAR* archivePath, const WCHAR* entryName, DWORD entryNumber,
                  bool byName, DWORD* entryCount, KestArcEntryInfo* info, bool findNumber);
// 0 when the name is present, KESTARC_NOT_FOUND when not, another code when unreadable.
DWORD KestArcHasEntry(const WCHAR* archivePath, const WCHAR* entryName);

// The HRESULT the data layer reports for a result code.
HRESULT KestArcResultToHResult(DWORD code);
