// Paths: Win32-style text (`\` or `/`) to native paths, resolved without regard to case,
// confinement of names that come from data, folders and the executable's place.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr HRESULT HR_INVALID_NAME = HRESULT_FROM_WIN32(ERROR_INVALID_NAME); // 0x8007007B

namespace mirabu {

// `\` -> `/`.
std::u16string NormalizeSeparators(std::u16string_view path);

// Native (UTF-8) path: separators converted, then each component that does not exist as
// spelled is replaced by an existing entry of its folder whose name matches without
// regard to case. Components that match nothing stay as given (files about to be created).
std::string ToNativePath(std::u16string_view path);

// True for a relative path of one or more non-empty components, none "." or "..",
// no drive or colon, no NUL.
bool IsConfinedRelativePath(std::u16string_view relative);

// root + "/" + relative (separators normalised) when `relative` is confined, else
// HR_INVALID_NAME and *out untouched.
HRESULT ResolveConfined(std::u16string_view root, std::u16string_view relative,
                        std::u16string* out);

// a + "/" + b (one separator between them; b as is when a is empty).
std::u16string JoinPath(std::u16string_view a, std::u16string_view b);
// The folder part ("" when none) and the last component.
std::u16string_view ParentPath(std::u16string_view path);
std::u16string_view FileNamePart(std::u16string_view path);

bool FileExists(std::u16string_view path); // a file (not a folder)
bool FolderExists(std::u16string_view path);
// Creates the folder and missing parents; true when it exists afterwards (last error set
// otherwise).
bool CreateFolders(std::u16string_view path);

// The running program (/proc/self/exe) and its folder, `/`-separated.
std::u16string GetExecutablePath();
std::u16string GetExecutableFolder();

} // namespace mirabu

// The executable's path (module must be null: the program itself). Win32 truncation rules:
// returns the units copied; when truncated, size and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, WCHAR* buf, DWORD size);
HMODULE GetModuleHandleW(const WCHAR* name);
DWORD GetCurrentDirectoryW(DWORD size, WCHAR* buf);
BOOL SetCurrentDirectoryW(const WCHAR* path);
