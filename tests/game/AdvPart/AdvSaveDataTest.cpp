/*
 * The tests send the adventure's save record through its chunk form and back, and check the byte
 * layout, the older version and the refusal of damaged data. A chunk is a header, a fixed-size
 * record, and one further block for each effect whose active flag is set. Most tests fill a record
 * with values away from the defaults, write it, and compare the result field by field. Effect
 * states are stored only in their blocks, so they survive only if the matching flag is set.
 */
#include "game/AdvPart/AdvSaveData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/app/DataFileUtil.h"
#include "tests/game/GameSaveSupport.h"

namespace {

// Size of the chunk header: tag at 0, version at 4, body size at 8, and two bytes of CRC at 12,
// which makes 14.
constexpr size_t kHeader = 14;

// Clears the whole array first, because records are compared over the full array and not just up
// to the terminator. The copy adds no terminator; the cleared rest provides it, so the text must
// be shorter than N.
template <size_t N> void SetText(WCHAR (&text)[N], const char16_t* value) {
    std::memset(text, 0, sizeof(text));
    std::char_traits<char16_t>::copy(text, value, std::char_traits<char16_t>::length(value));
}

// Every field away from its default, every block running.
void FillRecord(CAdvSaveData* r) {
    r->startKind = AdvStartRestart;
    r->reservedByte1 = 0x11;
    r->reservedByte2 = 0x12;
    r->reservedByte3 = 0x13;
    r->dungeonActive = 1;
    r->fieldMapActive = 1;
    r->dungeonSaveAllowed = 1;
    r->vibrateActive = 1;
    r->vibrateValue = 0x01020304;
    r->vibrateState.amplitudeX = 7;
    r->vibrateState.segmentCount = VIBRATE_ENDLESS;
    r->shakeActive = 1;
    r->shakeValue = 0x05060708;
    r->shakeState.amplitudeX = -3;
    r->shakeState.period = 250;
    r->shakeState.decay = 1;
    r->focusLineActive = 1;
    r->focusLineValue = 0x090A0B0C;
    r->focusLineState.focusX = 320;
    r->focusLineState.longestLength = 0.75f;
    r->smoothActive = 1;
    r->smoothValue = 0x0D0E0F10;
    r->smoothState = {3, 2, 200};
    r->wedObjectActive = 1;
    r->wedObjectValue = 0x11121314;
    SetText(r->wedObjectName, u"tower");
    r->wedObjectVisible = 1;
    SetText(r->wedSubAnimName, u"tower_sub.o3a");
    r->wedSubAnimValue = 9;
    r->wedObjectState.bgColor = 0xFF102030;
    r->wedObjectState.camPosition[2] = -12.5f;
    r->wedObjectState.camFov = 0.8f;
    r->wedObjectState.fadeColor = 0x00ABCDEF;
    r->wedObjectState.fadeAlpha = 0x80;
    SetText(r->dungeonScenario, u"dungeon01");
    SetText(r->dungeonLabel, u"after_dungeon");
    r->dungeonCallDepth = 3;
    SetText(r->fieldMapScenario, u"field02");
    SetText(r->fieldMapLabel, u"map_back");
    r->reservedValue = 0xCAFEF00D;
    r->textDisplayMode = 1;
    r->trayButtonMask = 0x0000001D;
    r->reopenGameMenu = 1;
}

// Where memcmp is used, unused array tails and any padding count as well. The shake and smooth
// states are compared member by member instead, so a member added to either needs a line of its
// own here.
void ExpectSameRecord(const CAdvSaveData& a, const CAdvSaveData& b) {
    EXPECT_EQ(a.startKind, b.startKind);
    EXPECT_EQ(a.reservedByte1, b.reservedByte1);
    EXPECT_EQ(a.reservedByte2, b.reservedByte2);
    EXPECT_EQ(a.reservedByte3, b.reservedByte3);
    EXPECT_EQ(a.dungeonActive, b.dungeonActive);
    EXPECT_EQ(a.fieldMapActive, b.fieldMapActive);
    EXPECT_EQ(a.dungeonSaveAllowed, b.dungeonSaveAllowed);
    EXPECT_EQ(a.vibrateActive, b.vibrateActive);
    EXPECT_EQ(a.vibrateValue, b.vibrateValue);
    EXPECT_EQ(0, std::memcmp(&a.vibrateState, &b.vibrateState, sizeof(VibrateParams)));
    EXPECT_EQ(a.shakeActive, b.shakeActive);
    EXPECT_EQ(a.shakeValue, b.shakeValue);
    EXPECT_EQ(a.shakeState.amplitudeX, b.shakeState.amplitudeX);
    EXPECT_EQ(a.shakeState.amplitudeY, b.shakeState.amplitudeY);
    EXPECT_EQ(a.shakeState.period, b.shakeState.period);
    EXPECT_EQ(a.shakeState.swings, b.shakeState.swings);
    EXPECT_EQ(a.shakeState.waveType, b.shakeState.waveType);
    EXPECT_EQ(a.shakeState.decay, b.shakeState.decay);
    EXPECT_EQ(a.focusLineActive, b.focusLineActive);
    EXPECT_EQ(a.focusLineValue, b.focusLineValue);
    EXPECT_EQ(0, std::memcmp(&a.focusLineState, &b.focusLineState, sizeof(FocusLineParam)));
    EXPECT_EQ(a.smoothActive, b.smoothActive);
    EXPECT_EQ(a.smoothValue, b.smoothValue);
    EXPECT_EQ(a.smoothState.passes, b.smoothState.passes);
    EXPECT_EQ(a.smoothState.distance, b.smoothState.distance);
    EXPECT_EQ(a.smoothState.alpha, b.smoothState.alpha);
    EXPECT_EQ(a.wedObjectActive, b.wedObjectActive);
    EXPECT_EQ(a.wedObjectValue, b.wedObjectValue);
    EXPECT_EQ(0, std::memcmp(a.wedObjectName, b.wedObjectName, sizeof(a.wedObjectName)));
    EXPECT_EQ(a.wedObjectVisible, b.wedObjectVisible);
    EXPECT_EQ(0, std::memcmp(a.wedSubAnimName, b.wedSubAnimName, sizeof(a.wedSubAnimName)));
    EXPECT_EQ(a.wedSubAnimValue, b.wedSubAnimValue);
    EXPECT_EQ(0, std::memcmp(&a.wedObjectState, &b.wedObjectState, sizeof(a.wedObjectState)));
    EXPECT_EQ(0, std::memcmp(a.dungeonScenario, b.dungeonScenario, sizeof(a.dungeonScenario)));
    EXPECT_EQ(0, std::memcmp(a.dungeonLabel, b.dungeonLabel, sizeof(a.dungeonLabel)));
    EXPECT_EQ(a.dungeonCallDepth, b.dungeonCallDepth);
    EXPECT_EQ(0, std::memcmp(a.fieldMapScenario, b.fieldMapScenario, sizeof(a.fieldMapScenario)));
    EXPECT_EQ(0, std::memcmp(a.fieldMapLabel, b.fieldMapLabel, sizeof(a.fieldMapLabel)));
    EXPECT_EQ(a.reservedValue, b.reservedValue);
    EXPECT_EQ(a.textDisplayMode, b.textDisplayMode);
    EXPECT_EQ(a.trayButtonMask, b.trayButtonMask);
    EXPECT_EQ(a.reopenGameMenu, b.reopenGameMenu);
}

class AdvSaveDataTest : public ::testing::Test {
protected:
    // Writes the current version unless told otherwise; version 0 produces the older, shorter
    // record.
    std::string Write(const CAdvSaveData& record, DWORD version = ADV_CHUNK_VERSION) {
        return m_files.Write([&](IRWFile* file) { return record.Write(file, version); });
    }
    // If left is given, it receives the number of bytes the read did not consume.
    HRESULT Read(const std::string& bytes, CAdvSaveData* record, UINT64* left = nullptr) {
        return m_files.Read(
            bytes, [&](IRFile* file) { return record->Read(file); }, left);
    }

    gamesave::CRecordFiles m_files;
};

TEST_F(AdvSaveDataTest, DefaultsAndCopy) {
    CAdvSaveData record;
    EXPECT_EQ(AdvStartNewGame, record.startKind);
    EXPECT_EQ(0xFFFFFFFFu, record.trayButtonMask);
    EXPECT_EQ(0u, record.wedObjectName[0]);

    CAdvSaveData filled;
    FillRecord(&filled);
    ASSERT_EQ(S_OK, record.CopyFrom(&filled));
    ExpectSameRecord(filled, record);
    // The null source is refused with an error code, and the log is captured around it.
    testsupport::CCapturedLog log;
    EXPECT_EQ(E_INVALIDARG, record.CopyFrom(nullptr));
    ASSERT_EQ(S_OK, record.Reset());
    EXPECT_EQ(AdvStartNewGame, record.startKind);
    EXPECT_EQ(0u, record.dungeonCallDepth);
}

TEST_F(AdvSaveDataTest, EveryFieldAndEveryBlockRoundTrips) {
    CAdvSaveData written;
    FillRecord(&written);
    const std::string bytes = Write(written);
    CAdvSaveData read;
    // Starts at 1 so that the 0 expected below must come from the read, proving the whole chunk
    // was consumed.
    UINT64 left = 1;
    ASSERT_EQ(S_OK, Read(bytes, &read, &left));
    EXPECT_EQ(0u, left);
    ExpectSameRecord(written, read);
    // Writing the loaded record again must give identical bytes, which also covers whatever the
    // field comparison does not look at.
    EXPECT_TRUE(bytes == Write(read));

    // Each block alone, so that one is never read in another's place.
    const std::pair<const char*, BYTE CAdvSaveData::*> flags[] = {
        {"VIBB", &CAdvSaveData::vibrateActive},   {"SHAK", &CAdvSaveData::shakeActive},
        {"FCSL", &CAdvSaveData::focusLineActive}, {"SMTH", &CAdvSaveData::smoothActive},
        {"AdWO", &CAdvSaveData::wedObjectActive},
    };
    for (const auto& [tag, flag] : flags) {
        CAdvSaveData one;
        FillRecord(&one);
        // Clears all five flags before setting the one under test, leaving exactly one block in
        // the chunk.
        for (const auto& other : flags) {
            one.*(other.second) = 0;
        }
        one.*flag = 1;
        // States travel only in their blocks.
        const CAdvSaveData defaults;
        // Reading leaves the state of an absent block at its default, so the expected record must
        // hold defaults there too. The effects' value fields and the object's names stay filled,
        // because they belong to the fixed record and are kept even when the effect is off.
        if (one.vibrateActive == 0) {
            one.vibrateState = defaults.vibrateState;
        }
        if (one.shakeActive == 0) {
            one.shakeState = defaults.shakeState;
        }
        if (one.focusLineActive == 0) {
            one.focusLineState = defaults.focusLineState;
        }
        if (one.smoothActive == 0) {
            one.smoothState = defaults.smoothState;
        }
        if (one.wedObjectActive == 0) {
            one.wedObjectState = defaults.wedObjectState;
        }
        const std::string alone = Write(one);
        // With a single effect active, its block starts directly after the record, so its tag
        // shows which block was written.
        EXPECT_EQ(tag, alone.substr(kHeader + ADV_RECORD_SIZE_V1, 4)) << tag;
        CAdvSaveData back;
        ASSERT_EQ(S_OK, Read(alone, &back)) << tag;
        ExpectSameRecord(one, back);
    }
}

TEST_F(AdvSaveDataTest, WithoutEffectsTheChunkHoldsOnlyTheRecord) {
    CAdvSaveData record;
    const std::string bytes = Write(record);
    // 14 bytes of header and 3178 of record make 3192; the size stored in the header counts only
    // what follows the header.
    ASSERT_EQ(3192u, bytes.size());
    EXPECT_EQ("ADVC", bytes.substr(0, 4));
    EXPECT_EQ(1u, gamesave::Load32(bytes, 4));
    EXPECT_EQ(3178u, gamesave::Load32(bytes, 8));
    EXPECT_EQ("ADVs", bytes.substr(kHeader, 4));
    // startKind, then the tray mask at 3171 of the record.
    EXPECT_EQ(1, bytes[kHeader + 4]);
    EXPECT_EQ(0xFFFFFFFFu, gamesave::Load32(bytes, kHeader + 3171));
}

TEST_F(AdvSaveDataTest, VersionZeroLoadsWithoutTheTwoNewerFields) {
    CAdvSaveData written;
    FillRecord(&written);
    const std::string bytes = Write(written, 0);
    EXPECT_EQ(0u, gamesave::Load32(bytes, 4));
    CAdvSaveData read;
    // A value set beforehand shows that the read clears the fields version 0 lacks, and does not
    // simply leave them alone.
    read.dungeonCallDepth = 77;
    ASSERT_EQ(S_OK, Read(bytes, &read));
    EXPECT_EQ(0u, read.dungeonCallDepth);
    EXPECT_EQ(0u, read.reservedValue);
    // These two are the only fields lost in version 0, so with them set to 0 the rest must match
    // in full.
    written.dungeonCallDepth = 0;
    written.reservedValue = 0;
    ExpectSameRecord(written, read);

    CAdvSaveData plain;
    // The two absent fields take four bytes each: 3178 - 8 = 3170.
    EXPECT_EQ(3170u, gamesave::Load32(Write(plain, 0), 8));
}

TEST_F(AdvSaveDataTest, DamagedChunksAreRefused) {
    testsupport::CCapturedLog log;
    CAdvSaveData record;
    FillRecord(&record);
    const std::string good = Write(record);
    // A header changed with its CRC made right again, so that the later check is met.
    const auto withHeader = [&](DWORD tag, DWORD version) {
        return gamesave::ChunkHeader(tag, version, gamesave::Load32(good, 8)) +
               good.substr(kHeader);
    };
    struct SCase {
        const char* what;
        std::string bytes;
        HRESULT expected;
    };
    std::string otherRecordTag = good;
    // Turns the record's tag from "ADVs" into "ADVS", leaving the chunk header as it was.
    otherRecordTag[kHeader + 3] = 'S';
    std::string changedByte = good;
    changedByte[kHeader + 1000] ^= 0x01;
    std::string brokenBlock = good;
    // The byte lies just after the record, six bytes into the first effect block and so past that
    // block's four-byte tag.
    brokenBlock[kHeader + ADV_RECORD_SIZE_V1 + 6] ^= 0x40;
    // The codes tell the layers apart: damage to the record gives 0x80040205, while a foreign
    // chunk and a damaged effect block both give 0x8007049C. The cut at 2000 bytes falls inside
    // the record, which ends at 3192.
    const SCase cases[] = {
        {"version 2", withHeader(MakeFourCC('A', 'D', 'V', 'C'), 2), MakeHr(0x8004020Au)},
        {"other chunk", withHeader(MakeFourCC('A', 'D', 'V', 'X'), 1), MakeHr(0x8007049Cu)},
        {"other record tag", otherRecordTag, MakeHr(0x80040205u)},
        {"changed record byte", changedByte, MakeHr(0x80040205u)},
        {"damaged effect block", brokenBlock, MakeHr(0x8007049Cu)},
        {"cut", good.substr(0, 2000), MakeHr(0x8007000Du)},
    };
    for (const SCase& c : cases) {
        CAdvSaveData read;
        EXPECT_EQ(c.expected, Read(c.bytes, &read)) << c.what;
    }
}

TEST_F(AdvSaveDataTest, TrayButtons) {
    CAdvSaveData record;
    EXPECT_TRUE(record.IsTrayButtonEnabled(ADV_TRAY_SAVE));
    record.SetTrayButtonEnabled(4, false);
    // Each button owns the bit of its own number: clearing button 4 takes 0x10 out of the full
    // mask.
    EXPECT_EQ(0xFFFFFFEFu, record.trayButtonMask);
    EXPECT_FALSE(record.IsTrayButtonEnabled(4));
    record.SetTrayButtonEnabled(ADV_TRAY_QUICK_SAVE, false);
    EXPECT_FALSE(record.IsTrayButtonEnabled(ADV_TRAY_QUICK_SAVE));
    record.SetTrayButtonEnabled(ADV_TRAY_QUICK_SAVE, true);
    // Switching quick save off and on again returns to the same mask, so bit 4 stays cleared and
    // no other button is touched.
    EXPECT_EQ(0xFFFFFFEFu, record.trayButtonMask);

    testsupport::CCapturedLog log;
    // Bit 5 is set in the mask, yet the answer is false: buttons run from 0 to 4, and a number
    // beyond them is logged as an error without looking at the bit.
    EXPECT_FALSE(record.IsTrayButtonEnabled(5));
    EXPECT_TRUE(log.Contains(u"error"));
    record.SetTrayButtonEnabled(5, false);
    // Number 31 would still fit the 32-bit mask, so the refusal rests on the button range and not
    // on the width of the mask.
    record.SetTrayButtonEnabled(31, false);
    EXPECT_EQ(0xFFFFFFEFu, record.trayButtonMask);
}

} // namespace
