// The settings file pinned byte for byte: the bytes are built here field by field from the layout
// (never from the writer), compared with what the writer makes, read back, and damaged one field
// at a time with every CRC around the field made right again, so that the check meant for that
// field is the one that refuses.
#include <gtest/gtest.h>

#include <string>

#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "lib/app/File.h"
#include "tests/common/savecontrol/SaveLayoutSupport.h"

namespace {

using savelayout::CLayout;

const HRESULT kRecordCheck = MakeHr(0x8007049Cu);
const HRESULT kChunkCrc = MakeHr(0x80040205u);
const HRESULT kVersion = MakeHr(0x8004020Au);

constexpr DWORD kColours[12] = {0x010203, 0x111213, 0x212223, 0x313233, 0x414243, 0x515253,
                                0x616263, 0x717273, 0x818283, 0x919293, 0xA1A2A3, 0xB1B2B3};

CLayout Golden() {
    CLayout g;
    // The container's start and the zero word under one CRC.
    g.BeginCrc().Raw("QUON").Raw("MirabuOverture").Mark("kind").Tag("SYSM");
    g.Mark("zero").U32(0).EndCrc();
    // The record's fields in file order: the defaults, a window position and the colours.
    g.Mark("fields").BeginCrc();
    g.U32(0).U32(1).U32(0).U32(21).U32(1).U32(0); // adapter, device, formats, filter, AA
    g.U8(1).U8(0).U8(1).U8(1).U8(0);              // T&L, v-sync, shaders, mip maps
    g.I32(12).I32(-34);                           // window position
    g.U8(0).U8(1).U8(2).U16(200);                 // cursor, windowed, frame rate, opacity
    g.U32(1).U32(1).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
    g.U8(7).U8(1); // option bits
    g.U32(0x1F);   // sound switches
    for (DWORD v : {102, 153, 153, 76, 153}) {
        g.U32(v);
    }
    g.U32(0xFFFFFFFF); // character voice switches
    for (int i = 0; i < 12; ++i) {
        g.U16(255); // character voice volumes
    }
    g.U32(1000).U8(0).U8(1);         // voice fade, wait for fade, sound flag
    g.U8(6).U8(1).U8(1).U8(0);       // text rendering, decoration, colours, simple
    g.U32(20).U32(2000).U32(80);     // text speed, auto wait
    g.U8(1).U8(1).U8(1).U8(1).U8(0); // choices and clicks end skip and auto
    for (int i = 0; i < 12; ++i) {
        g.U32(kColours[i] | (i == 3 ? 0xFF000000u : 0));
    }
    g.I32(-1).U32(0).U32(0).I32(-1); // settings page, save screen, last slot
    g.U8(1).U8(1).U8(0).U8(0).U32(500).U8(1);
    g.U8(1).U8(1).U8(1).U8(0).U8(0); // wheel, cursor
    g.U16(300).U32(5000);            // cursor move time, cursor hide
    for (BYTE b :
         {0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 100, 2, 100, 0, 100, 1, 1, 0, 0, 0, 1, 0, 1, 0}) {
        g.U8(b);
    }
    for (BYTE b : {1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0}) {
        g.U8(b); // option flags 263 to 273
    }
    g.U8(0); // option value 274
    g.EndCrc();
    // The key assignment: two rows.
    g.Mark("KyAI").BeginCrc().Tag("KyAI").Mark("key count").U32(2).EndCrc();
    g.Mark("key 0").BeginCrc().Tag("As@:").U32(0x8).U32(0).U32(0x0026).U8(0).U8(0).U8(0).EndCrc();
    g.Mark("key 1").BeginCrc().Tag("As@:").U32(0x10).U32(1).U32(0x2101).U8(1).U8(0).U8(0).EndCrc();
    // The analog settings: 16 DirectInput pads, then the XInput class.
    for (int pad = 0; pad < 17; ++pad) {
        CLayout body;
        body.BeginCrc();
        for (int t = 0; t < 16; ++t) {
            body.U32(pad == 16 ? 6553 : (pad == 1 && t == 3 ? 1000 : 819));
        }
        body.EndCrc();
        g.Mark("AKSt " + std::to_string(pad)).Chunk("AKSt", 0, body);
    }
    return g;
}

class SystemFileLayoutTest : public ::testing::Test {
protected:
    void Fill(CSystemInf* record, CKeyAssignInfo* keys, CAnalogKeySettingPack* analog) {
        CSystemInf::SetDefaults(record);
        record->SetWindowPos(12, -34);
        for (DWORD i = 0; i < 12; ++i) {
            ASSERT_TRUE(record->SetCharacterColour(i, kColours[i]));
            ASSERT_TRUE(record->EnableCharacterColour(i, i != 3));
        }
        keys->Clear();
        const KeyCode up = KeyCode::Make(0, 0x26);
        const KeyCode pad = KeyCode::Make(33, 1, false, true);
        ASSERT_NE(nullptr, keys->AddEntry(0x8, 0, &up));
        ASSERT_NE(nullptr, keys->AddEntry(0x10, 1, &pad));
        analog->Reset();
        ASSERT_EQ(S_OK, analog->GetDirectInput(1)->SetThreshold(1, false, 1000));
    }
    HRESULT Read(const std::string& bytes, CSystemInf* record, CKeyAssignInfo* keys,
                 CAnalogKeySettingPack* analog) {
        const std::u16string path = m_folder.Wide("MirabuOvertureSys.bin");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        return ReadSystemFileFromPath(path.c_str(), record, keys, analog, nullptr);
    }

    testsupport::CTempFolder m_folder;
};

TEST_F(SystemFileLayoutTest, TheWriterMakesTheGoldenBytesAndTheReaderTakesThem) {
    CSystemInf record;
    CKeyAssignInfo keys;
    CAnalogKeySettingPack analog;
    ASSERT_NO_FATAL_FAILURE(Fill(&record, &keys, &analog));
    const CLayout golden = Golden();
    ASSERT_EQ(SYSTEM_FILE_HEADER_SIZE, golden.At("fields"));
    ASSERT_EQ(SYSTEM_FILE_FIELDS_END, golden.At("KyAI"));
    const std::u16string path = m_folder.Wide("MirabuOvertureSys.bin");
    DWORD written = 0;
    ASSERT_EQ(S_OK, WriteSystemFileToPath(path.c_str(), &record, &keys, &analog, &written));
    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &bytes));
    EXPECT_EQ(bytes.size(), written);
    ASSERT_EQ(golden.Size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(BYTE(golden.Bytes()[i]), BYTE(bytes[i])) << "byte " << i;
    }

    CSystemInf read;
    CKeyAssignInfo readKeys;
    CAnalogKeySettingPack readAnalog;
    ASSERT_EQ(S_OK, Read(golden.Bytes(), &read, &readKeys, &readAnalog));
    EXPECT_EQ(12, read.GetWindowX());
    EXPECT_EQ(-34, read.GetWindowY());
    EXPECT_EQ(0x313233u, read.GetCharacterColour(3, true));
    EXPECT_FALSE(read.IsCharacterColourEnabled(3));
    EXPECT_EQ(2u, readKeys.GetCount());
    const KeyCode pad = KeyCode::Make(33, 1, false, true);
    EXPECT_EQ(UINT64(1) << 32 | 0x10, readKeys.FindActionOfKey(&pad));
    EXPECT_EQ(1000u, readAnalog.GetDirectInput(1)->GetThreshold(1, false));
    EXPECT_EQ(6553u, readAnalog.GetXInput()->GetThreshold(0, true));
}

// One field damaged at a time, the CRCs over it made right again: the field's own check refuses.
TEST_F(SystemFileLayoutTest, EachCheckRefusesItsOwnField) {
    const CLayout g = Golden();
    const std::vector<savelayout::SDamage> cases = {
        // Magic, signature and kind are compared by one check.
        {"magic", g.Damaged(0, 'q'), kRecordCheck, "SystemFile.cpp", "start"},
        {"signature", g.Damaged(4, 'm'), kRecordCheck, "SystemFile.cpp", "start"},
        {"kind", g.Damaged(g.At("kind", 3), 'm'), kRecordCheck, "SystemFile.cpp", "start"},
        {"header CRC", g.Damaged(g.At("fields", -1), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        {"zero word", g.Damaged(g.At("zero"), 1), kRecordCheck, "SystemFile.cpp", "zero word"},
        {"a field", g.Damaged(g.At("fields", 60), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        {"fields CRC", g.Damaged(g.At("KyAI", -1), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        {"KyAI tag", g.Damaged(g.At("KyAI", 3), 'x'), kRecordCheck, "KeyAssignInfo.cpp",
         "KyAI tag"},
        {"KyAI CRC", g.Damaged(g.At("key 0", -1), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        {"more rows than written", g.Damaged(g.At("key count"), 3), kRecordCheck,
         "KeyAssignInfo.cpp", "row values"},
        {"row tag", g.Damaged(g.At("key 0", 3), 'x'), kRecordCheck, "KeyAssignInfo.cpp",
         "row values"},
        {"row ctrl flag", g.Damaged(g.At("key 1", 16), 2), kRecordCheck, "KeyAssignInfo.cpp",
         "row values"},
        {"row alt flag", g.Damaged(g.At("key 1", 18), 2), kRecordCheck, "KeyAssignInfo.cpp",
         "row values"},
        {"row CRC", g.Damaged(g.At("key 1", -1), 0x55, false), kRecordCheck, "SaveFile.cpp",
         "save CRC"},
        {"the same key twice",
         g.Damaged(g.At("key 1", 4), CLayout::Le32(0x10) + CLayout::Le32(0) +
                                         CLayout::Le32(0x0026) + std::string(3, '\0')),
         E_FAIL, "KeyAssignInfo.cpp", "row taken"},
        {"AKSt header CRC", g.Damaged(g.At("AKSt 0", 13), 0x55, false), kChunkCrc,
         "SaveDataChunk.cpp", "chunk header CRC"},
        {"AKSt tag", g.Damaged(g.At("AKSt 5", 3), 'x'), kChunkCrc, "KeyAssignInfo.cpp", "AKSt tag"},
        {"AKSt version", g.Damaged(g.At("AKSt 16", 4), 1), kVersion, "KeyAssignInfo.cpp",
         "AKSt version"},
        {"AKSt CRC", g.Damaged(g.Size() - 1, 0x55, false), kChunkCrc, "KeyAssignInfo.cpp",
         "AKSt CRC"},
        {"AKSt threshold", g.Damaged(g.At("AKSt 1", 14 + 12), 0x55, false), kChunkCrc,
         "KeyAssignInfo.cpp", "AKSt CRC"},
    };
    savelayout::ExpectEachCheckRefusesItsOwnField(cases, [&](const std::string& bytes) {
        CSystemInf record;
        CKeyAssignInfo keys;
        CAnalogKeySettingPack analog;
        return Read(bytes, &record, &keys, &analog);
    });
}

} // namespace
