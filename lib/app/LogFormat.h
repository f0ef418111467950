// Layout of the log file "MirabuOverture.log", shared by the logger and the log dump tool.
//
// File header (26 bytes): "LOG ", u32 version 1, SYSTEMTIME of creation (eight u16),
// CRC-16 of the 24 bytes before it (high byte first).
// Record: "DATA", u32 level << 16, SYSTEMTIME, u32 P, P path bytes, u32 line, u32 thread id,
// u32 M, M message bytes (CP932), CRC-16 of everything before it as stored (high byte first).
// All numbers little-endian.
#pragma once

#include "platform/base/WinTypes.h"

namespace logfile {

constexpr BYTE kFileMagic[4] = {'L', 'O', 'G', ' '};
constexpr DWORD kVersion = 1;
constexpr DWORD kFileHeaderSize = 26;
constexpr BYTE kRecordMagic[4] = {'D', 'A', 'T', 'A'};

// The level is stored shifted into the high half.
constexpr DWORD kLevelShift = 16;

// Longest path or message stored; longer ones are cut.
constexpr DWORD kMaxStringBytes = 1024;

// Fixed part of a record: magic, level, time, P, line, thread, M, CRC.
constexpr DWORD kRecordFixedSize = 4 + 4 + 16 + 4 + 4 + 4 + 4 + 2;
constexpr DWORD kMaxRecordSize = kRecordFixedSize + 2 * kMaxStringBytes;

// No record is begun once the file has reached this size; one begun below it is written
// whole, so the file may pass it by one record.
constexpr DWORD kFileSizeLimit = 10 * 1024 * 1024;
// So no log file is larger than this.
constexpr DWORD kMaxFileSize = kFileSizeLimit - 1 + kMaxRecordSize;

// Every byte of the path and message fields is XORed with this. It only keeps the log from
// being read as plain text by accident; it is obfuscation, not protection of any kind.
constexpr BYTE kStringScramble = 0xC3;

} // namespace logfile
