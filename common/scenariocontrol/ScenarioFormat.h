// Layout constants of the compiled scenario file "TAVO", shared by the reader and the
// assembler tool. Every part is followed by a CRC-16 stored high byte first.
#pragma once

#include "platform/base/WinTypes.h"

namespace scenario {

// Names and strings are obfuscated so the game's own scripts do not show their text in the
// clear; this hides nothing of the user's and protects nothing.
constexpr BYTE kScrambleKey = 0xA7;
constexpr DWORD kScrambleWord = 0x01010101u * kScrambleKey;

constexpr BYTE kMagic[4] = {'T', 'A', 'V', 'O'};
constexpr DWORD kVersion = 0x00010000;
constexpr DWORD kHeaderSize = 40; // followed by its CRC
constexpr DWORD kCrcSize = 2;
constexpr DWORD kTableCount = 3;     // labels, function labels, return labels
constexpr DWORD kEntryFixedSize = 8; // value, scrambled length; the name follows
constexpr DWORD kRecordSize = 8;     // kind, aux, value

// Header field offsets.
constexpr DWORD kOffVersion = 4;
constexpr DWORD kOffTables = 8; // count and size of each table in turn
constexpr DWORD kOffCodeSize = 32;
constexpr DWORD kOffDataSize = 36;

// A string parameter whose offset is this continues at the data cursor.
constexpr DWORD kStringAtCursor = 0xFFFFFFFFu;

} // namespace scenario

// The kind word of a code record: a command id, or one of the parameter kinds.
enum ScenarioRecordKind : WORD {
    ScenarioParamInline = 2,   // the record's own aux and value bytes
    ScenarioParamData = 3,     // offset in the data block
    ScenarioParamInteger = 4,  // value
    ScenarioParamString = 5,   // aux bytes at offset value (or at the data cursor)
    ScenarioParamVariable = 6, // aux: variable index
    ScenarioParamArgument = 7, // value: index into the current argument frame
    ScenarioParamArgCopy = 8,  // value: index of the argument to copy
    ScenarioParamCell = 9,     // value, writable through
};

constexpr bool IsScenarioParamKind(DWORD kind) {
    return kind >= ScenarioParamInline && kind <= ScenarioParamCell;
}
