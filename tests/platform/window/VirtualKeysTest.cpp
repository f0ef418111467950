/*
 * Checks the tables that turn SDL scancodes into Windows virtual-key codes and key names into
 * codes and back. A scancode is looked up together with the NumLock state, which changes the
 * result for the keypad digits and the decimal key, and an optional output tells whether Windows
 * marks the key as extended. In both directions 0 or an empty string stands for a key that is not
 * known, so callers must test for it.
 */
#include "platform/window/VirtualKeys.h"
#include "platform/window/WinUser.h"

#include <SDL_scancode.h>

#include <gtest/gtest.h>

using mirabu::VirtualKeyFromName;
using mirabu::VirtualKeyFromScancode;
using mirabu::VirtualKeyName;

TEST(VirtualKeys, ScancodesGiveTheCodesWindowsReports) {
    // The extended flag separates keys that share a code: Return and keypad Enter both give
    // VK_RETURN, and only Enter is extended. It does not simply mark right-hand keys, since right
    // Ctrl and right Alt have it but right Shift does not.
    struct SCase {
        int scancode;
        int vk;
        bool extended;
    } cases[] = {
        {SDL_SCANCODE_A, 'A', false},
        {SDL_SCANCODE_Z, 'Z', false},
        {SDL_SCANCODE_1, '1', false},
        {SDL_SCANCODE_0, '0', false},
        {SDL_SCANCODE_F1, VK_F1, false},
        {SDL_SCANCODE_F12, VK_F12, false},
        {SDL_SCANCODE_F13, VK_F13, false},
        {SDL_SCANCODE_F24, VK_F24, false},
        {SDL_SCANCODE_RETURN, VK_RETURN, false},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
        {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
        {SDL_SCANCODE_SPACE, VK_SPACE, false},
        {SDL_SCANCODE_TAB, VK_TAB, false},
        {SDL_SCANCODE_BACKSPACE, VK_BACK, false},
        {SDL_SCANCODE_LEFT, VK_LEFT, true},
        {SDL_SCANCODE_UP, VK_UP, true},
        {SDL_SCANCODE_RIGHT, VK_RIGHT, true},
        {SDL_SCANCODE_DOWN, VK_DOWN, true},
        {SDL_SCANCODE_INSERT, VK_INSERT, true},
        {SDL_SCANCODE_DELETE, VK_DELETE, true},
        {SDL_SCANCODE_HOME, VK_HOME, true},
        {SDL_SCANCODE_END, VK_END, true},
        {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
        {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},
        {SDL_SCANCODE_LSHIFT, VK_LSHIFT, false},
        {SDL_SCANCODE_RSHIFT, VK_RSHIFT, false},
        {SDL_SCANCODE_LCTRL, VK_LCONTROL, false},
        {SDL_SCANCODE_RCTRL, VK_RCONTROL, true},
        {SDL_SCANCODE_LALT, VK_LMENU, false},
        {SDL_SCANCODE_RALT, VK_RMENU, true},
        {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
        {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
        {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
        {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true},
        {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
        {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
        {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},
        // Japanese layout: positions named after the US keys.
        {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
        {SDL_SCANCODE_EQUALS, VK_OEM_7, false},         // ^
        {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, false}, // yen
        {SDL_SCANCODE_LEFTBRACKET, VK_OEM_3, false},    // @
        {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_4, false},   // [
        {SDL_SCANCODE_SEMICOLON, VK_OEM_PLUS, false},   // ;
        {SDL_SCANCODE_APOSTROPHE, VK_OEM_1, false},     // :
        {SDL_SCANCODE_BACKSLASH, VK_OEM_6, false},      // ]
        {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},
        {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false},
        {SDL_SCANCODE_SLASH, VK_OEM_2, false},
        {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, false}, // ro
        {SDL_SCANCODE_GRAVE, VK_KANJI, false},
        {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, false},
        {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, false},
        {SDL_SCANCODE_INTERNATIONAL2, VK_KANA, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // the flag unwritten, for plain keys as well as extended ones.
        bool ext = !c.extended;
        EXPECT_EQ(VirtualKeyFromScancode(c.scancode, true, &ext), c.vk)
            << "scancode " << c.scancode;
        EXPECT_EQ(ext, c.extended) << "scancode " << c.scancode;
    }
    // An unknown scancode gives 0, and a caller that does not need the extended flag may pass
    // null.
    EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_UNKNOWN, true, nullptr), 0);
}

TEST(VirtualKeys, KeypadFollowsNumLock) {
    // Each row holds the scancode, the code with NumLock on and the code with it off. Keypad 5 has
    // no arrow or editing key to fall back on and gives VK_CLEAR.
    const int pairs[][3] = {
        {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT},      {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_END},
        {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_DOWN},        {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_CLEAR},
        {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_UP},          {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_PRIOR},
        {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(VirtualKeyFromScancode(p[0], true, nullptr), p[1]);
        EXPECT_EQ(VirtualKeyFromScancode(p[0], false, nullptr), p[2]);
    }
}

TEST(VirtualKeys, NamesReadBothWays) {
    // Names are accepted in either case and with or without the VK_ prefix. A single digit means
    // the key itself, so "7" is '7' (0x37), while longer digits are a number: "13" is 13,
    // VK_RETURN. Codes stop at 0xFF, so "0x100" gives 0, as bad hex digits do.
    struct SCase {
        const char* name;
        int vk;
    } cases[] = {
        {"VK_RETURN", VK_RETURN},
        {"return", VK_RETURN},
        {"Escape", VK_ESCAPE},
        {"A", 'A'},
        {"z", 'Z'},
        {"7", '7'},
        {"0x0D", VK_RETURN},
        {"13", VK_RETURN},
        {"VK_F24", VK_F24},
        {"F1", VK_F1},
        {"VK_NUMPAD3", VK_NUMPAD3},
        {"LBUTTON", VK_LBUTTON},
        {"VK_KANJI", VK_KANJI},
        {"nonconvert", VK_NONCONVERT},
        {"0xE8", 0xE8},
        {"", 0},
        {"NOSUCHKEY", 0},
        {"0x100", 0},
        {"0xZZ", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VirtualKeyFromName(c.name), c.vk) << c.name;
    }
    EXPECT_EQ(VirtualKeyName(VK_RETURN), "VK_RETURN");
    // Letters are named by the bare character, without a prefix.
    EXPECT_EQ(VirtualKeyName('Q'), "Q");
    EXPECT_EQ(VirtualKeyName(VK_F13), "VK_F13");
    // A code without a name gives an empty string, although "0xE8" is still readable as a number.
    EXPECT_EQ(VirtualKeyName(0xE8), "");
    // Whatever name a code is given must read back to the same code, which catches two codes
    // sharing one name. The loop starts at 1 because 0 means no key.
    for (int vk = 1; vk < 256; ++vk) {
        auto n = VirtualKeyName(vk);
        if (!n.empty()) {
            EXPECT_EQ(VirtualKeyFromName(n), vk) << n;
        }
    }
}
