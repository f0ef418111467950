// Data files: every game data file opens as a read-only window on a loose file or on an entry
// of a packed archive, by the data-source mode. Plus the path and string helpers the rest of
// the program shares.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;

// Where data files come from.
enum : DWORD {
    DataSourceArchiveOnly = 0,
    DataSourceLooseOnly = 1,
    DataSourceLooseFirst = 2, // the game's mode
};
DWORD GetDataSourceMode();
void SetDataSourceMode(DWORD mode);

// Loose files at or above this size are refused.
constexpr DWORD kMaxLooseDataFileSize = 0x10000000;

// The archive reader's result code as an HRESULT (above 23: E_FAIL).
HRESULT ArcResultToHResult(DWORD code);

// file must be a CPartialFile (or derived); it is closed first and stays closed on failure.
HRESULT OpenDataFile(IRFile* file, const WCHAR* archive, const WCHAR* entry, bool* fromArchive);
// The entry chosen by its number in the archive; its loose copy goes by the recorded name.
HRESULT OpenDataFileByIndex(IRFile* file, const WCHAR* archive, DWORD index, bool* fromArchive);
// S_OK when the file can be opened by the same rules, HR_NOT_FOUND when it cannot.
HRESULT FindDataFile(const WCHAR* archive, const WCHAR* entry, bool* inArchive);
// The loose copy of an entry: data folder, archive name without extension, entry.
// The archive must be a plain file name; the entry may not leave the loose folder.
HRESULT BuildLooseDataPath(WCHAR* out, DWORD outSize, const WCHAR* archive, const WCHAR* entry);

// basePath without extension + ".dtax" (text, *compiled false) or + ".bin" (compiled);
// outPath holds MAX_PATH units.
HRESULT FindDefFile(WCHAR* outPath, const WCHAR* basePath, bool* compiled);
// The same through FindDataFile on archive (on disk when archive is null).
HRESULT FindDefDataFile(const WCHAR* archive, WCHAR* outPath, const WCHAR* basePath,
                        bool* compiled);
// An existing file that is not a folder.
bool FileExists(const WCHAR* path);

// Results of CombinePath.
enum : DWORD {
    CombinePathOk = 0,
    CombinePathBadName = 1, // leaves the folder, absolute, bad segment
    CombinePathTooLong = 2, // does not fit, or a null argument
};
// folder + relative with "." and ".." resolved, joined with '\'. relative is treated as
// outside input: absolute names, drive prefixes and ".." above folder are refused.
// The result ends with '\' only when relative does.
DWORD CombinePath(WCHAR* out, DWORD outSize, const WCHAR* folder, const WCHAR* relative);

// Just after the last '\' or '/', or path itself.
WCHAR* GetFileNamePart(WCHAR* path);
const WCHAR* GetFileNamePart(const WCHAR* path);
// Where an extension is cut: the last '.' (not the first character) after the last separator;
// else that separator; else the end of the string.
WCHAR* FindExtension(WCHAR* path);
const WCHAR* FindExtension(const WCHAR* path);
void StringToUpper(WCHAR* text);
// Every character a decimal digit (true for "").
bool IsDigitString(const WCHAR* text);
const WCHAR* EmptyIfNull(const WCHAR* text);
// Appends [first, last) to the text in dest; the caller guarantees room.
void AppendRange(WCHAR* dest, const WCHAR* first, const WCHAR* last);

constexpr DWORD kFormatStringChars = 1024;
// At most 1023 characters; a text that does not fit (or a null format) leaves "" and is logged.
WCHAR* FormatStringW(WCHAR (&buffer)[kFormatStringChars], const WCHAR* format, ...);

constexpr DWORD kByteCountChars = 32;
// "%.2f%s" with the unit "", "K", "M", "G", "T", "P" or "E"; out holds kByteCountChars units.
bool FormatByteCount(WCHAR* out, UINT64 bytes);
// Exactly `expected` decimal numbers (up to 10 digits, 32-bit) separated by ','.
bool ParseNumberList(const WCHAR* text, DWORD expected, DWORD* values);
