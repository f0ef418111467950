// Reading packed archives through the game's own reader: listing and extracting entries.
#pragma once

#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace kestls {

// One line an entry, in entry order: "number size name\n" (name in UTF-8). *archiveResult (when
// given) receives the reader's result code, which tells a missing entry from a damaged archive.
HRESULT ListArchive(const std::u16string& path, std::string* text, DWORD* archiveResult = nullptr);
// The bytes of the named entry.
HRESULT ReadEntry(const std::u16string& path, const std::u16string& name, std::string* data,
                  DWORD* archiveResult = nullptr);
// What a result code of the reader means, in words ("no such entry", "damaged archive", "not an
// archive", ...).
std::string DescribeResult(DWORD archiveResult);

} // namespace kestls
