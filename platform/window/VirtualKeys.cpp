/*
 * Turns SDL scancodes into virtual-key codes and converts those codes to and from text. Letters,
 * digits and function keys are computed by their offset within a block; other keys are looked up
 * in constant tables, with the keypad digits and point in a table of their own because Num Lock
 * changes their code. The two name functions share one 256-slot table, built on the first call
 * that needs it and constant afterwards. In both directions 0 stands for no key, so the name
 * search starts at 1.
 */
#include "platform/window/VirtualKeys.h"

#include "platform/window/WinUser.h"

#include <SDL_scancode.h>

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace mirabu {

namespace {

// One keyboard position per row. Several positions may share a code, such as LANG1, LANG3 and
// LANG4, which all give VK_KANA, so the table cannot be inverted to a single scancode.
struct SKeyEntry {
    int scancode;
    BYTE vk;
    // Tells apart keys that share a code: the main Enter and the keypad Enter both give VK_RETURN,
    // and the second is marked extended.
    bool extended;
};

// Positions, not printed characters: the scancode names follow the US layout, the codes what a
// Japanese 106/109 keyboard produces at that position.
constexpr SKeyEntry kKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false},
    {SDL_SCANCODE_TAB, VK_TAB, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_7, false},       // '^'
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_3, false},  // '@'
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_4, false}, // '['
    {SDL_SCANCODE_BACKSLASH, VK_OEM_6, false},    // ']'
    {SDL_SCANCODE_NONUSHASH, VK_OEM_6, false},    // ']'
    {SDL_SCANCODE_SEMICOLON, VK_OEM_PLUS, false}, // ';'
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_1, false},   // ':'
    {SDL_SCANCODE_GRAVE, VK_KANJI, false},        // hankaku/zenkaku
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false},
    {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, false}, // '\' '_' (ro)
    {SDL_SCANCODE_INTERNATIONAL2, VK_KANA, false},    // katakana/hiragana
    {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, false},   // yen
    {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, false},
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, false},
    {SDL_SCANCODE_LANG1, VK_KANA, false},
    {SDL_SCANCODE_LANG2, VK_KANJI, false},
    {SDL_SCANCODE_LANG3, VK_KANA, false},
    {SDL_SCANCODE_LANG4, VK_KANA, false},
    {SDL_SCANCODE_LANG5, VK_KANJI, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, true},
    {SDL_SCANCODE_HOME, VK_HOME, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, true},
    {SDL_SCANCODE_END, VK_END, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, true},
    {SDL_SCANCODE_UP, VK_UP, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
    {SDL_SCANCODE_KP_COMMA, VK_SEPARATOR, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, true},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL, false},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT, false},
    {SDL_SCANCODE_LALT, VK_LMENU, false},
    {SDL_SCANCODE_LGUI, VK_LWIN, true},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL, true},
    {SDL_SCANCODE_RSHIFT, VK_RSHIFT, false},
    {SDL_SCANCODE_RALT, VK_RMENU, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, true},
    {SDL_SCANCODE_MUTE, VK_VOLUME_MUTE, true},
    {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP, true},
    {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN, true},
    {SDL_SCANCODE_AUDIONEXT, VK_MEDIA_NEXT_TRACK, true},
    {SDL_SCANCODE_AUDIOPREV, VK_MEDIA_PREV_TRACK, true},
    {SDL_SCANCODE_AUDIOSTOP, VK_MEDIA_STOP, true},
    {SDL_SCANCODE_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE, true},
    {SDL_SCANCODE_SLEEP, VK_SLEEP, true},
};

// Keypad keys whose code depends on Num Lock: KP_7 gives VK_NUMPAD7 with it and VK_HOME without.
// The keypad operators and Enter do not change, so they are rows of kKeys.
struct SNumpadEntry {
    int scancode;
    BYTE withNumLock;
    BYTE withoutNumLock;
};
constexpr SNumpadEntry kNumpad[] = {
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT},      {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_END},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_DOWN},        {SDL_SCANCODE_KP_3, VK_NUMPAD3, VK_NEXT},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_LEFT},        {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_CLEAR},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, VK_RIGHT},       {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_HOME},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_UP},          {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_PRIOR},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
};

// vk is used directly as an index into the 256-slot name table; a BYTE cannot run past its end.
struct SNameEntry {
    BYTE vk;
    const char* name;
};
// Digits, letters, keypad digits and F keys are absent because NameTable generates them. If two
// rows had the same code, the later one would win.
constexpr SNameEntry kNames[] = {
    {VK_LBUTTON, "VK_LBUTTON"},
    {VK_RBUTTON, "VK_RBUTTON"},
    {VK_CANCEL, "VK_CANCEL"},
    {VK_MBUTTON, "VK_MBUTTON"},
    {VK_XBUTTON1, "VK_XBUTTON1"},
    {VK_XBUTTON2, "VK_XBUTTON2"},
    {VK_BACK, "VK_BACK"},
    {VK_TAB, "VK_TAB"},
    {VK_CLEAR, "VK_CLEAR"},
    {VK_RETURN, "VK_RETURN"},
    {VK_SHIFT, "VK_SHIFT"},
    {VK_CONTROL, "VK_CONTROL"},
    {VK_MENU, "VK_MENU"},
    {VK_PAUSE, "VK_PAUSE"},
    {VK_CAPITAL, "VK_CAPITAL"},
    {VK_KANA, "VK_KANA"},
    {VK_KANJI, "VK_KANJI"},
    {VK_ESCAPE, "VK_ESCAPE"},
    {VK_CONVERT, "VK_CONVERT"},
    {VK_NONCONVERT, "VK_NONCONVERT"},
    {VK_SPACE, "VK_SPACE"},
    {VK_PRIOR, "VK_PRIOR"},
    {VK_NEXT, "VK_NEXT"},
    {VK_END, "VK_END"},
    {VK_HOME, "VK_HOME"},
    {VK_LEFT, "VK_LEFT"},
    {VK_UP, "VK_UP"},
    {VK_RIGHT, "VK_RIGHT"},
    {VK_DOWN, "VK_DOWN"},
    {VK_SELECT, "VK_SELECT"},
    {VK_PRINT, "VK_PRINT"},
    {VK_EXECUTE, "VK_EXECUTE"},
    {VK_SNAPSHOT, "VK_SNAPSHOT"},
    {VK_INSERT, "VK_INSERT"},
    {VK_DELETE, "VK_DELETE"},
    {VK_HELP, "VK_HELP"},
    {VK_LWIN, "VK_LWIN"},
    {VK_RWIN, "VK_RWIN"},
    {VK_APPS, "VK_APPS"},
    {VK_SLEEP, "VK_SLEEP"},
    {VK_MULTIPLY, "VK_MULTIPLY"},
    {VK_ADD, "VK_ADD"},
    {VK_SEPARATOR, "VK_SEPARATOR"},
    {VK_SUBTRACT, "VK_SUBTRACT"},
    {VK_DECIMAL, "VK_DECIMAL"},
    {VK_DIVIDE, "VK_DIVIDE"},
    {VK_NUMLOCK, "VK_NUMLOCK"},
    {VK_SCROLL, "VK_SCROLL"},
    {VK_LSHIFT, "VK_LSHIFT"},
    {VK_RSHIFT, "VK_RSHIFT"},
    {VK_LCONTROL, "VK_LCONTROL"},
    {VK_RCONTROL, "VK_RCONTROL"},
    {VK_LMENU, "VK_LMENU"},
    {VK_RMENU, "VK_RMENU"},
    {VK_VOLUME_MUTE, "VK_VOLUME_MUTE"},
    {VK_VOLUME_DOWN, "VK_VOLUME_DOWN"},
    {VK_VOLUME_UP, "VK_VOLUME_UP"},
    {VK_MEDIA_NEXT_TRACK, "VK_MEDIA_NEXT_TRACK"},
    {VK_MEDIA_PREV_TRACK, "VK_MEDIA_PREV_TRACK"},
    {VK_MEDIA_STOP, "VK_MEDIA_STOP"},
    {VK_MEDIA_PLAY_PAUSE, "VK_MEDIA_PLAY_PAUSE"},
    {VK_OEM_1, "VK_OEM_1"},
    {VK_OEM_PLUS, "VK_OEM_PLUS"},
    {VK_OEM_COMMA, "VK_OEM_COMMA"},
    {VK_OEM_MINUS, "VK_OEM_MINUS"},
    {VK_OEM_PERIOD, "VK_OEM_PERIOD"},
    {VK_OEM_2, "VK_OEM_2"},
    {VK_OEM_3, "VK_OEM_3"},
    {VK_OEM_4, "VK_OEM_4"},
    {VK_OEM_5, "VK_OEM_5"},
    {VK_OEM_6, "VK_OEM_6"},
    {VK_OEM_7, "VK_OEM_7"},
    {VK_OEM_8, "VK_OEM_8"},
    {VK_OEM_102, "VK_OEM_102"},
    {VK_PROCESSKEY, "VK_PROCESSKEY"},
    {VK_PACKET, "VK_PACKET"},
    {VK_OEM_ATTN, "VK_OEM_ATTN"},
    {VK_OEM_COPY, "VK_OEM_COPY"},
    {VK_OEM_AUTO, "VK_OEM_AUTO"},
    {VK_OEM_ENLW, "VK_OEM_ENLW"},
};

// Names of every code: the table above, digits, letters, numpad and F keys.
const std::array<std::string, 256>& NameTable() {
    // A function-local static is initialised once, even if several threads arrive together; later
    // calls return the same table.
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        // Slots that no step here fills stay empty strings, which is how a code without a name is
        // recognised.
        for (const auto& e : kNames) {
            t[e.vk] = e.name;
        }
        // Two blocks in one pass: i = 7 puts "7" in slot 0x37 and "VK_NUMPAD7" in slot 0x67.
        for (int i = 0; i < 10; ++i) {
            t['0' + i] = std::string(1, static_cast<char>('0' + i));
            t[VK_NUMPAD0 + i] = "VK_NUMPAD" + std::to_string(i);
        }
        for (int i = 0; i < 26; ++i) {
            t['A' + i] = std::string(1, static_cast<char>('A' + i));
        }
        // F keys count from 1 while the offset counts from 0: i = 0 fills 0x70 with "VK_F1" and i
        // = 23 fills 0x87 with "VK_F24".
        for (int i = 0; i < 24; ++i) {
            t[VK_F1 + i] = "VK_F" + std::to_string(i + 1);
        }
        return t;
    }();
    return table;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Equal lengths let one index serve both views below without leaving either.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values other than EOF, so a char above 0x7F must go
        // through unsigned char first.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

// Tries the computed blocks first, then the two tables; the first hit returns. The blocks and
// tables have no scancode in common, so their order does not affect the result.
int VirtualKeyFromScancode(int scancode, bool numLock, bool* extended) {
    // Cleared up front so that the computed blocks and unknown keys report false without touching
    // it again.
    if (extended) {
        *extended = false;
    }
    // Letter codes equal the uppercase characters, so SDL_SCANCODE_C gives 'A' + 2 = 0x43.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return 'A' + (scancode - SDL_SCANCODE_A);
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return '1' + (scancode - SDL_SCANCODE_1);
    }
    // SDL numbers the digit row as it lies on the keyboard, with 0 after 9, so 0 does not fit the
    // offset formula above.
    if (scancode == SDL_SCANCODE_0) {
        return '0';
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    }
    // F13 does not follow F12 in SDL's numbering, although VK_F13 follows VK_F12; one range over
    // all F keys would take in other keys.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        return VK_F13 + (scancode - SDL_SCANCODE_F13);
    }
    for (const auto& e : kNumpad) {
        if (e.scancode == scancode) {
            if (!numLock && extended) {
                *extended = false; // keypad navigation keys are not extended
            }
            return numLock ? e.withNumLock : e.withoutNumLock;
        }
    }
    for (const auto& e : kKeys) {
        if (e.scancode == scancode) {
            if (extended) {
                *extended = e.extended;
            }
            return e.vk;
        }
    }
    return 0;
}

// Tries the forms in turn: hexadecimal, decimal, then the name table. A numeric form that fails
// returns 0 and does not fall through to the names.
int VirtualKeyFromName(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        unsigned v = 0;
        // from_chars does not accept a "0x" prefix itself, hence the start two characters in.
        auto r = std::from_chars(name.data() + 2, name.data() + name.size(), v, 16);
        // The whole text must be used up and the value lie in 1 to 255: "0x0D" gives 13, while
        // "0x0DZ", "0x100" and "0x0" give 0.
        return (r.ec == std::errc() && r.ptr == name.data() + name.size() && v > 0 && v < 256)
                   ? static_cast<int>(v)
                   : 0;
    }
    // A single digit is left to the name table, since it means the key: "7" gives 0x37, but "13"
    // gives code 13, VK_RETURN.
    if (name.size() >= 2 && std::isdigit(static_cast<unsigned char>(name[0]))) {
        unsigned v = 0;
        auto r = std::from_chars(name.data(), name.data() + name.size(), v, 10);
        return (r.ec == std::errc() && r.ptr == name.data() + name.size() && v > 0 && v < 256)
                   ? static_cast<int>(v)
                   : 0;
    }
    const auto& table = NameTable();
    for (int vk = 1; vk < 256; ++vk) {
        const std::string& n = table[vk];
        if (n.empty()) {
            continue;
        }
        if (EqualNoCase(n, name)) {
            return vk;
        }
        // Accepts the name without its prefix, so "return" finds "VK_RETURN". The length test
        // keeps a bare "VK_" from leaving an empty remainder.
        if (n.size() > 3 && n.compare(0, 3, "VK_") == 0 &&
            EqualNoCase(std::string_view(n).substr(3), name)) {
            return vk;
        }
    }
    return 0;
}

std::string_view VirtualKeyName(int vk) {
    // The bounds check must come before the lookup, because operator[] of std::array does not
    // check its index.
    if (vk <= 0 || vk >= 256) {
        return {};
    }
    // The view points into the static table, so it stays valid after the call and the caller has
    // nothing to free.
    return NameTable()[vk];
}

} // namespace mirabu
