// Layout constants of the packed archives, shared by the reader and the packer tool.
// Every record ends in a CRC-16 stored high byte first (lib/app/CRC.h).
#pragma once

#include "platform/base/WinTypes.h"

namespace kestarc {

// Names are obfuscated so the game's own data does not show its file names in the clear;
// this hides nothing of the user's and protects nothing.
constexpr BYTE kNameScramble = 0x5A;

constexpr BYTE kMagic[4] = {'K', 'E', 'S', 'T'};
constexpr DWORD kVersion = 2;
constexpr WORD kRecordMarker = 0x1001;

// Directory-record kinds (low 4 bits of the flags).
constexpr DWORD kKindMask = 0xF;
constexpr DWORD kKindSingle = 0;
constexpr DWORD kKindDirectory = 1;
constexpr DWORD kKindPart = 2;

constexpr BYTE kTagDataFileName[4] = {'D', 'F', 'N', 'M'};
constexpr BYTE kTagNameIndex[4] = {'N', 'D', 'I', 'X'};
constexpr BYTE kTagEntryIndex[4] = {'E', 'D', 'I', 'X'};
constexpr BYTE kTagAddress[4] = {'C', 'A', 'D', 'R'};
constexpr BYTE kTagData[4] = {'D', 'A', 'T', 'A'};

// Offsets and sizes.
constexpr DWORD kHeaderSize = 10;      // magic, version, CRC
constexpr DWORD kDirRecordOffset = 10; // marker, flags, count, CRC
constexpr DWORD kDirRecordSize = 12;
constexpr DWORD kDataFileChunkOffset = 22;
constexpr DWORD kSingleChunkSize = 14;     // tag, i64 address-table offset, CRC
constexpr DWORD kSplitChunkFixedSize = 12; // tag, base length, extension length, digits, CRC
constexpr DWORD kIndexRecordSize = 8;      // marker, u32 name-record offset, CRC
constexpr DWORD kNameRecordFixedSize = 10; // marker, part, address index, length, CRC
constexpr DWORD kAddressRecordSize = 12;   // marker, u64 data position, CRC
constexpr DWORD kPartTableOffset = 22;     // a part file's own address table
constexpr DWORD kDataHeaderSize = 30;      // tag, word, time stamp, size, CRC

constexpr DWORD kMaxNameBytes = 260;
constexpr DWORD kMaxDigits = 10;
constexpr DWORD kMaxDataSize = 0x80000000u;

// A part file's data area starts behind its address table.
constexpr UINT64 PartDataStart(DWORD partEntryCount) {
    return kPartTableOffset + 4 + UINT64(kAddressRecordSize) * partEntryCount;
}

} // namespace kestarc
