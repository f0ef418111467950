// The stored form of the weapon-making chunk: its tag, version, record size and the byte every
// stored record byte is XORed with.
#pragma once

#include "lib/app/DataFileUtil.h"
#include "platform/base/WinTypes.h"

inline constexpr DWORD kWeaponMakeChunkTag = MakeFourCC('W', 'P', 'M', 'D');
inline constexpr DWORD kWeaponMakeChunkVersion = 0;
inline constexpr DWORD kWeaponMakeNameUnits = 64;
// Two names of 64 UTF-16 units, then the known and made bytes.
inline constexpr DWORD kWeaponMakeRecordBytes = 2 * kWeaponMakeNameUnits * 2 + 2;
inline constexpr BYTE kWeaponMakeKey = 0x6B;
