// The private data's chunk "LSP1" pinned byte for byte, with every block its owners write into it:
// the bytes are built here field by field from the layout (never from the writer), compared with
// what the writer makes, read back, and damaged one field at a time with every CRC around the
// field made right again, so that the check meant for that field is the one that refuses.
#include <gtest/gtest.h>

#include <string>

#include "game/SaveData/PrivateSaveData.h"
#include "tests/common/savecontrol/SaveLayoutSupport.h"
#include "tests/game/SaveData/PrivateDataFixture.h"
#include "tests/game/datachar/CharFixture.h"

namespace {

using savelayout::CLayout;
using savelayout::kChunkCrc;
using savelayout::kRecordCheck;
const HRESULT kVersion = MakeHr(0x8004020Au);
const HRESULT kInvalidData = MakeHr(0x8007000Du);

constexpr size_t kSceneName = 128; // 64 stored characters
constexpr size_t kAdvName = 522;   // 261 characters
constexpr size_t kAdvPath = 520;   // 260 characters

// ---- the blocks, as their owners lay them out ----

struct SSceneRecord {
    std::vector<WORD> path;
    std::u16string scenario = u"main";
    DWORD codeOffset = 0;
    bool callFrame = false;
};

// "LSNP" (1651 bytes) and its "CLST" with the call frames (263 bytes each).
CLayout SceneRecord(const SSceneRecord& r) {
    CLayout out;
    out.Mark("LSNP").BeginCrc().Tag("LSNP").U32(1);
    for (size_t i = 0; i < 10; ++i) {
        out.U16(i < r.path.size() ? r.path[i] : 0);
    }
    out.Mark("path length").U32(DWORD(r.path.size()));
    out.Text(u"", 36);                // save title, 18 characters
    out.Text(r.scenario, kSceneName); // script
    out.U32(r.codeOffset);            // command offset
    out.U32(0);                       // argument flag
    out.Zeros(16);                    // script id
    out.Text(u"", kSceneName);        // restore label
    out.Text(u"main", kSceneName);    // reserved names
    out.Text(u"", kSceneName);
    out.Text(u"main", kSceneName);
    out.Text(u"", kSceneName);
    out.U32(0).U32(0).U32(0).U32(0);               // reserved, script value, reserved, reserved
    out.U32(100);                                  // font size
    out.U32(0xFFFFFF).U32(0x99373E).U32(0x99373E); // colours
    out.U32(0);                                    // reserved
    out.U32(0);                                    // text output
    out.U32(0);                                    // bust-up alignment
    out.U8(0);                                     // reserved
    out.Zeros(10 * 37 * 2);                        // title stack
    out.Mark("title depth").U32(0);
    out.EndCrc();
    out.Mark("CLST").BeginCrc().Tag("CLST").U32(0).Mark("frames").U32(r.callFrame).EndCrc();
    if (r.callFrame) {
        out.Mark("frame").BeginCrc().Text(u"caller", kSceneName).Text(u"back", kSceneName);
        out.U32(1).U8(0).EndCrc(); // argument flag, reserved; the position value is not kept
    }
    return out;
}

// Chunk "LSLh" whose data is only the thread count, then the main record and the threads.
CLayout SceneList(const SSceneRecord& main, const std::vector<SSceneRecord>& threads) {
    CLayout out;
    out.Mark("LSLh").ChunkHeader("LSLh", 0, 6);
    out.Mark("threads").BeginCrc().U32(DWORD(threads.size())).EndCrc();
    out.Append(SceneRecord(main), "main ");
    for (size_t i = 0; i < threads.size(); ++i) {
        out.Append(SceneRecord(threads[i]), "thread" + std::to_string(i) + " ");
    }
    return out;
}

// An empty list of the text-info buffers: tag, count, CRC.
CLayout EmptyList(std::string_view tag) {
    CLayout out;
    out.BeginCrc().Tag(tag).U32(0).EndCrc();
    return out;
}

// The text-info pack "ATxI" in a data chunk: the header with one voice id, an empty compiled text,
// the ruby, link, font, indent and colour buffers (one font range, one indent) and the
// face-window commands (one).
CLayout TextInfo() {
    CLayout body;
    body.Mark("ATxI").BeginCrc().Tag("ATxI");
    body.U32(0x11); // flags
    body.Mark("voices").U32(1);
    body.U32(0x22);          // voice id
    body.Text(u"v001", 258); // voice name
    body.U32(2);             // voice mode
    body.U8(1);              // feed mode
    body.I32(-1);            // colour key
    body.I32(3);             // skin
    body.U32(31).U32(480).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
    body.Text(u"Hikari", 130); // speaker
    body.U32(5);               // last stored
    body.U32(6);               // character effect
    body.U32(0x33);            // the voice ids
    body.EndCrc();
    body.Mark("ZBTS").BeginCrc().Tag("ZBTS").U32(0).U32(0).U32(0).EndCrc();
    for (const char* tag : {"RUBY", "RUBY", "HYLK", "HYLK"}) {
        body.Append(EmptyList(tag));
    }
    // One font range: face, line, column, count, size code, colour codes.
    body.Mark("FONT").BeginCrc().Tag("FONT").U32(1).EndCrc();
    body.Mark("font").BeginCrc().U32(2).U16(0).U16(1).U16(3).U16(4).U32(5).U32(6).EndCrc();
    body.Append(EmptyList("FONT"));
    // One indent: line, indent.
    body.Mark("INDT").BeginCrc().Tag("INDT").U32(1).EndCrc();
    body.Mark("indent").BeginCrc().U16(1).U16(3).EndCrc();
    body.Append(EmptyList("CDCl"));
    // One face-window command of six words; one CRC over all the commands.
    body.Mark("FAMs").BeginCrc().Tag("FAMs").U32(1).EndCrc();
    body.Mark("commands").BeginCrc().U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).EndCrc();
    CLayout out;
    out.DataChunk(body);
    return out;
}

// "SVAR": names in order with their bytes XORed with 0x3B; the CRC over the entries only.
CLayout Variables() {
    CLayout out;
    out.Mark("SVAR").Tag("SVAR").Mark("count").U32(2);
    CLayout entries;
    for (const auto& [name, value] : {std::pair<std::u16string, INT32>{u"lLast", -5},
                                      std::pair<std::u16string, INT32>{u"lSeven", 77}}) {
        entries.U32(DWORD(2 * name.size()));
        CLayout text;
        text.Text(name, 2 * name.size());
        entries.Xored(text, 0x3B);
        entries.I32(value);
    }
    out.BeginCrc().Mark("entries").Append(entries).EndCrc();
    return out;
}

// The parameter stack: frame count, each frame's record count and typed records, every byte
// XORed with 0xA7, then the CRC over the stored bytes. One frame: an integer, a string and a
// variable.
CLayout ParamStackBlock() {
    CLayout plain;
    plain.U32(1);                  // +0 frames
    plain.U32(3);                  // +4 records
    plain.U32(3).I32(42);          // +8 integer
    plain.U32(4).U32(2).Raw("ab"); // +16 string
    plain.U32(5).U32(7);           // +26 variable 7
    CLayout out;
    out.Mark("params").BeginCrc().Xored(plain, 0xA7).EndCrc();
    return out;
}

// "TREC": the saved text number and record count and the line count, then each line "TLIN" in a
// data chunk: its head, its text and its ruby. One line of one voice.
CLayout TextHistory() {
    CLayout line;
    line.Mark("TLIN").BeginCrc().Tag("TLIN").Mark("TLIN voices").U32(1).U32(0x44);
    line.U32(0xFFFFFFFF); // reserved
    line.U16(1).U16(2);   // kind: first line of a text; text number
    line.U32(3);          // font face
    line.Mark("TLIN length").U32(5).EndCrc();
    line.Mark("TLIN text").BeginCrc().Raw("Hello").EndCrc();
    line.Append(EmptyList("RUBY"));
    CLayout out;
    out.Mark("TREC").BeginCrc().Tag("TREC").U16(2).U32(1).U32(1).EndCrc();
    out.Mark("line").DataChunk(line);
    return out;
}

// "AdvM" around an empty snapshot (its preset and object lists); the body CRC runs over the tag
// and the body, not the size.
CLayout Snapshot() {
    CLayout body;
    body.BeginCrc().Tag("AdPr").U32(0).EndCrc();
    body.BeginCrc().Tag("AdvO").U32(0).EndCrc();
    CLayout out;
    out.Mark("AdvM").BeginCrc().Tag("AdvM").Mark("size").U32(DWORD(body.Size())).EndCrc();
    const size_t at = out.Size();
    out.Append(body).CrcOver({{0, 4}, {at, body.Size()}});
    return out;
}

CLayout SoundStack() {
    CLayout out;
    out.Mark("ASSk").BeginCrc().Tag("ASSk").Mark("depth").U32(0).EndCrc();
    return out;
}

struct SAdvRecord {
    BYTE startKind = 1;
    DWORD callDepth = 0;
    std::u16string fieldMapScenario;
    bool shake = false;
};

// Chunk "ADVC" version 1 with its record "ADVs" and the shake's effect block when it runs.
CLayout AdvRecord(const SAdvRecord& r) {
    CLayout record;
    record.Mark("ADVs").BeginCrc().Tag("ADVs");
    record.U8(r.startKind).U8(0).U8(0).U8(0);
    record.U8(0).U8(0).U8(0);                // dungeon, field map, dungeon save allowed
    record.U8(0).U32(0);                     // vibrate
    record.U8(r.shake).U32(r.shake ? 5 : 0); // shake
    record.U8(0).U32(0);                     // focus lines
    record.U8(0).U32(0);                     // smoothing
    record.U8(0).U32(0);                     // wed object
    record.Text(u"", kAdvName).U8(0);
    record.Text(u"", kAdvName).U8(0);
    record.Text(u"", kAdvPath).Text(u"", kAdvPath); // dungeon scenario and label
    record.U32(r.callDepth);
    record.Text(r.fieldMapScenario, kAdvPath).Text(u"", kAdvPath);
    record.U32(0);          // reserved
    record.U8(0);           // text display mode
    record.U32(0xFFFFFFFF); // tray buttons
    record.U8(0);           // reopen the game menu
    record.EndCrc();
    EXPECT_EQ(3178u, record.Size());
    if (r.shake) {
        // Amplitudes, period, swings, wave, decay.
        record.Mark("SHAK").BeginCrc().Tag("SHAK").I32(-3).I32(4).U32(300).U32(2).U32(1).U8(1);
        record.EndCrc();
    }
    CLayout out;
    out.Mark("ADVC").Chunk("ADVC", 1, record);
    return out;
}

// Chunk "FMPC": the header block without events, one place state.
CLayout FieldMap() {
    CLayout header;
    header.BeginCrc().Tag("FMPs").Text(u"island", 64);
    header.I32(2).I32(3).I32(4).I32(-1); // camera, light, fog, bloom
    header.U32(2).I32(7).I32(1);         // date mode, day, time of day
    header.U32(11).U32(12).I32(-13);     // script values
    header.Text(u"", 64);                // date line
    header.U8(0);                        // menu flag
    header.U32(0).U32(0).U32(1);         // events, fallback events, place states
    header.EndCrc();
    CLayout body;
    body.Append(header);
    body.BeginCrc().Tag("FMPp").Text(u"beach", 64).U8(0).U8(1).EndCrc();
    CLayout out;
    out.Mark("FMPC").Chunk("FMPC", 0, body);
    return out;
}

CLayout CommonStatus() {
    CLayout body;
    body.BeginCrc().U32(4).U32(0).U32(2).EndCrc();
    CLayout out;
    out.Mark("GCMD").Chunk("GCMD", 0, body);
    return out;
}

// The characters (a count record) and the item stock: the saved value, each category's count
// and items, the acquired entries. Records of table strings whose CRC sees them unrotated.
CLayout CharactersAndItems() {
    CLayout out;
    // The count's CRC comes after the characters' records.
    out.Mark("characters").U32(1);
    out.Mark("Hero").BeginCrc().U32(0).LsString(u"Hero").LsString(u""); // flags, names
    out.I32(1).I32(1);                             // side, position (its place in the party)
    out.Mark("Hero level").I32(1).I32(200).I32(0); // level, HP, experience
    for (int i = 0; i < 29; ++i) {
        out.I32(i == 2 ? 7 : 0); // stat bonuses
    }
    out.LsString(u"_"); // no weapon
    for (int i = 0; i < 3; ++i) {
        out.LsString(u"_").I32(0); // no skill in the three places
    }
    out.EndCrc();
    out.CrcOver({{out.At("characters"), 4}});
    out.Mark("items");
    out.Mark("saved value").BeginCrc().I32(-1).EndCrc();
    out.Mark("category 0").BeginCrc().U32(1).EndCrc();
    out.Mark("item 0").BeginCrc().LsString(u"herb").I32(0).U16(0).EndCrc();
    out.Mark("category 1").BeginCrc().U32(1).EndCrc();
    out.Mark("item 1").BeginCrc().LsString(u"herb").I32(0).U16(9).EndCrc();
    out.Mark("acquired").BeginCrc().U32(1).EndCrc();
    out.Mark("acquired 0").BeginCrc().LsString(u"herb").U32(9).EndCrc();
    return out;
}

// Chunk "ParD": the current formation, six formations of six empty slots.
CLayout Party() {
    CLayout body;
    body.Mark("current").U32(2);
    for (int f = 0; f < 6; ++f) {
        const std::string name = "formation" + std::to_string(f);
        body.Mark(name).U32(6);
        size_t unitStart = body.Size();
        size_t unitEnd = unitStart;
        for (int s = 0; s < 6; ++s) {
            if (f != 2 || s != 0) {
                body.I32(-1); // an empty slot
                continue;
            }
            // Hero at position 1: the name, then the slot's three skills (none) with a CRC of
            // their own, which the formation's CRC passes over.
            body.I32(1).LsString(u"Hero");
            unitStart = body.Size();
            body.Mark("skills").BeginCrc();
            for (int k = 0; k < 3; ++k) {
                body.U32(1).LsString(u"");
            }
            body.EndCrc();
            unitEnd = body.Size();
        }
        body.CrcOver(
            {{body.At(name), unitStart - body.At(name)}, {unitEnd, body.Size() - unitEnd}});
    }
    CLayout out;
    out.Mark("ParD").Chunk("ParD", 0, body);
    return out;
}

// The dungeon: its state block (tag in UTF-16, 438312 bytes) with a CRC, then its own adventure
// record and scene list.
CLayout Dungeon() {
    CLayout out;
    out.Mark("DUNG").BeginCrc().Text(u"DUNG", 8);
    out.U32(0).U32(1);               // words
    out.I32(1).I32(0).I32(0).I32(0); // floor, x, y, direction
    out.U32(0).U32(0).I32(0).U32(0).U32(0);
    out.U8(0).U8(0).U8(0).U8(0);
    out.Zeros(100 * 4380 + 256);
    out.EndCrc();
    EXPECT_EQ(438312u + 2, out.Size());
    out.Append(AdvRecord({AdvStartNewGame, 0, u""}), "dungeon ");
    out.Append(SceneList({{0}}, {}), "dungeon ");
    return out;
}

// Chunk "WPMD": the count record, then each record's two names and two flags XORed with 0x6B.
CLayout WeaponMaking() {
    CLayout record;
    record.Text(u"Hero", 128).Text(u"Spear", 128).U8(1).U8(1);
    CLayout body;
    body.Mark("count").BeginCrc().U32(1).EndCrc();
    body.Mark("record").BeginCrc().Xored(record, 0x6B).EndCrc();
    CLayout out;
    out.Mark("WPMD").Chunk("WPMD", 0, body);
    return out;
}

CLayout PrivateGolden() {
    CLayout body;
    body.Append(SceneList({{0}, u"chapter3", 0x1234, true}, {{{0, 2}, u"side", 0}}));
    body.Mark("text info").Append(TextInfo(), "text ");
    body.Append(Variables(), "variables ");
    body.Append(ParamStackBlock());
    body.Append(TextHistory());
    body.Append(Snapshot(), "objects ");
    body.Append(Snapshot(), "sounds ");
    body.Append(SoundStack());
    body.Append(AdvRecord({AdvStartResume, 2, u"fm", true}));
    body.Append(FieldMap());
    body.Append(CommonStatus());
    body.Append(CharactersAndItems());
    body.Append(Party());
    body.Append(Dungeon());
    body.Append(WeaponMaking());
    CLayout out;
    out.Chunk("LSP1", 0, body);
    return out;
}

// The block names in file order with the offsets the golden gives them, for a readable failure.
std::string BlockAt(const CLayout& golden, size_t at) {
    static const char* const kBlocks[] = {
        "LSLh",        "text info", "variables SVAR", "params",       "TREC", "objects AdvM",
        "sounds AdvM", "ASSk",      "ADVC",           "FMPC",         "GCMD", "characters",
        "ParD",        "DUNG",      "dungeon ADVC",   "dungeon LSLh", "WPMD"};
    std::string found = "LSP1 header";
    for (const char* block : kBlocks) {
        if (golden.At(block) <= at) {
            found = block;
        }
    }
    return found;
}

// With the tables of the character "Hero".
class PrivateSaveDataLayoutTest : public CPrivateDataFixture {
protected:
    void WriteMoreTables() override {
        chartest::WriteHeroTables([this](const std::string& member, const std::string& source) {
            WriteTable(member, source);
        });
    }

    // The state the golden holds, in the private data and the game's party and items.
    void Fill(CLocalSavePrivateData* data) {
        ASSERT_EQ(S_OK, data->sceneParams.SetScenarioName(u"chapter3"));
        data->sceneParams.SetCodeOffset(0x1234);
        const WORD path[] = {0, 2};
        CLocalSceneParam* thread = nullptr;
        ASSERT_EQ(S_OK, data->sceneParams.Add(path, 2, &thread));
        ASSERT_EQ(S_OK, thread->SetScenarioName(u"side"));
        SCallFrame call;
        std::copy_n(u"caller", 6, call.scenarioName);
        std::copy_n(u"back", 4, call.returnLabel);
        call.positionValue = 99;
        call.argumentFlag = 1;
        ASSERT_EQ(S_OK, data->sceneParams.GetMainRecord()->PushCallFrame(&call));
        CAdvTextInfoPack& text = data->textInfo[0];
        text.m_TextFlags = 0x11;
        ASSERT_EQ(S_OK, text.SetVoice(0x22, u"v001"));
        ASSERT_EQ(S_OK, text.AddVoice(0x33));
        text.m_VoiceMode = 2;
        text.m_FeedMode = 1;
        text.m_SkinValue = 3;
        text.m_LastStored = 5;
        text.m_CharEffect = 6;
        ASSERT_EQ(S_OK, text.SetSpeakerName(u"Hikari"));
        STextFontInfo font{};
        font.faceId = 2;
        font.column = 1;
        font.count = 3;
        font.sizeCode = 4;
        font.colorCode = 5;
        font.shadowColorCode = 6;
        ASSERT_EQ(S_OK, text.m_Fonts[0].Add(&font));
        const STextIndentInfo indent{1, 3};
        ASSERT_EQ(S_OK, text.m_Indents.Add(&indent));
        ASSERT_EQ(S_OK, text.m_Indents.CloseAll());
        const AdvFaceWindow::SFaceCommand command{1, 2, 3, 4, 5, 6};
        ASSERT_EQ(S_OK, text.m_Face.AddCommand(&command));
        const BYTE hello[] = {5, 0, 0, 0, 'H', 'e', 'l', 'l', 'o'};
        const DWORD voice = 0x44;
        ASSERT_EQ(S_OK, data->textHistory.AddText(hello, 1, 1, &voice, 3, 3, false, nullptr, 0, 0));
        data->textHistory.CommitPosition();
        *data->localVariables.GetPtr(7) = 77;
        *data->localVariables.GetPtr(499) = -5;
        auto frame = std::make_unique<SParamStackFactor>();
        SParamRecord record;
        record.type = ParamTypeInteger;
        record.value = 42;
        frame->records.push_back(record);
        record = SParamRecord();
        record.type = ParamTypeString;
        record.text = "ab";
        frame->records.push_back(record);
        record = SParamRecord();
        record.type = ParamTypeVariable;
        record.value = 7;
        frame->records.push_back(record);
        data->paramStack.push_back(std::move(frame));
        data->advRecord.startKind = AdvStartResume;
        data->advRecord.dungeonCallDepth = 2;
        data->advRecord.shakeActive = 1;
        data->advRecord.shakeValue = 5;
        data->advRecord.shakeState = {-3, 4, 300, 2, 1, 1};
        CopyAdvText(data->advRecord.fieldMapScenario, u"fm");
        ASSERT_EQ(S_OK, data->fieldMap.SetMapName(u"island"));
        data->fieldMap.cameraIndex = 2;
        data->fieldMap.lightIndex = 3;
        data->fieldMap.fogIndex = 4;
        data->fieldMap.bloomIndex = -1;
        data->fieldMap.dateMode = 2;
        data->fieldMap.day = 7;
        data->fieldMap.timeOfDay = 1;
        data->fieldMap.scriptValue1 = 11;
        data->fieldMap.scriptValue2 = 12;
        data->fieldMap.scriptValue3 = -13;
        data->fieldMap.menuFlag = 0;
        ASSERT_EQ(S_OK, data->fieldMap.SetPlaceShown(u"beach", 0));
        data->commonStatus.SetReviveStock(4);
        data->commonStatus.SetStarCountB(2);
        ASSERT_EQ(S_OK, GetItemStock()->AddItem(u"herb", 9, nullptr, 1));
        CCharData* hero = nullptr;
        ASSERT_EQ(S_OK, GetCharCtrl()->AddCharacter(false, GetSkillDefine(), u"Hero", &hero));
        hero->GetBonuses()[2] = 7;
        hero->SetSide(1);
        ASSERT_EQ(S_OK, g_StdPartyInfo.GetFormation(2)->AddMember(1, hero));
        ASSERT_EQ(S_OK, g_StdPartyInfo.SelectFormation(2));
        ASSERT_EQ(S_OK, data->weaponMaking.SetKnownAndMade(u"Hero", u"Spear"));
    }
    template <size_t N> static void CopyAdvText(WCHAR (&field)[N], std::u16string_view text) {
        std::fill(std::begin(field), std::end(field), WCHAR(0));
        std::copy(text.begin(), text.end(), field);
    }
    HRESULT Read(const std::string& bytes, CLocalSavePrivateData* data, bool commonOnly = false) {
        return m_files.Read(bytes, [&](IRFile* file) { return data->Read(file, commonOnly); });
    }
};

TEST_F(PrivateSaveDataLayoutTest, TheWriterMakesTheGoldenBytesAndTheReaderTakesThem) {
    CLocalSavePrivateData data;
    ASSERT_EQ(S_OK, data.Create());
    ASSERT_NO_FATAL_FAILURE(Fill(&data));
    const CLayout golden = PrivateGolden();
    const std::string written = m_files.Write([&](IRWFile* file) { return data.Write(file); });
    ASSERT_EQ(golden.Size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(BYTE(golden.Bytes()[i]), BYTE(written[i]))
            << "byte " << i << " in " << BlockAt(golden, i) << " at +"
            << i - golden.At(BlockAt(golden, i) == "LSP1 header" ? "LSLh" : BlockAt(golden, i));
    }

    GetItemStock()->Reset();
    g_StdPartyInfo.Reset();
    CLocalSavePrivateData read;
    ASSERT_EQ(S_OK, read.Create());
    UINT64 left = 1;
    ASSERT_EQ(S_OK,
              m_files.Read(
                  golden.Bytes(), [&](IRFile* file) { return read.Read(file, false); }, &left));
    EXPECT_EQ(0u, left);
    EXPECT_EQ(std::u16string(u"chapter3"), read.sceneParams.GetScenarioName());
    EXPECT_EQ(0x1234u, read.sceneParams.GetMainRecord()->GetCodeOffset());
    EXPECT_EQ(1u, read.sceneParams.GetThreadCount());
    ASSERT_EQ(1u, read.sceneParams.GetCallDepth());
    const SCallFrame* call = read.sceneParams.GetMainRecord()->GetCallFrame(0);
    EXPECT_EQ(std::u16string(u"back"), call->returnLabel);
    EXPECT_EQ(0u, call->positionValue);
    ASSERT_EQ(1u, read.textHistory.GetLineCount());
    EXPECT_EQ("Hello", std::string(read.textHistory.GetLine(0)->GetText(),
                                   read.textHistory.GetLine(0)->GetTextLength()));
    EXPECT_EQ(std::u16string(u"Hikari"), read.textInfo[0].m_SpeakerName);
    EXPECT_EQ(0x33u, read.textInfo[0].GetVoiceId(0));
    EXPECT_EQ(77, *read.localVariables.GetPtr(7));
    EXPECT_EQ(-5, *read.localVariables.GetPtr(499));
    ASSERT_EQ(1u, read.paramStack.size());
    ASSERT_EQ(3u, read.paramStack.front()->records.size());
    EXPECT_EQ(42, read.paramStack.front()->records[0].value);
    EXPECT_EQ("ab", read.paramStack.front()->records[1].text);
    EXPECT_EQ(7, read.paramStack.front()->records[2].value);
    EXPECT_EQ(AdvStartResume, read.advRecord.startKind);
    EXPECT_EQ(2u, read.advRecord.dungeonCallDepth);
    EXPECT_EQ(std::u16string(u"fm"), read.advRecord.fieldMapScenario);
    EXPECT_EQ(300u, read.advRecord.shakeState.period);
    EXPECT_EQ(-3, read.advRecord.shakeState.amplitudeX);
    EXPECT_EQ(0, read.fieldMap.IsPlaceShown(u"beach"));
    EXPECT_EQ(4u, read.commonStatus.GetReviveStock());
    EXPECT_EQ(2u, read.commonStatus.GetStarCountB());
    EXPECT_EQ(9, GetItemStock()->FindInCategory(1, u"herb")->GetCount());
    ASSERT_NE(nullptr, GetCharCtrl()->FindChar(u"Hero"));
    EXPECT_EQ(7, GetCharCtrl()->FindChar(u"Hero")->GetBonuses()[2]);
    EXPECT_EQ(2u, g_StdPartyInfo.GetCurrentFormationIndex());
    EXPECT_EQ(GetCharCtrl()->FindChar(u"Hero"), g_StdPartyInfo.GetFormation(2)->GetSlot(0)->member);
    EXPECT_EQ(1, read.dungeon.state.floor);
    EXPECT_TRUE(read.weaponMaking.IsMade(u"Hero", u"Spear"));
}

// One field damaged at a time, the CRCs over it made right again: the field's own check refuses.
TEST_F(PrivateSaveDataLayoutTest, EachCheckRefusesItsOwnField) {
    const CLayout g = PrivateGolden();
    const std::string kLsp = "PrivateSaveData.cpp";
    const std::vector<savelayout::SDamage> cases = {
        // The chunk around everything.
        {"LSP1 tag", g.Damaged(3, 'X'), kRecordCheck, "StandInBlock.cpp", "chunk tag"},
        {"LSP1 version", g.Damaged(4, 1), kVersion, "StandInBlock.cpp", "chunk version"},
        {"LSP1 header CRC", g.Damaged(12, 0x55, false), kChunkCrc, "SaveDataChunk.cpp",
         "chunk header CRC"},
        {"LSP1 size past the file", g.Damaged(8, CLayout::Le32(DWORD(g.Size()))), kInvalidData,
         "StandInBlock.cpp", "chunk end"},
        {"LSP1 size inside the first block", g.Damaged(8, CLayout::Le32(40)), kInvalidData,
         "StandInBlock.cpp", "inside the chunk"},
        // Scene parameters.
        {"LSLh tag", g.Damaged(g.At("LSLh", 3), 'x'), kRecordCheck, "LocalSceneParam.cpp",
         "LSLh tag"},
        {"LSLh count CRC", g.Damaged(g.At("threads", 4), 0x55, false), kRecordCheck,
         "LocalSceneParam.cpp", "LSLh count CRC"},
        {"LSLh more threads than bytes", g.Damaged(g.At("threads"), CLayout::Le32(1000)),
         kRecordCheck, "LocalSceneParam.cpp", "LSLh count"},
        {"LSNP tag", g.Damaged(g.At("main LSNP", 3), 'x'), kChunkCrc, "LocalSceneParam.cpp",
         "LSNP tag"},
        {"LSNP version", g.Damaged(g.At("main LSNP", 4), 2), kChunkCrc, "LocalSceneParam.cpp",
         "LSNP version"},
        {"LSNP CRC", g.Damaged(g.At("main CLST", -1), 0x55, false), kChunkCrc,
         "LocalSceneParam.cpp", "LSNP CRC"},
        {"LSNP path length", g.Damaged(g.At("main path length"), 11), kChunkCrc,
         "LocalSceneParam.cpp", "LSNP values"},
        {"LSNP title depth", g.Damaged(g.At("main title depth"), 11), kChunkCrc,
         "LocalSceneParam.cpp", "LSNP values"},
        {"CLST tag", g.Damaged(g.At("thread0 CLST", 3), 'x'), kRecordCheck, "LocalSceneParam.cpp",
         "CLST head"},
        {"CLST frame CRC", g.Damaged(g.At("main frame", 262), 0x55, false), kRecordCheck,
         "LocalSceneParam.cpp", "CLST frame CRC"},
        {"CLST more frames than bytes", g.Damaged(g.At("thread0 frames"), CLayout::Le32(100000)),
         kRecordCheck, "LocalSceneParam.cpp", "CLST frames"},
        {"thread path outside the tree", g.Damaged(g.At("thread0 LSNP", 8), 5), HR_NOT_FOUND,
         "LocalSceneParam.cpp", "thread path"},
        // Text info.
        {"data chunk magic", g.Damaged(g.At("text info"), 0), kRecordCheck, "CRC.cpp",
         "data chunk magic"},
        {"data chunk CRC", g.Damaged(g.At("text info", 6), 0x55, false), kRecordCheck, "CRC.cpp",
         "data chunk CRC"},
        {"ATxI tag", g.Damaged(g.At("text ATxI", 3), 'x'), kRecordCheck, "AdvTextInfoPack.cpp",
         "ATxI head"},
        {"ATxI voice count", g.Damaged(g.At("text voices"), 13), kRecordCheck,
         "AdvTextInfoPack.cpp", "ATxI head"},
        {"ATxI CRC", g.Damaged(g.At("text ZBTS", -1), 0x55, false), kRecordCheck,
         "AdvTextInfoPack.cpp", "ATxI CRC"},
        {"ZBTS tag", g.Damaged(g.At("text ZBTS", 3), 'x'), kRecordCheck, "ZuiBinaryTextScript.cpp",
         "ZBTS tag"},
        {"ZBTS CRC", g.Damaged(g.At("text ZBTS", 17), 0x55, false), kRecordCheck,
         "ZuiBinaryTextScript.cpp", "ZBTS CRC"},
        {"ZBTS size past the file", g.Damaged(g.At("text ZBTS", 4), CLayout::Le32(0x7FFFFFF0)),
         kRecordCheck, "ZuiBinaryTextScript.cpp", "ZBTS size"},
        {"FAMs tag", g.Damaged(g.At("text FAMs", 3), 'x'), kRecordCheck,
         "AdvFaceWindowSaveData.cpp", "FAMs tag"},
        {"FAMs CRC", g.Damaged(g.At("text FAMs", 9), 0x55, false), kRecordCheck,
         "AdvFaceWindowSaveData.cpp", "FAMs CRC"},
        {"face command", g.Damaged(g.At("text commands", 8), 9, false), kRecordCheck,
         "AdvFaceWindowSaveData.cpp", "FAMs commands CRC"},
        // The text-info buffers refuse their tags and records in one place.
        {"FONT tag", g.Damaged(g.At("text FONT", 3), 'x'), kRecordCheck, "TextInfoBuffer.cpp",
         "text-info buffer"},
        {"font record CRC", g.Damaged(g.At("text font", 21), 0x55, false), kRecordCheck,
         "TextInfoBuffer.cpp", "text-info buffer"},
        {"indent record", g.Damaged(g.At("text indent"), 2, false), kRecordCheck,
         "TextInfoBuffer.cpp", "text-info buffer"},
        // Local variables.
        {"SVAR tag", g.Damaged(g.At("variables SVAR", 3), 'x'), kRecordCheck,
         "ScenarioVariable.cpp", "SVAR tag"},
        {"SVAR count", g.Damaged(g.At("variables count", 3), 0x10), kRecordCheck,
         "ScenarioVariable.cpp", "SVAR count"},
        {"SVAR odd name length", g.Damaged(g.At("variables entries"), 9), kRecordCheck,
         "ScenarioVariable.cpp", "SVAR name length"},
        {"SVAR unknown name", g.Damaged(g.At("variables entries", 4), 'x' ^ 0x3B), kRecordCheck,
         "ScenarioVariable.cpp", "SVAR name"},
        {"SVAR CRC", g.Damaged(g.At("params", -1), 0x55, false), kRecordCheck,
         "ScenarioVariable.cpp", "SVAR CRC"},
        // The parameter stack (stored XORed with 0xA7).
        {"more frames than bytes", g.Damaged(g.At("params", 3), 0x10 ^ 0xA7), kRecordCheck,
         "ParamCtrl.cpp", "frame count"},
        {"more records than bytes", g.Damaged(g.At("params", 7), 0x10 ^ 0xA7), kRecordCheck,
         "ParamCtrl.cpp", "record count"},
        {"unknown record type", g.Damaged(g.At("params", 8), 8 ^ 0xA7), kRecordCheck,
         "ParamCtrl.cpp", "record type"},
        {"string longer than allowed", g.Damaged(g.At("params", 22), 1 ^ 0xA7), kRecordCheck,
         "ParamCtrl.cpp", "string length"},
        {"parameter stack CRC", g.Damaged(g.At("TREC", -1), 0x55, false), kRecordCheck,
         "ParamCtrl.cpp", "stack CRC"},
        {"parameter value", g.Damaged(g.At("params", 12), 0x55, false), kRecordCheck,
         "ParamCtrl.cpp", "stack CRC"},
        // Text history.
        {"TREC tag", g.Damaged(g.At("TREC", 3), 'x'), kRecordCheck, "TextHistory.cpp", "TREC tag"},
        {"TREC CRC", g.Damaged(g.At("TREC", 15), 0x55, false), kRecordCheck, "TextHistory.cpp",
         "TREC CRC"},
        {"line data chunk magic", g.Damaged(g.At("line", 1), 0), kRecordCheck, "CRC.cpp",
         "data chunk magic"},
        {"TLIN tag", g.Damaged(g.At("TLIN", 3), 'x'), kRecordCheck, "TextHistory.cpp", "TLIN tag"},
        {"TLIN more voices than kept", g.Damaged(g.At("TLIN voices"), 13), kRecordCheck,
         "TextHistory.cpp", "TLIN voices"},
        {"TLIN text longer than kept", g.Damaged(g.At("TLIN length", 1), 4), kRecordCheck,
         "TextHistory.cpp", "TLIN length"},
        {"TLIN head CRC", g.Damaged(g.At("TLIN text", -1), 0x55, false), kRecordCheck,
         "TextHistory.cpp", "TLIN head CRC"},
        {"TLIN text", g.Damaged(g.At("TLIN text", 1), 'a', false), kRecordCheck, "TextHistory.cpp",
         "TLIN text CRC"},
        // Snapshots and the sound stack.
        {"object AdvM tag", g.Damaged(g.At("objects AdvM", 3), 'x'), kRecordCheck, "AdvMBlock.cpp",
         "AdvM tag"},
        {"object AdvM header CRC", g.Damaged(g.At("objects AdvM", 9), 0x55, false), kRecordCheck,
         "AdvMBlock.cpp", "AdvM header CRC"},
        {"object AdvM size past the file", g.Damaged(g.At("objects size", 3), 0x40), HR_HANDLE_EOF,
         "AdvMBlock.cpp", "AdvM size"},
        {"object AdvM body", g.Damaged(g.At("objects AdvM", 14), 'x', false), kRecordCheck,
         "AdvMBlock.cpp", "AdvM body CRC"},
        {"sound AdvM body CRC", g.Damaged(g.At("ASSk", -1), 0x55, false), kRecordCheck,
         "AdvMBlock.cpp", "AdvM body CRC"},
        {"ASSk tag", g.Damaged(g.At("ASSk", 3), 'x'), kRecordCheck, "SoundManager.cpp", "ASSk"},
        {"ASSk depth", g.Damaged(g.At("ASSk", 4), 11), kRecordCheck, "SoundManager.cpp", "ASSk"},
        {"ASSk CRC", g.Damaged(g.At("ASSk", 9), 0x55, false), kRecordCheck, "SoundManager.cpp",
         "ASSk"},
        // Adventure record.
        {"ADVC tag", g.Damaged(g.At("ADVC", 3), 'x'), kRecordCheck, "StandInBlock.cpp",
         "chunk tag"},
        {"ADVC version", g.Damaged(g.At("ADVC", 4), 2), kVersion, "StandInBlock.cpp",
         "chunk version"},
        {"ADVs tag", g.Damaged(g.At("ADVs", 3), 'x'), kChunkCrc, "AdvSaveData.cpp", "ADVs tag"},
        {"ADVs CRC", g.Damaged(g.At("SHAK", -1), 0x55, false), kChunkCrc, "AdvSaveData.cpp",
         "ADVs CRC"},
        {"SHAK tag", g.Damaged(g.At("SHAK", 3), 'x'), kRecordCheck, "Shake.cpp", "SHAK tag"},
        {"SHAK CRC", g.Damaged(g.At("FMPC", -1), 0x55, false), kRecordCheck, "Shake.cpp",
         "SHAK CRC"},
        {"ADVC size short of its record", g.Damaged(g.At("ADVC", 8), CLayout::Le32(3000)),
         kInvalidData, "StandInBlock.cpp", "inside the chunk"},
        // Field map (pinned field by field on its own) and common status.
        {"FMPC tag", g.Damaged(g.At("FMPC", 3), 'x'), kRecordCheck, "StandInBlock.cpp",
         "chunk tag"},
        {"GCMD tag", g.Damaged(g.At("GCMD", 3), 'x'), kRecordCheck, kLsp.c_str(), "GCMD tag"},
        {"GCMD version", g.Damaged(g.At("GCMD", 4), 1), kVersion, kLsp.c_str(), "GCMD version"},
        {"GCMD CRC", g.Damaged(g.At("characters", -1), 0x55, false), kChunkCrc, kLsp.c_str(),
         "GCMD CRC"},
        // Characters and items.
        {"character record CRC", g.Damaged(g.At("items", -3), 0x55, false), kRecordCheck,
         "CCharData.cpp", "character CRC"},
        {"unknown character", g.Damaged(g.At("Hero", 8), lsbinary2::Scramble('X')), E_INVALIDARG,
         "CCharData.cpp", "character tables"},
        {"level outside the table", g.Damaged(g.At("Hero level"), 9), E_FAIL, "CCharData.cpp",
         "character level"},
        {"character count CRC", g.Damaged(g.At("items", -1), 0x55, false), kRecordCheck,
         "CCharCtrl.cpp", "character count CRC"},
        {"saved value CRC", g.Damaged(g.At("saved value", 5), 0x55, false), kRecordCheck,
         "ItemStock.cpp", "item stock"},
        {"item count CRC", g.Damaged(g.At("category 1", 5), 0x55, false), kRecordCheck,
         "ItemStock.cpp", "item stock"},
        {"item CRC", g.Damaged(g.At("category 1", -1), 0x55, false), kRecordCheck, "ItemStock.cpp",
         "item record"},
        {"item name longer than allowed", g.Damaged(g.At("item 0", 2), 1), kRecordCheck,
         "ItemStock.cpp", "item record"},
        {"acquired entry CRC", g.Damaged(g.At("ParD", -1), 0x55, false), kRecordCheck,
         "ItemStock.cpp", "item stock"},
        // Party.
        {"ParD tag", g.Damaged(g.At("ParD", 3), 'x'), kRecordCheck, "CStdPartyInfo.cpp",
         "ParD tag"},
        {"ParD version", g.Damaged(g.At("ParD", 4), 1), kVersion, "CStdPartyInfo.cpp",
         "ParD version"},
        {"ParD formation outside the six", g.Damaged(g.At("current"), 6), kRecordCheck,
         "CStdPartyInfo.cpp", "ParD formation"},
        {"formation CRC", g.Damaged(g.At("formation1", -1), 0x55, false), kRecordCheck,
         "CStdPartyInfo.cpp", "formation CRC"},
        {"member's formation CRC", g.Damaged(g.At("formation3", -1), 0x55, false), kRecordCheck,
         "CStdPartyInfo.cpp", "formation CRC"},
        {"member's skills CRC", g.Damaged(g.At("skills", 25), 0x55, false), kRecordCheck,
         "CSkillCtrl.cpp", "skills CRC"},
        // Dungeon.
        {"DUNG CRC", g.Damaged(g.At("dungeon ADVC", -1), 0x55, false), kChunkCrc,
         "DungeonSaveData.cpp", "DUNG CRC"},
        {"DUNG value", g.Damaged(g.At("DUNG", 20), 0x55, false), kChunkCrc, "DungeonSaveData.cpp",
         "DUNG CRC"},
        {"dungeon ADVs CRC", g.Damaged(g.At("dungeon LSLh", -1), 0x55, false), kChunkCrc,
         "AdvSaveData.cpp", "ADVs CRC"},
        {"dungeon LSLh tag", g.Damaged(g.At("dungeon LSLh", 3), 'x'), kRecordCheck,
         "LocalSceneParam.cpp", "LSLh tag"},
        // Weapon making.
        {"WPMD tag", g.Damaged(g.At("WPMD", 3), 'x'), kRecordCheck, "WeaponMake.cpp", "WPMD tag"},
        {"WPMD version", g.Damaged(g.At("WPMD", 4), 1), kVersion, "WeaponMake.cpp", "WPMD version"},
        {"WPMD count CRC", g.Damaged(g.At("record", -1), 0x55, false), kChunkCrc, "WeaponMake.cpp",
         "WPMD count CRC"},
        {"WPMD record CRC", g.Damaged(g.Size() - 1, 0x55, false), kChunkCrc, "WeaponMake.cpp",
         "WPMD record CRC"},
        // Nothing follows the last record here: the count is refused by the short read.
        {"WPMD more records than bytes", g.Damaged(g.At("count"), 2), HR_HANDLE_EOF, "File.cpp",
         "short read"},
    };
    savelayout::ExpectEachCheckRefusesItsOwnField(cases, [&](const std::string& bytes) {
        GetItemStock()->BuildItemSet();
        CLocalSavePrivateData read;
        EXPECT_EQ(S_OK, read.Create());
        return Read(bytes, &read);
    });
}

} // namespace
