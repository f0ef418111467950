/*
 * Exercises the per-character weapon record list in memory, then its save chunk on disk. The first
 * test sets flags through the list's setters and reads them back through the lookups and record
 * pointers. The fixture behind the second test opens a separate file object for writing and for
 * reading, so what Load gets has gone through the file in the test's data folder. That test checks
 * sizes and scrambling on the raw bytes, then alters single bytes or the chunk's tag and version
 * and expects a distinct error code for each kind of refusal.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/savecontrol/SaveDataChunk.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

TEST(WeaponMakeTest, FlagsAndLookups) {
    CWeaponMakeDataList list;
    EXPECT_FALSE(list.IsMade(u"Kai", u"Sword"));
    ASSERT_EQ(S_OK, list.SetKnown(u"Kai", u"Sword"));
    EXPECT_FALSE(list.IsMade(u"Kai", u"Sword"));
    EXPECT_TRUE(list.IsKnown(u"Kai", u"Sword"));

    ASSERT_EQ(S_OK, list.SetKnownAndMade(u"Mira", u"Spear"));
    // Setting the same pair twice must not add a record: Kai/Sword, Mira/Spear and Noa/Sword make
    // the count 3. Made does not imply known, so Noa/Sword is made and still unknown.
    ASSERT_EQ(S_OK, list.SetKnownAndMade(u"Mira", u"Spear"));
    ASSERT_EQ(S_OK, list.SetMade(u"Noa", u"Sword"));
    EXPECT_EQ(3u, list.GetCount());
    EXPECT_TRUE(list.IsMade(u"Noa", u"Sword"));
    EXPECT_FALSE(list.IsKnown(u"Noa", u"Sword"));

    // No character key: the first record of the weapon.
    EXPECT_EQ(list.GetAt(0), list.Find(nullptr, u"Sword"));
    EXPECT_EQ(list.GetAt(2), list.Find(u"Noa", u"Sword"));
    EXPECT_EQ(list.GetAt(1), list.FindByCharacter(u"Mira"));
    EXPECT_EQ(nullptr, list.Find(u"Rein", u"Sword"));

    // Put overwrites the flags of a matching pair instead of merging them: known was set before,
    // the new record has only made, and known reads false afterwards. The copy lengths 4 and 6
    // include the terminators.
    SWeaponMakeData replaced{};
    std::copy_n(u"Kai", 4, replaced.characterKey);
    std::copy_n(u"Sword", 6, replaced.weaponName);
    replaced.made = 1;
    SWeaponMakeData* stored = nullptr;
    ASSERT_EQ(S_OK, list.Put(&replaced, &stored));
    EXPECT_EQ(list.GetAt(0), stored);
    EXPECT_TRUE(list.IsMade(u"Kai", u"Sword"));
    EXPECT_FALSE(list.IsKnown(u"Kai", u"Sword"));

    testsupport::CCapturedLog log;
    EXPECT_EQ(E_INVALIDARG, list.SetKnown(nullptr, u"Sword"));
    EXPECT_EQ(E_INVALIDARG, list.SetMade(u"Kai", nullptr));
    EXPECT_EQ(E_INVALIDARG, list.Put(nullptr, nullptr));
    EXPECT_FALSE(list.IsKnown(u"Kai", nullptr));
    EXPECT_EQ(nullptr, list.FindByCharacter(nullptr));
    EXPECT_TRUE(log.Contains(u"error"));
    EXPECT_EQ(3u, list.GetCount());

    EXPECT_EQ(nullptr, GetWeaponMakeInfoList(0));
    EXPECT_EQ(nullptr, GetWeaponMakeInfoList(6));
    ASSERT_NE(nullptr, GetWeaponMakeInfoList(5));
    EXPECT_EQ(0u, GetWeaponMakeInfoList(5)->GetCount());
}

class WeaponMakeSaveTest : public CDataFolderTest {
protected:
    void SetUp() override {
        CDataFolderTest::SetUp();
        m_Path = PathOf("wpmd.bin");
    }
    void Write(const CWeaponMakeDataList& list) {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(m_Path.c_str(), true, true, true));
        ASSERT_EQ(S_OK, list.Save(&file));
    }
    // A non-void helper cannot use gtest's ASSERT macros, so a failed open is only recorded here
    // and Load still runs.
    HRESULT Read(CWeaponMakeDataList* list) {
        CRWFile file;
        EXPECT_EQ(S_OK, file.Open(m_Path.c_str(), true, false, false));
        return list->Load(&file);
    }
    std::string Bytes() {
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(m_Path, &bytes));
        return bytes;
    }

    std::u16string m_Path;
};

TEST_F(WeaponMakeSaveTest, RoundTripAndDamage) {
    CWeaponMakeDataList empty;
    Write(empty);
    EXPECT_EQ(SAVE_CHUNK_HEADER_SIZE + 6, Bytes().size());
    CWeaponMakeDataList back;
    // The seeded record shows that loading an empty list clears what the target held before.
    back.SetKnown(u"x", u"y");
    ASSERT_EQ(S_OK, Read(&back));
    EXPECT_EQ(0u, back.GetCount());

    CWeaponMakeDataList list;
    // Names are cut to 63 units in the record, so the 70-unit name is found again by its first 63.
    const std::u16string longName(70, u'w');
    list.SetKnown(u"Kai", longName.c_str());
    list.SetKnownAndMade(u"Mira", u"Spear");
    Write(list);
    const std::string bytes = Bytes();
    ASSERT_EQ(SAVE_CHUNK_HEADER_SIZE + 6 + 2 * 260, bytes.size());
    // Stored scrambled: the first unit of "Kai" is 'K' ^ 0x6B, 0 ^ 0x6B.
    const size_t first = SAVE_CHUNK_HEADER_SIZE + 6;
    EXPECT_EQ(char('K' ^ 0x6B), bytes[first]);
    EXPECT_EQ(char(0x6B), bytes[first + 1]);

    ASSERT_EQ(S_OK, Read(&back));
    ASSERT_EQ(2u, back.GetCount());
    EXPECT_EQ(std::u16string(63, u'w'), std::u16string(back.GetAt(0)->weaponName));
    EXPECT_TRUE(back.IsKnown(u"Kai", longName.substr(0, 63).c_str()));
    EXPECT_FALSE(back.IsMade(u"Kai", longName.substr(0, 63).c_str()));
    EXPECT_TRUE(back.IsMade(u"Mira", u"Spear"));

    testsupport::CCapturedLog log;
    // The offsets hit both ends of the 6-byte list header, two places in the first 260-byte record
    // and the last byte of the second, so header and records are both covered by a checksum.
    for (size_t at : {first - 6, first - 1, first + 5, first + 257, bytes.size() - 1}) {
        std::string damaged = bytes;
        damaged[at] ^= 0x10;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_Path, damaged));
        EXPECT_EQ(HR_CHUNK_CRC, Read(&back)) << at;
    }
    // A second record that fails keeps the first.
    std::string damaged = bytes;
    damaged[bytes.size() - 1] ^= 1;
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_Path, damaged));
    EXPECT_EQ(HR_CHUNK_CRC, Read(&back));
    EXPECT_EQ(1u, back.GetCount());

    // Reuses the valid 6-byte list header under a chosen tag and version, so the chunk header is
    // the part that differs from a good save.
    const auto writeChunk = [&](DWORD tag, DWORD version) {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(m_Path.c_str(), true, true, true));
        CSaveDataChunk chunk;
        ASSERT_EQ(S_OK, chunk.Begin(&file, tag, version));
        ASSERT_EQ(S_OK, file.Write(bytes.data() + SAVE_CHUNK_HEADER_SIZE, 6));
        ASSERT_EQ(S_OK, chunk.End());
    };
    writeChunk(MakeFourCC('W', 'P', 'M', 'X'), 0);
    EXPECT_EQ(HR_RECORD_CHECK, Read(&back));
    writeChunk(kWeaponMakeChunkTag, 1);
    EXPECT_EQ(MakeHr(0x8004020Au), Read(&back));
    EXPECT_EQ(E_INVALIDARG, back.Load(nullptr));
    EXPECT_EQ(E_INVALIDARG, back.Save(nullptr));
}

} // namespace
