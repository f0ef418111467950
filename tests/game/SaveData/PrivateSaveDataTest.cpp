/*
 * Checks that a running game's private state survives being written as tagged chunks, read back
 * and stored in numbered slot files. The fixture turns state into bytes and bytes into state in a
 * temporary folder, so tests compare whole byte strings, patch single bytes or headers, and look
 * at the error code returned. Part of what is written lives in globals (party formation, character
 * map, item stock), so a test that writes and then reads must change or reset these in between for
 * the read to prove anything. Later tests inject file faults to show that a slot keeps its old
 * content when a save fails, then cover the classes that wrap the private data and the separate
 * global record.
 */
#include "game/SaveData/PrivateSaveData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/ErrorReport.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/SaveFile.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "game/GameUtil.h"
#include "game/datachar/GameData.h"
#include "lib/app/DataFileUtil.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/game/GameSaveSupport.h"
#include "tests/game/GameTestSupport.h"
#include "tests/game/SaveData/PrivateDataFixture.h"
#include "tests/game/datachar/TableFixture.h"
#include "tests/support/ProcessSupport.h"

namespace {

// A chunk starts with a 4-byte tag, a 32-bit version at offset 4 and a 32-bit body size at offset
// 8, with two more bytes before the body at 14. The size leaves out these 14 bytes, so a 28-byte
// chunk stores 14.
constexpr size_t kHeader = 14;
// The three codes are kept apart so that a damaged-input case shows which check refused the data,
// not just that something did.
const HRESULT kWrongTag = MakeHr(0x8007049Cu);
const HRESULT kWrongVersion = MakeHr(0x8004020Au);
const HRESULT kWrongCrc = MakeHr(0x80040205u);

// Offset of the first chunk or record tagged so, or npos.
size_t Find(const std::string& bytes, const char* tag, size_t from = 0) {
    // The dungeon's block carries its tag in UTF-16.
    const std::string wide = std::string(tag) == "DUNG" ? std::string("D\0U\0N\0G\0", 8) : "";
    // The length is given as 4 here, and as 8 for the wide tag, because the wide form contains
    // zero bytes that would end a plain C string after the D.
    return bytes.find(wide.empty() ? std::string(tag, 4) : wide, from);
}

// A private data with something in every member the reader fills.
void FillState(CLocalSavePrivateData* data) {
    // An ASSERT in this void helper returns from the helper alone. The calling test is marked
    // failed but carries on with a partly filled object, so later failures in it may just follow
    // from this one.
    ASSERT_EQ(S_OK, data->sceneParams.SetScenarioName(u"chapter3"));
    data->sceneParams.SetCodeOffset(0x1234);
    // The main record has the one-element path {0}, so {0, 2} names a thread below it. It raises
    // GetThreadCount from 0 to 1, since that count leaves out the main record.
    const WORD path[] = {0, 2};
    CLocalSceneParam* thread = nullptr;
    ASSERT_EQ(S_OK, data->sceneParams.Add(path, 2, &thread));
    ASSERT_EQ(S_OK, thread->SetScenarioName(u"side"));
    ASSERT_EQ(S_OK, data->textInfo[0].SetSpeakerName(u"Aoi"));
    *data->localVariables.GetPtr(7) = 77;
    *data->localVariables.GetPtr(499) = -5;
    auto frame = std::make_unique<SParamStackFactor>();
    SParamRecord value;
    value.type = ParamTypeInteger;
    value.value = 42;
    frame->records.push_back(value);
    data->paramStack.push_back(std::move(frame));
    // This start kind matters to callers: the restore point savers store Resume as Repair, while
    // SavePrivateDataFile writes it unchanged.
    data->advRecord.startKind = AdvStartResume;
    data->advRecord.dungeonCallDepth = 2;
    data->advRecord.shakeActive = 1;
    data->advRecord.shakeState.period = 300;
    data->commonStatus.SetReviveStock(4);
    data->commonStatus.SetStarCountB(2);
    ASSERT_EQ(S_OK, data->weaponMaking.SetKnownAndMade(u"Hero", u"Spear"));
    ASSERT_EQ(S_OK, data->fieldMap.SetMapName(u"island"));
    ASSERT_EQ(S_OK, data->fieldMap.SetPlaceShown(u"beach", 0));
}

// The item definitions come from a table file in a data folder.
class PrivateSaveDataTest : public CPrivateDataFixture {
protected:
    // The base must be set up first, because the folder given to the services is taken from
    // m_files.
    void SetUp() override {
        CPrivateDataFixture::SetUp();
        m_services.folder = m_files.Folder().Wide("");
    }
    // The faults and the three save objects are global and would outlast the test. Faults are
    // cleared first so that none is still armed during the clean-up, and the base goes last
    // because it was set up first.
    void TearDown() override {
        mirabu::FileFaults::Reset();
        g_LiveSaveData.Release();
        g_ChildAdventureBackup.Release();
        g_RestorePointBuffer.Release();
        CPrivateDataFixture::TearDown();
    }

    std::string WriteData(CLocalSavePrivateData* data) {
        return m_files.Write([&](IRWFile* file) { return data->Write(file); });
    }
    // With commonOnly set, the read stops before the party part. The optional left receives the
    // count of bytes not consumed: 0 after a full read, more than 0 after a common one.
    HRESULT ReadData(const std::string& bytes, CLocalSavePrivateData* data, bool commonOnly,
                     UINT64* left = nullptr) {
        return m_files.Read(
            bytes, [&](IRFile* file) { return data->Read(file, commonOnly); }, left);
    }
    std::string SlotBytes(DWORD index) {
        char name[32];
        // The index is padded to three digits, so slot 124 is MirabuOverture124.bin, the same name
        // the fault injections use.
        std::snprintf(name, sizeof name, "MirabuOverture%03u.bin", index);
        std::string bytes;
        // The result is not looked at, so a caller that compares two slots should first make sure
        // that it got any bytes.
        mirabu::ReadWholeFile(m_files.Folder().Wide(name), &bytes);
        return bytes;
    }

    // Built anew with each test's fixture, so its savePrepares count covers the saves of one test
    // alone.
    gametest::CFakeGameServices m_services;
};

TEST_F(PrivateSaveDataTest, CreateReadiesEveryMemberAndReleaseClearsTheTable) {
    CLocalSavePrivateData data;
    ASSERT_EQ(S_OK, data.Create());
    const CLocalSceneParam* main = data.sceneParams.GetMainRecord();
    ASSERT_EQ(1u, main->GetThreadPathLength());
    EXPECT_EQ(0u, main->GetThreadPath()[0]);
    EXPECT_EQ(0u, data.sceneParams.GetThreadCount());
    EXPECT_EQ(0u, data.commonStatus.GetReviveStock());
    EXPECT_EQ(0u, data.commonStatus.GetStarCountA());
    EXPECT_EQ(0u, data.commonStatus.GetStarCountB());
    EXPECT_EQ(std::u16string(u"Normal"), data.textInfo[0].m_SpeakerName);
    EXPECT_EQ(LOCAL_VARIABLE_COUNT, data.localVariables.GetCount());
    EXPECT_EQ(AdvStartNewGame, data.advRecord.startKind);
    // The table holds pointers into the same object, so its addresses are valid for this object
    // only and must be cleared by Release.
    EXPECT_EQ(&data.sceneParams, data.memberTable.sceneParams);
    EXPECT_EQ(&data.textInfo[0], data.memberTable.textInfo);
    EXPECT_EQ(&data.localVariables, data.memberTable.localVariables);
    EXPECT_NE(nullptr, data.memberTable.textHistory);

    data.Release();
    EXPECT_EQ(nullptr, data.memberTable.sceneParams);
    EXPECT_EQ(nullptr, data.memberTable.textInfo);
    EXPECT_EQ(nullptr, data.memberTable.localVariables);
    EXPECT_EQ(nullptr, data.memberTable.textHistory);
    EXPECT_EQ(0u, data.localVariables.GetCount());
}

TEST_F(PrivateSaveDataTest, CommonStatusClamps) {
    CGameCommonStatusSaveData status;
    status.SetReviveStock(12);
    // Revive stock stays within 0 to 9 and each star count within 0 to 5, for the setters and the
    // adders alike. Here 12 becomes 9, and further down 5 - 20 gives 0.
    EXPECT_EQ(9u, status.GetReviveStock());
    status.SetReviveStock(5);
    status.AddReviveStock(-20);
    EXPECT_EQ(0u, status.GetReviveStock());
    status.SetReviveStock(3);
    // With the step cut to -9, the sum is 3 - 9 = -6, which then clamps to 0. The large positive
    // step after it starts from that 0 and ends at 9.
    status.AddReviveStock(INT32(0x80000000)); // limited to -9 first
    EXPECT_EQ(0u, status.GetReviveStock());
    status.AddReviveStock(0x7FFFFFFF);
    EXPECT_EQ(9u, status.GetReviveStock());
    status.SetStarCountA(4);
    // 4 + 3 = 7 is cut to 5. The setter takes negative input too, so -1 below gives 0 and not a
    // huge unsigned count.
    status.AddStarCountA(3);
    EXPECT_EQ(5u, status.GetStarCountA());
    status.SetStarCountA(-1);
    EXPECT_EQ(0u, status.GetStarCountA());
    status.SetStarCountB(6);
    EXPECT_EQ(5u, status.GetStarCountB());
    status.AddStarCountB(-2);
    EXPECT_EQ(3u, status.GetStarCountB());

    CGameCommonStatusSaveData copy;
    // The source holds 9 revives and 3 in star count B at this point, left by the clamped calls
    // above, which is what the copy must show.
    ASSERT_EQ(S_OK, copy.CopyFrom(&status));
    EXPECT_EQ(9u, copy.GetReviveStock());
    EXPECT_EQ(3u, copy.GetStarCountB());
    testsupport::CCapturedLog log;
    EXPECT_EQ(E_INVALIDARG, copy.CopyFrom(nullptr));
}

TEST_F(PrivateSaveDataTest, CommonStatusChunk) {
    CGameCommonStatusSaveData status;
    status.SetReviveStock(7);
    status.SetStarCountA(1);
    status.SetStarCountB(5);
    const std::string bytes = m_files.Write([&](IRWFile* file) { return status.Write(file); });
    // The body is 14 bytes: three 4-byte counts and two bytes more, which makes 28 with the
    // header.
    ASSERT_EQ(kHeader + CGameCommonStatusSaveData::kBodySize, bytes.size());
    EXPECT_EQ("GCMD", bytes.substr(0, 4));
    EXPECT_EQ(0u, gamesave::Load32(bytes, 4));
    EXPECT_EQ(14u, gamesave::Load32(bytes, 8));
    EXPECT_EQ(7u, gamesave::Load32(bytes, kHeader));
    CGameCommonStatusSaveData read;
    ASSERT_EQ(S_OK, m_files.Read(bytes, [&](IRFile* file) { return read.Read(file); }));
    EXPECT_EQ(7u, read.GetReviveStock());
    EXPECT_EQ(1u, read.GetStarCountA());
    EXPECT_EQ(5u, read.GetStarCountB());

    testsupport::CCapturedLog log;
    const std::string body = bytes.substr(kHeader);
    std::string badCrc = bytes;
    // Offset 13 is the last body byte, past the 12 bytes of counts. Flipping one bit there leaves
    // the counts as they were but must still fail the CRC.
    badCrc[kHeader + 13] ^= 0x01;
    std::string changedValue = bytes;
    // 3 is a legal star count, so clamping would let it through and the CRC alone can reveal the
    // change.
    changedValue[kHeader + 4] = 3;
    const std::pair<std::string, HRESULT> cases[] = {
        {gamesave::ChunkHeader(MakeFourCC('G', 'C', 'M', 'D'), 1, 14) + body, kWrongVersion},
        {gamesave::ChunkHeader(MakeFourCC('G', 'C', 'M', 'X'), 0, 14) + body, kWrongTag},
        {badCrc, kWrongCrc},
        {changedValue, kWrongCrc},
    };
    for (const auto& [damaged, expected] : cases) {
        CGameCommonStatusSaveData again;
        EXPECT_EQ(expected, m_files.Read(damaged, [&](IRFile* file) { return again.Read(file); }));
        // A refused chunk must not leak its content: star count A was written as 1, yet the fresh
        // object still has to show 0.
        EXPECT_EQ(0u, again.GetStarCountA());
    }
}

TEST_F(PrivateSaveDataTest, TheChunkKeepsItsBlockOrderAndRoundTrips) {
    CLocalSavePrivateData data;
    ASSERT_EQ(S_OK, data.Create());
    FillState(&data);
    // The item stock is a global and not a member of data, but WriteData stores it in the chunk as
    // well.
    ASSERT_EQ(S_OK, GetItemStock()->AddItem(u"herb", 9, nullptr, 1));
    const std::string bytes = WriteData(&data);
    // Emptied before the read, so the 9 herbs found later can only have come from the bytes.
    GetItemStock()->Reset();
    ASSERT_EQ("LSP1", bytes.substr(0, 4));
    EXPECT_EQ(0u, gamesave::Load32(bytes, 4));
    EXPECT_EQ(bytes.size() - kHeader, gamesave::Load32(bytes, 8));
    // AdvM, ADVC and LSLh appear twice, so a search from the start would keep finding the first
    // one. The second ADVC and LSLh come after DUNG.
    const char* order[] = {"LSLh", "ATxI", "SVAR", "TREC", "AdvM", "AdvM", "ASSk", "ADVC", "ADVs",
                           "SHAK", "FMPC", "GCMD", "ParD", "DUNG", "ADVC", "LSLh", "WPMD"};
    size_t at = kHeader;
    for (const char* tag : order) {
        const size_t found = Find(bytes, tag, at);
        ASSERT_NE(std::string::npos, found) << tag;
        // Moving past each match makes the loop check order and not mere presence. Bytes between
        // two tags are ignored, so a new block in between would not fail here.
        at = found + 4;
    }
    // The first block must begin directly at offset 14, which the loop above would not notice if
    // something came before it.
    EXPECT_EQ(kHeader, Find(bytes, "LSLh"));

    CLocalSavePrivateData read;
    ASSERT_EQ(S_OK, read.Create());
    // Starts at 1 so that the 0 expected below has to be set by the read.
    UINT64 left = 1;
    ASSERT_EQ(S_OK, ReadData(bytes, &read, false, &left));
    EXPECT_EQ(0u, left);
    EXPECT_EQ(std::u16string(u"chapter3"), read.sceneParams.GetScenarioName());
    EXPECT_EQ(1u, read.sceneParams.GetThreadCount());
    EXPECT_EQ(std::u16string(u"Aoi"), read.textInfo[0].m_SpeakerName);
    EXPECT_EQ(77, *read.localVariables.GetPtr(7));
    EXPECT_EQ(-5, *read.localVariables.GetPtr(499));
    ASSERT_EQ(1u, read.paramStack.size());
    EXPECT_EQ(42, read.paramStack.front()->records.at(0).value);
    EXPECT_EQ(2u, read.advRecord.dungeonCallDepth);
    EXPECT_EQ(300u, read.advRecord.shakeState.period);
    EXPECT_EQ(4u, read.commonStatus.GetReviveStock());
    EXPECT_EQ(std::u16string(u"island"), read.fieldMap.GetMapName());
    EXPECT_EQ(0, read.fieldMap.IsPlaceShown(u"beach"));
    EXPECT_EQ(9, GetItemStock()->FindInCategory(1, u"herb")->GetCount());
    EXPECT_TRUE(read.weaponMaking.IsMade(u"Hero", u"Spear"));
    // Writing what was read must give the same bytes, which also covers members that have no check
    // of their own above. Comparing inside EXPECT_TRUE keeps a failure from dumping two binary
    // strings.
    EXPECT_TRUE(bytes == WriteData(&read));

    // A copy holds the same state but for the weapon making, which stays the copy's own.
    CLocalSavePrivateData copy;
    ASSERT_EQ(S_OK, copy.Create());
    // The copy knows the spear but has not made it, while the source has made it. IsMade staying
    // false after CopyFrom therefore shows that this member was not taken over.
    ASSERT_EQ(S_OK, copy.weaponMaking.SetKnown(u"Hero", u"Spear"));
    ASSERT_EQ(S_OK, copy.CopyFrom(&data));
    EXPECT_FALSE(copy.weaponMaking.IsMade(u"Hero", u"Spear"));
    ASSERT_EQ(S_OK, copy.weaponMaking.SetMade(u"Hero", u"Spear"));
    // Equal bytes need two things besides the copy: the weapon marked as made by hand above, and
    // the global item stock still holding the 9 herbs that the earlier full read put back.
    EXPECT_TRUE(bytes == WriteData(&copy));
    testsupport::CCapturedLog log;
    EXPECT_EQ(E_INVALIDARG, copy.CopyFrom(nullptr));
}

TEST_F(PrivateSaveDataTest, TheCommonPartLeavesPartyCharactersItemsDungeonAlone) {
    CLocalSavePrivateData data;
    ASSERT_EQ(S_OK, data.Create());
    FillState(&data);
    // Formation 3 goes into the bytes, and the live party is then switched to 1. The two values
    // tell apart a read that skips the party part from one that applies it.
    ASSERT_EQ(S_OK, g_StdPartyInfo.SelectFormation(3));
    data.dungeon.advRecord.startKind = AdvStartRestart;
    ASSERT_EQ(S_OK, data.dungeon.sceneParams.SetScenarioName(u"cave"));
    const std::string bytes = WriteData(&data);

    // What the party part would overwrite.
    ASSERT_EQ(S_OK, g_StdPartyInfo.SelectFormation(1));
    GetCharCtrl()->GetMap().Add(u"a", new CCharData);
    ASSERT_EQ(S_OK, GetItemStock()->AddItem(u"herb", 9, nullptr, 1));
    CLocalSavePrivateData read;
    ASSERT_EQ(S_OK, read.Create());
    read.dungeon.advRecord.startKind = AdvStartChild;
    ASSERT_EQ(S_OK, read.weaponMaking.SetKnown(u"Mage", u"Staff"));
    UINT64 left = 0;
    // GCMD comes before ParD in the chunk, so the revive stock is restored here while formation 1,
    // the added character, the 9 herbs, the dungeon record and the weapon list stay as they are.
    ASSERT_EQ(S_OK, ReadData(bytes, &read, true, &left));
    EXPECT_GT(left, 0u);
    EXPECT_EQ(std::u16string(u"chapter3"), read.sceneParams.GetScenarioName());
    EXPECT_EQ(4u, read.commonStatus.GetReviveStock());
    EXPECT_EQ(1u, g_StdPartyInfo.GetCurrentFormationIndex());
    EXPECT_EQ(1u, GetCharCtrl()->GetMap().GetCount());
    EXPECT_EQ(9u, GetItemStock()->GetTotalCount(-1));
    EXPECT_EQ(AdvStartChild, read.dungeon.advRecord.startKind);
    EXPECT_TRUE(read.weaponMaking.IsKnown(u"Mage", u"Staff"));

    // The same bytes are read into the same object, now in full. The character and item counts
    // fall to 0 because none existed when the chunk was written.
    ASSERT_EQ(S_OK, ReadData(bytes, &read, false, &left));
    EXPECT_EQ(0u, left);
    EXPECT_EQ(3u, g_StdPartyInfo.GetCurrentFormationIndex());
    EXPECT_EQ(0u, GetCharCtrl()->GetMap().GetCount());
    EXPECT_EQ(0u, GetItemStock()->GetTotalCount(-1));
    // The weapon list is replaced and not merged: the Mage entry added above is gone and the one
    // from the file remains.
    EXPECT_EQ(1u, read.weaponMaking.GetCount());
    EXPECT_TRUE(read.weaponMaking.IsMade(u"Hero", u"Spear"));
    EXPECT_EQ(AdvStartRestart, read.dungeon.advRecord.startKind);
    EXPECT_EQ(std::u16string(u"cave"), read.dungeon.sceneParams.GetScenarioName());
}

TEST_F(PrivateSaveDataTest, DamagedChunksAreRefused) {
    CLocalSavePrivateData data;
    ASSERT_EQ(S_OK, data.Create());
    const std::string good = WriteData(&data);
    const std::string body = good.substr(kHeader);
    // The true size is used in the first two cases, so the tag or the version is the one thing
    // wrong in each.
    const DWORD size = DWORD(body.size());
    testsupport::CCapturedLog log;
    const std::pair<std::string, HRESULT> cases[] = {
        {gamesave::ChunkHeader(MakeFourCC('L', 'S', 'P', '2'), 0, size) + body, kWrongTag},
        {gamesave::ChunkHeader(MakeFourCC('L', 'S', 'P', '1'), 1, size) + body, kWrongVersion},
        // A size that ends inside the blocks: nothing is read past it.
        {gamesave::ChunkHeader(MakeFourCC('L', 'S', 'P', '1'), 0, 40) + body, HR_INVALID_DATA},
        {good.substr(0, good.size() / 2), HR_INVALID_DATA},
    };
    for (const auto& [bytes, expected] : cases) {
        // Each case gets a fresh object, since a read that fails midway may already have filled
        // some members.
        CLocalSavePrivateData read;
        ASSERT_EQ(S_OK, read.Create());
        EXPECT_EQ(expected, ReadData(bytes, &read, false));
    }
    EXPECT_EQ(E_INVALIDARG, data.Read(nullptr, false));
    EXPECT_EQ(E_INVALIDARG, data.Write(nullptr));
}

TEST_F(PrivateSaveDataTest, FileZeroIsRefusedAndLeavesNoFile) {
    ASSERT_EQ(S_OK, g_LiveSaveData.Create());
    testsupport::CCapturedLog log;
    // The live data is created and valid, so index 0 is the sole reason for refusal.
    EXPECT_EQ(E_INVALIDARG, SavePrivateDataFile(0, GetLivePrivateData()));
    EXPECT_TRUE(log.Contains(u"ローカルセーブはインデックスゼロに出力できません。"));
    EXPECT_EQ(E_INVALIDARG, SavePrivateDataFile(122, nullptr));
    EXPECT_EQ(E_INVALIDARG, LoadPrivateDataFile(122, nullptr, false));
    // The count stays at 0, so bad arguments must be turned down before the services are asked to
    // prepare a save.
    EXPECT_EQ(0, m_services.savePrepares);
    for (const auto& entry : std::filesystem::directory_iterator(m_files.Folder().Path())) {
        EXPECT_NE("MirabuOverture000.bin", entry.path().filename().string());
    }
}

TEST_F(PrivateSaveDataTest, RestorePointsResumeAsRepairs) {
    ASSERT_EQ(S_OK, g_LiveSaveData.Create());
    CAdvSaveData& live = GetLivePrivateData()->advRecord;
    // Only Resume is rewritten, to Repair. Child and Restart are stored as they are.
    const std::pair<BYTE, BYTE> kinds[] = {{AdvStartResume, AdvStartRepair},
                                           {AdvStartChild, AdvStartChild},
                                           {AdvStartRestart, AdvStartRestart}};
    using Saver = HRESULT (*)();
    const Saver savers[] = {&SavePrivateDataSlot123, &SavePrivateDataSlot124,
                            &SavePrivateDataSlot125};
    for (const auto& [before, stored] : kinds) {
        live.startKind = before;
        for (DWORD i = 0; i < 3; ++i) {
            ASSERT_EQ(S_OK, savers[i]());
            // The changed kind belongs in the file alone. If it stayed in the live record, the
            // running game would carry on with the Repair kind.
            EXPECT_EQ(before, live.startKind);
            CLocalSavePrivateData read;
            ASSERT_EQ(S_OK, read.Create());
            // Saver i writes slot 123 + i. Slot 124 is read with the common part only, which is
            // enough because the adventure record lies before the party part.
            ASSERT_EQ(S_OK, LoadPrivateDataFile(123 + i, &read, i == 1));
            EXPECT_EQ(stored, read.advRecord.startKind) << 123 + i;
        }
    }
    // Three kinds times three savers gives 9, one prepare for each save.
    EXPECT_EQ(9, m_services.savePrepares);
}

TEST_F(PrivateSaveDataTest, AFailedWriteKeepsTheOldRestorePoint) {
    ASSERT_EQ(S_OK, g_LiveSaveData.Create());
    GetGameCommonStatus()->SetReviveStock(1);
    ASSERT_EQ(S_OK, SavePrivateDataSlot124());
    const std::string old = SlotBytes(124);
    // Without this check, a slot that was never written could compare equal to itself as two empty
    // strings below.
    ASSERT_FALSE(old.empty());
    // The live value now differs from the saved 1, so a save that got through despite the fault
    // would change the slot's bytes.
    GetGameCommonStatus()->SetReviveStock(8);

    testsupport::CCapturedLog log;
    // The save writes to a .tmp file and then moves it over the slot. The first fault breaks the
    // writing of the .tmp file, the second the move onto the final name.
    const std::pair<const char*, void (*)()> faults[] = {
        {"write",
         [] { mirabu::FileFaults::FailWrite(u"MirabuOverture124.bin.tmp", ERROR_DISK_FULL); }},
        {"rename",
         [] { mirabu::FileFaults::FailMove(u"MirabuOverture124.bin", ERROR_ACCESS_DENIED); }},
    };
    for (const auto& [what, inject] : faults) {
        inject();
        EXPECT_TRUE(FAILED(SavePrivateDataSlot124())) << what;
        // Cleared before the slot is read and before the next fault is armed, so each round fails
        // for its own reason.
        mirabu::FileFaults::Reset();
        EXPECT_TRUE(old == SlotBytes(124)) << what;
        // A failed save must also remove its .tmp file, whichever step failed.
        EXPECT_FALSE(std::filesystem::exists(m_files.Folder().Native("MirabuOverture124.bin.tmp")));
    }

    ASSERT_EQ(S_OK, g_RestorePointBuffer.Create());
    // Equal bytes show that the file is untouched, and loading it shows that it is still usable:
    // the stock is 1 and not 8.
    ASSERT_EQ(S_OK, LoadPrivateDataFile(124, &g_RestorePointBuffer, true));
    EXPECT_EQ(1u, g_RestorePointBuffer.commonStatus.GetReviveStock());
}

// A restore point whose write is killed (while written, before its flush, before its rename)
// keeps the previous one, which still loads; the file that could not be written in a folder that
// takes none is reported as not written (the fatal report's kind), never as not read.
TEST_F(PrivateSaveDataTest, AKilledOrRefusedWriteKeepsTheOldRestorePoint) {
    ASSERT_EQ(S_OK, g_LiveSaveData.Create());
    GetGameCommonStatus()->SetReviveStock(1);
    ASSERT_EQ(S_OK, SavePrivateDataSlot124());
    const std::string old = SlotBytes(124);
    using EPause = mirabu::FileFaults::EPause;
    // Write and Flush pause on the .tmp name, Move on the final name. At all three points the slot
    // itself must not have been touched yet.
    const std::pair<const char16_t*, EPause> points[] = {
        {u"MirabuOverture124.bin.tmp", EPause::Write},
        {u"MirabuOverture124.bin.tmp", EPause::Flush},
        {u"MirabuOverture124.bin", EPause::Move},
    };
    for (const auto& [path, point] : points) {
        ASSERT_TRUE(testsupport::KillChildWhenStopped([path, point](const auto& stop) {
            // The stock of 8 is set in the child before it saves, so any part of the interrupted
            // save reaching the slot would show up against the stored 1.
            GetGameCommonStatus()->SetReviveStock(8);
            mirabu::FileFaults::PauseBefore(path, point, stop);
            SavePrivateDataSlot124();
        }));
        EXPECT_TRUE(old == SlotBytes(124));
        ASSERT_EQ(S_OK, g_RestorePointBuffer.Create());
        ASSERT_EQ(S_OK, LoadPrivateDataFile(124, &g_RestorePointBuffer, true));
        EXPECT_EQ(1u, g_RestorePointBuffer.commonStatus.GetReviveStock());
    }

    testsupport::CCapturedLog log;
    mirabu::FileFaults::FailOpen(u"MirabuOverture122.bin.tmp", ERROR_ACCESS_DENIED);
    const HRESULT denied = SavePrivateDataFile(PRIVATE_DATA_LIVE_FILE, GetLivePrivateData());
    // The system error is mapped according to the failed operation: access denied while opening
    // the .tmp file becomes HR_WRITE_DENIED and kind 7, and a sharing violation on the move
    // becomes HR_WRITE_IN_USE and kind 10.
    EXPECT_EQ(HR_WRITE_DENIED, denied);
    EXPECT_EQ(7u, ExitErrorKindFromHResult(denied)); // "ファイル書き込み権がありませんでした。"
    mirabu::FileFaults::FailMove(u"MirabuOverture123.bin", ERROR_SHARING_VIOLATION);
    const HRESULT inUse = SavePrivateDataSlot123();
    EXPECT_EQ(HR_WRITE_IN_USE, inUse);
    EXPECT_EQ(10u, ExitErrorKindFromHResult(inUse));
}

TEST_F(PrivateSaveDataTest, TheLiveStateWrittenReadAndWrittenAgainIsTheSame) {
    ASSERT_EQ(S_OK, g_LiveSaveData.Create());
    FillState(GetLivePrivateData());
    ASSERT_EQ(S_OK, g_StdPartyInfo.SelectFormation(2));
    ASSERT_EQ(S_OK, SavePrivateDataFile(PRIVATE_DATA_LIVE_FILE, GetLivePrivateData()));
    ASSERT_EQ(S_OK, g_ChildAdventureBackup.Create());
    ASSERT_EQ(S_OK, LoadPrivateDataFile(PRIVATE_DATA_LIVE_FILE, &g_ChildAdventureBackup, false));
    // SavePrivateDataFile is needed here and not the slot 125 saver. FillState sets the Resume
    // kind, which that saver would store as Repair, and the two files would then differ.
    ASSERT_EQ(S_OK, SavePrivateDataFile(PRIVATE_DATA_RESTORE_125, &g_ChildAdventureBackup));
    EXPECT_TRUE(SlotBytes(PRIVATE_DATA_LIVE_FILE) == SlotBytes(PRIVATE_DATA_RESTORE_125));
}

// ---- the three save interfaces ----

TEST_F(PrivateSaveDataTest, TheSetHoldsItsThumbnailAndPrivateData) {
    CLocalSaveData local;
    EXPECT_EQ(local.GetPrivateDataSet(), local.GetPrivateDataSet2());
    // The set belongs to the save object and can be fetched before Create, but both its pointers
    // are null until Create and again after Release. Callers may keep the set, but not what it
    // points to.
    ILocalSavePrivateDataSet* set = local.GetPrivateDataSet();
    EXPECT_EQ(nullptr, set->thumbnailSurface);
    EXPECT_EQ(nullptr, set->privateData);
    ASSERT_EQ(S_OK, local.Create());
    ASSERT_NE(nullptr, set->thumbnailSurface);
    EXPECT_EQ(&local.GetPrivateData(), set->privateData);
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(S_OK, set->thumbnailSurface->GetDesc(&desc));
    EXPECT_EQ(THUMBNAIL_WIDTH, desc.Width);
    EXPECT_EQ(THUMBNAIL_HEIGHT, desc.Height);
    EXPECT_EQ(S_OK, local.Reserved5());
    EXPECT_EQ(S_OK, local.Reserved6());
    EXPECT_EQ(S_OK, local.OnRegistered());
    ASSERT_EQ(S_OK, local.Release());
    EXPECT_EQ(nullptr, set->thumbnailSurface);
    EXPECT_EQ(nullptr, set->privateData);
}

TEST_F(PrivateSaveDataTest, CopiesFromAnotherClassAreRefused) {
    CLocalSaveData local;
    ASSERT_EQ(S_OK, local.Create());
    GetLivePrivateData();
    local.GetPrivateData().commonStatus.SetReviveStock(3);
    // These fakes implement the same interfaces with a different class. The copy needs the
    // concrete class, so it must detect the mismatch and return an error before it changes
    // anything.
    savetest::CFakeLocalSaveData other;
    savetest::CFakePrivateDataSet otherSet;
    testsupport::CCapturedLog log;
    EXPECT_EQ(HR_BAD_WORK_TYPE, local.CopyFrom(&other));
    EXPECT_EQ(HR_BAD_WORK_TYPE, local.GetPrivateDataSet()->CopyFrom(&otherSet));
    EXPECT_EQ(E_INVALIDARG, local.CopyFrom(nullptr));
    EXPECT_EQ(3u, local.GetPrivateData().commonStatus.GetReviveStock());

    CLocalSaveData copy;
    ASSERT_EQ(S_OK, copy.Create());
    ASSERT_EQ(S_OK, local.GetPrivateDataSet()->thumbnailSurface->FillColor(0x00336699, 0));
    ASSERT_EQ(S_OK, copy.CopyFrom(&local));
    EXPECT_EQ(3u, copy.GetPrivateData().commonStatus.GetReviveStock());
    void* bits = nullptr;
    INT32 pitch = 0;
    CSSurface& thumbnail = *copy.GetPrivateDataSet()->thumbnailSurface;
    ASSERT_EQ(S_OK, thumbnail.LockRect(nullptr, D3DLOCK_READONLY, &bits, &pitch));
    // The top byte of an X8R8G8B8 pixel carries no meaning, so it is masked off before the
    // comparison.
    const DWORD pixel = *static_cast<const DWORD*>(bits) & 0x00FFFFFF;
    thumbnail.UnlockRect();
    // In 0x00336699 the blue is 33, the green 66 and the red 99. The surface keeps red in the
    // higher byte, which gives 0x00996633.
    EXPECT_EQ(0x00996633u, pixel); // 0x00BBGGRR in, X8R8G8B8 out
}

TEST_F(PrivateSaveDataTest, SaveInfoAndNewGame) {
    CLocalSaveData local;
    ASSERT_EQ(S_OK, local.Create());
    SLocalSaveHeader header;
    header.playTimeMs = 123456789;
    header.scenarioValue = 2;
    header.value16 = 0x1234;
    // This value and the 0x81 below have their top bit set, so a field that became signed or too
    // narrow would fail the comparison.
    header.flagBits = 0x89ABCDEF;
    header.value8 = 7;
    header.headerFlags = 0x81;
    ASSERT_EQ(S_OK, local.SetSaveInfo(&header));
    const SPrivateHeaderCopy& copy = local.GetPrivateData().headerCopy;
    EXPECT_EQ(123456789u, copy.playTimeMs);
    EXPECT_EQ(2, copy.scenarioValue);
    EXPECT_EQ(0x1234, copy.value16);
    EXPECT_EQ(0x89ABCDEFu, copy.flagBits);
    EXPECT_EQ(7, copy.value8);
    EXPECT_EQ(0x81, copy.headerFlags);
    {
        testsupport::CCapturedLog log;
        EXPECT_EQ(E_INVALIDARG, local.SetSaveInfo(nullptr));
    }

    CLocalSavePrivateData& data = local.GetPrivateData();
    FillState(&data);
    data.textInfo[0].m_ColorKey = 3;
    // A new game is not a full reset. The scenario name, code offset, parameter stack and text
    // colour key start over, while the thread and local variable 7 from FillState stay.
    ASSERT_EQ(S_OK, local.SetupNewGame());
    EXPECT_EQ(std::u16string(u"main2"), data.sceneParams.GetScenarioName());
    EXPECT_EQ(0u, data.sceneParams.GetMainRecord()->GetCodeOffset());
    EXPECT_TRUE(data.paramStack.empty());
    EXPECT_EQ(-1, data.textInfo[0].m_ColorKey);
    EXPECT_EQ(1u, data.sceneParams.GetThreadCount());
    EXPECT_EQ(77, *data.localVariables.GetPtr(7));

    // Reset goes further than SetupNewGame: it also clears the local variables, the threads and
    // the header copy.
    ASSERT_EQ(S_OK, local.Reset());
    EXPECT_EQ(0, *data.localVariables.GetPtr(7));
    EXPECT_EQ(0u, data.headerCopy.playTimeMs);
    EXPECT_EQ(0u, data.sceneParams.GetThreadCount());
}

TEST_F(PrivateSaveDataTest, TheLocalSaveChunkRoundTrips) {
    CLocalSaveData local;
    ASSERT_EQ(S_OK, local.Create());
    FillState(&local.GetPrivateData());
    const std::string bytes = m_files.Write([&](IRWFile* file) { return local.Write(file); });
    EXPECT_EQ("LSD_", bytes.substr(0, 4));
    // Three chunks are nested with nothing between their headers, at offsets 0, 14 and 28. Each
    // size covers all that follows its own header, so the second is the total minus 28, found at
    // 14 + 8.
    EXPECT_EQ("LSPS", bytes.substr(kHeader, 4));
    EXPECT_EQ("LSP1", bytes.substr(2 * kHeader, 4));
    EXPECT_EQ(bytes.size() - kHeader, gamesave::Load32(bytes, 8));
    EXPECT_EQ(bytes.size() - 2 * kHeader, gamesave::Load32(bytes, kHeader + 8));

    CLocalSaveData read;
    ASSERT_EQ(S_OK, read.Create());
    ASSERT_EQ(S_OK, m_files.Read(bytes, [&](IRFile* file) { return read.Read(file); }));
    EXPECT_EQ(77, *read.GetPrivateData().localVariables.GetPtr(7));
    EXPECT_TRUE(bytes == m_files.Write([&](IRWFile* file) { return read.Write(file); }));

    testsupport::CCapturedLog log;
    const std::string inner = bytes.substr(kHeader);
    const DWORD size = DWORD(inner.size());
    const std::pair<std::string, HRESULT> cases[] = {
        {gamesave::ChunkHeader(MakeFourCC('L', 'S', 'D', 'X'), 0, size) + inner, kWrongTag},
        {gamesave::ChunkHeader(MakeFourCC('L', 'S', 'D', '_'), 1, size) + inner, kWrongVersion},
        {gamesave::ChunkHeader(MakeFourCC('L', 'S', 'D', '_'), 0, size) +
             gamesave::ChunkHeader(MakeFourCC('L', 'S', 'P', 'X'), 0, size - 14) +
             inner.substr(kHeader),
         kWrongTag},
    };
    for (const auto& [damaged, expected] : cases) {
        EXPECT_EQ(expected, m_files.Read(damaged, [&](IRFile* file) { return read.Read(file); }));
    }
}

TEST_F(PrivateSaveDataTest, TheGlobalRecord) {
    CGlobalSaveData global;
    global.unlockedResults[0] = 1u << 29;
    global.unlockedResults[15] = 0x80000000u;
    global.shownResults[3] = 0x00FF00FFu;
    global.reservedHalf2 = 0xBEEF;
    global.resultCounters[14] = 999;
    const std::string bytes = m_files.Write([&](IRWFile* file) { return global.Write(file); });
    ASSERT_EQ(CGlobalSaveData::kRecordSize, bytes.size());
    EXPECT_EQ("PSGD", bytes.substr(0, 4));
    // Bit 29 set in the first 32-bit word is 0x20000000, stored low byte first as 00 00 00 20.
    // Finding 0x20 at offset 7 puts that word at offsets 4 to 7, right after the tag, with no
    // chunk header between.
    EXPECT_EQ(0x20, bytes[7]);
    // The counters begin at offset 136, so counter 14 lies at 136 + 56 = 192.
    EXPECT_EQ(999u, gamesave::Load32(bytes, 136 + 14 * 4));

    CGlobalSaveData read;
    ASSERT_EQ(S_OK, m_files.Read(bytes, [&](IRFile* file) { return read.Read(file); }));
    EXPECT_EQ(
        0, std::memcmp(global.unlockedResults, read.unlockedResults, sizeof(read.unlockedResults)));
    EXPECT_EQ(0, std::memcmp(global.shownResults, read.shownResults, sizeof(read.shownResults)));
    EXPECT_EQ(0xBEEF, read.reservedHalf2);
    EXPECT_EQ(999u, read.resultCounters[14]);

    testsupport::CCapturedLog log;
    // One flipped bit at each of these places gives the CRC error. That includes offset 0, inside
    // the tag, so the CRC is checked before the tag is, unlike in the chunks above.
    for (size_t at : {size_t(0), size_t(7), size_t(100), size_t(133), size_t(190), size_t(197)}) {
        std::string damaged = bytes;
        damaged[at] ^= 0x04;
        CGlobalSaveData again;
        EXPECT_EQ(kWrongCrc, m_files.Read(damaged, [&](IRFile* file) { return again.Read(file); }))
            << at;
    }
    // This object was just filled from the file with nonzero values, so the zeros below show a
    // real clearing.
    ASSERT_EQ(S_OK, read.SetDefaults());
    EXPECT_EQ(0u, read.unlockedResults[0]);
    EXPECT_EQ(0u, read.resultCounters[14]);
}

} // namespace

namespace {

TEST(LiveSaveDataTest, TheProgramRegistersTheLiveStateWithTheSaveCode) {
    savetest::CSaveDevice device;
    // This test runs without the fixture and so makes its own device. The private data set holds a
    // Direct3D surface, so the device comes first and is released after the save data.
    device.Create();
    g_LocalVariableNames.Clear();
    ASSERT_EQ(S_OK, GetGameServices().RegisterLocalSaveData());
    EXPECT_EQ(&g_LiveSaveData, g_pLocalSaveData);
    // The scenario globals point straight into the live object and own nothing, so they are usable
    // only while the live data exists.
    EXPECT_EQ(&GetLivePrivateData()->localVariables, g_ScenarioVariables);
    EXPECT_EQ(&GetLivePrivateData()->textInfo[0], g_ScenarioTextInfo);
    ReleaseLocalSaveData();
    EXPECT_EQ(nullptr, g_pLocalSaveData);
    // Releasing must empty the live object as well as clear the registered pointer.
    EXPECT_EQ(nullptr, g_LiveSaveData.GetPrivateDataSet()->privateData);
    device.Release();
}

} // namespace
