/*
 * Exercises the message info pack: its voices, names and modes, the text-end calculation, reset,
 * copy, and a save and load round trip including the face command block that ends a record. Fill
 * gives a pack known contents, Saved turns a pack into bytes through a file handle, and Loaded
 * feeds bytes back through an in-memory file. Between the two, tests alter single bytes to provoke
 * a given check. A change to bytes covered by the CRC needs a new CRC, or Load stops at that check
 * first.
 */
#include "common/textcontrol/AdvTextInfoPack.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/app/CRC.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/lib/app/LogTestSupport.h"

using gfxtest::LogLines;

namespace {

// Writes through a handle into a temporary file and gives back what was written.
template <class TWrite> std::string WrittenBytes(TWrite write) {
    // The folder object is held until the function returns, because the file inside it is read
    // back at the end.
    testsupport::CTempFolder folder;
    const std::u16string path = folder.Wide("out.bin");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(write(file), S_OK);
    // The file was opened with share mode 0, so the handle is closed before ReadWholeFile opens
    // the file again.
    CloseHandle(file);
    std::string bytes;
    EXPECT_TRUE(mirabu::ReadWholeFile(path, &bytes));
    return bytes;
}

// Fixture with the save and load helpers and the sample pack the tests share. Fill and
// UpdateTextEnd come before Saved, and the packs themselves belong to each test.
class InfoPack : public ::testing::Test {
protected:
    // The memory files are reached through static calls, so a record stored by one test would
    // otherwise remain for the next.
    void TearDown() override { mirabu::MemoryFiles::Clear(); }

    static std::string Saved(const CAdvTextInfoPack& pack) {
        return WrittenBytes([&](HANDLE file) { return pack.Save(file); });
    }
    static HRESULT Loaded(CAdvTextInfoPack* pack, const std::string& bytes) {
        const std::u16string path = u"/mirabu-test-memory/pack-in.bin";
        // The path is the same on each call, so the new bytes take the place of the previous
        // record.
        mirabu::MemoryFiles::Put(path, bytes);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        // The result goes back unjudged, since several callers expect Load to fail. The handle is
        // closed either way.
        const HRESULT hr = pack->Load(file);
        CloseHandle(file);
        return hr;
    }

    // A pack with every field and buffer set.
    static void Fill(CAdvTextInfoPack* p) {
        // This field tells the two ways of duplicating a pack apart: CopyFrom carries the 99 over,
        // while a saved and reloaded pack has 0 here.
        p->m_FirstWord = 99;
        p->m_TextFlags = 0x5;
        // A failed ASSERT in this helper leaves only Fill, and the calling test goes on with a
        // partly filled pack.
        ASSERT_EQ(p->AddVoice(100001), S_OK);
        ASSERT_EQ(p->AddVoice(200002), S_OK);
        // Choosing a voice that is already listed sets the current id and its name but adds no
        // entry: the count stays 2.
        ASSERT_EQ(p->SetVoice(200002, u"ボイス"), S_OK);
        p->m_VoiceMode = 0x22;
        p->m_FeedMode = 2;
        p->m_ColorKey = 3;
        p->m_SkinValue = -7;
        ASSERT_EQ(p->SetSpeakerName(u"ミラ"), S_OK);
        p->m_Stored[0] = 1;
        p->m_Stored[3] = 4;
        p->m_LastStored = 12;
        p->m_CharEffect = 5;
        // Two double-byte characters, a line feed and "B" make two text records, so the text ends
        // on line index 1 after one character.
        ASSERT_EQ(p->m_Text.AppendText("\x82\xa0\x82\xa2\nB"), S_OK);
        const STextRubyInfo ruby{1, 0, 0, 2, 3, 2, "\x82\xa0"};
        for (auto& r : p->m_Ruby) {
            ASSERT_EQ(r.Add(&ruby), S_OK);
        }
        const STextHyperlinkInfo link{1, 0, 1, 1, 2, 3, 2, reinterpret_cast<const BYTE*>("ok")};
        for (auto& l : p->m_Links) {
            ASSERT_EQ(l.Add(&link), S_OK);
        }
        const STextFontInfo font{0, 1, 0, 1, kFontSizeBase, 0x123456, kFontColorUnchanged};
        ASSERT_EQ(p->m_Fonts[1].Add(&font), S_OK);
        const STextIndentInfo indent{1, 2};
        ASSERT_EQ(p->m_Indents.Add(&indent), S_OK);
        const STextCharDefColorInfo colour{0, 1, 9};
        ASSERT_EQ(p->m_DefColors.Add(&colour), S_OK);
        ASSERT_EQ(p->CloseRanges(), S_OK);
        // Only closed entries of the marked buffers are written.
        p->m_Ruby[0].CloseAll();
        p->m_Links[0].CloseAll();
        p->m_Links[1].CloseAll();
        // The text end is not kept up to date by AppendText; it has to be recomputed after the
        // text changes.
        ASSERT_EQ(p->UpdateTextEnd(), S_OK);
    }
};

TEST_F(InfoPack, ConstructionAndReset) {
    CAdvTextInfoPack p;
    EXPECT_EQ(p.m_ColorKey, -1);
    EXPECT_EQ(p.m_SkinValue, -1);
    EXPECT_EQ(p.m_Stored[0], 31u);
    EXPECT_EQ(p.m_Stored[1], 480u);
    EXPECT_EQ(p.m_Stored[2], 0xFFFFFFFFu);
    EXPECT_EQ(p.m_Text.GetRecordLimit(), kTextInfoRecordLimit);
    Fill(&p);
    ASSERT_EQ(p.Reset(), S_OK);
    EXPECT_EQ(p.m_Text.GetRecordCount(), 0u);
    // The counts are unsigned, so a sum of 0 means that each of these buffers is empty.
    EXPECT_EQ(p.m_Ruby[1].GetCount() + p.m_Fonts[1].GetCount() + p.m_Links[0].GetCount() +
                  p.m_Indents.GetCount() + p.m_DefColors.GetCount(),
              0u);
    EXPECT_EQ(p.m_TextFlags, 0u);
    EXPECT_EQ(p.m_VoiceCount, 0u);
    EXPECT_EQ(p.m_VoiceId, 0u);
    // The colour key returns to -1, its constructed value, not to 0 like the neighbouring fields.
    EXPECT_EQ(p.m_ColorKey, -1);
    EXPECT_EQ(p.m_CharEffect, 0u);
    EXPECT_EQ(p.m_TextEnd.line, 0);
    // Names, modes and the four stored words stay.
    EXPECT_EQ(std::u16string(p.m_SpeakerName), u"ミラ");
    EXPECT_EQ(std::u16string(p.m_VoiceName), u"ボイス");
    EXPECT_EQ(p.m_VoiceMode, 0x22u);
    EXPECT_EQ(p.GetFeedMode(), 2);
    // The 4 is what Fill stored, so Reset does not bring back the constructed values of these
    // words.
    EXPECT_EQ(p.m_Stored[3], 4u);
}

TEST_F(InfoPack, VoicesNamesAndModes) {
    LogLines log;
    CAdvTextInfoPack p;
    // An id of 0 is accepted but adds nothing.
    EXPECT_EQ(p.AddVoice(0), S_OK);
    EXPECT_EQ(p.m_VoiceCount, 0u);
    // Ids run from 100001 to 1200001. Each is added twice, yet the count ends at 12, which is also
    // the capacity: the thirteenth different id fails and changes nothing.
    for (DWORD i = 1; i <= 12; ++i) {
        ASSERT_EQ(p.AddVoice(i * 100000 + 1), S_OK);
        ASSERT_EQ(p.AddVoice(i * 100000 + 1), S_OK); // twice: kept once
    }
    EXPECT_EQ(p.m_VoiceCount, 12u);
    EXPECT_EQ(p.AddVoice(1300001), E_FAIL);
    EXPECT_EQ(p.m_VoiceCount, 12u);
    // Index 11 is the last entry, 12 * 100000 + 1. An index past the end answers 0, not an error.
    EXPECT_EQ(p.GetVoiceId(11), 1200001u);
    EXPECT_EQ(p.GetVoiceId(12), 0u);

    EXPECT_EQ(p.SetVoice(5, nullptr), E_INVALIDARG);
    const std::u16string long129(129, u'v');
    // At 129 units the name is one too long: it is cut to 128 and the id 7 is still taken,
    // although the call reports an error. SetSpeakerName differs, refusing a long name and keeping
    // the old one whole.
    EXPECT_EQ(p.SetVoice(7, long129.c_str()), HR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(p.m_VoiceId, 7u);
    EXPECT_EQ(std::u16string(p.m_VoiceName), long129.substr(0, 128));
    EXPECT_EQ(p.SetVoice(8, long129.substr(0, 128).c_str()), S_OK);

    EXPECT_EQ(p.SetSpeakerName(nullptr), E_INVALIDARG);
    const std::u16string name64(64, u'名');
    ASSERT_EQ(p.SetSpeakerName(name64.c_str()), S_OK);
    EXPECT_EQ(std::u16string(p.m_SpeakerName), name64);
    // Sixty-four units fit; the sixty-fifth makes the call fail without touching the stored name.
    EXPECT_EQ(p.SetSpeakerName((name64 + u"x").c_str()), E_INVALIDARG);
    EXPECT_EQ(std::u16string(p.m_SpeakerName), name64);
    const std::u16string unterminated(1024, u'x');
    // The vector copies the characters without a closing zero, so the length check has to stop at
    // its own limit instead of searching for an end.
    std::vector<WCHAR> buffer(unterminated.begin(), unterminated.end());
    EXPECT_EQ(p.SetSpeakerName(buffer.data()), E_INVALIDARG);

    // A low digit of 0 gives true for both questions, with or without 0x20. With a low digit of 2,
    // 0x20 turns on only the skip and 0x40 only the second answer. In 0x63 both bits are set over
    // a low digit of 3, and both answers are false.
    const struct {
        DWORD mode;
        bool skip;
        bool bit6;
    } modes[] = {{0, true, true},     {1, false, false},    {2, false, false}, {0x22, true, false},
                 {0x42, false, true}, {0x63, false, false}, {0x20, true, true}};
    for (const auto& m : modes) {
        p.m_VoiceMode = m.mode;
        EXPECT_EQ(p.ShouldSkipVoice(), m.skip) << m.mode;
        EXPECT_EQ(p.TestModeBit6(), m.bit6) << m.mode;
    }
}

TEST_F(InfoPack, TextEnd) {
    CAdvTextInfoPack p;
    ASSERT_EQ(p.UpdateTextEnd(), S_OK);
    EXPECT_EQ(p.m_TextEnd.line, 0);
    EXPECT_EQ(p.m_TextEnd.chars, 0);
    EXPECT_EQ(p.m_TextEnd.bytes, 0u);
    ASSERT_EQ(p.m_Text.AppendText("one\ntwo\n\x82\xa0z"), S_OK);
    ASSERT_EQ(p.UpdateTextEnd(), S_OK);
    // The last of the three lines has index 2 and holds one double-byte character and "z": 2
    // characters in 3 bytes.
    EXPECT_EQ(p.m_TextEnd.line, 2);
    EXPECT_EQ(p.m_TextEnd.chars, 2);
    EXPECT_EQ(p.m_TextEnd.bytes, 3u);
}

TEST_F(InfoPack, SaveThenLoadGivesEverythingBack) {
    CAdvTextInfoPack p;
    Fill(&p);
    const std::string bytes = Saved(p);
    // The data chunk's header, then the record.
    ASSERT_GT(bytes.size(), DATA_CHUNK_HEADER_SIZE + kTextInfoHeaderSize);
    EXPECT_EQ(bytes.substr(DATA_CHUNK_HEADER_SIZE, 4), "ATxI");
    // The face commands end the record: the empty "FAMs" block.
    EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string("FAMs\0\0\0\0\xc4\x91\0\0", 12));

    CAdvTextInfoPack q;
    // The target starts with another name and a long text, so leftovers would show if Load merged
    // instead of replacing.
    ASSERT_EQ(q.SetSpeakerName(u"古い名前"), S_OK);
    ASSERT_EQ(q.m_Text.AppendText(std::string(600, 'x').c_str()), S_OK); // held text is replaced
    ASSERT_EQ(Loaded(&q, bytes), S_OK);
    EXPECT_EQ(q.m_FirstWord, 0u); // not saved
    EXPECT_EQ(q.m_TextFlags, 5u);
    EXPECT_EQ(q.m_VoiceCount, 2u);
    EXPECT_EQ(q.GetVoiceId(1), 200002u);
    EXPECT_EQ(q.m_VoiceId, 200002u);
    EXPECT_EQ(std::u16string(q.m_VoiceName), u"ボイス");
    EXPECT_EQ(q.m_VoiceMode, 0x22u);
    EXPECT_EQ(q.m_FeedMode, 2);
    EXPECT_EQ(q.m_ColorKey, 3);
    EXPECT_EQ(q.m_SkinValue, -7);
    EXPECT_EQ(std::u16string(q.m_SpeakerName), u"ミラ");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.m_Stored[i], p.m_Stored[i]) << i;
    }
    EXPECT_EQ(q.m_LastStored, 12u);
    EXPECT_EQ(q.m_CharEffect, 5u);
    ASSERT_EQ(q.m_Text.GetRecordCount(), 2u);
    EXPECT_EQ(q.m_Text.GetMarkCount(), 2u);
    EXPECT_EQ(q.m_Text.GetUsed(), p.m_Text.GetUsed());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(q.m_Ruby[i].GetCount(), 1u) << i;
        EXPECT_EQ(q.m_Links[i].GetCount(), 1u) << i;
        // Fill adds an entry only to the second font buffer, so the counts are compared with the
        // source pack and not with 1.
        EXPECT_EQ(q.m_Fonts[i].GetCount(), p.m_Fonts[i].GetCount()) << i;
    }
    EXPECT_EQ(q.m_Ruby[1].GetItem(0).data, "\x82\xa0");
    EXPECT_EQ(q.m_Links[0].GetItem(0).data, "ok");
    EXPECT_EQ(q.m_Fonts[1].GetItem(0).entry.colorCode, 0x123456u);
    EXPECT_EQ(q.m_Indents.GetItem(0).entry.indent, 2);
    EXPECT_EQ(q.m_DefColors.GetItem(0).entry.colorKey, 9u);
    // The text end is 0 until it is recomputed.
    EXPECT_EQ(q.m_TextEnd.line, 0);
    EXPECT_EQ(q.m_TextEnd.chars, 0);
    ASSERT_EQ(q.UpdateTextEnd(), S_OK);
    EXPECT_EQ(q.m_TextEnd.line, 1);
    EXPECT_EQ(q.m_TextEnd.chars, 1);

    // Saved again, the same bytes.
    EXPECT_EQ(Saved(q), bytes);
}

TEST_F(InfoPack, DamagedHeadersFailBeforeAnyBuffer) {
    LogLines log;
    CAdvTextInfoPack p;
    Fill(&p);
    const std::string bytes = Saved(p);
    const size_t record = DATA_CHUNK_HEADER_SIZE;
    // The CRC follows the header and the voice ids at four bytes each; Fill adds two voices, hence
    // 4 * 2.
    const size_t crcAt = record + kTextInfoHeaderSize + 4 * 2;

    std::string badCrc = bytes;
    // Flips one bit in the second of the two CRC bytes and leaves the covered data alone.
    badCrc[crcAt + 1] ^= 0x40;
    std::string badMagic = bytes;
    badMagic[record + 3] = 'X';
    // A voice count of 13 with a CRC that checks.
    std::string thirteen = bytes.substr(0, record + kTextInfoHeaderSize);
    // Byte 8 of the record is the low byte of the voice count. Thirteen is one more than the pack
    // can hold.
    thirteen[record + 8] = 13;
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(thirteen.data()) + record,
                                   kTextInfoHeaderSize);
    thirteen += std::string(52, '\0');
    thirteen.push_back(static_cast<char>(crc16::StoredHigh(crc)));
    thirteen.push_back(static_cast<char>(crc16::StoredLow(crc)));
    std::string badChunk = bytes;
    // Damages the chunk header, which stands before the record itself.
    badChunk[0] ^= 1;
    for (const auto& [name, damaged] : {std::pair{"crc", badCrc},
                                        {"magic", badMagic},
                                        {"thirteen voices", thirteen},
                                        {"chunk", badChunk}}) {
        // Each damaged record meets a fresh pack with one text record and one indent. Finding both
        // still there, and no voice, shows that nothing was taken over before the checks.
        CAdvTextInfoPack q;
        ASSERT_EQ(q.m_Text.AppendText("keep"), S_OK);
        const STextIndentInfo indent{0, 1};
        ASSERT_EQ(q.m_Indents.Add(&indent), S_OK);
        EXPECT_EQ(Loaded(&q, damaged), HR_RECORD_CHECK) << name;
        EXPECT_EQ(q.m_Text.GetRecordCount(), 1u) << name;
        EXPECT_EQ(q.m_Indents.GetCount(), 1u) << name;
        EXPECT_EQ(q.m_VoiceCount, 0u) << name;
    }
    // A cut record fails with the read's own error.
    CAdvTextInfoPack cut;
    EXPECT_TRUE(FAILED(Loaded(&cut, bytes.substr(0, bytes.size() - 5))));
}

TEST_F(InfoPack, CopyFrom) {
    LogLines log;
    CAdvTextInfoPack p;
    Fill(&p);
    // Copying a pack onto itself is refused with its contents intact, as the voice count below
    // confirms.
    EXPECT_EQ(p.CopyFrom(&p), E_INVALIDARG);
    EXPECT_EQ(p.CopyFrom(nullptr), E_INVALIDARG);
    EXPECT_EQ(p.m_VoiceCount, 2u);
    CAdvTextInfoPack q;
    ASSERT_EQ(q.CopyFrom(&p), S_OK);
    EXPECT_EQ(q.m_FirstWord, 99u);
    EXPECT_EQ(q.m_TextEnd.line, 1);
    EXPECT_EQ(q.m_Text.GetRecordCount(), 2u);
    EXPECT_EQ(q.m_Text.GetMarkCount(), 2u);
    EXPECT_EQ(q.m_Fonts[1].GetCount(), 1u);
    EXPECT_EQ(std::u16string(q.m_SpeakerName), u"ミラ");
    // Equal bytes also cover the saved fields that are not compared one by one above.
    EXPECT_EQ(Saved(q), Saved(p));
}

TEST_F(InfoPack, EmptyFaceBlock) {
    AdvFaceWindow::CFaceSaveData face;
    const std::string bytes = WrittenBytes([&](HANDLE file) { return face.Save(file); });
    EXPECT_EQ(bytes, std::string("FAMs\0\0\0\0\xc4\x91\0\0", 12));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(face.CopyFrom(nullptr), E_INVALIDARG);
    }

    LogLines log;
    // Every call loads into the same face object, so each load starts from what the one before
    // left in it.
    auto load = [&](const std::string& block) {
        const std::u16string path = u"/mirabu-test-memory/fams.bin";
        mirabu::MemoryFiles::Put(path, block);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const HRESULT hr = face.Load(file);
        CloseHandle(file);
        return hr;
    };
    EXPECT_EQ(load(bytes), S_OK);
    std::string tag = bytes;
    // Only the case of the last letter changes, so the tag is compared exactly.
    tag[3] = 'S';
    EXPECT_EQ(load(tag), HR_RECORD_CHECK);
    // One command of zeros (its CRC is 0) is kept.
    std::string one("FAMs\1\0\0\0", 8);
    // The first CRC covers the eight bytes of tag and count, and is stored high byte first.
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(one.data()), 8);
    one.push_back(static_cast<char>(crc16::StoredHigh(crc)));
    one.push_back(static_cast<char>(crc16::StoredLow(crc)));
    // The last two of these 26 zeros are the CRC of the commands, which leaves 24 bytes for the
    // one command.
    one += std::string(26, '\0');
    EXPECT_EQ(load(one), S_OK);
    EXPECT_EQ(face.GetCount(), 1u);
    // The block is 12 bytes long, so one missing byte is enough to fail the load.
    EXPECT_TRUE(FAILED(load(bytes.substr(0, 11))));
}

// A damaged record cannot run a name past its field: the last unit always ends it.
TEST_F(InfoPack, LoadedNamesEndInTheirLastUnit) {
    CAdvTextInfoPack p;
    Fill(&p);
    std::string bytes = Saved(p);
    const size_t record = DATA_CHUNK_HEADER_SIZE;
    // Fills all 129 units of the voice name, low byte first, so that no zero is left in the field
    // to end it.
    for (size_t i = 0; i < 129; ++i) {
        bytes[record + 16 + 2 * i] = 'v';
        bytes[record + 16 + 2 * i + 1] = 0;
    }
    // The same for the speaker name: 65 units from byte 303 of the record.
    for (size_t i = 0; i < 65; ++i) {
        bytes[record + 303 + 2 * i] = 's';
        bytes[record + 303 + 2 * i + 1] = 0;
    }
    // Both names lie in the part the CRC covers, so it is computed anew over the header and the
    // two voice ids; otherwise Load would refuse the record before the names mattered.
    const size_t covered = kTextInfoHeaderSize + 4 * 2;
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(bytes.data()) + record, covered);
    bytes[record + covered] = static_cast<char>(crc16::StoredHigh(crc));
    bytes[record + covered + 1] = static_cast<char>(crc16::StoredLow(crc));
    CAdvTextInfoPack q;
    ASSERT_EQ(Loaded(&q, bytes), S_OK);
    // One unit of each field is given up to the closing zero: 128 of 129 here, 64 of 65 below.
    EXPECT_EQ(std::u16string(q.m_VoiceName), std::u16string(128, u'v'));
    EXPECT_EQ(std::u16string(q.m_SpeakerName), std::u16string(64, u's'));
}

} // namespace
