/*
 * Checks the CMD5 class and the hex parser Md5FromHexString against known digests. A digest runs
 * through Init, one or more Update calls and Final, and Hex turns the 16 bytes into lower-case
 * text so that a failure prints readably. Digest wraps the whole sequence for one-piece input; the
 * later tests drive CMD5 by hand to split the input, call Final repeatedly or pass refused
 * arguments.
 */
#include "lib/app/MD5.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The high nibble goes first, so a byte 0x90 becomes "90".
std::string Hex(const BYTE digest[16]) {
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += kDigits[digest[i] >> 4];
        s += kDigits[digest[i] & 15];
    }
    return s;
}

std::string Digest(const std::string& data) {
    CMD5 md5;
    md5.Init();
    EXPECT_TRUE(md5.Update(data.data(), DWORD(data.size())));
    BYTE d[16];
    EXPECT_TRUE(md5.Final(d));
    return Hex(d);
}

TEST(Md5Test, Rfc1321Vectors) {
    const struct {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Digest(c.data), c.digest) << c.data;
    }
}

TEST(Md5Test, SplitFeedsGiveTheSameDigestAcrossBlockBoundaries) {
    // 55 and 56 bytes take one and two final blocks; 64 is one whole block.
    for (const size_t size :
         {size_t(3), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), size_t(1025)}) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // The pattern repeats only after 256 bytes, so neighbouring 64-byte blocks differ and
            // a swapped or repeated one would show in the digest.
            data[i] = char(i * 31 + 7);
        }
        const std::string whole = Digest(data);
        for (const size_t step : {size_t(1), size_t(13), size_t(64)}) {
            CMD5 md5;
            md5.Init();
            for (size_t at = 0; at < size; at += step) {
                // The last piece is cut to what is left: 65 bytes in steps of 64 go in as 64 and
                // then 1. Steps of 13 make the fifth piece straddle byte 64.
                ASSERT_TRUE(md5.Update(data.data() + at, DWORD(std::min(step, size - at))));
            }
            BYTE d[16];
            ASSERT_TRUE(md5.Final(d));
            EXPECT_EQ(Hex(d), whole) << size << " in steps of " << step;
        }
    }
}

TEST(Md5Test, FinalLeavesTheObjectToFeedFurther) {
    CMD5 md5;
    md5.Init();
    md5.Update("ab", 2);
    BYTE first[16], second[16];
    ASSERT_TRUE(md5.Final(first));
    // A second Final must not see padding or length bytes left by the first.
    ASSERT_TRUE(md5.Final(second));
    EXPECT_EQ(Hex(first), Hex(second));
    EXPECT_EQ(Hex(first), Digest("ab"));
    md5.Update("c", 1);
    ASSERT_TRUE(md5.Final(first));
    // This is the digest of "abc": the "c" continues the message after "ab" as if Final had not
    // been called.
    EXPECT_EQ(Hex(first), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(md5.Final(nullptr));
}

TEST(Md5Test, RefusedUpdatesFeedNothing) {
    CMD5 md5;
    md5.Init();
    EXPECT_FALSE(md5.Update(nullptr, 1));
    EXPECT_TRUE(md5.Update("", 0));
    BYTE d[16];
    md5.Final(d);
    EXPECT_EQ(Hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Test, HexTextInEitherCase) {
    BYTE lower[16], upper[16];
    EXPECT_EQ(Md5FromHexString(lower, u"900150983cd24fb0d6963f7d28e17f72"), S_OK);
    // Parsing stops after 32 digits, so the text behind them does no harm.
    EXPECT_EQ(Md5FromHexString(upper, u"900150983CD24FB0D6963F7D28E17F72 and more"), S_OK);
    EXPECT_EQ(Hex(lower), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(upper), Hex(lower));

    BYTE bad[16];
    EXPECT_EQ(Md5FromHexString(bad, u"9001g0983cd24fb0d6963f7d28e17f72"), HR_INVALID_DATA);
    EXPECT_EQ(bad[0], 0x90); // the bytes parsed so far
    // The third pair, "g0", fails. The array starts uninitialised, so this zero has to be written
    // by the call itself.
    EXPECT_EQ(bad[2], 0);
    EXPECT_EQ(Md5FromHexString(bad, u"90015098"), HR_INVALID_DATA); // too short
    EXPECT_EQ(Md5FromHexString(nullptr, u"00"), E_INVALIDARG);
    EXPECT_EQ(Md5FromHexString(bad, nullptr), E_INVALIDARG);
}

} // namespace
