// Writer of "MOZ0" mosaic data: the header, the checksummed index and the
// shape records, laid out as the picture loader reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

namespace mozpack {

struct SShape {
    BYTE kind; // 0 centred, 1 corner rectangle
    INT32 x;
    INT32 y;
    INT32 w;
    INT32 h;
};

// Records follow the header CRC directly, in shape order.
std::vector<BYTE> BuildMoz0(const std::vector<SShape>& shapes);

// Where the parts of a file with `count` shapes lie.
DWORD IndexEntryOffset(DWORD index);
DWORD HeaderCrcOffset(DWORD count);
DWORD RecordOffset(DWORD count, DWORD index);

// Recomputes the header CRC after a test or the CLI changed header or index bytes.
void RestampHeaderCrc(std::vector<BYTE>* data);

// The mozpack command: reads the shape list at listPath and writes its "MOZ0" data to outPath
// through a temporary file, so a failed write (a full disk) leaves an old file as it was. False
// with a message in *error.
bool PackShapeFile(std::u16string_view listPath, std::u16string_view outPath, std::string* error);

// One shape a line: "KIND X Y W H"; '#' starts a comment. False with a
// message naming the line when a line does not parse.
bool ParseShapeList(std::string_view text, std::vector<SShape>* out, std::string* error);

} // namespace mozpack
