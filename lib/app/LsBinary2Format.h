// Layout constants of the LsBinary2 table files and the string scramble, shared by the reader
// and the table compiler.
#pragma once

#include "platform/base/WinTypes.h"

namespace lsbinary2 {

constexpr DWORD kHeaderSize = 32;
constexpr DWORD kHeaderIdOffset = 0;
constexpr DWORD kHeaderVersionAOffset = 4;
constexpr DWORD kHeaderVersionBOffset = 6;
constexpr DWORD kHeaderCountOffset = 8;
// The id of an empty header: four blanks.
constexpr DWORD kBlankId = 0x20202020;

// More records than this are never read.
constexpr DWORD kMaxRecords = 65535;
// A longer stored string is refused.
constexpr DWORD kMaxStringLength = 30000;
constexpr DWORD kCrcBytes = 2;
constexpr DWORD kStringLengthBytes = 4;

// Pieces the strings are converted in, so that no string needs an allocation.
constexpr DWORD kReadPieceBytes = 2048;
constexpr DWORD kWritePieceUnits = 128;
constexpr DWORD kZeroPieceBytes = 32;

// Stored string bytes are rotated; zero stays zero.
constexpr unsigned kScrambleBits = 3;
constexpr BYTE Scramble(BYTE plain) {
    return static_cast<BYTE>((plain << kScrambleBits) | (plain >> (8 - kScrambleBits)));
}
constexpr BYTE Unscramble(BYTE stored) {
    return static_cast<BYTE>((stored >> kScrambleBits) | (stored << (8 - kScrambleBits)));
}

} // namespace lsbinary2
