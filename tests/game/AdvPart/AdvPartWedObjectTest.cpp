/*
 * The tests write a settings record for the "AdWO" block through the gamesave helpers, check the
 * raw bytes, and read the block back into a second record. Damaging one byte at a time then shows
 * that a refused read leaves the target as it was. Both tests start from the same filled settings.
 */
#include "game/AdvPart/AdvPartWedObject.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/game/GameSaveSupport.h"

namespace {

SAdvWedObjectSettings MakeSettings() {
    SAdvWedObjectSettings s;
    s.bgColor = 0xFF203040;
    s.camPosition[0] = 1.5f;
    s.camPosition[1] = -2.0f;
    s.camPosition[2] = 30.0f;
    s.camLookAt[1] = 4.0f;
    s.camFov = 0.7853982f;
    s.camRange[0] = 0.1f;
    s.camRange[1] = 1000.0f;
    s.fogColor = 0x00808080;
    s.fogRange[0] = 10.0f;
    s.fogRange[1] = 90.0f;
    s.bloomBlur = 2.0f;
    s.bloomPower = 0.5f;
    s.bloomShade = 0.25f;
    s.fadeColor = 0x00112233;
    s.fadeAlpha = 0xC8;
    return s;
}

TEST(AdvPartWedObjectTest, TheBlockIs75BytesAndRoundTrips) {
    gamesave::CRecordFiles files;
    const SAdvWedObjectSettings settings = MakeSettings();
    const std::string bytes =
        files.Write([&](IRWFile* file) { return WriteAdvWedObjectState(file, &settings); });
    ASSERT_EQ(ADV_WED_OBJECT_BLOCK_SIZE, bytes.size());
    EXPECT_EQ("AdWO", bytes.substr(0, 4));
    EXPECT_EQ(0xFF203040u, gamesave::Load32(bytes, 4));
    // Sixteen four-byte values follow the tag, so the fade colour starts at 4 + 64 = 68 and the
    // single alpha byte lies at 72, with two bytes after it.
    EXPECT_EQ(0x00112233u, gamesave::Load32(bytes, 4 + 16 * 4));
    EXPECT_EQ(char(0xC8), bytes[72]);

    SAdvWedObjectSettings read;
    ASSERT_EQ(S_OK,
              files.Read(bytes, [&](IRFile* file) { return ReadAdvWedObjectState(file, &read); }));
    EXPECT_EQ(0, std::memcmp(&settings, &read, sizeof(read)));

    // Only the low byte of the fade alpha is kept.
    SAdvWedObjectSettings wide = settings;
    wide.fadeAlpha = 0x1234;
    const std::string widened =
        files.Write([&](IRWFile* file) { return WriteAdvWedObjectState(file, &wide); });
    ASSERT_EQ(S_OK, files.Read(widened,
                               [&](IRFile* file) { return ReadAdvWedObjectState(file, &read); }));
    EXPECT_EQ(0x34u, read.fadeAlpha);
}

TEST(AdvPartWedObjectTest, DamagedBlocksLeaveTheRecord) {
    testsupport::CCapturedLog log;
    gamesave::CRecordFiles files;
    const SAdvWedObjectSettings settings = MakeSettings();
    const std::string good =
        files.Write([&](IRWFile* file) { return WriteAdvWedObjectState(file, &settings); });
    // The offsets hit both ends of the tag, a value in the middle, the alpha byte and the last
    // byte of the block.
    for (size_t at : {size_t(0), size_t(3), size_t(40), size_t(72), size_t(74)}) {
        std::string bytes = good;
        bytes[at] ^= 0x20;
        SAdvWedObjectSettings read;
        // The marker shows whether a failing read has already stored the background colour.
        read.bgColor = 0x5A5A5A5A;
        EXPECT_EQ(MakeHr(0x8007049Cu), files.Read(bytes, [&](IRFile* file) {
            return ReadAdvWedObjectState(file, &read);
        })) << at;
        EXPECT_EQ(0x5A5A5A5Au, read.bgColor) << at;
    }
    SAdvWedObjectSettings read;
    EXPECT_EQ(E_INVALIDARG, ReadAdvWedObjectState(nullptr, &read));
    EXPECT_EQ(E_INVALIDARG, WriteAdvWedObjectState(nullptr, &settings));
}

} // namespace
