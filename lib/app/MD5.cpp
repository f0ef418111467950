/*
 * Computes MD5 digests incrementally and parses a digest written as hexadecimal text. Init sets
 * the starting state, Update gathers input into 64-byte blocks and runs each full one through
 * Compress, and Final pads a copy of the state, so feeding can go on afterwards. Init must come
 * before the first Update, because a newly constructed object holds an all-zero state.
 */
#include "lib/app/MD5.h"

#include <cstring>

#include "lib/app/ByteOrder.h"

namespace {

constexpr DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr DWORD RotateLeft(DWORD v, int n) {
    return (v << n) | (v >> (32 - n));
}

void Compress(DWORD state[4], const BYTE block[64]) {
    DWORD x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = le::Load32(block + i * 4);
    }
    DWORD a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        DWORD f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The rounds read the message words in different orders, and the mask keeps the index
            // within 0 to 15. For i = 16, 5 * 16 + 1 = 81 and 81 & 15 = 1, so this round starts
            // with x[1].
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const DWORD next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

int HexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

} // namespace

void CMD5::Init() {
    m_State[0] = 0x67452301;
    m_State[1] = 0xEFCDAB89;
    m_State[2] = 0x98BADCFE;
    m_State[3] = 0x10325476;
    std::memset(m_Buffer, 0, sizeof(m_Buffer));
    m_Buffered = 0;
    m_Count = 0;
}

void CMD5::Transform(const BYTE block[64]) {
    Compress(m_State, block);
}

bool CMD5::Update(const void* data, DWORD size) {
    // Comparing with the room left avoids the wrap that m_Count + size could have. With m_Count at
    // 0xFFFFFFF0, up to 15 more bytes are accepted.
    if (data == nullptr || size > 0xFFFFFFFFu - m_Count) {
        return false;
    }
    const BYTE* p = static_cast<const BYTE*>(data);
    m_Count += size;
    // A partial block from an earlier call is completed first to keep the bytes in order. With 60
    // bytes held and 10 given, 4 fill the block and 6 end up in the buffer.
    if (m_Buffered != 0) {
        const DWORD take = size < 64 - m_Buffered ? size : 64 - m_Buffered;
        std::memcpy(m_Buffer + m_Buffered, p, take);
        m_Buffered += take;
        p += take;
        size -= take;
        if (m_Buffered < 64) {
            return true;
        }
        Transform(m_Buffer);
        m_Buffered = 0;
    }
    while (size >= 64) {
        Transform(p);
        p += 64;
        size -= 64;
    }
    if (size != 0) {
        std::memcpy(m_Buffer, p, size);
        m_Buffered = size;
    }
    return true;
}

bool CMD5::Final(BYTE digest[16]) const {
    if (digest == nullptr) {
        return false;
    }
    DWORD state[4] = {m_State[0], m_State[1], m_State[2], m_State[3]};
    BYTE tail[128] = {};
    std::memcpy(tail, m_Buffer, m_Buffered);
    tail[m_Buffered] = 0x80;
    // The 0x80 marker and the 8-byte length must fit behind the buffered bytes: 55 bytes need 55 +
    // 1 + 8 = 64, exactly one block, while 56 need 65 and spill into a second.
    const DWORD tailSize = m_Buffered < 56 ? 64 : 128;
    // Widened before multiplying, since from 512 MiB on the bit count no longer fits in 32 bits.
    const UINT64 bits = UINT64(m_Count) * 8;
    le::Store64(tail + tailSize - 8, bits);
    Compress(state, tail);
    if (tailSize == 128) {
        Compress(state, tail + 64);
    }
    for (int i = 0; i < 4; ++i) {
        le::Store32(digest + i * 4, state[i]);
    }
    return true;
}

HRESULT Md5FromHexString(BYTE digest[16], const WCHAR* text) {
    if (digest == nullptr || text == nullptr) {
        return E_INVALIDARG;
    }
    std::memset(digest, 0, 16);
    for (int i = 0; i < 32; ++i) {
        // A terminator is not a hex digit, so shorter text stops here and is not read past its
        // end. The digest keeps the digits parsed so far.
        const int v = HexValue(text[i]);
        if (v < 0) {
            return HR_INVALID_DATA;
        }
        digest[i / 2] = BYTE(digest[i / 2] | (i % 2 == 0 ? v << 4 : v));
    }
    return S_OK;
}
