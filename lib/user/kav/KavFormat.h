// Layout constants and key rules of the Kav image container, shared by the reader
// (lib/user/kav/KavLoader) and the packer tool. The scrambling hides the game's own pictures
// from a casual look; it protects nothing.
#pragma once

#include <cstring>

#include "platform/base/WinTypes.h"

namespace kavformat {

constexpr BYTE kMagic[4] = {'K', 'A', 'V', '@'};
constexpr WORD kVersion = 0x0300;
constexpr DWORD kInfoSize = 64;         // information block, starts with the owner tag
constexpr DWORD kFixedHeaderSize = 74;  // magic, version, information block, count
constexpr DWORD kRecordHeaderSize = 10; // tag, count or size, CRC
constexpr DWORD kStreamHeadSize = 6;    // format word, CRC
constexpr DWORD kMaxChunkSize = 0x80000000u;
constexpr DWORD kMaxKeyLength = 31; // 16 + 15
constexpr DWORD kMaxTagBytes = 1024;

// Owner tags: our own files, and files any owner may read.
constexpr char kOwnerTag[] = "MIRABU";
constexpr char kSharedOwnerTag[] = "KAVSHARED";

constexpr DWORD MakeTag(char a, char b, char c, char d) {
    return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}
constexpr DWORD kTagDset = MakeTag('D', 'S', 'E', 'T');
constexpr DWORD kTagPict = MakeTag('P', 'I', 'C', 'T');
constexpr DWORD kTagExal = MakeTag('E', 'X', 'A', 'L');
constexpr DWORD kTagFtag = MakeTag('F', 'T', 'A', 'G');
constexpr DWORD kTagCmnt = MakeTag('C', 'M', 'N', 'T');
constexpr DWORD kTagMoz = MakeTag('M', 'O', 'Z', '_');
constexpr DWORD kTagOrgn = MakeTag('O', 'R', 'G', 'N');
constexpr DWORD kOriginSize = 14; // tag, i32 x, i32 y, CRC

// Codec bits (16-19) of a stream's format word.
constexpr DWORD kCodecPng = 0;
constexpr DWORD kCodecJpeg = 1;
constexpr DWORD CodecOf(DWORD formatWord) {
    return (formatWord >> 16) & 0xF;
}

constexpr DWORD Fnv1a(const BYTE* data, DWORD length) {
    DWORD hash = 0x811C9DC5u;
    for (DWORD i = 0; i < length; ++i) {
        hash = (hash ^ data[i]) * 0x01000193u;
    }
    return hash;
}

// xorshift32; a zero state would stay zero, so it is moved off it.
struct SKeyStream {
    DWORD state;
    explicit constexpr SKeyStream(DWORD seed) : state(seed != 0 ? seed : 0x9E3779B9u) {}
    constexpr BYTE Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return BYTE(state & 0xFF);
    }
};

// The key of a CP932 name (the file's lower-cased name, or an owner tag): 16 + (length mod 16)
// bytes. With a null key only the length is returned.
inline DWORD MakeKey(const BYTE* name, DWORD length, BYTE* key) {
    const DWORD keyLength = 16 + length % 16;
    if (key != nullptr) {
        SKeyStream stream(Fnv1a(name, length));
        for (DWORD i = 0; i < keyLength; ++i) {
            key[i] = stream.Next();
        }
    }
    return keyLength;
}

// The two filler lengths of the header, from the name key (at least two bytes long).
constexpr DWORD FillerA(const BYTE* nameKey) {
    return 8 + nameKey[0] % 56;
}
constexpr DWORD FillerB(const BYTE* nameKey) {
    return 8 + nameKey[1] % 56;
}

// The file key of the offset table: 4 x count bytes; byte j scrambles table byte j.
inline void MakeFileKey(const BYTE* nameKey, DWORD nameKeyLength, DWORD length, BYTE* out) {
    SKeyStream stream(Fnv1a(nameKey, nameKeyLength));
    for (DWORD i = 0; i < length; ++i) {
        out[i] = stream.Next();
    }
}

// Scrambling and unscrambling: the byte at container position p is combined with key byte
// p mod length.
inline void ScrambleBytes(BYTE* data, DWORD count, DWORD position, const BYTE* key,
                          DWORD keyLength) {
    DWORD k = position % keyLength;
    for (DWORD i = 0; i < count; ++i) {
        data[i] ^= key[k];
        if (++k == keyLength) {
            k = 0;
        }
    }
}

} // namespace kavformat
