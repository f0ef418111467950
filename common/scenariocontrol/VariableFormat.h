// Layout constants of the variable definition file "Kanuwel.var" and of the "SVAR" block,
// shared by the reader and the writer tool.
#pragma once

#include "platform/base/WinTypes.h"

namespace scenariovar {

// Definition file: 16 header bytes (magic, version, reserved), a 16-byte count block (count,
// reserved), the entries, the CRC. The CRC runs over the 32 bytes as stored, then over each
// entry's plain bytes.
constexpr BYTE kDefMagic[4] = {'V', 'A', 'R', 0};
constexpr DWORD kDefVersion = 0x00010000;
constexpr DWORD kDefHeaderSize = 32;
constexpr DWORD kDefOffVersion = 4;
constexpr DWORD kDefOffCount = 16;
constexpr DWORD kDefMaxEntries = 550;
constexpr DWORD kDefMaxNameBytes = 64;
constexpr DWORD kDefMaxIndexWord = 0xFFFF;
constexpr DWORD kLocalFlag = 0x8000; // bit 15 of an index word: a local variable

// Entry bytes are obfuscated so the names do not show in the clear; this protects nothing.
constexpr BYTE kDefKey = 0x6D;
constexpr int kDefRotate = 3;
constexpr BYTE ScrambleDefByte(BYTE plain) {
    return static_cast<BYTE>(((plain << kDefRotate) | (plain >> (8 - kDefRotate))) ^ kDefKey);
}
constexpr BYTE UnscrambleDefByte(BYTE stored) {
    const BYTE x = static_cast<BYTE>(stored ^ kDefKey);
    return static_cast<BYTE>((x >> kDefRotate) | (x << (8 - kDefRotate)));
}

// "SVAR" block: tag, count, then per entry u32 name bytes, the UTF-16LE name (each byte
// combined with kSvarNameKey), the value; the CRC over the entries.
constexpr BYTE kSvarTag[4] = {'S', 'V', 'A', 'R'};
constexpr BYTE kSvarNameKey = 0x3B;
constexpr DWORD kSvarMaxCount = 0x10000000; // counts must stay below
constexpr DWORD kSvarMaxNameBytes = 1024;

} // namespace scenariovar
