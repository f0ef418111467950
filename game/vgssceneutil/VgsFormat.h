// The VGS scene file's constants that its reader and our writer tool share: chunk tags, the
// string scramble, field capacities and the fixed parts of each record.
#pragma once

#include "lib/app/DataFileUtil.h"
#include "platform/base/WinTypes.h"

namespace vgs {

constexpr DWORD kTagBackground = MakeFourCC('B', 'A', 'G', 'R');
constexpr DWORD kTagBloom = MakeFourCC('B', 'L', 'O', 'M');
constexpr DWORD kTagLight = MakeFourCC('L', 'I', 'G', 'T');
constexpr DWORD kTagFog = MakeFourCC('F', 'O', 'G', ' ');
constexpr DWORD kTagCamera = MakeFourCC('C', 'A', 'M', 'E');
constexpr DWORD kTagMaterial = MakeFourCC('M', 'A', 'T', 'L');
constexpr DWORD kTagMesh = MakeFourCC('M', 'S', 'H', ' ');
constexpr DWORD kTagObject = MakeFourCC('S', 'T', 'R', 'C');

constexpr DWORD kChunkHeaderSize = 8;

// Every stored code unit is XORed with this; the same undoes it.
constexpr WORD kStringScramble = 0xA55A;
constexpr WCHAR ScrambleUnit(WCHAR unit) {
    return static_cast<WCHAR>(unit ^ kStringScramble);
}

// In-memory string fields: 128 units, the last one kept for the terminator.
constexpr DWORD kNameUnits = 128;
constexpr DWORD kNameBytes = kNameUnits * 2;

constexpr DWORD kKeyBytes = 40;
constexpr DWORD kKeyParams = 8;

// Bytes of a stored string of n units.
constexpr DWORD StringSize(DWORD units) {
    return 4 + 2 * units;
}
// Bytes of a stored key list of k keys.
constexpr DWORD KeyListSize(DWORD keys) {
    return 4 + kKeyBytes * keys;
}

// Record lengths with the CRC, before the strings and lists they hold: header value + flags
// (8), the kind's fixed fields, 2 CRC bytes.
constexpr DWORD kFixedBackground = 14;
constexpr DWORD kFixedBloom = 14;
constexpr DWORD kFixedLight = 34;
constexpr DWORD kFixedFog = 22;
constexpr DWORD kFixedCamera = 38;
constexpr DWORD kFixedMaterial = 36;
constexpr DWORD kFixedMesh = 18; // with V > 0; V = 0 ends after the count (14)
constexpr DWORD kFixedMeshEmpty = 14;
constexpr DWORD kFixedObject = 50;
constexpr DWORD kVertexBytes = 44; // position, normal, colour, two coordinate pairs
constexpr DWORD kTriangleBytes = 6;

} // namespace vgs
