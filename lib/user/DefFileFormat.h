// Layout constants of the compiled definition file "DTFA", shared by the reader and the
// compiler tool. Integers are little-endian; every record is followed by a CRC-16 stored high
// byte first (lib/app/CRC.h), restarted at 0 for each record.
#pragma once

#include "platform/base/WinTypes.h"

namespace deffile {

// Token texts are obfuscated so the game's own data does not show its text in the clear;
// this hides nothing of the user's and protects nothing.
constexpr BYTE kTextScramble = 0x6B;

constexpr BYTE kMagic[4] = {'D', 'T', 'F', 'A'};
constexpr DWORD kVersion = 0x00020000;
constexpr DWORD kCrcSize = 2;

// File header: magic, version, CRC of the first 8 bytes.
constexpr DWORD kHeaderSize = 10;
constexpr DWORD kOffVersion = 4;

// Statement record: u32 reserved (written 0), u32 kind, u16 token count, CRC of the first 10.
constexpr DWORD kStatementSize = 12;
constexpr DWORD kOffStatementKind = 4;
constexpr DWORD kOffTokenCount = 8;

// Token record: u16 reserved (written 0), u16 text length, u32 type, CRC of the first 8;
// then the scrambled text and the CRC of those bytes.
constexpr DWORD kTokenSize = 10;
constexpr DWORD kOffTextLength = 2;
constexpr DWORD kOffTokenType = 4;

// Longest token text in bytes (code page 932), in either form.
constexpr DWORD kMaxTokenBytes = 260;

} // namespace deffile

// Statement kinds: how a statement ends.
enum : DWORD {
    DefStatementEnd = 0,   // ';'
    DefStatementBlock = 1, // '{'
    DefStatementClose = 2, // '}'
    DefStatementEof = 3,   // the end of the data
};

// Token types.
enum : DWORD {
    DefTokenIdentifier = 0,
    DefTokenString = 1,
    DefTokenNumber = 2,
};
