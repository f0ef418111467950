// Reading packed archives through the game's own reader: listing and extracting entries.
#pragma once

#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace kestls {

// One line an entry, in entry order: "number size name\n" (name in UTF-8).
HRESULT ListArchive(const std::u16string& path, std::string* text);
// The bytes of the named entry.
HRESULT ReadEntry(const std::u16string& path, const std::u16string& name, std::string* data);

} // namespace kestls
