// The fixed table from keyboard positions (SDL scancodes, USB usage ids) to virtual-key codes,
// laid out as the Japanese keyboard reports them, and the names of virtual keys.
#pragma once

#include <string_view>

namespace mirabu {

// 0 when the key has no virtual-key code. The numeric keypad without Num Lock gives the
// navigation keys, as Windows does. extended (may be null) tells the keys Windows marks extended.
int VirtualKeyFromScancode(int scancode, bool numLock, bool* extended);
// "VK_RETURN", "RETURN", "A", "7", "0x0D" or a decimal code of two or more digits; 0 when unknown.
int VirtualKeyFromName(std::string_view name);
// "VK_RETURN", "A", "5", or "" for a code without a name.
std::string_view VirtualKeyName(int vk);

} // namespace mirabu
