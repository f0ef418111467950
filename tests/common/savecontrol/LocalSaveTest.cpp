// Slot saves: what a written slot holds, the load that checks it whole before it puts anything
// back, and failures that leave every file as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/MD5.h"
#include "platform/base/Clock.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tools/savetool/SaveTool.h"

namespace {

using namespace savetest;

const SYSTEMTIME kNoon = {2024, 5, 3, 17, 12, 0, 0, 0};

class LocalSaveTest : public CSaveFixture {
protected:
    void SetUp() override {
        CSaveFixture::SetUp();
        m_clock.SetLocalTime(kNoon);
    }

    // The session header a game in progress keeps.
    static void FillSession() {
        SLocalSaveHeader& h = g_SessionHeader;
        std::memcpy(h.reserved, "reservd", 8);
        h.playTimeMs = 123456789;
        h.scenarioValue = 2;
        h.value16 = 0xBEEF;
        h.flagBits = 0x80000005;
        h.value8 = 7;
        h.headerFlags = 3;
        const std::u16string title = u"第一章" + std::u16string(27, u'題'); // 30 characters
        std::copy(title.begin(), title.end(), h.sceneTitle);
        const std::u16string comment(32, u'c'); // fills its 64 bytes, no terminator stored
        std::copy(comment.begin(), comment.end(), h.comment);
    }

    static DWORD At32(const std::string& bytes, size_t at) {
        return le::Load32(reinterpret_cast<const BYTE*>(bytes.data()) + at);
    }

    // The four private-data files as they are now.
    std::array<std::string, 4> PrivateFiles() const {
        return {Read(122), Read(123), Read(124), Read(125)};
    }

    mirabu::VirtualClock m_clock;
    mirabu::ScopedClock m_scoped{m_clock};
    testsupport::CCapturedLog m_log;
};

TEST_F(LocalSaveTest, AWrittenSlotHoldsItsPartsWhereTheyBelong) {
    FillSession();
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    EXPECT_EQ(game.writes, std::vector<DWORD>{122});
    ASSERT_EQ(SFakeCodec::written.size(), 1u);
    EXPECT_EQ(SFakeCodec::written[0], &localData.ownThumbnail); // the private data set's own
    const std::string slot = Read(5);
    const BYTE* b = reinterpret_cast<const BYTE*>(slot.data());

    // "HDR_" at 36-174, its CRC covering the tag and the ten fields.
    EXPECT_EQ(slot.substr(36, 4), "HDR_");
    EXPECT_EQ(crc16::Update(0, b + 36, 139), 0);
    FILETIME noon{};
    ASSERT_TRUE(SystemTimeToFileTime(&kNoon, &noon));
    EXPECT_EQ(At32(slot, 48), noon.dwLowDateTime);
    EXPECT_EQ(At32(slot, 52), noon.dwHighDateTime);
    EXPECT_EQ(le::Load64(b + 56), 123456789u);
    EXPECT_EQ(b[64], 2);
    EXPECT_EQ(le::Load16(b + 65), 0xBEEF);
    EXPECT_EQ(At32(slot, 67), 0x80000005u);
    EXPECT_EQ(b[71], 7);
    EXPECT_EQ(b[72], 3);
    EXPECT_EQ(le::Load16(b + 73), u'第');
    EXPECT_EQ(le::Load16(b + 109 + 62), u'c'); // the comment's last unit, then the CRC
    // The thumbnail block, then the table at the container size.
    const std::string png = FakePng(100, 75);
    EXPECT_EQ(At32(slot, 175), png.size());
    EXPECT_EQ(slot.substr(179, png.size()), png);
    const DWORD table = At32(slot, 30);
    EXPECT_EQ(table, 179 + png.size());
    EXPECT_EQ(At32(slot, table), table + 34); // the first offset
    EXPECT_EQ(crc16::Update(0, b + table, 34), 0);
    const auto files = PrivateFiles();
    DWORD offset = table + 34;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(At32(slot, table + 8 * i), offset);
        EXPECT_EQ(At32(slot, table + 8 * i + 4), files[i].size());
        EXPECT_EQ(slot.substr(offset, files[i].size()), files[i]);
        offset += files[i].size();
    }
    ASSERT_EQ(slot.size(), offset + 16u);
    CMD5 md5;
    md5.Init();
    md5.Update(slot.data(), DWORD(slot.size() - 16));
    BYTE digest[16];
    md5.Final(digest);
    EXPECT_EQ(slot.substr(offset), std::string(reinterpret_cast<char*>(digest), 16));

    // The game got the values it keeps, the session the save time.
    ASSERT_EQ(localData.infos.size(), 1u);
    EXPECT_EQ(localData.infos[0].playTimeMs, 123456789u);
    EXPECT_EQ(g_SessionHeader.saveTime.dwLowDateTime, noon.dwLowDateTime);
    EXPECT_EQ(VerifyLocalSaveFile(mirabu::Utf8ToUtf16(Native(5)).c_str()), S_OK);
    EXPECT_FALSE(AnyTemporary());

    // A given thumbnail goes into the file instead.
    CSSurface given;
    ASSERT_EQ(WriteLocalSaveSlot(6, &given), S_OK);
    EXPECT_EQ(SFakeCodec::written.back(), &given);
}

TEST_F(LocalSaveTest, LoadingPutsTheFilesAndTheHeaderBack) {
    FillSession();
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    const auto saved = PrivateFiles();
    const SLocalSaveHeader header = g_SessionHeader;
    for (DWORD slot = 122; slot <= 125; ++slot) {
        Put(slot, "played on since " + std::to_string(slot));
    }
    g_SessionHeader = SLocalSaveHeader();
    g_SessionHeader.firstVersion = 9;

    ASSERT_EQ(LoadLocalSaveSlot(5), S_OK);
    EXPECT_EQ(PrivateFiles(), saved);
    EXPECT_EQ(game.loads, std::vector<DWORD>{122});
    EXPECT_FALSE(AnyTemporary());
    const SLocalSaveHeader& h = g_SessionHeader;
    EXPECT_EQ(h.playTimeMs, header.playTimeMs);
    EXPECT_EQ(h.saveTime.dwLowDateTime, header.saveTime.dwLowDateTime);
    EXPECT_EQ(std::memcmp(h.reserved, "reservd", 8), 0);
    EXPECT_EQ(h.flagBits, 0x80000005u);
    EXPECT_EQ(h.headerFlags, 3);
    EXPECT_EQ(h.firstVersion, SAVE_VERSION);
    EXPECT_EQ(h.secondVersion, SAVE_VERSION);
    // A 30-character title comes back as its first 18, a full comment terminated.
    EXPECT_EQ(std::u16string(h.sceneTitle), std::u16string(header.sceneTitle).substr(0, 18));
    EXPECT_EQ(std::u16string(h.comment), std::u16string(32, u'c'));

    // A later first version word is read; 0x00010001 is not.
    std::string later = Read(5);
    ASSERT_EQ(savetool::ApplySaveFaults(&later, savetool::SSaveFaults::FirstVersion(0x00010100)),
              S_OK);
    Put(5, later);
    EXPECT_EQ(LoadLocalSaveSlot(5), S_OK);
    EXPECT_EQ(g_SessionHeader.firstVersion, 0x00010100u);
}

TEST_F(LocalSaveTest, RefusalsBeforeAnythingIsWritten) {
    EXPECT_EQ(WriteLocalSaveSlot(0, nullptr), E_INVALIDARG);
    EXPECT_TRUE(m_log.Contains(u"ローカルセーブはインデックスゼロに出力できません。"));
    EXPECT_EQ(SaveLocalSaveSlot(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(LoadLocalSaveSlot(0), E_INVALIDARG);
    EXPECT_TRUE(game.writes.empty());

    // Without 123 the save fails with its open error and leaves no slot.
    std::filesystem::remove(Native(123));
    EXPECT_EQ(WriteLocalSaveSlot(5, nullptr), HR_FILE_NOT_FOUND);
    EXPECT_FALSE(Exists(5));
    EXPECT_FALSE(AnyTemporary());
    EXPECT_EQ(LoadLocalSaveSlot(5), HR_FILE_NOT_FOUND); // no such slot

    g_pLocalSaveData = nullptr;
    EXPECT_EQ(WriteLocalSaveSlot(5, nullptr), E_INVALIDARG);
    EXPECT_EQ(SaveLocalSaveSlot(5, nullptr), HR_MISSING_OBJECT);
    EXPECT_EQ(LoadLocalSaveSlot(5), HR_MISSING_OBJECT);
}

// Every damage a load can meet: the load fails with its code and the four files, the session
// header and the slot stay byte-identical.
TEST_F(LocalSaveTest, ADamagedSlotChangesNothing) {
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    const std::string good = Read(5);
    const DWORD table = At32(good, 30);
    const size_t data = table + 34;
    const size_t digest = good.size() - 16;
    for (DWORD slot = 122; slot <= 125; ++slot) {
        Put(slot, "current " + std::to_string(slot));
    }
    const auto current = PrivateFiles();
    FillSession();
    const SLocalSaveHeader session = g_SessionHeader;

    struct SCase {
        std::string name;
        savetool::SSaveFaults faults;
        HRESULT expected;
    };
    const std::vector<SCase> cases = {
        {"cut after the container", savetool::SSaveFaults::Cut(36), HR_HANDLE_EOF},
        {"cut after HDR_", savetool::SSaveFaults::Cut(175), HR_HANDLE_EOF},
        {"cut after the thumbnail", savetool::SSaveFaults::Cut(table), HR_HANDLE_EOF},
        {"cut after the table", savetool::SSaveFaults::Cut(data), HR_RECORD_CHECK},
        {"cut before the digest", savetool::SSaveFaults::Cut(digest), HR_RECORD_CHECK},
        {"cut inside the digest", savetool::SSaveFaults::Cut(digest + 8), HR_RECORD_CHECK},
        {"container byte", savetool::SSaveFaults::Flip(24), HR_RECORD_CHECK},
        {"HDR_ byte", savetool::SSaveFaults::Flip(100), HR_RECORD_CHECK},
        {"thumbnail length", savetool::SSaveFaults::Flip(178), HR_RECORD_CHECK},
        {"thumbnail byte", savetool::SSaveFaults::Flip(190), HR_RECORD_CHECK},
        {"table byte", savetool::SSaveFaults::Flip(table + 12), HR_RECORD_CHECK},
        {"data byte", savetool::SSaveFaults::Flip(data + 3), HR_RECORD_CHECK},
        {"last data byte", savetool::SSaveFaults::Flip(digest - 1), HR_RECORD_CHECK},
        {"wrong MD5", savetool::SSaveFaults::Flip(good.size() - 1), HR_RECORD_CHECK},
        {"table offset past the end", savetool::SSaveFaults::TableOffset(0x7FFFFFF0),
         HR_RECORD_CHECK},
        {"table offset one early", savetool::SSaveFaults::TableOffset(DWORD(data - 1)),
         HR_RECORD_CHECK},
        {"version", savetool::SSaveFaults::FirstVersion(0x00010001), HR_SAVE_VERSION},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = good;
        ASSERT_EQ(savetool::ApplySaveFaults(&damaged, c.faults), S_OK);
        Put(5, damaged);
        EXPECT_EQ(LoadLocalSaveSlot(5), c.expected);
        EXPECT_EQ(PrivateFiles(), current);
        EXPECT_EQ(std::memcmp(&g_SessionHeader, &session, sizeof(session)), 0);
        EXPECT_EQ(Read(5), damaged);
        EXPECT_TRUE(game.loads.empty());
        EXPECT_FALSE(AnyTemporary());
    }
    // The check of the save lists sees only the digest and the header.
    std::string lastByte = good;
    lastByte.back() ^= 1;
    Put(5, lastByte);
    EXPECT_EQ(VerifyLocalSaveFile(mirabu::Utf8ToUtf16(Native(5)).c_str()), HR_RECORD_CHECK);
    Put(5, good.substr(0, 15));
    EXPECT_EQ(VerifyLocalSaveFile(mirabu::Utf8ToUtf16(Native(5)).c_str()), HR_RECORD_CHECK);
}

// A copy or rename that fails while the files are put back leaves the previous four files, also
// when the third or fourth rename fails after the others went through, and a file that was not
// there before is not there afterwards. The header and the game's state stay as they were.
TEST_F(LocalSaveTest, ALoadPutsBackAllFourFilesOrNone) {
    FillSession();
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    const SLocalSaveHeader session = g_SessionHeader;
    const auto saved = PrivateFiles();
    struct SCase {
        std::string name;
        std::function<void()> inject;
        HRESULT expected;
        bool without125 = false;
    };
    std::vector<SCase> cases = {
        {"extraction disk full",
         [] { mirabu::FileFaults::FailWrite(u"MirabuOverture124.bin.new", ERROR_DISK_FULL); },
         HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"extraction denied",
         [] { mirabu::FileFaults::FailOpen(u"MirabuOverture125.bin.new", ERROR_ACCESS_DENIED); },
         HR_WRITE_DENIED},
        {"journal", [] { mirabu::FileFaults::FailMove(u"MirabuOvertureLoad.jnl", ERROR_DISK_FULL); },
         HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
    };
    for (DWORD slot = 122; slot <= 125; ++slot) {
        const std::u16string file = mirabu::Utf8ToUtf16(SlotName(slot));
        cases.push_back({"moving in " + SlotName(slot),
                         [file] { mirabu::FileFaults::FailMove(file, ERROR_ACCESS_DENIED); },
                         HR_WRITE_DENIED});
        cases.push_back({"moving aside " + SlotName(slot),
                         [file] {
                             mirabu::FileFaults::FailMove(file + u".old", ERROR_SHARING_VIOLATION);
                         },
                         HR_WRITE_IN_USE});
    }
    cases.push_back({"moving in a file that was not there",
                     [] { mirabu::FileFaults::FailMove(u"MirabuOverture125.bin", ERROR_DISK_FULL); },
                     HRESULT_FROM_WIN32(ERROR_DISK_FULL), true});
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (DWORD slot = 122; slot <= 125; ++slot) {
            Put(slot, "current " + std::to_string(slot));
        }
        if (c.without125) {
            std::filesystem::remove(Native(125));
        }
        const auto current = PrivateFiles();
        g_SessionHeader = SLocalSaveHeader();
        c.inject();
        EXPECT_EQ(LoadLocalSaveSlot(5), c.expected);
        mirabu::FileFaults::Reset();
        EXPECT_EQ(PrivateFiles(), current);
        EXPECT_EQ(Exists(125), !c.without125);
        EXPECT_FALSE(AnyTemporary());
        EXPECT_TRUE(game.loads.empty());
        EXPECT_EQ(g_SessionHeader.playTimeMs, 0u);
    }
    // And with nothing in the way the slot's four come back.
    ASSERT_EQ(LoadLocalSaveSlot(5), S_OK);
    EXPECT_EQ(PrivateFiles(), saved);
    EXPECT_EQ(g_SessionHeader.playTimeMs, session.playTimeMs);
    EXPECT_FALSE(AnyTemporary());
}

// The session header becomes the slot's only once the game has read the slot's state.
TEST_F(LocalSaveTest, AGameThatCannotReadTheSlotKeepsItsHeader) {
    FillSession();
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    g_SessionHeader = SLocalSaveHeader();
    g_SessionHeader.playTimeMs = 42;
    game.loadResult = HR_RECORD_CHECK;
    EXPECT_EQ(LoadLocalSaveSlot(5), HR_RECORD_CHECK);
    EXPECT_EQ(game.loads, std::vector<DWORD>{122});
    EXPECT_EQ(g_SessionHeader.playTimeMs, 42u);
    game.loadResult = S_OK;
    EXPECT_EQ(LoadLocalSaveSlot(5), S_OK);
    EXPECT_EQ(g_SessionHeader.playTimeMs, 123456789u);
}

// Disk full, a short write or a failed rename: the previous slot stays byte-identical, no
// temporary is left, the error comes back and the session keeps its save time.
TEST_F(LocalSaveTest, AFailedWriteKeepsThePreviousSlot) {
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    const std::string previous = Read(5);
    const FILETIME savedAt = g_SessionHeader.saveTime;
    m_clock.Advance(60000);
    struct SCase {
        const char* name;
        void (*inject)();
        HRESULT expected;
    };
    const SCase cases[] = {
        {"disk full",
         [] { mirabu::FileFaults::FailWrite(u"MirabuOverture005.bin.tmp", ERROR_DISK_FULL); },
         HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"short write", [] { mirabu::FileFaults::ShortWrite(u"MirabuOverture005.bin.tmp", 2); },
         HR_WRITE_FAULT},
        {"failed rename",
         [] { mirabu::FileFaults::FailMove(u"MirabuOverture005.bin", ERROR_SHARING_VIOLATION); },
         HR_SHARING_VIOLATION},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject();
        EXPECT_EQ(WriteLocalSaveSlot(5, nullptr), c.expected);
        mirabu::FileFaults::Reset();
        EXPECT_EQ(Read(5), previous);
        EXPECT_FALSE(AnyTemporary());
        EXPECT_EQ(g_SessionHeader.saveTime.dwLowDateTime, savedAt.dwLowDateTime);
    }
    // A thumbnail that cannot be coded fails the same way.
    SFakeCodec::writeResult = E_OUTOFMEMORY;
    EXPECT_EQ(WriteLocalSaveSlot(5, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(Read(5), previous);
}

TEST_F(LocalSaveTest, TheThumbnailBlockIsCheckedBeforeItIsDecoded) {
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    const std::string good = Read(5);
    CSSurface surface;
    const auto read = [this, &surface](const std::string& bytes, bool decode, LONGLONG* end) {
        Put(7, bytes);
        CRWFile file;
        EXPECT_EQ(file.Open(mirabu::Utf8ToUtf16(Native(7)).c_str(), true, false, false), S_OK);
        SLocalSaveHeader header;
        const HRESULT hr = ReadLocalSaveFile(file.GetHandle(), &header, true,
                                             decode ? &surface : nullptr, nullptr);
        UINT64 position = 0;
        file.GetPosition64(&position);
        *end = LONGLONG(position);
        return hr;
    };
    LONGLONG end = 0;
    ASSERT_EQ(read(good, true, &end), S_OK);
    ASSERT_EQ(SFakeCodec::read.size(), 1u);
    EXPECT_EQ(SFakeCodec::read[0], FakePng(100, 75));
    EXPECT_EQ(end, LONGLONG(At32(good, 30))); // after the block, whatever the decoder read

    // A 101x75 picture and a length past the end are refused unread.
    savetool::SSlotParts parts;
    parts.thumbnailPng = FakePng(101, 75);
    EXPECT_EQ(read(savetool::BuildSlotImage(parts), true, &end), HR_RECORD_CHECK);
    EXPECT_EQ(read(savetool::BuildSlotImage(parts), false, &end), S_OK); // passed over
    std::string longer = good;
    le::Store32(reinterpret_cast<BYTE*>(longer.data()) + 175, DWORD(good.size()));
    EXPECT_EQ(read(longer, false, &end), HR_RECORD_CHECK);
    parts.thumbnailPng = "\x89PNG";
    EXPECT_EQ(read(savetool::BuildSlotImage(parts), true, &end), HR_RECORD_CHECK);
    EXPECT_EQ(SFakeCodec::read.size(), 1u);
}

// The private-data files are streamed: one larger than the copy buffer round-trips.
TEST_F(LocalSaveTest, LargePrivateDataRoundTrips) {
    std::string large(300000, '\0');
    for (size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 7 + i / 256);
    }
    game.payload122 = large;
    ASSERT_EQ(WriteLocalSaveSlot(9, nullptr), S_OK);
    Put(122, "other");
    ASSERT_EQ(LoadLocalSaveSlot(9), S_OK);
    EXPECT_EQ(Read(122), large);
}

} // namespace
