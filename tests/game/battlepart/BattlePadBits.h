// The frame input bits the battle tests press: the directions and the decide button.
#pragma once

#include "platform/base/WinTypes.h"

namespace battletest {

inline constexpr UINT64 kUp = 0x8;
inline constexpr UINT64 kDown = 0x10;
inline constexpr UINT64 kLeft = 0x20;
inline constexpr UINT64 kRight = 0x40;
inline constexpr UINT64 kDecide = 0x80;

} // namespace battletest
